/*
 * Integer prices stay exact through EncodedPrice, while doubles pass CleanDouble before
 * HalfUpSaturated rounds them. On both paths an absent price gives 0 and overflow is held at the
 * int64 limits.
 */
#include "PriceMath.h"

#include <cmath>
#include <limits>

namespace rook::firmware {

namespace {

constexpr double kNoise = 1e-11;
constexpr double kThousandths = 1000.0;
constexpr double kAbsentDouble = std::numeric_limits<double>::max();
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

int64_t HalfUpSaturated(double v) {
    if (v >= kAbsentDouble || std::isnan(v)) {
        return 0;
    }
    const double shifted = v + 0.5;
    // 2^63 is one past the largest int64, and casting a double out of range is undefined, so both
    // ends are settled before the cast.
    if (shifted >= kTwoTo63) {
        return kMax;
    }
    if (shifted <= -kTwoTo63) {
        return kMin;
    }
    return static_cast<int64_t>(shifted);
}

}  // namespace

int64_t RoundLikeRecord(int64_t v) {
    // Adding 1 cannot overflow, since v is negative here.
    return v < 0 ? v + 1 : v;
}

int64_t EncodedPrice(int64_t ticks, int64_t base, int64_t tick) {
    if (ticks == kAbsentEncodedPrice) {
        return 0;
    }
    // The product of two 64-bit values can need 128 bits; clamping comes after the exact sum.
    const __int128 exact = static_cast<__int128>(base) + static_cast<__int128>(tick) * ticks;
    if (exact > kMax) {
        return kMax;
    }
    if (exact < kMin) {
        return kMin;
    }
    return RoundLikeRecord(static_cast<int64_t>(exact));
}

double CleanDouble(double v) {
    return std::isnan(v) || std::fabs(v) < kNoise ? 0.0 : v;
}

int64_t DoubleToThousandths(double price) {
    const double clean = CleanDouble(price);
    return clean >= kAbsentDouble ? 0 : HalfUpSaturated(clean * kThousandths);
}

int64_t DoubleToCount(double count) {
    return HalfUpSaturated(CleanDouble(count));
}

}  // namespace rook::firmware
