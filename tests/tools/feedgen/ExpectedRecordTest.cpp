/*
 * Tests how a snapshot book becomes an expected record and how that record is written as a CSV
 * line. The first tests cover the numeric and time conversions, the next the cutting of texts to
 * field width, and the last two the column order and the turnover's text form.
 */
#include "ExpectedRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

namespace rook::feedgen {
namespace {

// The largest double stands for a price or count that is not there; both conversions turn it into
// 0.
constexpr double kAbsent = std::numeric_limits<double>::max();

TEST(RecordConversions, ScaleAndRoundAsTheReceiverDoes) {
    struct Case {
        double value;
        int64_t thousandths;
        int64_t count;
    };
    // For -1.2346 the scaled value is -1234.6; adding 0.5 gives -1234.1, which truncates to -1234,
    // where rounding to nearest would give -1235. Its count is -0.7346 truncated to 0.
    const Case cases[] = {
        {0.75, 750, 1},          {-1.2346, -1234, 0},  // + 0.5, then truncated toward zero
        {0.4, 400, 0},           {0.6, 600, 1},       {12.0, 12000, 12},
        {3500.2, 3500200, 3500}, {kAbsent, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Thousandths(c.value), c.thousandths);
        EXPECT_EQ(RoundCount(c.value), c.count);
    }
}

TEST(RecordConversions, ReadsTheTimeTextDigitByDigit) {
    struct Case {
        std::string text;
        int64_t seconds;
    };
    // Each character counts as its code minus '0', without validation, so a NUL is -48 and a pair
    // of them -480 - 48 = -528. Hours, minutes and seconds of -528 give -528 * 3661 = -1933008. An
    // empty text gives the same result as eight NULs.
    const Case cases[] = {
        {"00:01:01", 61},    {"23:59:59", 86399},
        {"09:30:00", 34200}, {std::string(8, '\0'), -1933008},
        {"", -1933008},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SecondsFromTimeText(c.text), c.seconds);
    }
}

TEST(RecordFromBook, TakesTextsUpToTheirFirstNulWithinTheirWidth) {
    feed::SnapshotBook b;
    b.trading_day = "202401059";  // wider than the field
    // The explicit length of 11 keeps the NUL and the text behind it in the string; a plain
    // literal would end at the NUL and test nothing.
    b.instrument_id = std::string("IF2401\0junk", 11);
    EXPECT_EQ(RecordFromBook(b, false).trading_day, "20240105");
    EXPECT_EQ(RecordFromBook(b, false).instrument_id, "IF2401");
    // One character more than the 30 that are kept.
    b.instrument_id = std::string(31, 'X');
    EXPECT_EQ(RecordFromBook(b, false).instrument_id, std::string(30, 'X'));
}

TEST(CsvLine, WritesEveryColumnInHeaderOrder) {
    ExpectedRecord r;
    r.channel = 3;
    r.inst_no = 7;
    r.trading_day = "20240105";
    r.instrument_id = "IO2401-C-3500";
    r.update_time = 34200;
    r.update_msec = 500;
    r.volume = 11;
    r.last_price = 3500200;
    // Needs all 17 significant digits, so a writer with less precision would lose the final 2.
    r.turn_over = 1923600.0000000002;
    r.open_interest = 12;
    // Bid and ask start from different bases, so the expected line shows that they alternate level
    // by level, with all volumes ahead of the prices.
    for (int k = 0; k < kDepthLevels; ++k) {
        r.bid_volume[k] = 10 + k;
        r.ask_volume[k] = 20 + k;
        r.bid_price[k] = 100 + k;
        r.ask_price[k] = 200 + k;
    }
    r.high_price = 1, r.low_price = 2, r.open_price = 3, r.close_price = 4;
    r.upper_limit_price = 5, r.lower_limit_price = 6, r.settlement_price = 7;
    r.curr_delta = -1, r.trust_flag = 1;
    const std::string line = CsvLine(r);
    EXPECT_EQ(line,
              "3,7,20240105,IO2401-C-3500,34200,500,11,3500200,1923600.0000000002,12,"
              "10,20,11,21,12,22,13,23,14,24,100,200,101,201,102,202,103,203,104,204,"
              "1,2,3,4,5,6,7,-1,1");
    const std::string header = CsvHeader();
    // No value contains a comma, so equal comma counts mean equal column counts.
    EXPECT_EQ(std::count(header.begin(), header.end(), ','),
              std::count(line.begin(), line.end(), ','));
    EXPECT_TRUE(header.starts_with("channel,inst_no,trading_day,instrument_id,UpdateTime,"));
    EXPECT_TRUE(header.ends_with(",settlement_price,curr_delta,trust_flag"));
}

TEST(CsvLine, WritesTurnoverAsTheShortestTextThatReadsBack) {
    struct Case {
        double turnover;
        const char* text;
    };
    const Case cases[] = {{0.0, "0"}, {0.1, "0.1"}, {1e21, "1e+21"}, {123456789.5, "123456789.5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ExpectedRecord r;
        r.turn_over = c.turnover;
        const std::string line = CsvLine(r);
        // The neighbouring last price and open interest are 0 in a fresh record. Including them
        // pins the complete text, so 0.1 cannot match the start of 0.10000000000000001.
        EXPECT_NE(line.find(std::string(",0,") + c.text + ",0,"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace rook::feedgen
