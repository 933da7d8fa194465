// The bounded queue between the threads that log and the logger's writer:
// a ring of fixed slots, each with a sequence number that says whose turn it
// is. Any number of threads claim and fill slots without a lock and without a
// system call; one consumer at a time (the holder of the logger's mutex)
// takes them in the order they were claimed, so the lines of each thread keep
// their order. A full ring refuses the claim rather than wait.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>

namespace Rook_U50 {

// One message as its caller left it: everything the writer needs to make
// the same line.
struct SLogEntry {
    static constexpr std::size_t kArgsSize = 200;

    const char* format;
    std::time_t time;
    unsigned long threadId;
    int32_t level;
    unsigned char args[kArgsSize];
};

class CLogQueue {
  public:
    // `capacity` must be a power of two.
    explicit CLogQueue(std::size_t capacity) : m_slots(new Slot[capacity]), m_mask(capacity - 1) {
        for (std::size_t i = 0; i < capacity; ++i) {
            m_slots[i].sequence.store(i, std::memory_order_relaxed);
        }
    }

    // A slot to fill and then Publish, or null when the ring is full.
    SLogEntry* Claim(uint64_t& ticket) noexcept {
        uint64_t position = m_claimed.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = m_slots[position & m_mask];
            const uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
            const int64_t turn = static_cast<int64_t>(sequence - position);
            if (turn == 0) {
                if (m_claimed.compare_exchange_weak(position, position + 1,
                                                    std::memory_order_relaxed)) {
                    ticket = position;
                    return &slot.entry;
                }
            } else if (turn < 0) {
                return nullptr;  // the slot still holds an entry a lap behind
            } else {
                position = m_claimed.load(std::memory_order_relaxed);
            }
        }
    }

    void Publish(uint64_t ticket) noexcept {
        m_slots[ticket & m_mask].sequence.store(ticket + 1, std::memory_order_release);
    }

    // --- Consumer side, one thread at a time. ---

    // The oldest entry, or null when it is not published yet (or none is claimed).
    const SLogEntry* Front() const noexcept {
        const Slot& slot = m_slots[m_consumed & m_mask];
        return slot.sequence.load(std::memory_order_acquire) == m_consumed + 1 ? &slot.entry
                                                                               : nullptr;
    }
    void Pop() noexcept {
        m_slots[m_consumed & m_mask].sequence.store(m_consumed + m_mask + 1,
                                                    std::memory_order_release);
        ++m_consumed;
    }
    // Entries claimed so far, taken or not.
    uint64_t Claimed() const noexcept { return m_claimed.load(std::memory_order_acquire); }
    uint64_t Consumed() const noexcept { return m_consumed; }

  private:
    struct alignas(64) Slot {
        std::atomic<uint64_t> sequence;
        SLogEntry entry;
    };
    static_assert(sizeof(Slot) == 256, "one slot is four cache lines");

    std::unique_ptr<Slot[]> m_slots;
    const uint64_t m_mask;
    alignas(64) std::atomic<uint64_t> m_claimed{0};
    alignas(64) uint64_t m_consumed = 0;
};

}  // namespace Rook_U50
