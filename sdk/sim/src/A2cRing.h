// Card-to-host message ring of one DMA channel: fixed slots allocated once,
// one producer and one consumer. The consumer takes no lock: it publishes
// consumed slots with a release store and sees new ones with an acquire load.
//
// Each slot starts on a cache line with its message's size and receive time,
// the message right behind them: a message the consumer takes touches its
// own slot's lines and the tail, nothing it shares with its neighbours.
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
            const SlotHeader& slot = *HeaderAt(head);
            handler(reinterpret_cast<const uint8_t*>(&slot + 1), slot.size, slot.receivedNs);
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

    struct SlotHeader {
        uint32_t size;
        uint32_t reserved;
        uint64_t receivedNs;
    };
    static_assert(sizeof(SlotHeader) == 16);

    struct FreeStorage {
        void operator()(uint8_t* storage) const noexcept;
    };

    static std::size_t StrideFor(uint32_t slotSize) noexcept;
    SlotHeader* HeaderAt(uint64_t index) const noexcept {
        return reinterpret_cast<SlotHeader*>(m_storage.get() +
                                             static_cast<std::size_t>(index % m_slots) * m_stride);
    }
    uint32_t FreeSlots() const noexcept {
        return m_slots - static_cast<uint32_t>(m_tailOwn - m_headSeen);
    }
    // The next slot's first lines, owned for writing while the consumer is
    // elsewhere, so that the next message's stores wait for no other cache.
    void PrepareNext(uint64_t tail) noexcept;

    const uint32_t m_slots;
    const uint32_t m_slotSize;
    const std::size_t m_stride;  // header and message, whole cache lines
    std::unique_ptr<uint8_t[], FreeStorage> m_storage;
    alignas(kCacheLine) std::atomic<uint64_t> m_head{0};  // next slot to consume
    alignas(kCacheLine) std::atomic<uint64_t> m_tail{0};  // next slot to fill
    // The producer's own, on a line the consumer never reads: the consumer
    // polls the tail's line, and a producer that read it back would wait for
    // it for every message.
    alignas(kCacheLine) uint64_t m_tailOwn = 0;  // the tail as the producer last stored it
    uint64_t m_headSeen = 0;      // the consumer's position as the producer last read it
    std::size_t m_lastLines = 0;  // lines the producer's last message filled
};

}  // namespace rook::sim
