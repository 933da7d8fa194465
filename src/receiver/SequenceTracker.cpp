/*
 * Accepts a gap in the datagram numbers by counting it, logging it and zeroing the trust word of
 * every instrument.
 */
#include "receiver/SequenceTracker.h"

#include "receiver/ReceiverLog.h"

void CSequenceTracker::AcceptGap(uint32_t seqno) {
    ++m_counters.gaps;
    // With m_last 10 and seqno 14 this adds 3, for 11 to 13; Take moves m_last only afterwards.
    m_counters.datagramsMissing += seqno - m_last - 1;
    m_log.WriteLog(Rook_U50::LOG_INFO,
                   "[%s:%d] [%s] channel[%d],UdpNo is not seq, m_CurUdpNo is [%d], m_UdpHeader "
                   "seqno is [%d]",
                   ROOK_RECV_SOURCE, __LINE__, "processHeader", m_channel,
                   static_cast<int32_t>(m_last), static_cast<int32_t>(seqno));
    for (auto& [inst, flags] : m_trust) {
        flags = 0;
    }
}
