/*
 * Supplies the default endpoints of a day, parses endpoint texts and decides whether a set of
 * options can make a day. CheckOptions runs its tests in order and returns the text of the first
 * that fails, or an empty string; the helpers for one line and for the board follow the same
 * convention. It repeats ranges that the command line also applies, which holds options filled in
 * by other means to the same limits.
 */
#include "DayOptions.h"

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>

#include "feedlib/Frame.h"

namespace rook::feedgen {

namespace {

constexpr uint16_t kDefaultFeedPort = 37110;
constexpr uint16_t kSourcePortA = 40001;
constexpr uint16_t kSourcePortB = 40002;
constexpr uint32_t kMaxOctet = 255;
constexpr uint32_t kMaxPort = 65535;

// Plain decimal digits only, no sign, no leading zero, at most `max`.
bool ParseDecimal(std::string_view text, uint32_t max, uint32_t* value) {
    // Five digits are enough for 65535 and keep v at 99999 or less, so the sum cannot overflow
    // before it is compared with max. A lone 0 passes, 00 or 007 does not.
    if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0')) return false;
    uint32_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v > max) return false;
    *value = v;
    return true;
}

bool ParseIpv4(std::string_view text, uint32_t* address) {
    uint32_t a = 0;
    for (int part = 0; part < 4; ++part) {
        // The last part takes all that is left, so in 1.2.3.4.5 it is "4.5" and fails on the dot.
        const size_t dot = part < 3 ? text.find('.') : text.size();
        uint32_t octet = 0;
        if (dot == std::string_view::npos ||
            !ParseDecimal(text.substr(0, dot), kMaxOctet, &octet)) {
            return false;
        }
        a = a << 8 | octet;
        text.remove_prefix(part < 3 ? dot + 1 : dot);
    }
    *address = a;
    return true;
}

constexpr int kChannelCount = 16;
constexpr uint32_t kSecondsPerDay = 86400;

// NaN fails too, because comparisons with it are false.
bool IsProbability(double p) {
    return p >= 0 && p <= 1;
}

// Applied to both lines, even one that is switched off.
std::string CheckLine(const LineOptions& line, const char* name) {
    for (const double p : {line.loss, line.duplicate, line.reorder}) {
        if (!IsProbability(p)) return std::string("line ") + name + ": probabilities must be 0..1";
    }
    if (line.reorder_window > kMaxReorderWindow) {
        return std::string("line ") + name + ": the reorder window is at most " +
               std::to_string(kMaxReorderWindow);
    }
    if (line.delay_us > kMaxLineDelayUs || line.jitter_us > kMaxLineDelayUs) {
        return std::string("line ") + name + ": delay and jitter are at most " +
               std::to_string(kMaxLineDelayUs) + " microseconds each";
    }
    return {};
}

// The board's hold window is fixed and it decrypts with the key it was given,
// so host settings that behave otherwise would make the two modes differ.
std::string CheckBoardSettings(const DayOptions& o) {
    if (o.cache_flag != kBoardCacheFlag) {
        return "card decode needs the reorder cache on (cache flag 1): the board always holds "
               "datagrams that come early";
    }
    if (o.cache_size != kBoardCacheSize) {
        return "card decode needs the reorder cache size " + std::to_string(kBoardCacheSize) +
               ": the board's hold window has that size";
    }
    if (!o.trust_segment) {
        return "card decode needs the code segment trusted: the board decrypts whatever the host "
               "would drop";
    }
    return {};
}

}  // namespace

bool IsDate(int32_t yyyymmdd) {
    static constexpr int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 20240105 splits into 2024, 1 and 5. A negative number gives a year of 0 or below and fails
    // the first test.
    const int year = yyyymmdd / 10000;
    const int month = yyyymmdd / 100 % 100;
    const int day = yyyymmdd % 100;
    // The order matters: the table is indexed only once month is known to be 1 to 12.
    return year >= 1970 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= kDaysInMonth[month - 1];
}

