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
        }
        // Once per poll, not per message: each store pulls the line away
        // from the producer, which reads it for room.
        if (handed != 0) {
            m_head.store(head, std::memory_order_release);
        }
        return handed;
    }

    uint32_t SlotSize() const noexcept { return m_slotSize; }
    // Messages the consumer has taken so far.
    uint64_t Taken() const noexcept { return m_head.load(std::memory_order_acquire); }
    // Producer side: whether `wanted` slots are free. The consumer's position
    // is read again only when the one last read shows too little room, so
    // that a producer with room touches no line the consumer writes.
    bool HasRoom(uint32_t wanted) noexcept {
        if (FreeSlots() >= wanted) {
            return true;
        }
        m_headSeen = m_head.load(std::memory_order_acquire);
        return FreeSlots() >= wanted;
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
    uint64_t m_headSeen = 0;  // the consumer's position as the producer last read it

    uint32_t FreeSlots() const noexcept {
        return m_slots - static_cast<uint32_t>(m_tail.load(std::memory_order_relaxed) - m_headSeen);
    }
};

}  // namespace rook::sim
