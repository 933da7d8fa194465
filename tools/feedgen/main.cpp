// rook-feedgen: writes a synthetic trading day (snapshot, capture of both feed
// lines, per-channel configurations) and the records a receiver must deliver.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "DayOptions.h"
#include "DayWriter.h"
#include "GeneratedDay.h"
#include "Summary.h"

namespace {

using rook::feedgen::ChannelOptions;
using rook::feedgen::DayOptions;
using rook::feedgen::LineOptions;
using rook::tools::AddNumberOption;
using rook::tools::ParseNumber;

constexpr int kBadArguments = 2;
constexpr int kWriteFailed = 1;

// "\rgenerating: N/M datagrams (P%)" at most a few times a second on a
// terminal, and a cleared line at the end.
class ProgressLine {
  public:
    ProgressLine(uint64_t total, bool enabled) : total_(total), enabled_(enabled) {}
    void Update(uint64_t done) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_) return;
        next_ = now + std::chrono::milliseconds(250);
        std::fprintf(stderr, "\rgenerating: %llu/%llu datagrams (%llu%%)",
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
                     static_cast<unsigned long long>(done * 100 / total_));
        shown_ = true;
    }
    void Finish() {
        if (shown_) std::fputs("\r\x1b[K", stderr);
    }

  private:
    uint64_t total_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point next_{};
};

int32_t TodayLocal() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// "N:INSTS[:recv|norecv]"; INSTS may hold commas but no colon.
ChannelOptions ParseChannel(const std::string& text) {
    ChannelOptions c;
    const size_t first = text.find(':');
    if (first == std::string::npos) throw CLI::ValidationError("--channel", "expected N:INSTS");
    if (const std::string e = ParseNumber(text.substr(0, first), INT32_MIN, INT32_MAX, c.channel);
        !e.empty()) {
        throw CLI::ValidationError("--channel", "bad channel number in " + text + ": " + e);
    }
    const size_t second = text.find(':', first + 1);
    c.insts = text.substr(first + 1,
                          second == std::string::npos ? std::string::npos : second - first - 1);
    c.options = false;
    if (second != std::string::npos) {
        const std::string setting = text.substr(second + 1);
        if (setting != "recv" && setting != "norecv") {
            throw CLI::ValidationError("--channel", "options must be recv or norecv: " + text);
        }
        c.options = setting == "recv";
    }
    return c;
}

// YYYYMMDD, a calendar date from 1970 on.
void AddDateOption(CLI::App& app, const std::string& name, int32_t& date,
                   const std::string& description) {
    app.add_option_function<std::string>(
           name,
           [name, &date](const std::string& text) {
               int32_t value = 0;
               if (!ParseNumber(text, 0, INT32_MAX, value).empty() ||
                   !rook::feedgen::IsDate(value)) {
                   throw CLI::ValidationError(name,
                                              "expected a date YYYYMMDD from 1970 on, got " + text);
               }
               date = value;
           },
           description)
        ->type_name("YYYYMMDD");
}

// HH:MM:SS, each field a plain decimal number.
uint32_t ParseTimeOfDay(const std::string& text) {
    constexpr uint32_t kLimits[] = {23, 59, 59};
    uint32_t seconds = 0;
    size_t from = 0;
    for (size_t field = 0; field < std::size(kLimits); ++field) {
        const size_t colon = text.find(':', from);
        const bool last = field + 1 == std::size(kLimits);
        // Every field but the last ends at a colon, the last at the end.
        const size_t end = last ? text.size() : colon;
        uint32_t value = 0;
        if ((last ? colon != std::string::npos : colon == std::string::npos) ||
            !ParseNumber(text.substr(from, end - from), 0u, kLimits[field], value).empty()) {
            throw CLI::ValidationError("--start-time", "expected HH:MM:SS, got " + text);
        }
        seconds = seconds * 60 + value;
        from = end + 1;
    }
    return seconds;
}

