/*
 * Turns a book with floating-point prices into the integer record the application receives.
 * FillUserRecord copies texts and volumes as they are, sends prices through PriceToThousandths,
 * and rounds open interest and the delta with RoundHalfUpToInt64, which also does the last step
 * for prices. No state is kept between calls.
 */
#include "feed/BookConvert.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "feed/UpdateTimeText.h"

namespace {

constexpr double kThousandths = 1000.0;
// 2^63 is exact as a double, while the int64 maximum is not and would round up to it; the range
// test therefore compares strictly against this value.
constexpr double kTwoTo63 = 9223372036854775808.0;

}  // namespace

// The cast drops the fraction after the half is added: 2.4 becomes 2.9 and gives 2, 2.5 becomes
// 3.0 and gives 3.
int64_t RoundHalfUpToInt64(double v) {
    const double shifted = v + 0.5;
    // One test for the common case: it fails for NaN, the marker and both
    // ends, which are then told apart.
    if (shifted > -kTwoTo63 && shifted < kTwoTo63) [[likely]] {
        return static_cast<int64_t>(shifted);
    }
    // NaN fails every ordered comparison, so it needs its own test. Both cases must leave before
    // the saturation below, which would turn them into an int64 limit instead of 0.
    if (v >= kAbsentPriceMarker || std::isnan(v)) {
        return 0;
    }
    return shifted >= kTwoTo63 ? std::numeric_limits<int64_t>::max()
                               : std::numeric_limits<int64_t>::min();
}

int64_t PriceToThousandths(double price) {
    if (price >= kAbsentPriceMarker) {
        return 0;
    }
    // The added half also absorbs binary error in the product: if 3512.2 x 1000 comes out just
    // under 3512200, the result is still 3512200, where plain truncation would give 3512199.
    return RoundHalfUpToInt64(price * kThousandths);
}

void FillUserRecord(RookCffexMdType& out, const depth_market_data_field& book, bool trusted) {
    out.inst_no = book.inst_id;
    // The sizes are those of the source fields, so the destinations must be at least as wide.
    std::memcpy(out.trading_day, book.trading_day, sizeof book.trading_day);
    std::memcpy(out.instrument_id, book.instrument_id, sizeof book.instrument_id);
    out.UpdateTime = set_update_time(book.update_time);
    out.update_msec = book.update_msec;
    out.volume = book.volume;
    out.last_price = PriceToThousandths(book.last_price);
    out.turn_over = book.turn_over;
    // Rounded without the price scale: 1500.0 becomes 1500, not 1500000.
    out.open_interest = RoundHalfUpToInt64(book.open_interest);

    out.bid1_volume = book.bid1_volume;
    out.ask1_volume = book.ask1_volume;
    out.bid2_volume = book.bid2_volume;
    out.ask2_volume = book.ask2_volume;
    out.bid3_volume = book.bid3_volume;
    out.ask3_volume = book.ask3_volume;
    out.bid4_volume = book.bid4_volume;
    out.ask4_volume = book.ask4_volume;
    out.bid5_volume = book.bid5_volume;
    out.ask5_volume = book.ask5_volume;

    // A level that carries the absent-price marker comes out with price 0, while its volume above
    // is copied unchanged.
    out.bid1_price = PriceToThousandths(book.bid1_price);
    out.ask1_price = PriceToThousandths(book.ask1_price);
    out.bid2_price = PriceToThousandths(book.bid2_price);
    out.ask2_price = PriceToThousandths(book.ask2_price);
    out.bid3_price = PriceToThousandths(book.bid3_price);
    out.ask3_price = PriceToThousandths(book.ask3_price);
    out.bid4_price = PriceToThousandths(book.bid4_price);
    out.ask4_price = PriceToThousandths(book.ask4_price);
    out.bid5_price = PriceToThousandths(book.bid5_price);
    out.ask5_price = PriceToThousandths(book.ask5_price);

    out.high_price = PriceToThousandths(book.high_price);
    out.low_price = PriceToThousandths(book.low_price);
    out.open_price = PriceToThousandths(book.open_price);
    out.close_price = PriceToThousandths(book.close_price);
    out.upper_limit_price = PriceToThousandths(book.upper_limit_price);
    out.lower_limit_price = PriceToThousandths(book.lower_limit_price);
    out.settlement_price = PriceToThousandths(book.settlement_price);
    // A count: rounded, not scaled.
    out.curr_delta = RoundHalfUpToInt64(book.curr_delta);
    out.trust_flag = trusted ? 1 : 0;
}
