// rook-replay: replays a capture of the exchange feed through the receive
// library on the simulated card, and writes and counts what the receivers
// deliver.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FeedCensus.h"
#include "ReceiverConfigs.h"
#include "RecordCsv.h"
#include "Replay.h"
#include "ReplayReceiver.h"
#include "ReplaySummary.h"
#include "SnapshotInstall.h"
#include "StartupOutput.h"
#include "board_sim/SimBoard.h"
#include "feedlib/Pcap.h"

namespace {

using namespace rook::replay;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kBadInput = 2;
constexpr size_t kRecordsBuffer = 1 << 20;

struct Arguments {
    std::vector<std::string> configs;
    std::string pcap;
    std::string snapshot;
    std::string records;
    std::string pace = "max";
    double speed = 1.0;
    bool threads = false;
};

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "rook-replay: %s\n", message.c_str());
    return code;
}

// Where the records go. With "-" they take standard output, and the library's
// own console output is moved to standard error so that it cannot mix in.
FILE* OpenRecords(const std::string& target, std::string& error) {
    if (target.empty()) return nullptr;
    FILE* out = nullptr;
    if (target == "-") {
        std::fflush(stdout);
        const int fd = ::dup(STDOUT_FILENO);
        out = fd < 0 ? nullptr : ::fdopen(fd, "w");
        if (out != nullptr) ::dup2(STDERR_FILENO, STDOUT_FILENO);
    } else {
        out = std::fopen(target.c_str(), "w");
    }
    if (out == nullptr) {
        error = "cannot write records to " + target;
        return nullptr;
    }
    std::setvbuf(out, nullptr, _IOFBF, kRecordsBuffer);
    return out;
}

bool CopyFile(FILE* from, FILE* to) {
    std::rewind(from);
    char buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, from)) > 0;) {
        if (std::fwrite(buffer, 1, n, to) != n) return false;
    }
    return std::ferror(from) == 0;
}

// Starts the receivers in order. On a failure reports the receiver's reasons
// and returns false.
bool StartReceivers(std::vector<std::unique_ptr<ReplayReceiver>>& receivers) {
    for (auto& r : receivers) {
        StdoutCapture capture;
        const int32_t result = r->Start();
        const std::string output = capture.Finish();
        r->SetWorkMode(WorkModeFromStartup(output, static_cast<int32_t>(r->Channel())));
        if (result == 0) continue;
        std::fprintf(stderr, "rook-replay: channel %u (%s) did not start: RookStart returned %d\n",
                     r->Channel(), r->Config().path.c_str(), result);
        for (const std::string& reason : StartupFailureReasons(output)) {
            std::fprintf(stderr, "  %s\n", reason.c_str());
        }
        return false;
    }
    return true;
}

int Run(const Arguments& args, const ReplayOptions& options) {
    std::vector<ReceiverConfig> configs;
    if (auto error = LoadReceiverConfigs(args.configs, configs); !error.empty()) {
        return Fail(kBadInput, error);
    }
    int link_type = 0;
    std::string error;
    const auto frames = rook::feed::ReadPcapFile(args.pcap, &link_type, &error);
    if (!frames) return Fail(kBadInput, args.pcap + ": " + error);
    if (link_type != rook::feed::kLinkTypeEthernet) {
        return Fail(kBadInput,
                    args.pcap + ": link type " + std::to_string(link_type) + " is not Ethernet");
    }
    if (!args.snapshot.empty()) {
        std::vector<uint8_t> bytes;
        if (auto e = ReadCheckedSnapshot(args.snapshot, bytes); !e.empty()) {
            return Fail(kBadInput, e);
        }
        std::vector<std::string> dirs;
        for (const ReceiverConfig& c : configs) dirs.push_back(c.snapshot_dir);
        std::vector<std::string> installed;
        if (auto e = InstallSnapshot(bytes, dirs, LocalDateToday(), installed); !e.empty()) {
            return Fail(kBadInput, e);
        }
    }
    FILE* records = OpenRecords(args.records, error);
    if (!error.empty()) return Fail(kBadInput, error);
    if (records != nullptr) {
        std::fprintf(records, "%.*s\n", static_cast<int>(rook::tools::RecordCsvHeader().size()),
                     rook::tools::RecordCsvHeader().data());
    }

    FeedCensusBuilder census;
    for (const auto& f : *frames) census.Add(f.data.data(), f.data.size());

    // The simulated card stands in for whichever card the configurations name.
    rook::sim::CreateBoard(static_cast<uint32_t>(configs.front().bus));
    std::vector<FILE*> channel_files;
    std::vector<std::unique_ptr<ReplayReceiver>> receivers;
    for (const ReceiverConfig& c : configs) {
        FILE* sink = records;
        // Threads deliver at once; each channel's lines are kept apart, in order.
        if (options.threads && records != nullptr) {
            sink = std::tmpfile();
            if (sink == nullptr) return Fail(kFailed, "cannot create a temporary file");
            channel_files.push_back(sink);
        }
        receivers.push_back(std::make_unique<ReplayReceiver>(c, sink));
    }
    if (!StartReceivers(receivers)) return kFailed;

    const ReplayOutcome outcome = RunReplay(*frames, receivers, options);
    bool written = true;
    for (FILE* f : channel_files) {
        written = CopyFile(f, records) && written;
        std::fclose(f);
    }
    for (const auto& r : receivers) written = written && !r->WriteFailed();
    if (records != nullptr) written = std::fclose(records) == 0 && written;

    std::fputs(ReplaySummary(census.Finish(), outcome, receivers, options.threads).c_str(), stderr);
    receivers.clear();
    if (!outcome.error.empty()) return Fail(kFailed, outcome.error);
    if (!written) return Fail(kBadInput, "cannot write records to " + args.records);
    return kDone;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Replays a capture of the exchange feed through the receive library on the simulated "
        "card. Receivers start in the order of --config; the first must be the manager "
        "(channel 0)."};
    Arguments args;
    app.add_option("--config", args.configs, "receiver configuration, repeatable")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option("--pcap", args.pcap, "capture of the feed lines (Ethernet frames)")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option("--snapshot", args.snapshot,
                   "installed as today's snapshot in every snapshot_dir the configurations name "
                   "(default /tmp) before any receiver starts")
        ->check(CLI::ExistingFile);
    app.add_option("--records", args.records,
                   "CSV of every delivered record, - for standard output; with --threads the "
                   "lines are grouped by channel in --config order");
    app.add_option("--pace", args.pace, "max: frames back to back; recorded: at capture times")
        ->check(CLI::IsMember({"max", "recorded"}));
    app.add_option("--speed", args.speed,
                   "with --pace recorded, this many times the capture's pace")
        ->check(CLI::PositiveNumber);
    app.add_flag("--threads", args.threads,
                 "a feeder thread and one polling thread per receiver, as an application runs");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? kDone : kBadInput;
    }
    ReplayOptions options;
    options.pace = args.pace == "recorded" ? Pace::kRecorded : Pace::kMax;
    options.speed = args.speed;
    options.threads = args.threads;
    options.progress = ::isatty(STDERR_FILENO) == 1;
    return Run(args, options);
}
