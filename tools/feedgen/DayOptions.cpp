#include "DayOptions.h"

#include <cstdint>
#include <limits>
#include <set>
#include <string>

namespace rook::feedgen {

namespace {

constexpr int kChannelCount = 16;
constexpr uint32_t kSecondsPerDay = 86400;

bool IsProbability(double p) {
    return p >= 0 && p <= 1;
}

bool IsDate(int32_t yyyymmdd) {
    static constexpr int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = yyyymmdd / 10000;
    const int month = yyyymmdd / 100 % 100;
    const int day = yyyymmdd % 100;
    return year >= 1970 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= kDaysInMonth[month - 1];
}

std::string CheckLine(const LineOptions& line, const char* name) {
    for (const double p : {line.loss, line.duplicate, line.reorder}) {
        if (!IsProbability(p)) return std::string("line ") + name + ": probabilities must be 0..1";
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

std::string CheckOptions(const DayOptions& o) {
    if (o.datagrams == 0) return "at least one datagram is needed";
    if (o.seqno_start == 0) {
        return "sequence numbers start at 1 or above (the snapshot covers the one before)";
    }
    if (uint64_t{o.seqno_start} + o.datagrams - 1 > std::numeric_limits<uint32_t>::max()) {
        return "sequence numbers would pass 4294967295";
    }
    if (o.covered > o.datagrams) return "the snapshot cannot cover more datagrams than are sent";
    if (!IsDate(o.trading_day)) return "trading day must be a date YYYYMMDD";
    if (o.start_seconds >= kSecondsPerDay) return "start time must be within the day";
    if (o.mean_interval_us == 0) return "the mean interval must be at least 1 microsecond";
    for (const double p : {o.multi_instrument, o.rare_encoding, o.absent_level, o.encrypt}) {
        if (!IsProbability(p)) return "probabilities must be 0..1";
    }
    if (auto e = CheckLine(o.line_a, "A"); !e.empty()) return e;
    if (auto e = CheckLine(o.line_b, "B"); !e.empty()) return e;
    if (!o.line_a.enabled && !o.line_b.enabled) return "at least one feed line must be on";
    std::set<int> seen;
    for (const ChannelOptions& c : o.channels) {
        if (c.channel < 0 || c.channel >= kChannelCount) return "channels are 0 to 15";
        if (!seen.insert(c.channel).second) return "a channel is given twice";
    }
    if (seen.count(0) == 0) return "channel 0 (the manager) must be configured";
    if (o.board_segment) return CheckBoardSettings(o);
    return {};
}

}  // namespace rook::feedgen
