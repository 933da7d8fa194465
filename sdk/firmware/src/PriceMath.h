// The board's arithmetic for record values. Encoded prices are whole numbers
// of thousandths: base + tick x ticks, exact in integers, where the host forms
// the same price in doubles. The record's rule turns a value into its integer
// as value + 0.5 truncated toward zero; applied to an exact count of
// thousandths it leaves positives as they are and moves negatives one up
// (-1.000 is delivered as -999), which is what the host's doubles give too.
// Values that arrive as doubles (turnover, settlement, delta) stay doubles
// until that rule converts them, as on the host.
#pragma once

#include <cstdint>

namespace rook::firmware {

// The encoded price by which the feed says "no price"; delivered as 0.
inline constexpr int64_t kAbsentEncodedPrice = 4294967295;

// v + 0.5 truncated toward zero, for an exact integer v.
int64_t RoundLikeRecord(int64_t v);

// base + tick x ticks (all in thousandths), rounded like the record, held to
// the int64 range; the absent price gives 0.
int64_t EncodedPrice(int64_t ticks, int64_t base, int64_t tick);

// NaN and magnitudes below 1e-11 are noise and become 0.
double CleanDouble(double v);
// A price that arrives as a double, in thousandths; the absent-price marker
// (the largest finite double) gives 0.
int64_t DoubleToThousandths(double price);
// A count that arrives as a double, rounded, not scaled.
int64_t DoubleToCount(double count);

}  // namespace rook::firmware
