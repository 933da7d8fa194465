// The receiver's block in the process's counters file (stats_path): taken at
// start, published from the poll. The receive path's counters are copied
// after a poll that handed frames over, the heartbeat about once a second of
// polls; records are timed by the callback placed in front of the
// application's.
#include <string>

#include "board/FeedInterface.h"
#include "config/EscapedText.h"
#include "receiver/RookCffexMdApiImpl.h"
#include "stats/StatsFile.h"

namespace {

// From the current message's frame reaching the host (the kernel's receive
// time on an interface, the hand-over on the board) to now.
uint64_t HandOverLatencyNs() {
    const uint64_t received = Rook_U50::MessageReceivedNs();
    const uint64_t now = Rook_U50::WallClockNs();
    return now > received ? now - received : 0;
}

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
    bool hasSpi = false;
    CRookCffexMdSpi* application = m_rookCffexMdSpiOptional.GetData(hasSpi);
    if (hasSpi && application != &m_stats.Spi()) {
        m_stats.Spi().Forward(*application, m_stats, &HandOverLatencyNs);
        m_rookCffexMdSpiOptional = Rook_U50::CUSTOptional<CRookCffexMdSpi>(m_stats.Spi());
    }
    return 0;
}

void CRookCffexMdApiImpl::_PublishStats(int32_t handedOver) {
    const bool clockDue = m_stats.PollClockDue();
    if (handedOver > 0 || clockDue) {
#define ROOK_PUBLISH_COUNTER(member, name, help) \
    m_stats.PublishCounter(Rook_Stats::kCounter_##member, CounterValue(m_counters.member));
        ROOK_STATS_RECV_COUNTERS(ROOK_PUBLISH_COUNTER)
#undef ROOK_PUBLISH_COUNTER
        m_stats.PublishSequence(m_sequence.Last(), m_lastFrameNs);
        // The frames' receive times beat without a clock read (host decode).
        m_stats.Beat(m_lastFrameNs);
    }
    if (clockDue) {
        m_stats.Beat(Rook_U50::WallClockNs());
    }
    if (m_stats.State() != Rook_Stats::kReceiving) [[unlikely]] {
        m_stats.SetMode(m_iWorkMode, m_key_type);
        m_stats.SetState(Rook_Stats::kReceiving);
        m_stats.Beat(Rook_U50::WallClockNs());
    }
}
