// rook-feedgen: writes a synthetic trading day (snapshot, capture of both feed
// lines, per-channel configurations) and the records a receiver must deliver.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include "CommandLine.h"
#include "DayCommandLine.h"
#include "DayOptions.h"
#include "DayWriter.h"
#include "GeneratedDay.h"
#include "Summary.h"

namespace {

using rook::feedgen::DayOptions;

// Exit status when WriteDay reports an error; options that CheckOptions turns down end with
// kBadArguments instead.
constexpr int kWriteFailed = 1;

// "\rgenerating: N/M datagrams (P%)" at most a few times a second on a
// terminal, and a cleared line at the end.
class ProgressLine {
  public:
    ProgressLine(uint64_t total, bool enabled) : total_(total), enabled_(enabled) {}
    // Cheap enough to call often: without a terminal it returns before reading the clock, and
    // otherwise it prints only once next_ has been reached.
    void Update(uint64_t done) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_) return;
        // Counted from this print and not from the previous deadline, so a slow stretch is not
        // followed by a burst of prints; 250 ms allows at most four a second.
        next_ = now + std::chrono::milliseconds(250);
        // The percentage is rounded down: 1999 of 2000 gives 199900 / 2000 = 99. No newline is
        // written, so the next print starts over the same line.
        std::fprintf(stderr, "\rgenerating: %llu/%llu datagrams (%llu%%)",
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
                     static_cast<unsigned long long>(done * 100 / total_));
        shown_ = true;
    }
    void Finish() {
        // Writes nothing unless a progress line was printed, which keeps the escape sequence out
        // of redirected output.
        if (shown_) std::fputs("\r\x1b[K", stderr);
    }

  private:
    uint64_t total_;
    bool enabled_;
    bool shown_ = false;
    // Starts at the clock's epoch, so the first update normally prints without waiting.
    std::chrono::steady_clock::time_point next_{};
};

int32_t TodayLocal() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0: for 5 January 2024 they are 124 and 0, giving
    // 20240000 + 100 + 5 = 20240105.
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Writes a synthetic trading day and the records a receiver must deliver for it."};
    DayOptions o;
    std::string out_dir;
    // Set before parsing, so that today's date stands unless --snapshot-date replaces it.
    int32_t snapshot_date = TodayLocal();
    std::string log_dir;
    bool json = false;

    CLI::Option* out = app.add_option("--out", out_dir, "output directory (created if missing)");
    rook::feedgen::AddDayOptions(app, o);
    rook::feedgen::AddDateOption(app, "--snapshot-date", snapshot_date,
                                 "YYYYMMDD in the dated snapshot's name (default: today)");
    app.add_option("--log-dir", log_dir, "log_path in the configurations (default: --out)");
    app.add_flag("--json", json, "print a JSON summary on standard output");

    rook::tools::AddVersionFlag(app, "rook-feedgen");
    // A result of 0 or more is the exit status to end with; a negative one means carry on.
    if (const int code = rook::tools::ParseCommandLine(app, argc, argv, {out}); code >= 0) {
        return code;
    }
    if (const std::string problem = rook::feedgen::CheckOptions(o); !problem.empty()) {
        std::cerr << "rook-feedgen: " << problem << "\n";
        return rook::tools::kBadArguments;
    }
    rook::feedgen::DayStream stream(o);
    rook::feedgen::WrittenFiles files;
    rook::feedgen::DayCounts counts;
    ProgressLine progress(o.datagrams, ::isatty(STDERR_FILENO) == 1);
    const std::string error = rook::feedgen::WriteDay(
        stream, {out_dir, snapshot_date, log_dir}, &files, &counts,
        [&progress](const rook::feedgen::DayStream& s) { progress.Update(s.DatagramsMade()); });
    // Must come before anything else is printed to standard error, or the message would be
    // appended to the progress line.
    progress.Finish();
    if (!error.empty()) {
        std::cerr << "rook-feedgen: " << error << "\n";
        return kWriteFailed;
    }
    if (json) {
        // Only the JSON goes to standard output, so a script can read it whole; the text summary
        // and errors go to standard error.
        std::cout << rook::feedgen::SummaryJson(counts, files).dump(2) << "\n";
    } else {
        std::cerr << rook::feedgen::SummaryText(counts, files);
    }
    return 0;
}
