// rook-listen: starts the receivers of the given configurations on the
// simulated board fed by the network interface the manager's file names
// (feed_interface), polls them until SIGINT, SIGTERM or the duration, and
// prints what they delivered, the kernel's drops and the latency from each
// frame's kernel receive time to the callback.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Listen.h"
#include "ReceiverConfigs.h"
#include "RecordCsv.h"
#include "ReplayReceiver.h"
#include "ReplaySummary.h"
#include "StatsPath.h"
#include "board_sim/SimBoard.h"

namespace {

using namespace rook::replay;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kBadInput = rook::tools::kBadArguments;
// Longer than any run; its nanoseconds still fit 64 bits.
constexpr double kMaxDurationS = 1e9;

std::atomic<bool> g_stop{false};

void OnStopSignal(int) {
    g_stop.store(true);
}

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "rook-listen: %s\n", message.c_str());
    return code;
}

// With "-" the records take standard output and the library's console output
// goes to standard error, so that the two cannot mix.
FILE* OpenRecords(const std::string& target) {
    if (target != "-") return std::fopen(target.c_str(), "w");
    std::fflush(stdout);
    const int fd = ::dup(STDOUT_FILENO);
    FILE* out = fd < 0 ? nullptr : ::fdopen(fd, "w");
    if (out != nullptr) ::dup2(STDERR_FILENO, STDOUT_FILENO);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Receives the feed live from the network interface the manager's configuration names "
        "(feed_interface) and reports what the receivers delivered. Receivers start in the "
        "order of --config; the first must be the manager (channel 0)."};
    std::vector<std::string> paths;
    std::string recordsPath;
    rook::listen::ListenOptions options;
    CLI::Option* config = app.add_option("--config", paths, "receiver configuration, repeatable")
                              ->check(CLI::ExistingFile);
    app.add_option("--records", recordsPath,
                   "CSV of every delivered record, - for standard output; with --threads the "
                   "lines of the channels interleave");
    rook::tools::AddNumberOption(app, "--duration", options.duration_s, 0.0, kMaxDurationS,
                                 "stop after this many seconds (0: when stopped)");
    app.add_flag("--threads", options.threads, "one polling thread per receiver");
    std::string statsDir;
    app.add_option("--stats", statsDir,
                   "the receivers publish their counters in DIR/rook-stats.<pid> (stats_path), "
                   "for rook-stat");
    rook::tools::AddVersionFlag(app, "rook-listen");
    if (const int code = rook::tools::ParseCommandLine(app, argc, argv, {config}); code >= 0) {
        return code;
    }
    options.progress = ::isatty(STDERR_FILENO) == 1;

    std::vector<ReceiverConfig> configs;
    ConfigCopies copies;
    if (auto error = LoadReceiverConfigs(paths, configs, copies); !error.empty()) {
        return Fail(kBadInput, error);
    }
    if (auto error = statsDir.empty() ? "" : SetStatsPath(configs, statsDir, copies);
        !error.empty()) {
        return Fail(kBadInput, error);
    }
    FILE* records = nullptr;
    if (!recordsPath.empty()) {
        records = OpenRecords(recordsPath);
        if (records == nullptr) return Fail(kBadInput, "cannot write records to " + recordsPath);
        const auto header = rook::tools::RecordCsvHeader();
        std::fprintf(records, "%.*s\n", static_cast<int>(header.size()), header.data());
    }
    const auto board = static_cast<uint32_t>(configs.front().bus);
    rook::sim::CreateBoard(board);
    std::vector<std::unique_ptr<ReplayReceiver>> receivers;
    for (const ReceiverConfig& c : configs) {
        receivers.push_back(std::make_unique<ReplayReceiver>(c, records));
        receivers.back()->TimeFromReceipt();
    }
    // A stop asked for during start-up ends the listening before it begins.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    if (!StartReceivers(receivers, "rook-listen")) return kFailed;
    std::fprintf(stderr, "rook-listen: listening, %zu receivers\n", receivers.size());

    rook::listen::RunListen(receivers, board, options, g_stop);

    ReplayOutcome outcome;
    for (const auto& r : receivers) {
        const rook::sim::ChannelCounters c = rook::sim::Counters(board, r->Channel());
        outcome.channels.push_back({r->Channel(), c.dropped, c.queued - c.handedOver});
    }
    bool written = true;
    for (const auto& r : receivers) written = written && !r->WriteFailed();
    if (records != nullptr) written = std::fclose(records) == 0 && written;
    std::fputs(rook::listen::InterfaceSummary(board).c_str(), stderr);
    std::fputs(
        ReplaySummary(FeedCensusBuilder().Finish(), outcome, receivers, options.threads).c_str(),
        stderr);
    receivers.clear();
    if (!written) return Fail(kBadInput, "cannot write records to " + recordsPath);
    return kDone;
}
