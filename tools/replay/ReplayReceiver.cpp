/*
 * Starts the library's receivers, times each record they deliver and passes it to an optional
 * observer, such as the CSV writer. The library calls back during a poll, so SetReference must
 * come before Poll unless records are timed from receipt. Start-up stops at the first failure and
 * builds its message from that receiver's captured output.
 */
#include "ReplayReceiver.h"

#include "Pacing.h"
#include "RecordCsv.h"
#include "StartupOutput.h"
#include "board_sim/SimBoard.h"

namespace rook::replay {

void RecordCsvWriter::OnRecord(const RookCffexMdType& record, uint64_t /*latency_ns*/) {
    char line[tools::kRecordCsvMaxLine];
    const size_t length = tools::FormatRecordCsv(channel_, record, line);
    if (std::fwrite(line, 1, length, out_) != length) failed_ = true;
}

ReplayReceiver::ReplayReceiver(const ReceiverConfig& config, FILE* records)
    : config_(config),
      csv_(config.channel, records),
      observer_(records != nullptr ? &csv_ : nullptr) {}

ReplayReceiver::ReplayReceiver(const ReceiverConfig& config, RecordObserver& observer)
    : config_(config), csv_(config.channel, nullptr), observer_(&observer) {}

ReplayReceiver::~ReplayReceiver() {
    if (api_ != nullptr) CRookCffexMdApi::DestroyRookCffexMdApi(*api_);
}

int32_t ReplayReceiver::Start() {
    api_ = &CRookCffexMdApi::CreateRookCffexMdApi();
    const int32_t result = api_->RookStart(*this, config_.library_path.c_str());
    // Its presence also marks a successful start, which Counts checks before reading the
    // implementation's counters.
    if (result == 0) work_mode_ = WorkModeOf(*api_);
    return result;
}

void ReplayReceiver::OnCffexMarketData(const RookCffexMdType* record) {
    // Both readings must come from the same clock: receipt times are wall time, hand-over times
    // steady time.
    const uint64_t reference = from_receipt_ ? sim::MessageTime() : reference_nanos_;
    const uint64_t now = from_receipt_ ? WallNanos() : SteadyNanos();
    // Wall time can step back: a reference of 500 against a now of 480 gives 0, not a huge
    // unsigned value.
    const uint64_t latency = now > reference ? now - reference : 0;
    latency_.Record(latency);
    if (observer_ != nullptr) observer_->OnRecord(*record, latency);
}

ReceiverCounts ReplayReceiver::Counts() const {
    return work_mode_ ? CountsOf(*api_) : ReceiverCounts{};
}

std::string TryStartReceivers(std::vector<std::unique_ptr<ReplayReceiver>>& receivers) {
    for (auto& r : receivers) {
        // A fresh capture for each receiver keeps an earlier one's output out of this one's
        // failure reasons.
        StdoutCapture capture;
        const int32_t result = r->Start();
        const std::string output = capture.Finish();
        if (result == 0) continue;
        std::string failure = "channel " + std::to_string(r->Channel()) + " (" + r->Config().path +
                              ") did not start: RookStart returned " + std::to_string(result);
        for (const std::string& reason : StartupFailureReasons(output)) {
            failure += "\n  " + reason;
        }
        return failure;
    }
    return {};
}

bool StartReceivers(std::vector<std::unique_ptr<ReplayReceiver>>& receivers, const char* tool) {
    const std::string failure = TryStartReceivers(receivers);
    if (failure.empty()) return true;
    std::fprintf(stderr, "%s: %s\n", tool, failure.c_str());
    return false;
}

}  // namespace rook::replay
