// Card-to-host message ring of one DMA channel: fixed slots allocated once,
// one producer and one consumer. The consumer takes no lock: it publishes
// consumed slots with a release store and sees new ones with an acquire load.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace rook::sim {

class A2cRing {
  public:
    A2cRing(uint32_t slots, uint32_t slotSize);
    A2cRing(const A2cRing&) = delete;
    A2cRing& operator=(const A2cRing&) = delete;

    // Producer side; callers serialise producers. False when full or too big.
    // `receivedNs` is the time the message's frame reached the board.
    bool Push(const void* data, std::size_t size, uint64_t receivedNs);

    // Consumer side: calls handler(data, size, receivedNs) for up to maxMessages waiting
    // messages in order, each still in its slot; a slot is reused only after
    // its handler call returned. Returns how many were handed over.
    template <class Handler>
    uint32_t Drain(uint32_t maxMessages, Handler&& handler) {
        uint64_t head = m_head.load(std::memory_order_relaxed);
        const uint64_t tail = m_tail.load(std::memory_order_acquire);
        uint32_t handed = 0;
        while (head != tail && handed < maxMessages) {
            const std::size_t slot = static_cast<std::size_t>(head % m_slots);
            handler(m_storage.get() + slot * m_slotSize, m_sizes[slot], m_times[slot]);
            ++head;
            ++handed;
            m_head.store(head, std::memory_order_release);
        }
        return handed;
    }

    uint32_t SlotSize() const noexcept { return m_slotSize; }
    // Messages the consumer has taken so far.
    uint64_t Taken() const noexcept { return m_head.load(std::memory_order_acquire); }
    // Free slots as the producer sees them.
    uint32_t Room() const noexcept {
        const uint64_t waiting =
            m_tail.load(std::memory_order_relaxed) - m_head.load(std::memory_order_acquire);
        return m_slots - static_cast<uint32_t>(waiting);
    }

  private:
    static constexpr std::size_t kCacheLine = 64;

    const uint32_t m_slots;
    const uint32_t m_slotSize;
    std::unique_ptr<uint8_t[]> m_storage;
    std::unique_ptr<uint32_t[]> m_sizes;
    std::unique_ptr<uint64_t[]> m_times;
    alignas(kCacheLine) std::atomic<uint64_t> m_head{0};  // next slot to consume
    alignas(kCacheLine) std::atomic<uint64_t> m_tail{0};  // next slot to fill
};

}  // namespace rook::sim
