// rook-replay: replays a capture of the exchange feed through the receive
// library on the simulated card, and writes and counts what the receivers
// deliver.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "OutputFiles.h"
#include "ReceiverConfigs.h"
#include "RecordsOutput.h"
#include "Replay.h"
#include "ReplayReceiver.h"
#include "ReplaySummary.h"
#include "SnapshotInstall.h"
#include "StatsHold.h"
#include "StatsPath.h"
#include "board_sim/SimBoard.h"
#include "feedlib/Pcap.h"

namespace {

using namespace rook::replay;

constexpr int kDone = 0;
constexpr int kFailed = 1;
// Returned for arguments, configurations, captures, snapshots and output files that cannot be
// used. kFailed covers receivers that do not start, a missing temporary file and a replay that
// ends in an error.
constexpr int kBadInput = 2;

// The parser writes into these fields by reference, so the object must live until parsing is done.
// The initial values stand for options that are not given, and an empty string means absent.
struct Arguments {
    std::vector<std::string> configs;
    std::string pcap;
    std::string snapshot;
    std::string records;
    std::string pace = "max";
    double speed = 1.0;
    bool threads = false;
    bool force = false;
    std::string stats;
    bool hold = false;
};

// Beyond these the pace computation loses its meaning (a day slowed to more
// than a lifetime, or sped past the clock's resolution).
constexpr double kMinSpeed = 0.001;
// At 0.001 one second of capture takes 1000 seconds to replay; at 1e6 it takes one microsecond.
constexpr double kMaxSpeed = 1e6;

// Hands the code back so that a caller can report and return in one statement.
int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "rook-replay: %s\n", message.c_str());
    return code;
}

bool CopyFile(FILE* from, FILE* to) {
    // The receiver left the position at the end of what it wrote. rewind also clears the stream's
    // error flag, so earlier write errors are not seen here; Run asks the receivers for those
    // through WriteFailed.
    std::rewind(from);
    char buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, from)) > 0;) {
        if (std::fwrite(buffer, 1, n, to) != n) return false;
    }
    // fread returns 0 both at the end and on a read error, and only ferror tells them apart.
    return std::ferror(from) == 0;
}

// Every file the replay reads, for the check that no output is one of them.
std::vector<std::string> Inputs(const Arguments& args) {
    std::vector<std::string> inputs = args.configs;
    inputs.push_back(args.pcap);
    if (!args.snapshot.empty()) inputs.push_back(args.snapshot);
    return inputs;
}

// The receiver's default directory is shared with any production receiver
// on the host, so installing there is worth a word.
void WarnOfDefaultSnapshotDirs(const std::vector<ReceiverConfig>& configs) {
    for (const ReceiverConfig& c : configs) {
        if (!c.default_snapshot_dir) continue;
        std::fprintf(stderr,
                     "rook-replay: %s names no snapshot_dir: the snapshot goes to the receiver's "
                     "default %s, where a receiver in production on this host looks too\n",
                     c.path.c_str(), c.snapshot_dir.c_str());
    }
}

