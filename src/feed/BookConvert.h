// Conversion of a book into the record the application receives: prices in
// thousandths, counts rounded to whole numbers, the absent-price marker as 0.
#pragma once

#include <cstdint>

#include "records/ExchangeRecords.h"
#include "rook/RookCffexMdStruct.h"

// v + 0.5, truncated toward zero. The absent-price marker (and NaN) gives 0;
// values beyond int64 saturate instead of converting undefined.
int64_t RoundHalfUpToInt64(double v);

// A price in thousandths: price x 1000, then as RoundHalfUpToInt64.
int64_t PriceToThousandths(double price);

// Fills every field of `out` from `book`. The ninth byte of trading_day and the
// thirty-first of instrument_id are not written: the record is kept zeroed
// between deliveries, so they stay NUL terminators.
void FillUserRecord(RookCffexMdType& out, const depth_market_data_field& book, bool trusted);
