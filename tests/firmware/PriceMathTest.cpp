/*
 * Pins down how prices and counts become record integers, from ticks on a base or from doubles.
 * Tables of inputs and exact results cover rounding, absent values, NaN and the ends of the int64
 * range.
 */
#include "PriceMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rook::firmware {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr double kAbsentDouble = std::numeric_limits<double>::max();

TEST(EncodedPrice, IsBasePlusTickTimesTicksRoundedLikeTheRecord) {
    struct Case {
        const char* name;
        int64_t ticks, base, tick;
        int64_t thousandths;
    };
    // With -5 ticks of 200 the value is -1000; adding 0.5 gives -999.5, cut to -999. The absent
    // mark gives 0 without the base, and results out of range stop at the limit instead of
    // wrapping.
    const Case cases[] = {
        {"future", 3, 3500000, 200, 3500600},
        {"tick of a quarter", 1, 500, 250, 750},
        {"zero ticks give the base", 0, 102000, 5, 102000},
        {"zero tick", 99, 4000, 0, 4000},
        // value + 0.5 truncated toward zero: an exact negative moves one up
        {"negative", -5, 0, 200, -999},
        {"minus one thousandth", -1, 0, 1, 0},
        {"absent price", kAbsentEncodedPrice, 3500000, 200, 0},
        {"one below the absent mark", kAbsentEncodedPrice - 1, 0, 1, kAbsentEncodedPrice - 1},
        {"held to the int64 range", kMax, 1, 2, kMax},
        {"held to the int64 range below", kMin, 0, 2, kMin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodedPrice(c.ticks, c.base, c.tick), c.thousandths);
    }
}

TEST(DoubleConversions, FollowTheRecordRuleForValuesThatArriveAsDoubles) {
    struct Case {
        double value;
        int64_t thousandths;
        int64_t count;
        double clean;
    };
    // -1.2346 gives -1234.6 + 0.5 = -1234.1, cut to -1234. NaN becomes 0 throughout, while the
    // absent mark is 0 as an integer but passes CleanDouble unchanged.
    const Case cases[] = {
        {0.75, 750, 1, 0.75},       {-1.2346, -1234, 0, -1.2346},
        {0.4, 400, 0, 0.4},         {0.6, 600, 1, 0.6},
        {1e-12, 0, 0, 0.0},         {-1e-12, 0, 0, 0.0},
        {std::nan(""), 0, 0, 0.0},  {kAbsentDouble, 0, 0, kAbsentDouble},
        {1e300, kMax, kMax, 1e300}, {-1e300, kMin, kMin, -1e300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DoubleToThousandths(c.value), c.thousandths);
        EXPECT_EQ(DoubleToCount(c.value), c.count);
        EXPECT_EQ(CleanDouble(c.value), c.clean);
    }
}

}  // namespace
}  // namespace rook::firmware
