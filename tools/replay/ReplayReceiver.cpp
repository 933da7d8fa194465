#include "ReplayReceiver.h"

#include "Pacing.h"
#include "RecordCsv.h"
#include "StartupOutput.h"
#include "board_sim/SimBoard.h"

namespace rook::replay {

ReplayReceiver::ReplayReceiver(const ReceiverConfig& config, FILE* records)
    : config_(config), sink_(records) {}

ReplayReceiver::~ReplayReceiver() {
    if (api_ != nullptr) CRookCffexMdApi::DestroyRookCffexMdApi(*api_);
}

int32_t ReplayReceiver::Start() {
    api_ = &CRookCffexMdApi::CreateRookCffexMdApi();
    const int32_t result = api_->RookStart(*this, config_.library_path.c_str());
    if (result == 0) work_mode_ = WorkModeOf(*api_);
    return result;
}

void ReplayReceiver::OnCffexMarketData(const RookCffexMdType* record) {
    if (from_receipt_) {
        const uint64_t received = sim::MessageTime();
        const uint64_t now = WallNanos();
        latency_.Record(now > received ? now - received : 0);
    } else {
        const uint64_t now = SteadyNanos();
        latency_.Record(now > reference_nanos_ ? now - reference_nanos_ : 0);
    }
    ++records_;
    if (record->trust_flag == 1) ++trusted_;
    if (sink_ == nullptr) return;
    char line[tools::kRecordCsvMaxLine];
    const size_t length = tools::FormatRecordCsv(config_.channel, *record, line);
    if (std::fwrite(line, 1, length, sink_) != length) write_failed_ = true;
}

bool StartReceivers(std::vector<std::unique_ptr<ReplayReceiver>>& receivers, const char* tool) {
    for (auto& r : receivers) {
        StdoutCapture capture;
        const int32_t result = r->Start();
        const std::string output = capture.Finish();
        if (result == 0) continue;
        std::fprintf(stderr, "%s: channel %u (%s) did not start: RookStart returned %d\n", tool,
                     r->Channel(), r->Config().path.c_str(), result);
        for (const std::string& reason : StartupFailureReasons(output)) {
            std::fprintf(stderr, "  %s\n", reason.c_str());
        }
        return false;
    }
    return true;
}

}  // namespace rook::replay
