/*
 * Copies a started receiver's live counters into a plain ReceiverCounts, downcasting the public
 * interface to the implementation class and expanding one assignment for each entry of the
 * library's counter list.
 */
#include "ReceiverCounts.h"

#include "receiver/RookCffexMdApiImpl.h"

namespace rook::replay {

namespace {

// Two overloads let the single macro body read plain and atomic counters alike.
uint64_t ValueOf(uint64_t value) {
    return value;
}
uint64_t ValueOf(const std::atomic<uint64_t>& value) {
    return value.load(std::memory_order_relaxed);
}

}  // namespace

ReceiverCounts CountsOf(const CRookCffexMdApi& started) {
    const SRecvCounters& counted = static_cast<const CRookCffexMdApiImpl&>(started).Counters();
    ReceiverCounts counts;
#define ROOK_REPLAY_COUNTER(member, name, help) \
    counts.counters[Rook_Stats::kCounter_##member] = ValueOf(counted.member);
    ROOK_STATS_RECV_COUNTERS(ROOK_REPLAY_COUNTER)
#undef ROOK_REPLAY_COUNTER
    counts.records = counted.recordsDelivered;
    counts.untrusted = counted.recordsUntrusted;
    counts.last_seqno = static_cast<uint32_t>(counted.lastSeqno);
    return counts;
}

}  // namespace rook::replay
