// rook-stat: the receivers of running processes as their counters files show
// them, read without disturbing the processes.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "CommandLine.h"
#include "StatReport.h"
#include "StatSources.h"
#include "StatText.h"
#include "stats/StatsLayout.h"

namespace {

// The handler does nothing but set this flag, and volatile sig_atomic_t is the type that a signal
// handler may portably write while the main loop reads it.
volatile sig_atomic_t g_stop = 0;
void Stop(int) {
    g_stop = 1;
}

constexpr double kDefaultIntervalSeconds = 1.0;
constexpr double kShortestInterval = 0.1;
constexpr double kLongestInterval = 3600.0;
// Terminal escape codes: cursor to the top left, then erase the screen, so each refresh is drawn
// over the last.
constexpr char kClearScreen[] = "\033[H\033[2J";

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Shows the receivers of a running process (a process id, or a counters file) or of every "
        "process with a counters file in the directory: state, records, trust, sequence, drops "
        "and latency, refreshed like top on a terminal. Exit status: 0 every process runs and "
        "every receiver is healthy, 1 a process is gone (its file is stale) or has no file, 2 a "
        "file cannot be read, 3 a receiver failed or its last record was not trusted."};
    std::string target;
    std::string dir = Rook_Stats::kDefaultStatsDir;
    bool once = false;
    bool json = false;
    bool prometheus = false;
    double interval = kDefaultIntervalSeconds;
    app.add_option("PID|FILE", target, "process id or counters file; none: every file in --dir");
    app.add_option("--dir", dir, "directory of the counters files (stats_path)")
        ->capture_default_str();
    app.add_flag("--once", once, "print once and exit");
    auto* jsonFlag = app.add_flag("--json", json, "print once as JSON");
    app.add_flag("--prometheus", prometheus, "print once in Prometheus text format")
        ->excludes(jsonFlag);
    rook::tools::AddNumberOption(app, "--interval", interval, kShortestInterval, kLongestInterval,
                                 "seconds between refreshes (default 1)");
    rook::tools::AddVersionFlag(app, "rook-stat");
    // A code of 0 or more ends the program with that status; a negative one means carry on.
    if (const int code = rook::tools::ParseCommandLine(app, argc, argv, {}); code >= 0) {
        return code;
    }

    // Looks the files up again for every sample, so processes that start or end while the display
    // runs appear or disappear with their files.
    const auto sampleNow = [&] { return rook::stat::ReadAll(rook::stat::StatsFiles(target, dir)); };
    if (json || prometheus) {
        const rook::stat::SSample sample = sampleNow();
        if (json) {
            std::cout << rook::stat::StatJson(sample).dump(2) << "\n";
        } else {
            std::cout << rook::stat::StatPrometheus(sample);
        }
        // Errors go to stderr, which leaves stdout as pure JSON or Prometheus text for the program
        // reading it.
        for (const auto& e : sample.errors)
            std::fprintf(stderr, "rook-stat: %s\n", e.error.c_str());
        return rook::stat::ExitStatusOf(sample);
    }
    // A refresh only where someone watches: into a pipe it prints once.
    if (once || isatty(STDOUT_FILENO) == 0) {
        const rook::stat::SSample sample = sampleNow();
        std::cout << rook::stat::StatText(sample, nullptr);
        return rook::stat::ExitStatusOf(sample);
    }
    // Installed only for the refresh loop; the print-once paths above keep the default action,
    // which ends the process at once.
    signal(SIGINT, Stop);
    signal(SIGTERM, Stop);
    // Empty on the first pass, so the first screen shows averages since each process started and
    // later ones show rates over the last interval.
    std::optional<rook::stat::SSample> before;
    int status = 0;
    while (g_stop == 0) {
        rook::stat::SSample sample = sampleNow();
        status = rook::stat::ExitStatusOf(sample);
        std::cout << kClearScreen << rook::stat::StatText(sample, before ? &*before : nullptr)
                  << std::flush;
        // Moved only after the status and the text have been made from it, since the move empties
        // the sample.
        before = std::move(sample);
        // Counted from the end of printing, so a full cycle lasts the interval plus the time to
        // read and draw. The steady clock keeps changes of the system time from stretching or
        // cutting the wait.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(interval);
        // Sleeps in short slices to look at g_stop in between: even with an interval of 3600 s,
        // Ctrl-C takes effect after about 50 ms.
        while (g_stop == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // The status of the last sample drawn, or 0 if a signal came before the first.
    return status;
}