// Validates the inputs before a receiver exists, then starts the receivers, replays, joins the
// records, reports and settles the records file. It needs at least one configuration, since the
// simulated card takes its bus from the first. Each failure before the replay returns at once;
// after it, clean-up and summary come first and the exit code is chosen last.
int Run(const Arguments& args, const ReplayOptions& options) {
    // A dash means standard output, so there is no path to compare. The test comes before the
    // records are opened, while the inputs are still untouched.
    if (!args.records.empty() && args.records != "-") {
        if (const std::string same = rook::tools::InputThatIs(args.records, Inputs(args));
            !same.empty()) {
            return Fail(kBadInput, "--records " + args.records + " is the input " + same +
                                       "; it would be overwritten");
        }
    }
    // Declared ahead of the receivers, so it is destroyed after them on every return path.
    ConfigCopies copies;
    std::vector<ReceiverConfig> configs;
    if (auto error = LoadReceiverConfigs(args.configs, configs, copies); !error.empty()) {
        return Fail(kBadInput, error);
    }
    // Both arms of the conditional become a std::string, so without --stats the error is simply
    // empty and the configurations stay as loaded.
    if (auto error = args.stats.empty() ? "" : SetStatsPath(configs, args.stats, copies);
        !error.empty()) {
        return Fail(kBadInput, error);
    }
    // A log that cannot be written only earns a warning; the replay goes on.
    for (const ReceiverConfig& c : configs) {
        if (const std::string problem = LogPathProblem(c); !problem.empty()) {
            std::fprintf(stderr,
                         "rook-replay: %s: log_path %s cannot be written (%s): the receiver keeps "
                         "no log and prints none of its lines\n",
                         c.path.c_str(), c.log_path.empty() ? "." : c.log_path.c_str(),
                         problem.c_str());
        }
    }
    std::string error;
    const auto reader = OpenEthernetCapture(args.pcap, error);
    if (!reader) return Fail(kBadInput, error);
    std::error_code size_error;
    // A capture read from a FIFO or device is not a regular file and has no size to ask for, so it
    // counts as 0.
    const uint64_t pcap_size = std::filesystem::is_regular_file(args.pcap, size_error)
                                   ? std::filesystem::file_size(args.pcap, size_error)
                                   : 0;
    // When file_size fails it returns the largest possible value, so the error code is tested
    // again and 0 is passed instead.
    CaptureStream frames(*reader, size_error ? 0 : pcap_size);
    if (!args.snapshot.empty()) {
        std::vector<uint8_t> snapshot;
        // The whole snapshot is checked before any directory is touched, so a bad file replaces
        // nothing. Installation comes before the receivers start, because they look for the day's
        // snapshot.
        if (auto e = ReadCheckedSnapshot(args.snapshot, snapshot); !e.empty()) {
            return Fail(kBadInput, e);
        }
        WarnOfDefaultSnapshotDirs(configs);
        if (auto e = InstallForReceivers(snapshot, configs, args.force); !e.empty()) {
            return Fail(kBadInput, e);
        }
    }
    RecordsOutput records;
    if (auto e = records.Open(args.records); !e.empty()) return Fail(kBadInput, e);

    // The simulated card stands in for whichever card the configurations name.
    rook::sim::CreateBoard(static_cast<uint32_t>(configs.front().bus));
    // Filled in the order of the configurations, which later fixes the order of the channels in
    // the joined output.
    std::vector<FILE*> channel_files;
    std::vector<std::unique_ptr<ReplayReceiver>> receivers;
    for (const ReceiverConfig& c : configs) {
        FILE* sink = records.Stream();
        // Threads deliver at once; each channel's lines are kept apart, in order.
        if (options.threads && sink != nullptr) {
            // tmpfile creates a file without a lasting name that vanishes when closed. Without a
            // records stream the sink stays null and no such file is made.
            sink = std::tmpfile();
            if (sink == nullptr) return Fail(kFailed, "cannot create a temporary file");
            channel_files.push_back(sink);
        }
        receivers.push_back(std::make_unique<ReplayReceiver>(c, sink));
    }
    if (!StartReceivers(receivers, "rook-replay")) return kFailed;

    const ReplayOutcome outcome = RunReplay(frames, receivers, options);
    bool written = true;
    for (FILE* f : channel_files) {
        // CopyFile stands on the left so that it runs for every channel. With written first, one
        // failure would short-circuit the copies of all later channels.
        written = CopyFile(f, records.Stream()) && written;
        std::fclose(f);
    }
    // Once written is false it stays false, so one receiver's failed write marks the whole output
    // as incomplete.
    for (const auto& r : receivers) written = written && !r->WriteFailed();
    const FeedCensus census = frames.Census();
    if (census.cut != 0) {
        std::fprintf(stderr,
                     "rook-replay: warning: %s: %llu of %llu frames are cut short by the capture's "
                     "snap length of %u bytes; their datagrams reached the receivers incomplete\n",
                     args.pcap.c_str(), static_cast<unsigned long long>(census.cut),
                     static_cast<unsigned long long>(census.frames), reader->SnapLength());
    }
    // Goes to standard error, which leaves standard output to the records when --records is a
    // dash. It reads counters from the receivers and so must come before they are cleared.
    std::fputs(ReplaySummary(census, outcome, receivers, options.threads).c_str(), stderr);
    if (args.hold) {
        std::fprintf(stderr,
                     "rook-replay: holding the counters file in %s until standard input ends\n",
                     args.stats.c_str());
        // Polls the receivers, so they have to be alive here; the records file is not settled
        // until the hold is over.
        HoldUntilInputEnds(receivers);
    }
    // Receivers may have the records stream as their sink, so they are destroyed before Finish
    // settles it.
    receivers.clear();
    // Records of a replay that did not reach the capture's end are not put
    // under the name asked for.
    const bool complete = outcome.error.empty() && frames.Error().empty();
    // Called after a failed replay as well, with false, so that Finish learns the outcome either
    // way.
    std::string write_error = records.Finish(complete && written);
    // Covers a failed write or channel copy that Finish itself did not report.
    if (write_error.empty() && !written) {
        write_error = "cannot write every channel's records to " + args.records;
    }
    // Only the first error is printed and sets the exit code: the replay's own, then the
    // capture's, then the output's.
    if (!outcome.error.empty()) return Fail(kFailed, outcome.error);
    if (!frames.Error().empty()) return Fail(kBadInput, args.pcap + ": " + frames.Error());
    if (!write_error.empty()) return Fail(kBadInput, write_error);
    return kDone;
}

}  // namespace

