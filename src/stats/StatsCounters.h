// The receive path's counters as the counters file publishes them, in the
// order of their slots. Adding a counter is one line: X(member of the
// receiver's SRecvCounters, metric name, help text). Slots are only ever
// appended, so a reader of an older file shows what its writer knew.
#pragma once

#define ROOK_STATS_RECV_COUNTERS(X)                                                         \
    X(checksumDrops, "checksum_drops", "Frames dropped: IPv4 header or UDP checksum wrong") \
    X(fragments, "fragments", "IPv4 fragments dropped (never reassembled)")                 \
    X(noLineFrames, "no_line_frames", "IPv4 frames of no feed line")                        \
    X(nonIpv4Frames, "non_ipv4_frames", "Frames without an IPv4 packet")                    \
    X(cutShortFrames, "cut_short_frames", "Frames cut short or stating impossible lengths") \
    X(pollsRefused, "polls_refused", "Polls refused while another thread polled")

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
