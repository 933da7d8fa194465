// One receiver's side of the counters file: its block, written by its polling
// thread with plain stores (no lock, no system call, no allocation), and the
// callback in front of the application's that times each record.
#pragma once

#include <cstdint>
#include <string>

#include "rook/RookCffexMdApi.h"
#include "stats/StatsLayout.h"

namespace Rook_Stats {

class CStatsWriter;

// Times and counts every record, then hands it to the application's callback.
class CStatsSpi final : public CRookCffexMdSpi {
  public:
    // Nanoseconds from the current record's frame reaching the host to now.
    using LatencyClock = uint64_t (*)();

    void Forward(CRookCffexMdSpi& application, CStatsWriter& writer, LatencyClock clock) {
        m_application = &application;
        m_writer = &writer;
        m_clock = clock;
    }
    void OnCffexMarketData(const RookCffexMdType* record) override;

  private:
    CRookCffexMdSpi* m_application = nullptr;
    CStatsWriter* m_writer = nullptr;
    LatencyClock m_clock = nullptr;
};

struct SReceiverIdentity {
    uint32_t channel = 0;
    uint32_t bus = 0;
    std::string interfaceName;
};

class CStatsWriter {
  public:
    CStatsWriter() = default;
    ~CStatsWriter();
    CStatsWriter(const CStatsWriter&) = delete;
    CStatsWriter& operator=(const CStatsWriter&) = delete;

    // Takes a block of the process's file in the directory `setting` names
    // (kept on a second start), state starting. False with `error` set.
    bool Start(const std::string& setting, const SReceiverIdentity& identity, std::string& error,
               std::string& note);
    bool Enabled() const { return m_block != nullptr; }
    void SetState(EReceiverState state);
    EReceiverState State() const { return m_state; }
    void SetMode(int32_t workMode, uint32_t keyType);
    CStatsSpi& Spi() { return m_spi; }

    // ---- receive path
    void PublishCounter(ECounter counter, uint64_t value) {
        StoreWord(m_block->counters[counter], value);
    }
    void PublishSequence(uint64_t seqno, uint64_t receivedNs) {
        StoreWord(m_block->publishedNs, receivedNs);
        if (seqno != m_lastSeqno) {
            m_lastSeqno = seqno;
            StoreWord(m_block->lastSeqno, seqno);
            StoreWord(m_block->lastSeqnoNs, receivedNs);
        }
    }
    void RecordDelivery(uint64_t latencyNs, bool trusted) {
        AddToWord(m_block->latencyBuckets[LatencyBucketOf(latencyNs)], 1);
        AddToWord(m_block->latencyCount, 1);
        AddToWord(m_block->latencySumNs, latencyNs);
        if (!trusted) {
            AddToWord(m_block->untrusted, 1);
        }
        if (trusted != m_lastTrusted) {
            m_lastTrusted = trusted;
            StoreWord(m_block->lastTrusted, trusted ? 1 : 0);
        }
    }
    // True once every kPollsPerClockCheck polls: time to look at the clock.
    bool PollClockDue() { return (++m_polls & (kPollsPerClockCheck - 1)) == 0; }
    // The process's heartbeat, at most once a second.
    void Beat(uint64_t nowNs);

  private:
    static constexpr uint64_t kPollsPerClockCheck = 1024;
    static constexpr uint64_t kHeartbeatNs = 1000000000;
    static_assert((kPollsPerClockCheck & (kPollsPerClockCheck - 1)) == 0);

    SStatsBlock* m_block = nullptr;
    SStatsHeader* m_header = nullptr;
    EReceiverState m_state = kFree;
    uint64_t m_lastSeqno = 0;
    bool m_lastTrusted = false;
    uint64_t m_polls = 0;
    uint64_t m_lastBeatNs = 0;
    CStatsSpi m_spi;
};

}  // namespace Rook_Stats
