// The receive path's counters as the counters file publishes them, in the
// order of their slots. Adding a counter is one line: X(member of the
// receiver's SRecvCounters, metric name, help text). Slots are only ever
// appended, so a reader of an older file shows what its writer knew.
#pragma once

#define ROOK_STATS_RECV_COUNTERS(X)                                                               \
    X(checksumDrops, "checksum_drops", "Frames dropped: IPv4 header or UDP checksum wrong")       \
    X(fragments, "fragments", "IPv4 fragments dropped (never reassembled)")                       \
    X(noLineFrames, "no_line_frames", "IPv4 frames of no feed line")                              \
    X(nonIpv4Frames, "non_ipv4_frames", "Frames without an IPv4 packet")                          \
    X(cutShortFrames, "cut_short_frames", "Frames cut short or stating impossible lengths")       \
    X(pollsRefused, "polls_refused", "Polls refused while another thread polled")                 \
    X(frames, "frames", "Frames handed to the frame entry")                                       \
    X(datagrams, "datagrams", "Exchange datagrams read whole, repeats too")                       \
    X(repeats, "repeats", "Datagrams applied already (the other line's copy, or older)")          \
    X(gaps, "gaps", "Steps over missing datagrams, each accepted as a loss")                      \
    X(datagramsMissing, "datagrams_missing", "Datagram numbers the gaps passed over")             \
    X(lateArrivals, "late_arrivals",                                                              \
      "Datagrams taken in turn while later ones waited in the cache")                             \
    X(cacheInserts, "cache_inserts", "Datagrams parked in the reorder cache ahead of their turn") \
    X(cacheOverflows, "cache_overflows",                                                          \
      "Full reorder caches applied in order, their gap accepted")                                 \
    X(cacheGiveUps, "cache_give_ups", "Gaps given up on when cache_wait_us ran out")              \
    X(decryptRefusals, "decrypt_refusals",                                                        \
      "Encrypted fields refused without a trusted code segment")                                  \
    X(fieldOverruns, "field_overruns", "Fields longer than what was left of their datagram")      \
    X(lossEvents, "loss_events", "The board's reports of datagrams it lost")                      \
    X(kernelDrops, "kernel_drops", "Frames the kernel dropped on the feed interfaces")            \
    X(kernelDropsA, "kernel_drops_a", "Frames the kernel dropped on line A's feed interface")     \
    X(kernelDropsB, "kernel_drops_b", "Frames the kernel dropped on line B's feed interface")

namespace Rook_Stats {

enum ECounter : int {
#define ROOK_STATS_COUNTER_ENUM(member, name, help) kCounter_##member,
    ROOK_STATS_RECV_COUNTERS(ROOK_STATS_COUNTER_ENUM)
#undef ROOK_STATS_COUNTER_ENUM
        kCounterCount
};

struct SCounterName {
    const char* name;  // metric name without prefix or unit
    const char* help;
};

inline constexpr SCounterName kCounterNames[] = {
#define ROOK_STATS_COUNTER_NAME(member, name, help) {name, help},
    ROOK_STATS_RECV_COUNTERS(ROOK_STATS_COUNTER_NAME)
#undef ROOK_STATS_COUNTER_NAME
};
static_assert(sizeof kCounterNames / sizeof kCounterNames[0] == kCounterCount);

}  // namespace Rook_Stats
