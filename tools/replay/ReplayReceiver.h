// One receiver as the replay drives it: the library's object, the callback
// that counts, times and writes what it delivers, and where those lines go.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "LatencyHistogram.h"
#include "ReceiverConfigs.h"
#include "ReceiverWorkMode.h"
#include "rook/RookCffexMdApi.h"

namespace rook::replay {

class ReplayReceiver final : public CRookCffexMdSpi {
  public:
    // `records` receives one CSV line per record; null writes nothing.
    ReplayReceiver(const ReceiverConfig& config, FILE* records);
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
    uint64_t Records() const { return records_; }
    uint64_t Trusted() const { return trusted_; }
    bool WriteFailed() const { return write_failed_; }
    const tools::LatencyHistogram& Latency() const { return latency_; }

  private:
    ReceiverConfig config_;
    FILE* sink_;
    CRookCffexMdApi* api_ = nullptr;
    uint64_t reference_nanos_ = 0;
    bool from_receipt_ = false;
    uint64_t records_ = 0;
    uint64_t trusted_ = 0;
    bool write_failed_ = false;
    std::optional<ReceiverWorkMode> work_mode_;
    tools::LatencyHistogram latency_;
};

// Starts the receivers in order. On a failure reports on standard error, under
// `tool`'s name, the receiver and the reasons its start-up printed, and
// returns false.
bool StartReceivers(std::vector<std::unique_ptr<ReplayReceiver>>& receivers, const char* tool);

}  // namespace rook::replay
