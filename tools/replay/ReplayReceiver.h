// One receiver as the replay drives it: the library's object, the callback
// that times what it delivers, and what is then told of each record. What the
// receiver delivered and saw on the feed is read from the receiver's counters.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LatencyHistogram.h"
#include "ReceiverConfigs.h"
#include "ReceiverCounts.h"
#include "ReceiverWorkMode.h"
#include "rook/RookCffexMdApi.h"

namespace rook::replay {

// Told of every record, with the time from its reference to the callback (see
// ReplayReceiver), from inside the library's callback on the polling thread:
// the channel waits while it runs.
class RecordObserver {
  public:
    virtual void OnRecord(const RookCffexMdType& record, uint64_t latency_ns) = 0;

  protected:
    ~RecordObserver() = default;
};

// Writes each record as one CSV line to a stream.
class RecordCsvWriter final : public RecordObserver {
  public:
    RecordCsvWriter(int32_t channel, FILE* out) : channel_(channel), out_(out) {}
    void OnRecord(const RookCffexMdType& record, uint64_t latency_ns) override;
    bool Failed() const { return failed_; }

  private:
    int32_t channel_;
    FILE* out_;
    bool failed_ = false;
};

class ReplayReceiver final : public CRookCffexMdSpi {
  public:
    // `records` receives one CSV line per record; null writes nothing.
    ReplayReceiver(const ReceiverConfig& config, FILE* records);
    // `observer`, which must outlive the receiver, is told of every record.
    ReplayReceiver(const ReceiverConfig& config, RecordObserver& observer);
    ~ReplayReceiver();
    ReplayReceiver(const ReplayReceiver&) = delete;
    ReplayReceiver& operator=(const ReplayReceiver&) = delete;

    // Creates the library's receiver and starts it. 0 or RookStart's result.
    int32_t Start();
    // One poll; RookRecv's result.
    int32_t Poll() { return api_->RookRecv(); }

    void OnCffexMarketData(const RookCffexMdType* record) override;

    // Hand-over time (steady clock, ns) of the frame that records of the next
    // poll are timed from.
    void SetReference(uint64_t nanos) { reference_nanos_ = nanos; }
    // Times records from their frame's receive time on the card's input (the
    // kernel's timestamp on a live interface) instead of a reference.
    void TimeFromReceipt() { from_receipt_ = true; }
    bool TimedFromReceipt() const { return from_receipt_; }

    // How the receiver decodes; none unless it started.
    const std::optional<ReceiverWorkMode>& WorkMode() const { return work_mode_; }

    const ReceiverConfig& Config() const { return config_; }
    uint32_t Card() const { return static_cast<uint32_t>(config_.bus); }
    uint32_t Channel() const { return static_cast<uint32_t>(config_.channel); }
    // What the receiver counted; zeros unless it started. Only while no
    // thread polls it.
    ReceiverCounts Counts() const;
    uint64_t Records() const { return Counts().records; }
    uint64_t Trusted() const { return Counts().records - Counts().untrusted; }
    // Only with a stream for the records: a line could not be written.
    bool WriteFailed() const { return csv_.Failed(); }
    const tools::LatencyHistogram& Latency() const { return latency_; }

  private:
    ReceiverConfig config_;
    RecordCsvWriter csv_;
    RecordObserver* observer_;  // null: records are only counted
    CRookCffexMdApi* api_ = nullptr;
    uint64_t reference_nanos_ = 0;
    bool from_receipt_ = false;
    std::optional<ReceiverWorkMode> work_mode_;
    tools::LatencyHistogram latency_;
};

// Starts the receivers in order, up to the first that does not start. Empty
// when all did; otherwise that receiver, RookStart's result and, one to a line
// below, the reasons its start-up printed.
std::string TryStartReceivers(std::vector<std::unique_ptr<ReplayReceiver>>& receivers);

// TryStartReceivers, reporting a failure on standard error under `tool`'s
// name; false after one.
bool StartReceivers(std::vector<std::unique_ptr<ReplayReceiver>>& receivers, const char* tool);

}  // namespace rook::replay
