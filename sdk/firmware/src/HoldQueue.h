// Frames the board holds while it waits for a missing datagram: fixed slots,
// made once, kept in ascending order of their first datagram's sequence
// number; equal numbers keep their order of arrival.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board_firmware/FeedDecoder.h"

namespace rook::firmware {

struct HeldFrame {
    uint32_t seqno = 0;
    uint64_t lane = 0;
    const uint8_t* payload = nullptr;
    std::size_t size = 0;
};

class HoldQueue {
  public:
    // One slot beyond the window: the frame that ends the wait is held too,
    // then everything is decoded in order.
    static constexpr std::size_t kSlots = kHoldWindow + 1;

    HoldQueue();

    // False, and nothing held, when the payload exceeds kHeldPayloadMax or
    // every slot is taken.
    bool Insert(uint32_t seqno, uint64_t lane, const uint8_t* payload, std::size_t size);
    std::size_t Count() const { return m_count; }
    // Valid until the next PopFront or Clear; Count() must be above 0.
    HeldFrame Front() const;
    void PopFront();
    void Clear() { m_count = 0; }

  private:
    struct Slot {
        uint32_t seqno = 0;
        uint64_t lane = 0;
        std::size_t size = 0;
    };

    std::vector<uint8_t> m_bytes;
    std::array<Slot, kSlots> m_slots{};
    // Slot numbers in order; the first m_count are held, the rest are free.
    std::array<std::size_t, kSlots> m_order{};
    std::size_t m_count = 0;
};

}  // namespace rook::firmware
