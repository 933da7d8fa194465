/*
 * Converts a snapshot book into the scaled integers a receiver would deliver and prints such
 * records as CSV. RecordFromBook passes each price, count and time through the small converters
 * and leaves channel and frame at zero, because a book names neither. CsvLine prints the channel
 * but not the frame, so the frame index never shows up in a comparison of two files.
 */
#include "ExpectedRecord.h"

#include <charconv>
#include <limits>
#include <string>

#include "RecordCsv.h"

namespace rook::feedgen {

namespace {

// The largest finite double marks a value as absent. The converters test with >=, so positive
// infinity counts as absent too and never reaches the integer cast.
constexpr double kAbsentDouble = std::numeric_limits<double>::max();
constexpr double kThousand = 1000.0;
constexpr double kHalf = 0.5;

// Cutting to the width comes first, so a NUL beyond the field is never considered. Without a NUL,
// find gives npos and the whole bounded text is kept.
std::string TextUpToNul(const std::string& s, size_t width) {
    const std::string bounded = s.substr(0, width);
    return bounded.substr(0, bounded.find('\0'));
}

void Add(std::string& line, int64_t v) {
    line += ',';
    line += std::to_string(v);
}

}  // namespace

int64_t Thousandths(double price) {
    if (price >= kAbsentDouble) return 0;
    return static_cast<int64_t>(price * kThousand + kHalf);
}

int64_t RoundCount(double value) {
    if (value >= kAbsentDouble) return 0;
    return static_cast<int64_t>(value + kHalf);
}

// Positions 2 and 5 hold the separators and are skipped: "09:30:15" gives 32400 + 1800 + 10 + 5 =
// 34215. A position past the end reads as NUL and counts as -48. The signed char cast gives bytes
// above 127 the same negative value on every platform.
int64_t SecondsFromTimeText(const std::string& text) {
    const auto digit = [&](size_t i) -> int32_t {
        const char c = i < text.size() ? text[i] : '\0';
        return static_cast<int32_t>(static_cast<signed char>(c)) - '0';
    };
    return digit(0) * 36000 + digit(1) * 3600 + digit(3) * 600 + digit(4) * 60 + digit(6) * 10 +
           digit(7);
}

ExpectedRecord RecordFromBook(const feed::SnapshotBook& b, bool depth_trusted) {
    ExpectedRecord r;
    r.inst_no = b.inst_id;
    r.trading_day = TextUpToNul(b.trading_day, feed::kDayWidth);
    r.instrument_id = TextUpToNul(b.instrument_id, feed::kInstrumentIdWidth);
    r.update_time = SecondsFromTimeText(b.update_time.substr(0, feed::kUpdateTimeWidth));
    r.update_msec = b.update_msec;
    r.volume = b.volume;
    r.last_price = Thousandths(b.last_price);
    r.turn_over = b.turn_over;
    r.open_interest = RoundCount(b.open_interest);
    r.bid_volume = {b.bid1_volume, b.bid2_volume, b.bid3_volume, b.bid4_volume, b.bid5_volume};
    r.ask_volume = {b.ask1_volume, b.ask2_volume, b.ask3_volume, b.ask4_volume, b.ask5_volume};
    r.bid_price = {Thousandths(b.bid1_price), Thousandths(b.bid2_price), Thousandths(b.bid3_price),
                   Thousandths(b.bid4_price), Thousandths(b.bid5_price)};
    r.ask_price = {Thousandths(b.ask1_price), Thousandths(b.ask2_price), Thousandths(b.ask3_price),
                   Thousandths(b.ask4_price), Thousandths(b.ask5_price)};
    r.high_price = Thousandths(b.high_price);
    r.low_price = Thousandths(b.low_price);
    r.open_price = Thousandths(b.open_price);
    r.close_price = Thousandths(b.close_price);
    r.upper_limit_price = Thousandths(b.upper_limit_price);
    r.lower_limit_price = Thousandths(b.lower_limit_price);
    r.settlement_price = Thousandths(b.settlement_price);
    r.curr_delta = RoundCount(b.curr_delta);
    r.trust_flag = depth_trusted ? 1 : 0;
    return r;
}

// The same header as the delivered records' CSV: the two files are compared
// byte for byte.
std::string CsvHeader() {
    return std::string(tools::RecordCsvHeader());
}

std::string CsvLine(const ExpectedRecord& r) {
    std::string line = std::to_string(r.channel);
    Add(line, r.inst_no);
    line += ',' + r.trading_day + ',' + r.instrument_id;
    Add(line, r.update_time);
    Add(line, r.update_msec);
    Add(line, r.volume);
    Add(line, r.last_price);
    char turnover[32];
    // to_chars writes no terminating NUL, so result.ptr marks the end. The shortest form of a
    // double fits easily in 32 characters.
    const auto result = std::to_chars(turnover, turnover + sizeof turnover, r.turn_over);
    line += ',';
    line.append(turnover, result.ptr);
    Add(line, r.open_interest);
    for (int k = 0; k < kDepthLevels; ++k) {
        Add(line, r.bid_volume[k]);
        Add(line, r.ask_volume[k]);
    }
    for (int k = 0; k < kDepthLevels; ++k) {
        Add(line, r.bid_price[k]);
        Add(line, r.ask_price[k]);
    }
    for (const int64_t v :
         {r.high_price, r.low_price, r.open_price, r.close_price, r.upper_limit_price,
          r.lower_limit_price, r.settlement_price, r.curr_delta, r.trust_flag}) {
        Add(line, v);
    }
    return line;
}

}  // namespace rook::feedgen
