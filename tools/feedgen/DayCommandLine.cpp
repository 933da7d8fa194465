/*
 * Registers the command-line options of a generated day with CLI11 and turns their texts into
 * DayOptions members. Registration only stores callbacks and references; values are written later,
 * while the application parses, so the options object has to live until then. Plain numbers go
 * through AddNumberOption with their range, while channels, times, endpoints and dates have
 * parsers that throw CLI::ValidationError on bad text. These checks look at one option at a time;
 * rules that tie several options together are left to CheckOptions.
 */
#include "DayCommandLine.h"

#include <iterator>
#include <vector>

#include "CommandLine.h"

namespace rook::feedgen {

namespace {

using tools::AddNumberOption;
using tools::ParseNumber;

// "N:INSTS[:recv|norecv]"; INSTS may hold commas but no colon.
ChannelOptions ParseChannel(const std::string& text) {
    // With "3:IF,T2403:recv" the colons are at 1 and 10, so the channel is 3, insts is the 8
    // characters from position 2 and the setting is recv. Without a second colon the rest of the
    // text is insts, which may be empty.
    ChannelOptions c;
    const size_t first = text.find(':');
    if (first == std::string::npos) throw CLI::ValidationError("--channel", "expected N:INSTS");
    // Takes the whole 32-bit range; CheckOptions later narrows it to 0 to 15.
    if (const std::string e = ParseNumber(text.substr(0, first), INT32_MIN, INT32_MAX, c.channel);
        !e.empty()) {
        throw CLI::ValidationError("--channel", "bad channel number in " + text + ": " + e);
    }
    const size_t second = text.find(':', first + 1);
    c.insts = text.substr(first + 1,
                          second == std::string::npos ? std::string::npos : second - first - 1);
    // Overrides the struct's default of true: a channel given on the command line receives options
    // only when it says recv.
    c.options = false;
    if (second != std::string::npos) {
        // Runs to the end of the text, so a third colon becomes part of the setting and fails the
        // comparison below.
        const std::string setting = text.substr(second + 1);
        if (setting != "recv" && setting != "norecv") {
            throw CLI::ValidationError("--channel", "options must be recv or norecv: " + text);
        }
        c.options = setting == "recv";
    }
    return c;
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
        // A missing colon in the first two fields, or an extra one in the last, is caught before
        // substr uses the positions.
        if ((last ? colon != std::string::npos : colon == std::string::npos) ||
            !ParseNumber(text.substr(from, end - from), 0u, kLimits[field], value).empty()) {
            throw CLI::ValidationError("--start-time", "expected HH:MM:SS, got " + text);
        }
        // For 09:30:00 this goes 9, 570, 34200. The limits keep the result at or below 86399.
        seconds = seconds * 60 + value;
        from = end + 1;
    }
    return seconds;
}

// The callback keeps its own copy of the flag text but refers to the caller's endpoints, which it
// reads as the base and then replaces. ParseEndpoints hands the base back on failure, so a
// rejected text changes nothing.
void AddEndpointsOption(CLI::App& app, const std::string& name, LineEndpoints& endpoints) {
    const std::string flag = "--line-" + name;
    app.add_option_function<std::string>(
           flag,
           [flag, &endpoints](const std::string& text) {
               std::string error;
               endpoints = ParseEndpoints(text, endpoints, &error);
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
    AddNumberOption(app, "--window-" + name, line.reorder_window, 0u, kMaxReorderWindow,
                    "at most this many later datagrams overtake a held-back one");
    AddNumberOption(app, "--delay-" + name, line.delay_us, uint64_t{0}, kMaxLineDelayUs,
                    "microseconds added to every datagram");
    AddNumberOption(app, "--jitter-" + name, line.jitter_us, uint64_t{0}, kMaxLineDelayUs,
                    "plus up to this many microseconds");
}

}  // namespace

// The date is written only after the text has passed both the number range and IsDate. The option
// name is captured by value because the callback runs after this function has returned.
void AddDateOption(CLI::App& app, const std::string& name, int32_t& date,
                   const std::string& description) {
    app.add_option_function<std::string>(
           name,
           [name, &date](const std::string& text) {
               int32_t value = 0;
               if (!ParseNumber(text, 0, INT32_MAX, value).empty() || !IsDate(value)) {
                   throw CLI::ValidationError(name,
                                              "expected a date YYYYMMDD from 1970 on, got " + text);
               }
               date = value;
           },
           description)
        ->type_name("YYYYMMDD");
}

void AddDayOptions(CLI::App& app, DayOptions& o) {
    AddNumberOption(app, "--seed", o.seed, uint64_t{0}, UINT64_MAX,
                    "the same seed gives the same day, byte for byte");
    AddNumberOption(app, "--datagrams", o.datagrams, 1u, UINT32_MAX,
                    "datagrams in the day; any number is made in the same memory");
    AddNumberOption(app, "--options", o.option_count, 0u, kMaxOptionCount,
                    "option instruments besides the 8 futures");
    AddDateOption(app, "--trading-day", o.trading_day, "YYYYMMDD");
    app.add_option_function<std::string>(
           "--start-time",
           [&o](const std::string& text) { o.start_seconds = ParseTimeOfDay(text); },
           "exchange time of the first datagram (default 09:30:00)")
        ->type_name("HH:MM:SS");
    AddNumberOption(app, "--interval-us", o.mean_interval_us, uint64_t{1}, kMaxMeanIntervalUs,
                    "mean microseconds between datagrams");
    AddNumberOption(app, "--seqno-start", o.seqno_start, 1u, UINT32_MAX,
                    "sequence number of the first datagram");
    // Only the type's range is checked here: whether it exceeds --datagrams depends on both
    // values, so CheckOptions decides.
    AddNumberOption(app, "--covered", o.covered, 0u, UINT32_MAX,
                    "leading datagrams that the snapshot already covers (the receiver skips them)");
    AddNumberOption(app, "--multi", o.multi_instrument, 0.0, 1.0,
                    "chance of several instruments in a datagram");
    AddNumberOption(app, "--rare", o.rare_encoding, 0.0, 1.0,
                    "chance of a 10-byte varint where values allow it");
    AddNumberOption(app, "--absent", o.absent_level, 0.0, 1.0,
                    "chance that a depth level has no price");
    app.add_option_function<std::string>(
           "--lines",
           [&o](const std::string& lines) {
               // Both switches are assigned, so --lines B also turns line A off. IsMember rejects
               // other texts before this callback runs.
               o.line_a.enabled = lines.find('A') != std::string::npos;
               o.line_b.enabled = lines.find('B') != std::string::npos;
           },
           "feed lines that carry the feed (default AB)")
        ->check(CLI::IsMember({"A", "B", "AB"}));
    AddLineOptions(app, "a", o.line_a);
    AddLineOptions(app, "b", o.line_b);
    AddEndpointsOption(app, "a", o.endpoints_a);
    AddEndpointsOption(app, "b", o.endpoints_b);
    app.add_flag("--allow-missing", o.allow_missing,
                 "let a datagram be lost on both lines (otherwise one line keeps it)");
    // Unusual sizes and flags are accepted and go unchanged into the configurations; only a day
    // with --board-segment insists on size 10 and flag 1.
    AddNumberOption(app, "--cache-size", o.cache_size, INT32_MIN, INT32_MAX,
                    "reorder cache size in the configurations (the receiver takes 10 for a size "
                    "it does not accept)");
    AddNumberOption(app, "--cache-flag", o.cache_flag, INT32_MIN, INT32_MAX,
                    "1 reorder cache on, 0 off");
    app.add_option_function<std::vector<std::string>>(
        "--channel",
        [&o](const std::vector<std::string>& texts) {
            // All occurrences arrive in one call. The list is cleared first so that they replace
            // the default channel 0 instead of joining it; a command line that names only channel
            // 1 therefore fails in CheckOptions, which wants channel 0.
            o.channels.clear();
            for (const std::string& t : texts) o.channels.push_back(ParseChannel(t));
        },
        "N:INSTS[:recv|norecv] (options default norecv), repeatable (default 0:all:recv); "
        "INSTS is the insts setting, e.g. IF,T2403,IO2401-C-3500");
    AddNumberOption(app, "--encrypt", o.encrypt, 0.0, 1.0, "share of datagrams sent encrypted");
    AddNumberOption(app, "--xor-key", o.xor_key, uint8_t{0}, uint8_t{UINT8_MAX},
                    "key of the test code segment");
    // A callback rather than a plain flag, since the member is true by default and the option has
    // to turn it off.
    app.add_flag_callback(
        "--untrusted", [&o] { o.trust_segment = false; },
        "leave the segment's digest out of the configurations (encrypted fields are then "
        "dropped)");
    app.add_flag("--board-segment", o.board_segment,
                 "write keys.bin with the snapshot's code segment as key type 0 and name it in "
                 "every configuration, so that the board decodes; needs the reorder cache on at "
                 "size 10 and the segment trusted");
    AddNumberOption(app, "--log-level", o.log_level, 0, kMaxLogLevel,
                    "log_level in the configurations");
}

}  // namespace rook::feedgen
