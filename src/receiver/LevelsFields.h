// The best field and the four depth fields as the field handler applies them:
// which book members and trust bit each one sets, and its debug line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "feed/DfUdp.h"
#include "feed/FieldDescribe.h"
#include "feed/FieldRecords.h"
#include "receiver/BookValues.h"
#include "records/ExchangeRecords.h"

namespace book_values {

using BookPrice = double depth_market_data_field::*;
using BookVolume = int32_t depth_market_data_field::*;

// The best field and the four depth fields: two levels of one side each, as
// price, volume, price, volume, and one trust bit.
struct SLevelsField {
    const FieldDescribe& desc;
    BookPrice price_a;
    BookVolume volume_a;
    BookPrice price_b;
    BookVolume volume_b;
    int32_t trust_bit;
    const char* trace;  // the debug line: name, then the four values
};

using DMD = depth_market_data_field;
// By field id, from vint_market_data_best on.
inline const SLevelsField kLevelsFields[] = {
    {g_vint_market_data_best_field_desc, &DMD::bid1_price, &DMD::bid1_volume, &DMD::ask1_price,
     &DMD::ask1_volume, kTrustBest,
     "[%s:%d] [%s] channel[%d], vint_market_data_best_field, "
     "            bid1_price is [%f], bid1_volume is [%ld], "
     "ask1_price is [%f], ask1_volume is [%ld]"},
    {g_vint_market_data_bid23_field_desc, &DMD::bid2_price, &DMD::bid2_volume, &DMD::bid3_price,
     &DMD::bid3_volume, kTrustBid23,
     "[%s:%d] [%s] channel[%d], vint_market_data_bid23_field, "
     "            bid2_price is [%f], bid2_volume is [%ld], "
     "bid3_price is [%f], bid3_volume is [%ld]"},
    {g_vint_market_data_ask23_field_desc, &DMD::ask2_price, &DMD::ask2_volume, &DMD::ask3_price,
     &DMD::ask3_volume, kTrustAsk23,
     "[%s:%d] [%s] channel[%d], vint_market_data_ask23_field, "
     "            ask2_price is [%f], ask2_volume is [%ld], "
     "ask3_price is [%f], ask3_volume is [%ld]"},
    {g_vint_market_data_bid45_field_desc, &DMD::bid4_price, &DMD::bid4_volume, &DMD::bid5_price,
     &DMD::bid5_volume, kTrustBid45,
     "[%s:%d] [%s] channel[%d], vint_market_data_bid45_field, "
     "bid4_price is [%f], bid4_volume is [%ld], "
     "bid5_price is [%f], bid5_volume is [%ld]"},
    {g_vint_market_data_ask45_field_desc, &DMD::ask4_price, &DMD::ask4_volume, &DMD::ask5_price,
     &DMD::ask5_volume, kTrustAsk45,
     "[%s:%d] [%s] channel[%d], vint_market_data_ask45_field, "
     "                ask4_price is [%f], ask4_volume is [%ld], "
     "ask5_price is [%f], ask5_volume is [%ld]"},
};
static_assert(vint_market_data_ask45 - vint_market_data_best + 1 ==
              sizeof kLevelsFields / sizeof kLevelsFields[0]);

// The five level fields decode into records of one layout: four varints.
enum : size_t { kPriceA, kVolumeA, kPriceB, kVolumeB, kLevelsMembers };
static_assert(sizeof(vint_market_data_best_field) == kLevelsMembers * sizeof(int64_t));
static_assert(sizeof(vint_market_data_ask45_field) == kLevelsMembers * sizeof(int64_t));

}  // namespace book_values
