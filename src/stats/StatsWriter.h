// One receiver's side of the counters file: its block, written by its polling
// thread with plain stores (no lock, no system call, no allocation). The
// receive path keeps its own counters; the block gets a copy of them only when
// a poll says it is due, so that a poll costs a few increments and compares,
// and the clock is read once in many polls.
#pragma once

#include <cstdint>
#include <string>

#include "stats/StatsLayout.h"

namespace Rook_Stats {

struct SReceiverIdentity {
    uint32_t channel = 0;
    uint32_t bus = 0;
    std::string interfaceName;
};

// What a due poll publishes, as bits.
enum EPublish : uint32_t {
    kPublishNothing = 0,
    kPublishCounters = 1,  // the counters, the sequence and what was delivered
    kPublishClock = 2,     // read the clock: the heartbeat
    kPublishLatency = 4,   // and time this poll's hand-over (it handed frames over)
};

// What the receiver has delivered so far, as its own counters say.
struct SDeliveryTotals {
    uint64_t records = 0;
    uint64_t untrusted = 0;
};

class CStatsWriter {
  public:
    // One poll in this many of those that hand frames over is timed for the
    // latency histogram (the first among them too).
    static constexpr uint64_t kBusyPollsPerSample = 64;
    // One poll in this many reads the clock for the heartbeat, busy or not.
    static constexpr uint64_t kPollsPerClockCheck = 1024;
    // Empty polls in a row after which a receiver counts as caught up.
    static constexpr uint64_t kQuietPollsBeforePublish = 4;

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

    // ---- receive path
    // After every poll, `handedOver` the frames it took: what to publish now.
    // While frames keep coming, the counters go out with each timed poll.
    // Once the ring has been found empty kQuietPollsBeforePublish polls in a
    // row, what is left goes out, so that a receiver that has caught up shows
    // exactly what it counted. Not at the first empty poll: frames come in
    // bursts, and the next of a burst would wait for the copy.
    uint32_t PublishDue(int32_t handedOver) {
        const bool clockDue = (m_polls++ & (kPollsPerClockCheck - 1)) == 0;
        uint32_t due = clockDue ? kPublishCounters | kPublishClock : kPublishNothing;
        if (handedOver > 0) {
            m_quietPolls = 0;
            if ((m_busyPolls++ & (kBusyPollsPerSample - 1)) == 0) {
                due |= kPublishCounters | kPublishClock | kPublishLatency;
            }
        } else if (++m_quietPolls == kQuietPollsBeforePublish) {
            due |= kPublishCounters;
        }
        return due;
    }
    // Only a value that changed is stored: most counters stay at zero, and a
    // store would take their cache line from a reader for nothing.
    void PublishCounter(ECounter counter, uint64_t value) {
        if (value != m_publishedCounters[counter]) {
            m_publishedCounters[counter] = value;
            StoreWord(m_block->counters[counter], value);
        }
    }
    void PublishSequence(uint64_t seqno, uint64_t lastFrameNs);
    void PublishDeliveries(const SDeliveryTotals& totals);
    // `latencyNs` into the histogram: one timed poll.
    void RecordLatency(uint64_t latencyNs) {
        AddToWord(m_block->latencyBuckets[LatencyBucketOf(latencyNs)], 1);
        AddToWord(m_block->latencyCount, 1);
        AddToWord(m_block->latencySumNs, latencyNs);
    }
    // When the last frame (or message) handed over reached the host.
    void NoteHandOver(uint64_t receivedNs) { m_handOverNs = receivedNs; }
    uint64_t HandOverNs() const { return m_handOverNs; }
    // The process's heartbeat, at most once a second.
    void Beat(uint64_t nowNs);

  private:
    static constexpr uint64_t kHeartbeatNs = 1000000000;
    static_assert((kPollsPerClockCheck & (kPollsPerClockCheck - 1)) == 0);
    static_assert((kBusyPollsPerSample & (kBusyPollsPerSample - 1)) == 0);

    SStatsBlock* m_block = nullptr;
    SStatsHeader* m_header = nullptr;
    EReceiverState m_state = kFree;
    uint64_t m_polls = 0;
    uint64_t m_busyPolls = 0;
    // Empty polls since the last that took frames; starts as caught up.
    uint64_t m_quietPolls = kQuietPollsBeforePublish;
    uint64_t m_lastSeqno = 0;
    SDeliveryTotals m_published;
    uint64_t m_publishedCounters[kCounterCount] = {};
    uint64_t m_handOverNs = 0;
    uint64_t m_lastBeatNs = 0;
};

}  // namespace Rook_Stats
