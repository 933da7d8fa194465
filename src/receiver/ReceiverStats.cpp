// The receiver's block in the process's counters file (stats_path): taken at
// start, published from the poll when the writer says a poll is due (see
// CStatsWriter::PublishDue). Nothing stands between the receive path and the
// application's callback: records are counted by the receive path itself,
// and a timed poll reads the clock once, after the poll, against the receive
// time of the last frame it handed over.
#include <string>

#include "board/FeedInterface.h"
#include "config/EscapedText.h"
#include "receiver/RookCffexMdApiImpl.h"

namespace {

uint64_t CounterValue(uint64_t value) {
    return value;
}
uint64_t CounterValue(const std::atomic<uint64_t>& value) {
    return value.load(std::memory_order_relaxed);
}

}  // namespace

int32_t CRookCffexMdApiImpl::_StartStats() {
    const U50CffexConfigInfo& info = m_u50ConfigInfo;
    if (info.stats_path.empty()) {
        return 0;
    }
    const Rook_Stats::SReceiverIdentity identity{static_cast<uint32_t>(info.channel_id),
                                                 static_cast<uint32_t>(info.bus_id),
                                                 info.FeedInterfaces()};
    std::string error;
    std::string note;
    if (!m_stats.Start(info.stats_path, identity, error, note)) {
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_ERROR, "channel[%d] stats_path[%s]: %s",
                      info.channel_id, Rook_U50::EscapedText(info.stats_path).c_str(),
                      Rook_U50::EscapedText(error).c_str());
        return -1;
    }
    if (!note.empty()) {
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_WARNING, "channel[%d] stats_path[%s]: %s",
                      info.channel_id, Rook_U50::EscapedText(info.stats_path).c_str(),
                      note.c_str());
    }
    return 0;
}

void CRookCffexMdApiImpl::_PublishStats(uint32_t due, int32_t handedOver) {
    // The host's frame entry keeps each frame's receive time. The board's
    // records carry none to the receiver: the feed input's time of the last
    // message stays readable after the poll until the next message, so it is
    // read only right after a poll of this receiver that took messages.
    if (m_iWorkMode == kWorkModeFpgaDecode) {
        if (handedOver > 0) {
            m_stats.NoteHandOver(Rook_U50::MessageReceivedNs());
        }
    } else {
        m_stats.NoteHandOver(m_lastFrameNs);
    }
    const uint64_t handOverNs = m_stats.HandOverNs();
    if ((due & Rook_Stats::kPublishClock) != 0) {
        const uint64_t nowNs = Rook_U50::WallClockNs();
        if ((due & Rook_Stats::kPublishLatency) != 0) {
            m_stats.RecordLatency(nowNs > handOverNs ? nowNs - handOverNs : 0);
        }
        m_stats.Beat(nowNs);
    } else {
        // The frames' receive times beat without a clock read.
        m_stats.Beat(handOverNs);
    }
#define ROOK_PUBLISH_COUNTER(member, name, help) \
    m_stats.PublishCounter(Rook_Stats::kCounter_##member, CounterValue(m_counters.member));
    ROOK_STATS_RECV_COUNTERS(ROOK_PUBLISH_COUNTER)
#undef ROOK_PUBLISH_COUNTER
    m_stats.PublishSequence(m_sequence.Last(), handOverNs);
    m_stats.PublishDeliveries({m_counters.recordsDelivered, m_counters.recordsUntrusted});
    if (m_stats.State() != Rook_Stats::kReceiving) [[unlikely]] {
        m_stats.SetMode(m_iWorkMode, m_key_type);
        m_stats.SetState(Rook_Stats::kReceiving);
    }
}
