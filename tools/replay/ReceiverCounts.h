// What a started receiver counted, read from the receiver itself (its
// public read-only accessor), so that a summary says what the receive path
// saw rather than what a log line or a second count of the capture says.
#pragma once

#include <array>
#include <cstdint>

#include "rook/RookCffexMdApi.h"
#include "stats/StatsCounters.h"

namespace rook::replay {

struct ReceiverCounts {
    // The counters the counters file publishes, in their order and under
    // their names (Rook_Stats::kCounterNames).
    std::array<uint64_t, Rook_Stats::kCounterCount> counters{};
    uint64_t records = 0;    // delivered to the callback
    uint64_t untrusted = 0;  // of those, delivered with trust_flag 0
    uint32_t last_seqno = 0;

    uint64_t Of(Rook_Stats::ECounter counter) const { return counters[counter]; }
};

// Only for a receiver whose RookStart returned 0, and only while no thread
// polls it.
ReceiverCounts CountsOf(const CRookCffexMdApi& started);

}  // namespace rook::replay
