/*
 * Writes a market data record as one comma-separated line into the caller's buffer, which must
 * hold kRecordCsvMaxLine bytes. FormatRecordCsv passes the members one after another to
 * LineWriter, which places the separators and moves the cursor. The header text and the order of
 * those calls describe the same 39 columns, so a new column has to go into both, and into the
 * width sum checked at compile time.
 */
#include "RecordCsv.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace rook::tools {

namespace {

class LineWriter {
  public:
    explicit LineWriter(char* out) : begin_(out), cursor_(out) {}

    template <class Number>
    void Field(Number value) {
        Separator();
        // Every field fits: kRecordCsvMaxLine bounds the whole line with room to spare.
        cursor_ = std::to_chars(cursor_, begin_ + kRecordCsvMaxLine, value).ptr;
    }

    void Text(const char* text, size_t width) {
        Separator();
        // Stops at the width, so a text that fills its array without a terminator is not read past
        // its end.
        const size_t length = strnlen(text, width);
        std::memcpy(cursor_, text, length);
        cursor_ += length;
    }

    size_t End() {
        *cursor_++ = '\n';
        // The length includes the line end; no terminating zero is written.
        return static_cast<size_t>(cursor_ - begin_);
    }

  private:
    void Separator() {
        // The cursor still at the beginning marks the first field. This holds because the first
        // column is a number, which writes at least one character.
        if (cursor_ != begin_) *cursor_++ = ',';
    }

    char* begin_;
    char* cursor_;
};

// Widest line: 36 integers of up to 20 characters, one double of up to 24, the
// two texts at full width, 38 separators and the line end.
constexpr size_t kIntegerColumns = 36;
// UINT64_MAX has 20 digits, and INT64_MIN has 19 and a sign.
constexpr size_t kWidestInteger = 20;
// Reached by the shortest exact form of a value such as -2.2250738585072014e-308.
constexpr size_t kWidestDouble = 24;
static_assert(kIntegerColumns * kWidestInteger + kWidestDouble +
                  sizeof(RookCffexMdType::trading_day) + sizeof(RookCffexMdType::instrument_id) +
                  38 + 1 <=
              kRecordCsvMaxLine);

}  // namespace

std::string_view RecordCsvHeader() {
    return "channel,inst_no,trading_day,instrument_id,UpdateTime,update_msec,volume,last_price,"
           "turn_over,open_interest,bid1_volume,ask1_volume,bid2_volume,ask2_volume,bid3_volume,"
           "ask3_volume,bid4_volume,ask4_volume,bid5_volume,ask5_volume,bid1_price,ask1_price,"
           "bid2_price,ask2_price,bid3_price,ask3_price,bid4_price,ask4_price,bid5_price,"
           "ask5_price,high_price,low_price,open_price,close_price,upper_limit_price,"
           "lower_limit_price,settlement_price,curr_delta,trust_flag";
}

size_t FormatRecordCsv(int channel, const RookCffexMdType& r, char* out) {
    LineWriter line(out);
    line.Field(channel);
    line.Field(r.inst_no);
    line.Text(r.trading_day, sizeof r.trading_day);
    line.Text(r.instrument_id, sizeof r.instrument_id);
    // The elements of a braced list must share one type for the loop to compile, so the narrower
    // members are widened to int64_t.
    for (const int64_t v :
         {r.UpdateTime, int64_t{r.update_msec}, int64_t{r.volume}, r.last_price}) {
        line.Field(v);
    }
    // Kept out of the integer lists, so that Field gets the member's own type and a double would
    // keep its fraction.
    line.Field(r.turn_over);
    line.Field(r.open_interest);
    for (const int32_t v :
         {r.bid1_volume, r.ask1_volume, r.bid2_volume, r.ask2_volume, r.bid3_volume, r.ask3_volume,
          r.bid4_volume, r.ask4_volume, r.bid5_volume, r.ask5_volume}) {
        line.Field(v);
    }
    // Each price level gives bid before ask, as the volumes above do and as the header names them.
    for (const int64_t v :
         {r.bid1_price, r.ask1_price, r.bid2_price, r.ask2_price, r.bid3_price, r.ask3_price,
          r.bid4_price, r.ask4_price, r.bid5_price, r.ask5_price, r.high_price, r.low_price,
          r.open_price, r.close_price, r.upper_limit_price, r.lower_limit_price, r.settlement_price,
          r.curr_delta, r.trust_flag}) {
        line.Field(v);
    }
    return line.End();
}

}  // namespace rook::tools
