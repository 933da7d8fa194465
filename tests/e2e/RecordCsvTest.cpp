#include "RecordCsv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace rook::tools {
namespace {

// Every column appears in the end-to-end comparisons; these are the limits
// that generated days do not reach.
TEST(RecordCsv, TextsAtFullWidthAndExtremeValues) {
    RookCffexMdType r{};
    std::memset(r.trading_day, '9', sizeof r.trading_day);      // no NUL at all
    std::memset(r.instrument_id, 'X', sizeof r.instrument_id);  // no NUL at all
    r.inst_no = std::numeric_limits<int32_t>::min();
    r.UpdateTime = std::numeric_limits<int64_t>::min();
    r.turn_over = -std::numeric_limits<double>::max();
    r.open_interest = std::numeric_limits<int64_t>::max();
    r.bid1_volume = -1;
    r.trust_flag = 1;
    char line[kRecordCsvMaxLine];
    const size_t n = FormatRecordCsv(15, r, line);
    const std::string text(line, n);
    EXPECT_EQ(text,
              "15,-2147483648,999999999,XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX,-9223372036854775808,0,0,0,"
              "-1.7976931348623157e+308,9223372036854775807,-1,0,0,0,0,0,0,0,0,0,"
              "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1\n");
    // As many columns as the header names.
    EXPECT_EQ(std::count(text.begin(), text.end(), ','),
              std::count(RecordCsvHeader().begin(), RecordCsvHeader().end(), ','));
}

TEST(RecordCsv, TurnoverIsTheShortestTextThatReadsBack) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1 + 0.2, "0.30000000000000004"}, {1234567.5, "1234567.5"}, {1e21, "1e+21"}, {0.0, "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RookCffexMdType r{};
        r.turn_over = c.value;
        char line[kRecordCsvMaxLine];
        const std::string text(line, FormatRecordCsv(0, r, line));
        EXPECT_NE(text.find(std::string(",0,") + c.text + ","), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace rook::tools
