// The counters file's layout: a header, then a fixed number of receiver
// blocks. Every field is a 64-bit word, written whole with a relaxed atomic
// store and read whole with a relaxed atomic load, so that a reader in another
// process never sees half a value and never needs a lock. Each block's words
// are written by its receiver's threads only, on cache lines of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stats/StatsCounters.h"

namespace Rook_Stats {

// "ROOKSTAT" read as a little-endian word: the file is one of ours.
inline constexpr uint64_t kStatsMagic = 0x544154534b4f4f52ull;
// 2: records have a word of their own; the histogram counts timed polls.
inline constexpr uint64_t kStatsLayoutVersion = 2;
inline constexpr std::size_t kCacheLine = 64;
inline constexpr std::size_t kBlockCount = 32;       // receivers at a time per process
inline constexpr std::size_t kCounterCapacity = 48;  // counter slots per block
inline constexpr std::size_t kLatencyBuckets = 48;   // bucket b: [2^(b-1), 2^b) ns
inline constexpr std::size_t kInterfaceWords = 2;    // an interface name, 16 bytes
inline constexpr char kStatsFilePrefix[] = "rook-stats.";
inline constexpr char kDefaultStatsDir[] = "/dev/shm";
inline constexpr char kDefaultStatsWord[] = "default";
static_assert(kCounterCount <= kCounterCapacity, "room for every counter of the receive path");

// A block's receiver, as its state word says. kFree: the slot is unused.
enum EReceiverState : uint64_t {
    kFree = 0,
    kStarting = 1,
    kReceiving = 2,
    kStopped = 3,
    kFailed = 4,
};

struct alignas(kCacheLine) SStatsHeader {
    uint64_t magic;  // written last when the file is made
    uint64_t version;
    uint64_t headerSize;
    uint64_t blockSize;
    uint64_t blockCount;
    uint64_t counterCount;  // counters the writer publishes, in StatsCounters.h order
    uint64_t bucketCount;
    uint64_t pid;
    // Line 1: when the process started (wall clock, ns) and its start in the
    // kernel's ticks since boot, which tells a reused process id apart.
    alignas(kCacheLine) uint64_t startNs;
    uint64_t processStartTicks;
    uint64_t uid;
    // Line 2: written about once a second by polling receivers.
    alignas(kCacheLine) uint64_t heartbeatNs;
};

struct alignas(kCacheLine) SStatsBlock {
    // Line 0: identity and state, written by the control path (and once by
    // the first poll). generation changes whenever the slot is taken.
    uint64_t state;
    uint64_t generation;
    uint64_t channel;
    uint64_t bus;
    uint64_t workMode;
    uint64_t keyType;
    uint64_t interfaceName[kInterfaceWords];  // NUL-padded bytes
    // Lines 1-6: the receive path's counters, ECounter order.
    uint64_t counters[kCounterCapacity];
    // Line 7: sequence and delivery, as of the last publish.
    uint64_t lastSeqno;
    // Receive time of the last frame handed over when lastSeqno was first
    // published (wall clock, ns): that of the frame that brought it, or of one
    // taken in the same publishing interval after it.
    uint64_t lastSeqnoNs;
    uint64_t untrusted;    // records delivered with trust_flag 0
    uint64_t lastTrusted;  // 1 when every record since the publish before was trusted
    uint64_t publishedNs;  // receive time of the last frame published
    uint64_t records;      // records delivered
    uint64_t reserved7[2];
    // Line 8: latency totals; lines 9-14: its buckets. Each sample is one
    // timed poll (see CStatsWriter::kBusyPollsPerSample): from the receive
    // time of the last frame it handed over to the poll's end.
    uint64_t latencyCount;  // timed polls
    uint64_t latencySumNs;
    uint64_t reserved8[6];
    uint64_t latencyBuckets[kLatencyBuckets];
    uint64_t reserved15[8];
};

static_assert(sizeof(SStatsHeader) == 3 * kCacheLine);
static_assert(offsetof(SStatsHeader, startNs) == kCacheLine);
static_assert(offsetof(SStatsHeader, heartbeatNs) == 2 * kCacheLine);
static_assert(sizeof(SStatsBlock) == 16 * kCacheLine);
static_assert(offsetof(SStatsBlock, counters) == kCacheLine);
static_assert(offsetof(SStatsBlock, lastSeqno) == 7 * kCacheLine);
static_assert(offsetof(SStatsBlock, latencyCount) == 8 * kCacheLine);
static_assert(offsetof(SStatsBlock, latencyBuckets) == 9 * kCacheLine);

inline constexpr std::size_t kStatsFileSize =
    sizeof(SStatsHeader) + kBlockCount * sizeof(SStatsBlock);

// The bucket of a latency: its bit width, the last bucket holding the rest.
inline std::size_t LatencyBucketOf(uint64_t ns) {
    const std::size_t width = ns == 0 ? 0 : 64 - static_cast<std::size_t>(__builtin_clzll(ns));
    return width < kLatencyBuckets ? width : kLatencyBuckets - 1;
}
// What bucket `b` holds is below this bound (ns); the last bucket has none.
inline constexpr uint64_t LatencyBucketBound(std::size_t b) {
    return uint64_t{1} << b;
}

// Whole-word access to the shared file.
inline void StoreWord(uint64_t& word, uint64_t value) {
    __atomic_store_n(&word, value, __ATOMIC_RELAXED);
}
inline uint64_t LoadWord(const uint64_t& word) {
    return __atomic_load_n(&word, __ATOMIC_RELAXED);
}
// Single writer: a load and a store, never a locked instruction.
inline void AddToWord(uint64_t& word, uint64_t delta) {
    StoreWord(word, LoadWord(word) + delta);
}

}  // namespace Rook_Stats