// The two lines share the destination port and are told apart by source address, which satisfies
// the test in CheckOptions.
LineEndpoints DefaultEndpoints(bool line_a) {
    LineEndpoints e;
    e.src_ip = line_a ? feed::Ipv4(10, 0, 1, 1) : feed::Ipv4(10, 0, 2, 1);
    e.dst_ip = line_a ? feed::Ipv4(239, 3, 1, 1) : feed::Ipv4(239, 3, 2, 1);
    e.dst_port = kDefaultFeedPort;
    e.src_port = line_a ? kSourcePortA : kSourcePortB;
    return e;
}

LineEndpoints ParseEndpoints(const std::string& text, const LineEndpoints& base,
                             std::string* error) {
    // Fields are filled into a copy that is returned only when every part parses; each failure
    // falls through to the unchanged base.
    LineEndpoints e = base;
    const size_t first = text.find(':');
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    uint32_t port = 0;
    if (second == std::string::npos) {
        *error = "expected SOURCE:DESTINATION:PORT, got " + text;
    } else if (!ParseIpv4(std::string_view(text).substr(0, first), &e.src_ip)) {
        *error = "source is not a dotted IPv4 address in " + text;
    } else if (!ParseIpv4(std::string_view(text).substr(first + 1, second - first - 1),
                          &e.dst_ip)) {
        *error = "destination is not a dotted IPv4 address in " + text;
    } else if (!ParseDecimal(std::string_view(text).substr(second + 1), kMaxPort, &port) ||
               port == 0) {
        *error = "port must be 1 to 65535 in " + text;
    } else {
        e.dst_port = static_cast<uint16_t>(port);
        error->clear();
        return e;
    }
    return base;
}

std::string CheckOptions(const DayOptions& o) {
    if (o.datagrams == 0) return "at least one datagram is needed";
    if (o.seqno_start == 0) {
        return "sequence numbers start at 1 or above (the snapshot covers the one before)";
    }
    // Computes the last sequence number in 64 bits, as a 32-bit sum could wrap. Starting at
    // 4294967295, one datagram is accepted and two are not.
    if (uint64_t{o.seqno_start} + o.datagrams - 1 > std::numeric_limits<uint32_t>::max()) {
        return "sequence numbers would pass 4294967295";
    }
    // Equal is accepted: the snapshot then covers the whole stream.
    if (o.covered > o.datagrams) return "the snapshot cannot cover more datagrams than are sent";
    if (!IsDate(o.trading_day)) return "trading day must be a date YYYYMMDD";
    if (o.start_seconds >= kSecondsPerDay) return "start time must be within the day";
    if (o.mean_interval_us == 0 || o.mean_interval_us > kMaxMeanIntervalUs) {
        return "the mean interval must be 1 to " + std::to_string(kMaxMeanIntervalUs) +
               " microseconds";
    }
    if (o.option_count > kMaxOptionCount) {
        return "at most " + std::to_string(kMaxOptionCount) +
               " option instruments (each a series and strike of its own)";
    }
    if (o.log_level < 0 || o.log_level > kMaxLogLevel) {
        return "log level must be 0 to " + std::to_string(kMaxLogLevel);
    }
    for (const double p : {o.multi_instrument, o.rare_encoding, o.absent_level, o.encrypt}) {
        if (!IsProbability(p)) return "probabilities must be 0..1";
    }
    if (auto e = CheckLine(o.line_a, "A"); !e.empty()) return e;
    if (auto e = CheckLine(o.line_b, "B"); !e.empty()) return e;
    if (!o.line_a.enabled && !o.line_b.enabled) return "at least one feed line must be on";
    // The destination address takes no part, so two lines that differ only there are refused.
    if (o.endpoints_a.src_ip == o.endpoints_b.src_ip &&
        o.endpoints_a.dst_port == o.endpoints_b.dst_port) {
        return "lines A and B need different sources or ports: the receiver tells the lines apart "
               "by source address and destination port";
    }
    std::set<int> seen;
    for (const ChannelOptions& c : o.channels) {
        if (c.channel < 0 || c.channel >= kChannelCount) return "channels are 0 to 15";
        if (!seen.insert(c.channel).second) return "a channel is given twice";
    }
    // Also catches an empty channel list.
    if (seen.count(0) == 0) return "channel 0 (the manager) must be configured";
    // Cache and trust settings are restricted only when the board is to decode.
    if (o.board_segment) return CheckBoardSettings(o);
    return {};
}

}  // namespace rook::feedgen