// Binds the options to args, parses them, converts them to ReplayOptions and leaves the rest to
// Run.
int main(int argc, char** argv) {
    CLI::App app{
        "Replays a capture of the exchange feed through the receive library on the simulated "
        "card. Receivers start in the order of --config; the first must be the manager "
        "(channel 0)."};
    Arguments args;
    CLI::Option* config =
        app.add_option("--config", args.configs, "receiver configuration, repeatable")
            ->check(CLI::ExistingFile);
    CLI::Option* pcap =
        app.add_option("--pcap", args.pcap, "capture of the feed lines (Ethernet frames)")
            ->check(CLI::ExistingFile);
    app.add_option("--snapshot", args.snapshot,
                   "installed as today's snapshot in every snapshot_dir the configurations name "
                   "(default /tmp) before any receiver starts")
        ->check(CLI::ExistingFile);
    app.add_flag("--force", args.force,
                 "with --snapshot, replace today's snapshot in the receiver's default directory "
                 "even when rook-replay did not put it there");
    app.add_option("--records", args.records,
                   "CSV of every delivered record, - for standard output; with --threads the "
                   "lines are grouped by channel in --config order. Never one of the inputs. A "
                   "regular file is replaced once complete; a device, FIFO or link is written "
                   "in place");
    // IsMember rejects other words, so in the conversion below anything but "recorded" can only be
    // "max".
    app.add_option("--pace", args.pace, "max: frames back to back; recorded: at capture times")
        ->check(CLI::IsMember({"max", "recorded"}));
    rook::tools::AddNumberOption(
        app, "--speed", args.speed, kMinSpeed, kMaxSpeed,
        "with --pace recorded, this many times the capture's pace (0.001 to 1e6)");
    app.add_flag("--threads", args.threads,
                 "a feeder thread and one polling thread per receiver, as an application runs");
    // Kept as a pointer because --hold names it as a requirement: --hold alone is refused, as
    // there would be no counters file to hold.
    CLI::Option* stats =
        app.add_option("--stats", args.stats,
                       "the receivers publish their counters in DIR/rook-stats.<pid> (stats_path), "
                       "for rook-stat");
    app.add_flag("--hold", args.hold,
                 "with --stats, after the summary keep the receivers polled and their counters "
                 "file in place, with the replay's final counters, until standard input ends "
                 "(or SIGINT, SIGTERM)")
        ->needs(stats);
    rook::tools::AddVersionFlag(app, "rook-replay");
    // A result of 0 or more is an exit status and ends the program here; a negative one means
    // carry on.
    if (const int code = rook::tools::ParseCommandLine(app, argc, argv, {config, pcap});
        code >= 0) {
        return code;
    }
    ReplayOptions options;
    options.pace = args.pace == "recorded" ? Pace::kRecorded : Pace::kMax;
    options.speed = args.speed;
    options.threads = args.threads;
    // Progress is shown only when standard error is a terminal, so a redirected log stays free of
    // it.
    options.progress = ::isatty(STDERR_FILENO) == 1;
    return Run(args, options);
}
