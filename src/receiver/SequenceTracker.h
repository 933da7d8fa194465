// Where the software decode stands in the feed's sequence: the last datagram
// number applied, and the one place a gap in it is found, logged and accepted.
#pragma once

#include <cstdint>

#include "log/CommonLog.h"
#include "receiver/InstrumentMap.h"
#include "receiver/RecvCounters.h"

class CRookCffexMdApiImplTestPeer;

class CSequenceTracker {
  public:
    // `trust` is the per-instrument trust words a gap clears; `channel` names
    // the receiver's channel in the gap line. All outlive the tracker, which
    // counts its gaps and keeps the last number in `counters`.
    CSequenceTracker(Rook_U50::CCommonLog& log, CInstrumentMap<int32_t>& trust,
                     const int32_t& channel, SRecvCounters& counters)
        : m_log(log), m_trust(trust), m_channel(channel), m_counters(counters) {}

    uint32_t Last() const { return m_last; }
    // Where the day starts: the snapshot's last datagram number.
    void Restart(uint32_t last) {
        m_last = last;
        m_counters.lastSeqno = last;
    }

    // Applied already, or older than what was (a repeat from the other line).
    bool IsRepeat(uint32_t seqno) const { return seqno <= m_last; }
    // Datagrams are missing before it.
    bool IsAhead(uint32_t seqno) const { return seqno > m_last + 1; }

    // Takes a datagram that is no repeat as the last applied. Stepping over a
    // gap accepts the loss, wherever the datagram came from (the frame, a cache
    // flush that steps over several gaps, a later datagram of the same chunk):
    // depth applied before it no longer counts. False after a gap.
    bool Take(uint32_t seqno) {
        const bool inTurn = seqno == m_last + 1;
        if (!inTurn) [[unlikely]] {
            AcceptGap(seqno);
        }
        m_last = seqno;
        m_counters.lastSeqno = seqno;
        return inTurn;
    }

  private:
    friend class CRookCffexMdApiImplTestPeer;

    [[gnu::noinline]] void AcceptGap(uint32_t seqno);

    Rook_U50::CCommonLog& m_log;
    CInstrumentMap<int32_t>& m_trust;
    const int32_t& m_channel;
    SRecvCounters& m_counters;
    uint32_t m_last = 0;
};
