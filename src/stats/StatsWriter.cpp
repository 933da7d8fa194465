#include "stats/StatsWriter.h"

#include <algorithm>
#include <cstring>

#include "stats/StatsFile.h"

namespace Rook_Stats {

CStatsWriter::~CStatsWriter() {
    if (m_block != nullptr) {
        CStatsFile::Instance().Release(m_block, m_state == kFailed ? kFailed : kStopped);
    }
}

bool CStatsWriter::Start(const std::string& setting, const SReceiverIdentity& identity,
                         std::string& error, std::string& note) {
    if (m_block == nullptr) {
        m_block = CStatsFile::Instance().Acquire(StatsDirectoryOf(setting), error, note);
        if (m_block == nullptr) {
            return false;
        }
        m_header = CStatsFile::Instance().Header();
    }
    StoreWord(m_block->channel, identity.channel);
    StoreWord(m_block->bus, identity.bus);
    uint64_t words[kInterfaceWords] = {};
    std::memcpy(words, identity.interfaceName.data(),
                std::min(identity.interfaceName.size(), sizeof words));
    for (std::size_t i = 0; i < kInterfaceWords; ++i) {
        StoreWord(m_block->interfaceName[i], words[i]);
    }
    SetState(kStarting);
    return true;
}

void CStatsWriter::SetState(EReceiverState state) {
    m_state = state;
    if (m_block != nullptr) {
        __atomic_store_n(&m_block->state, uint64_t{state}, __ATOMIC_RELEASE);
    }
}

void CStatsWriter::SetMode(int32_t workMode, uint32_t keyType) {
    StoreWord(m_block->workMode, static_cast<uint64_t>(workMode));
    StoreWord(m_block->keyType, keyType);
}

void CStatsWriter::PublishSequence(uint64_t seqno, uint64_t lastFrameNs) {
    StoreWord(m_block->publishedNs, lastFrameNs);
    if (seqno != m_lastSeqno) {
        m_lastSeqno = seqno;
        StoreWord(m_block->lastSeqno, seqno);
        StoreWord(m_block->lastSeqnoNs, lastFrameNs);
    }
}

void CStatsWriter::PublishDeliveries(const SDeliveryTotals& totals) {
    if (totals.records == m_published.records) {
        return;
    }
    // Which record came last is not kept on the receive path: the interval's
    // records are trusted only when none of them was not.
    const bool allTrusted = totals.untrusted == m_published.untrusted;
    StoreWord(m_block->records, totals.records);
    StoreWord(m_block->untrusted, totals.untrusted);
    StoreWord(m_block->lastTrusted, allTrusted ? 1 : 0);
    m_published = totals;
}

void CStatsWriter::Beat(uint64_t nowNs) {
    if (nowNs >= m_lastBeatNs + kHeartbeatNs) {
        m_lastBeatNs = nowNs;
        StoreWord(m_header->heartbeatNs, nowNs);
    }
}

}  // namespace Rook_Stats
