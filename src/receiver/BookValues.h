// Values of the book shared by the field handler and the record conversion:
// the trust bits and the price encoding.
#pragma once

#include <cstdint>

#include "records/ExchangeRecords.h"

namespace book_values {

// Trust bits, one per depth field; all five set means every level is current.
inline constexpr int32_t kTrustBest = 1;
inline constexpr int32_t kTrustBid23 = 2;
inline constexpr int32_t kTrustAsk23 = 4;
inline constexpr int32_t kTrustBid45 = 8;
inline constexpr int32_t kTrustAsk45 = 16;
inline constexpr int32_t kTrustAll = 31;

// The encoded price by which the feed says "no price".
inline constexpr int64_t kAbsentEncodedPrice = 4294967295;

// The price an encoded integer stands for (not the absent marker).
inline double PriceOf(int64_t encoded, const ins_price_encode_info_field& encoding) {
    const double step = encoding.price_tick * static_cast<double>(encoded);
    return encoding.base_price + step;
}

}  // namespace book_values
