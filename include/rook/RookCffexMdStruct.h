// The record delivered to the application: one update of one instrument.
//
// The layout is fixed byte for byte: in card-decode mode the card writes records
// of exactly this layout into its DMA messages and the library hands them to the
// callback in place. All integers are little-endian; prices are in thousandths.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct RookCffexMdType {
    int32_t inst_no;         // the exchange's integer instrument number
    char trading_day[9];     // eight characters, NUL-terminated
    char instrument_id[31];  // at most 30 characters, NUL-terminated
    int64_t UpdateTime;      // seconds since midnight
    int32_t update_msec;     // milliseconds within that second
    int32_t volume;          // cumulative traded volume
    int64_t last_price;      // thousandths
    double turn_over;        // cumulative turnover, as the exchange gives it
    int64_t open_interest;   // rounded to a whole number
    int32_t bid1_volume;
    int32_t ask1_volume;
    int32_t bid2_volume;
    int32_t ask2_volume;
    int32_t bid3_volume;
    int32_t ask3_volume;
    int32_t bid4_volume;
    int32_t ask4_volume;
    int32_t bid5_volume;
    int32_t ask5_volume;
    int64_t bid1_price;
    int64_t ask1_price;
    int64_t bid2_price;
    int64_t ask2_price;
    int64_t bid3_price;
    int64_t ask3_price;
    int64_t bid4_price;
    int64_t ask4_price;
    int64_t bid5_price;
    int64_t ask5_price;
    int64_t high_price;
    int64_t low_price;
    int64_t open_price;
    int64_t close_price;
    int64_t upper_limit_price;
    int64_t lower_limit_price;
    int64_t settlement_price;
    int64_t curr_delta;  // rounded to a whole number, not scaled
    int64_t trust_flag;  // 1 when all five depth groups of the book are current
};
#pragma pack(pop)

static_assert(sizeof(RookCffexMdType) == 276, "RookCffexMdType is a 276-byte wire record");
static_assert(offsetof(RookCffexMdType, inst_no) == 0);
static_assert(offsetof(RookCffexMdType, trading_day) == 4);
static_assert(offsetof(RookCffexMdType, instrument_id) == 13);
static_assert(offsetof(RookCffexMdType, UpdateTime) == 44);
static_assert(offsetof(RookCffexMdType, update_msec) == 52);
static_assert(offsetof(RookCffexMdType, volume) == 56);
static_assert(offsetof(RookCffexMdType, last_price) == 60);
static_assert(offsetof(RookCffexMdType, turn_over) == 68);
static_assert(offsetof(RookCffexMdType, open_interest) == 76);
static_assert(offsetof(RookCffexMdType, bid1_volume) == 84);
static_assert(offsetof(RookCffexMdType, ask1_volume) == 88);
static_assert(offsetof(RookCffexMdType, bid2_volume) == 92);
static_assert(offsetof(RookCffexMdType, ask2_volume) == 96);
static_assert(offsetof(RookCffexMdType, bid3_volume) == 100);
static_assert(offsetof(RookCffexMdType, ask3_volume) == 104);
static_assert(offsetof(RookCffexMdType, bid4_volume) == 108);
static_assert(offsetof(RookCffexMdType, ask4_volume) == 112);
static_assert(offsetof(RookCffexMdType, bid5_volume) == 116);
static_assert(offsetof(RookCffexMdType, ask5_volume) == 120);
static_assert(offsetof(RookCffexMdType, bid1_price) == 124);
static_assert(offsetof(RookCffexMdType, ask1_price) == 132);
static_assert(offsetof(RookCffexMdType, bid2_price) == 140);
static_assert(offsetof(RookCffexMdType, ask2_price) == 148);
static_assert(offsetof(RookCffexMdType, bid3_price) == 156);
static_assert(offsetof(RookCffexMdType, ask3_price) == 164);
static_assert(offsetof(RookCffexMdType, bid4_price) == 172);
static_assert(offsetof(RookCffexMdType, ask4_price) == 180);
static_assert(offsetof(RookCffexMdType, bid5_price) == 188);
static_assert(offsetof(RookCffexMdType, ask5_price) == 196);
static_assert(offsetof(RookCffexMdType, high_price) == 204);
static_assert(offsetof(RookCffexMdType, low_price) == 212);
static_assert(offsetof(RookCffexMdType, open_price) == 220);
static_assert(offsetof(RookCffexMdType, close_price) == 228);
static_assert(offsetof(RookCffexMdType, upper_limit_price) == 236);
static_assert(offsetof(RookCffexMdType, lower_limit_price) == 244);
static_assert(offsetof(RookCffexMdType, settlement_price) == 252);
static_assert(offsetof(RookCffexMdType, curr_delta) == 260);
static_assert(offsetof(RookCffexMdType, trust_flag) == 268);