void AddEndpointsOption(CLI::App& app, const std::string& name,
                        rook::feedgen::LineEndpoints& endpoints) {
    const std::string flag = "--line-" + name;
    app.add_option_function<std::string>(
           flag,
           [flag, &endpoints](const std::string& text) {
               std::string error;
               endpoints = rook::feedgen::ParseEndpoints(text, endpoints, &error);
               if (!error.empty()) throw CLI::ValidationError(flag, error);
           },
           "SOURCE:DESTINATION:PORT of line " + name +
               "'s frames, e.g. 127.0.0.2:127.0.0.1:40001; the snapshot's address entry states "
               "the same")
        ->type_name("SRC:DST:PORT");
}

void AddLineOptions(CLI::App& app, const std::string& name, LineOptions& line) {
    AddNumberOption(app, "--loss-" + name, line.loss, 0.0, 1.0,
                    "chance that line " + name + " loses a datagram");
    AddNumberOption(app, "--dup-" + name, line.duplicate, 0.0, 1.0,
                    "chance that it sends a datagram twice");
    AddNumberOption(app, "--reorder-" + name, line.reorder, 0.0, 1.0,
                    "chance that it holds a datagram back");
    AddNumberOption(app, "--window-" + name, line.reorder_window, 0u,
                    rook::feedgen::kMaxReorderWindow,
                    "at most this many later datagrams overtake a held-back one");
    AddNumberOption(app, "--delay-" + name, line.delay_us, uint64_t{0},
                    rook::feedgen::kMaxLineDelayUs, "microseconds added to every datagram");
    AddNumberOption(app, "--jitter-" + name, line.jitter_us, uint64_t{0},
                    rook::feedgen::kMaxLineDelayUs, "plus up to this many microseconds");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Writes a synthetic trading day and the records a receiver must deliver for it."};
    DayOptions o;
    std::string out_dir;
    std::string start_time = "09:30:00";
    std::string lines = "AB";
    std::vector<std::string> channel_texts;
    int32_t snapshot_date = TodayLocal();
    std::string log_dir;
    uint32_t xor_key = o.xor_key;
    bool untrusted = false;
    bool json = false;

    CLI::Option* out = app.add_option("--out", out_dir, "output directory (created if missing)");
    AddNumberOption(app, "--seed", o.seed, uint64_t{0}, UINT64_MAX,
                    "the same seed gives the same day, byte for byte");
    AddNumberOption(app, "--datagrams", o.datagrams, 1u, UINT32_MAX,
                    "datagrams in the day; any number is made in the same memory");
    AddNumberOption(app, "--options", o.option_count, 0u, rook::feedgen::kMaxOptionCount,
                    "option instruments besides the 8 futures");
    AddDateOption(app, "--trading-day", o.trading_day, "YYYYMMDD");
    AddDateOption(app, "--snapshot-date", snapshot_date,
                  "YYYYMMDD in the dated snapshot's name (default: today)");
    app.add_option("--start-time", start_time, "exchange time of the first datagram");
    AddNumberOption(app, "--interval-us", o.mean_interval_us, uint64_t{1},
                    rook::feedgen::kMaxMeanIntervalUs, "mean microseconds between datagrams");
    AddNumberOption(app, "--seqno-start", o.seqno_start, 1u, UINT32_MAX,
                    "sequence number of the first datagram");
    AddNumberOption(app, "--covered", o.covered, 0u, UINT32_MAX,
                    "leading datagrams that the snapshot already covers (the receiver skips them)");
    AddNumberOption(app, "--multi", o.multi_instrument, 0.0, 1.0,
                    "chance of several instruments in a datagram");
    AddNumberOption(app, "--rare", o.rare_encoding, 0.0, 1.0,
                    "chance of a 10-byte varint where values allow it");
    AddNumberOption(app, "--absent", o.absent_level, 0.0, 1.0,
                    "chance that a depth level has no price");
    app.add_option("--lines", lines, "feed lines that carry the feed")
        ->check(CLI::IsMember({"A", "B", "AB"}));
    AddLineOptions(app, "a", o.line_a);
    AddLineOptions(app, "b", o.line_b);
    AddEndpointsOption(app, "a", o.endpoints_a);
    AddEndpointsOption(app, "b", o.endpoints_b);
    app.add_flag("--allow-missing", o.allow_missing,
                 "let a datagram be lost on both lines (otherwise one line keeps it)");
    AddNumberOption(app, "--cache-size", o.cache_size, INT32_MIN, INT32_MAX,
                    "reorder cache size in the configurations (the receiver takes 10 for a size "
                    "it does not accept)");
    AddNumberOption(app, "--cache-flag", o.cache_flag, INT32_MIN, INT32_MAX,
                    "1 reorder cache on, 0 off");
    app.add_option(
        "--channel", channel_texts,
        "N:INSTS[:recv|norecv] (options default norecv), repeatable (default 0:all:recv); "
        "INSTS is the insts "
        "setting, e.g. IF,T2403,IO2401-C-3500");
    AddNumberOption(app, "--encrypt", o.encrypt, 0.0, 1.0, "share of datagrams sent encrypted");
    AddNumberOption(app, "--xor-key", xor_key, 0u, uint32_t{UINT8_MAX},
                    "key of the test code segment");
    app.add_flag("--untrusted", untrusted,
                 "leave the segment's digest out of the configurations (encrypted fields are "
                 "then dropped)");
    app.add_flag("--board-segment", o.board_segment,
                 "write keys.bin with the snapshot's code segment as key type 0 and name it in "
                 "every configuration, so that the board decodes; needs the reorder cache on at "
                 "size 10 and the segment trusted");
    AddNumberOption(app, "--log-level", o.log_level, 0, rook::feedgen::kMaxLogLevel,
                    "log_level in the configurations");
    app.add_option("--log-dir", log_dir, "log_path in the configurations (default: --out)");
    app.add_flag("--json", json, "print a JSON summary on standard output");

    rook::tools::AddVersionFlag(app, "rook-feedgen");
    if (const int code = rook::tools::ParseCommandLine(app, argc, argv, {out}); code >= 0) {
        return code;
    }
    try {
        o.start_seconds = ParseTimeOfDay(start_time);
        if (!channel_texts.empty()) {
            o.channels.clear();
            for (const std::string& t : channel_texts) o.channels.push_back(ParseChannel(t));
        }
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kBadArguments;
    }
    o.line_a.enabled = lines.find('A') != std::string::npos;
    o.line_b.enabled = lines.find('B') != std::string::npos;
    o.xor_key = static_cast<uint8_t>(xor_key);
    o.trust_segment = !untrusted;

    if (const std::string problem = rook::feedgen::CheckOptions(o); !problem.empty()) {
        std::cerr << "rook-feedgen: " << problem << "\n";
        return kBadArguments;
    }
    rook::feedgen::DayStream stream(o);
    rook::feedgen::WrittenFiles files;
    rook::feedgen::DayCounts counts;
    ProgressLine progress(o.datagrams, ::isatty(STDERR_FILENO) == 1);
    const std::string error = rook::feedgen::WriteDay(
        stream, {out_dir, snapshot_date, log_dir}, &files, &counts,
        [&progress](const rook::feedgen::DayStream& s) { progress.Update(s.DatagramsMade()); });
    progress.Finish();
    if (!error.empty()) {
        std::cerr << "rook-feedgen: " << error << "\n";
        return kWriteFailed;
    }
    if (json) {
        std::cout << rook::feedgen::SummaryJson(counts, files).dump(2) << "\n";
    } else {
        std::cerr << rook::feedgen::SummaryText(counts, files);
    }
    return 0;
}
