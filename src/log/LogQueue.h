// The bounded queues between the threads that log and the logger's writer:
// one ring of fixed slots per logging thread, filled by that thread alone and
// emptied by one consumer at a time (the holder of the logger's mutex). The
// producer neither locks nor makes a system call, and uses no locked
// instruction (one would wait for every store the receive path has pending):
// it writes a slot and publishes it with a plain release store. A full ring
// refuses the message rather than wait.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <new>

#include "log/LogPrefault.h"
#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace Rook_U50 {

// One message as its caller left it: everything the writer needs to make
// the same line.
struct SLogEntry {
    static constexpr std::size_t kArgsSize = 200;

    const char* format;
    std::time_t time;
    unsigned long threadId;
    // When it was queued, on a clock shared by all threads: the writer takes
    // the oldest of the rings' first entries.
    uint64_t order;
    int32_t level;
    unsigned char args[kArgsSize];
};

class CLogRing {
  public:
    static constexpr std::size_t kCacheLine = 64;

    // `capacity` must be a power of two. Null when memory is short. The slots
    // are touched here, so that the owner's first messages take no page fault.
    static CLogRing* Make(std::size_t capacity) noexcept {
        Slot* slots = new (std::nothrow) Slot[capacity];
        CLogRing* ring = slots != nullptr ? new (std::nothrow) CLogRing(slots, capacity) : nullptr;
        if (ring == nullptr) {
            delete[] slots;
            return nullptr;
        }
        PrefaultPages(slots, capacity * sizeof(Slot));
        return ring;
    }

    // --- Producer side: the owning thread. ---

    // Taken by a thread for as long as it lives; false when another has it.
    bool Adopt() noexcept {
        bool expected = false;
        return m_owned.compare_exchange_strong(expected, true, std::memory_order_acquire);
    }
    // A thread has it; from any thread.
    bool Owned() const noexcept { return m_owned.load(std::memory_order_acquire); }
    // Nothing left to write: a thread that takes the ring gets all of it.
    bool Drained() const noexcept {
        return m_head.load(std::memory_order_acquire) == m_tail.load(std::memory_order_acquire);
    }
    // The thread has ended; what it queued stays until it is written.
    void Release() noexcept { m_owned.store(false, std::memory_order_release); }

    // A slot to fill and then Publish, or null when the ring is full.
    SLogEntry* Claim() noexcept {
        if (m_producerTail - m_producerHead > m_mask) {
            m_producerHead = m_head.load(std::memory_order_acquire);
            if (m_producerTail - m_producerHead > m_mask) {
                return nullptr;
            }
        }
        return &m_slots[m_producerTail & m_mask].entry;
    }
    // A message the ring had no room for. Counted with a plain store: only
    // the owner writes the count.
    void CountRefused() noexcept {
        m_refused.store(m_refused.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    void Publish() noexcept {
        ++m_producerTail;
        m_tail.store(m_producerTail, std::memory_order_release);
        PrefetchForWrite(m_slots[m_producerTail & m_mask]);
    }

    // --- Consumer side, one thread at a time. ---

    // Entries published so far, taken or not.
    uint64_t Published() const noexcept { return m_tail.load(std::memory_order_acquire); }
    uint64_t Consumed() const noexcept { return m_consumed; }
    // The oldest entry; only while Consumed() < Published().
    const SLogEntry& Front() const noexcept { return m_slots[m_consumed & m_mask].entry; }
    void Pop() noexcept { m_head.store(++m_consumed, std::memory_order_release); }
    // Messages refused since the ring was made; from any thread.
    uint64_t RefusedTotal() const noexcept { return m_refused.load(std::memory_order_relaxed); }
    // Messages refused since the last call.
    uint64_t TakeRefused() noexcept {
        const uint64_t total = m_refused.load(std::memory_order_relaxed);
        const uint64_t fresh = total - m_refusedTaken;
        m_refusedTaken = total;
        return fresh;
    }

  private:
    static constexpr std::size_t kPrefetchedLines = 3;
    struct alignas(kCacheLine) Slot {
        SLogEntry entry;
    };
    static_assert(sizeof(Slot) == 4 * kCacheLine, "one slot is four cache lines");

    // The next slot was last read a lap ago by the writer's thread: ask for
    // its first lines now, for writing (a plain prefetch would fetch them
    // shared, and the store would still wait to own them), so that the next
    // message does not wait for them. A typical message fills two or three.
    void PrefetchForWrite(const Slot& slot) const noexcept {
        const char* bytes = reinterpret_cast<const char*>(&slot);
        for (std::size_t line = 0; line < kPrefetchedLines; ++line) {
#if defined(__x86_64__)
            if (m_prefetchForWrite) {
                asm volatile("prefetchw %0" ::"m"(bytes[line * kCacheLine]));
                continue;
            }
#endif
            __builtin_prefetch(bytes + line * kCacheLine, 1);
        }
    }

    // Whether the CPU has the prefetch-for-write instruction; never assumed
    // from the build machine.
    static bool CpuPrefetchesForWrite() noexcept {
#if defined(__x86_64__)
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PRFCHW) != 0;
#else
        return false;
#endif
    }

    CLogRing(Slot* slots, std::size_t capacity) noexcept
        : m_slots(slots), m_mask(capacity - 1), m_prefetchForWrite(CpuPrefetchesForWrite()) {}

    std::unique_ptr<Slot[]> m_slots;
    const uint64_t m_mask;
    const bool m_prefetchForWrite;
    std::atomic<bool> m_owned{false};
    // The producer's own copies, handed from one owner to the next through
    // m_owned.
    alignas(kCacheLine) uint64_t m_producerTail = 0;
    uint64_t m_producerHead = 0;
    std::atomic<uint64_t> m_refused{0};
    alignas(kCacheLine) std::atomic<uint64_t> m_tail{0};
    alignas(kCacheLine) std::atomic<uint64_t> m_head{0};
    uint64_t m_consumed = 0;
    uint64_t m_refusedTaken = 0;
};

}  // namespace Rook_U50
