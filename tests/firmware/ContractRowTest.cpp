// The board reads contract-table rows at the byte offsets of the register map
// and writes records at the offsets of the application's record.
#include "ContractRow.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Instrument.h"
#include "RecordLayout.h"
#include "firmware/FakeBoard.h"
#include "rook/RookCffexMdStruct.h"

namespace rook::firmware {

namespace rec = record;
// The struct is the reference for these checks, so moving, resizing or inserting a member of
// RookCffexMdType without changing the record constants stops the build here instead of shifting
// every later field at run time.
static_assert(rec::kSize == sizeof(RookCffexMdType));
static_assert(rec::kInstNo == offsetof(RookCffexMdType, inst_no));
static_assert(rec::kTradingDay == offsetof(RookCffexMdType, trading_day));
static_assert(rec::kTradingDaySize == sizeof(RookCffexMdType::trading_day));
static_assert(rec::kInstrumentId == offsetof(RookCffexMdType, instrument_id));
static_assert(rec::kInstrumentIdSize == sizeof(RookCffexMdType::instrument_id));
static_assert(rec::kUpdateTime == offsetof(RookCffexMdType, UpdateTime));
static_assert(rec::kUpdateMsec == offsetof(RookCffexMdType, update_msec));
static_assert(rec::kVolume == offsetof(RookCffexMdType, volume));
static_assert(rec::kLastPrice == offsetof(RookCffexMdType, last_price));
static_assert(rec::kTurnOver == offsetof(RookCffexMdType, turn_over));
static_assert(rec::kOpenInterest == offsetof(RookCffexMdType, open_interest));
// The level functions are compared at a few levels each, with the first level and at least one
// further one, so both the start and the spacing of the levels are tied to the struct. The
// run-time table below goes through all five levels of both sides.
static_assert(rec::BidVolume(1) == offsetof(RookCffexMdType, bid1_volume));
static_assert(rec::AskVolume(1) == offsetof(RookCffexMdType, ask1_volume));
static_assert(rec::BidVolume(3) == offsetof(RookCffexMdType, bid3_volume));
static_assert(rec::AskVolume(5) == offsetof(RookCffexMdType, ask5_volume));
static_assert(rec::BidPrice(1) == offsetof(RookCffexMdType, bid1_price));
static_assert(rec::AskPrice(1) == offsetof(RookCffexMdType, ask1_price));
static_assert(rec::BidPrice(4) == offsetof(RookCffexMdType, bid4_price));
static_assert(rec::AskPrice(5) == offsetof(RookCffexMdType, ask5_price));
static_assert(rec::kHighPrice == offsetof(RookCffexMdType, high_price));
static_assert(rec::kLowPrice == offsetof(RookCffexMdType, low_price));
static_assert(rec::kOpenPrice == offsetof(RookCffexMdType, open_price));
static_assert(rec::kClosePrice == offsetof(RookCffexMdType, close_price));
static_assert(rec::kUpperLimitPrice == offsetof(RookCffexMdType, upper_limit_price));
static_assert(rec::kLowerLimitPrice == offsetof(RookCffexMdType, lower_limit_price));
static_assert(rec::kSettlementPrice == offsetof(RookCffexMdType, settlement_price));
static_assert(rec::kCurrDelta == offsetof(RookCffexMdType, curr_delta));
static_assert(rec::kTrustFlag == offsetof(RookCffexMdType, trust_flag));

namespace {

using firmware_test::RecordI32;
using firmware_test::RecordI64;
using firmware_test::RecordText;
using firmware_test::RowBuilder;

// One row field the record takes as it is: where the register map puts it,
// how wide it is, and where the record has it.
struct Carried {
    const char* name;
    // Written as a plain number in the table, not taken from a shared constant, so that a wrong
    // offset in the reader cannot also be wrong here.
    std::size_t rowOffset;
    std::size_t size;  // 4 or 8
    std::size_t recordOffset;
};

// The row fields follow each other without padding from byte 80 to 304, where the instrument's
// text begins. Eight-byte values therefore start at offsets such as 92 that are not multiples of
// eight. The row also groups its levels as bid 2 and 3, ask 2 and 3, bid 4 and 5, ask 4 and 5, so
// a loop over levels with one fixed stride would misread it.
const Carried kCarried[] = {
    {"update_time", 80, 8, rec::kUpdateTime},
    {"update_msec", 88, 4, rec::kUpdateMsec},
    {"open_price", 92, 8, rec::kOpenPrice},
    {"high_price", 100, 8, rec::kHighPrice},
    {"low_price", 108, 8, rec::kLowPrice},
    {"close_price", 116, 8, rec::kClosePrice},
    {"upper_limit_price", 124, 8, rec::kUpperLimitPrice},
    {"lower_limit_price", 132, 8, rec::kLowerLimitPrice},
    {"settlement_price", 140, 8, rec::kSettlementPrice},
    {"curr_delta", 148, 8, rec::kCurrDelta},
    {"last_price", 156, 8, rec::kLastPrice},
    {"volume", 164, 4, rec::kVolume},
    {"turn_over", 168, 8, rec::kTurnOver},
    {"open_interest", 176, 8, rec::kOpenInterest},
    {"bid1_price", 184, 8, rec::BidPrice(1)},
    {"bid1_volume", 192, 4, rec::BidVolume(1)},
    {"ask1_price", 196, 8, rec::AskPrice(1)},
    {"ask1_volume", 204, 4, rec::AskVolume(1)},
    {"bid2_price", 208, 8, rec::BidPrice(2)},
    {"bid2_volume", 216, 4, rec::BidVolume(2)},
    {"bid3_price", 220, 8, rec::BidPrice(3)},
    {"bid3_volume", 228, 4, rec::BidVolume(3)},
    {"ask2_price", 232, 8, rec::AskPrice(2)},
    {"ask2_volume", 240, 4, rec::AskVolume(2)},
    {"ask3_price", 244, 8, rec::AskPrice(3)},
    {"ask3_volume", 252, 4, rec::AskVolume(3)},
    {"bid4_price", 256, 8, rec::BidPrice(4)},
    {"bid4_volume", 264, 4, rec::BidVolume(4)},
    {"bid5_price", 268, 8, rec::BidPrice(5)},
    {"bid5_volume", 276, 4, rec::BidVolume(5)},
    {"ask4_price", 280, 8, rec::AskPrice(4)},
    {"ask4_volume", 288, 4, rec::AskVolume(4)},
    {"ask5_price", 292, 8, rec::AskPrice(5)},
    {"ask5_volume", 300, 4, rec::AskVolume(5)},
};

// Distinct per field, and wider than 32 bits for the 8-byte ones, so a field
// read from any other place shows.
int64_t ValueOf(std::size_t index, std::size_t size) {
    // Counting from one keeps every expected value away from zero, which is what an unwritten row
    // field holds.
    const auto n = static_cast<int64_t>(index + 1);
    // Entry 0 with 8 bytes gives 1000003 + 2^40 = 1099512627779, so losing the upper half of the
    // value changes it. Entry 1 with 4 bytes gives 2 * 1009 = 2018, and the last entry stays far
    // below the 32-bit limit.
    return size == 8 ? n * 1000003 + (n << 40) : n * 1009;
}

TEST(ReadContractRow, TakesEveryFieldFromItsPlaceInTheRegisterMap) {
    // The mask 0x8001 sets the lowest and the highest of 16 bits, so a mask cut to one byte would
    // fail.
    RowBuilder builder(1234, 0x8001, 3500000, 200);
    builder.Text(24, "20240305").Text(304, "IO2403-C-3500-ABCDEFGHIJKLMNO");  // 29 characters
    // Fields the record does not carry, filled so that reading them shows.
    builder.U32(20, 0xBAD1).Text(32, "SG01XXXX").U32(40, 0xBAD2);
    // Writes -1 at 44, 52, 60 and 68. The last one ends at byte 75, just before the instrument
    // number at 76, which must keep the value from the constructor.
    for (std::size_t offset = 44; offset < 76; offset += 8) {
        builder.I64(offset, -1);
    }
    for (std::size_t i = 0; i < std::size(kCarried); ++i) {
        const Carried& f = kCarried[i];
        f.size == 8 ? builder.I64(f.rowOffset, ValueOf(i, 8))
                    : builder.U32(f.rowOffset, static_cast<uint32_t>(ValueOf(i, 4)));
    }
    uint32_t inst = 0;
    Instrument out;
    // A fatal check, because after a refused row the comparisons below would only describe an
    // unfilled Instrument.
    ASSERT_TRUE(ReadContractRow(builder.Build(), inst, out));
    EXPECT_EQ(inst, 1234u);
    EXPECT_TRUE(out.loaded);
    EXPECT_EQ(out.channelMask, 0x8001u);
    EXPECT_EQ(out.basePrice, 3500000);
    EXPECT_EQ(out.priceTick, 200);
    EXPECT_EQ(out.trust, kTrustAll);

    // The record readers take a vector, so the bytes are copied out of the instrument's own buffer
    // first.
    const std::vector<uint8_t> record(out.record.begin(), out.record.end());
    EXPECT_EQ(RecordI32(record, rec::kInstNo), 1234);
    EXPECT_EQ(RecordText(record, rec::kTradingDay, rec::kTradingDaySize), "20240305");
    EXPECT_EQ(RecordText(record, rec::kInstrumentId, rec::kInstrumentIdSize),
              "IO2403-C-3500-ABCDEFGHIJKLMNO");
    for (std::size_t i = 0; i < std::size(kCarried); ++i) {
        const Carried& f = kCarried[i];
        SCOPED_TRACE(f.name);
        // Four-byte fields are widened to 64 bits here, so one comparison with ValueOf serves both
        // widths.
        const int64_t got =
            f.size == 8 ? RecordI64(record, f.recordOffset) : RecordI32(record, f.recordOffset);
        EXPECT_EQ(got, ValueOf(i, f.size));
    }
    // The terminators of the two texts and the trust flag, set at delivery.
    EXPECT_EQ(record[rec::kTradingDay + 8], 0);
    EXPECT_EQ(record[rec::kInstrumentId + 30], 0);
    EXPECT_EQ(RecordI64(record, rec::kTrustFlag), 0);
}

TEST(ReadContractRow, LeavesOutRowsNotDoneAndInstrumentsBeyondTheTable) {
    struct Case {
        uint32_t inst;
        uint32_t tableDone;
        bool taken;
    };
    // 2047 is the last number accepted and 2048 the first refused. 0xFFFFFFFF would be -1 if
    // compared as a signed number and slip under the upper limit. A done mark of 2 is refused like
    // 0, so a reader testing merely for nonzero would fail.
    const Case cases[] = {{0, 1, true},           {2047, 1, true}, {2048, 1, false},
                          {0xFFFFFFFF, 1, false}, {5, 0, false},   {5, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.inst << " done " << c.tableDone);
        // The builder's constructor already wrote 1 at offset 336, and this later write replaces
        // it.
        const sim::ContractRow row = RowBuilder(c.inst, 1, 0, 1).U32(336, c.tableDone).Build();
        // A number no case uses, so the check below shows that a refused row leaves the caller's
        // variable as it was.
        uint32_t inst = 77;
        Instrument out;
        EXPECT_EQ(ReadContractRow(row, inst, out), c.taken);
        EXPECT_EQ(out.loaded, c.taken);
        EXPECT_EQ(inst, c.taken ? c.inst : 77u);
    }
}

TEST(InstrumentTable, ALaterRowOfAnInstrumentReplacesTheEarlierOne) {
    InstrumentTable table;
    const std::vector<sim::ContractRow> rows = {RowBuilder(7, 1, 100, 1).Build(),
                                                RowBuilder(9, 2, 200, 1).Build(),
                                                RowBuilder(7, 4, 300, 1).Build()};
    // Load returns the number of different instruments, not of rows: three rows with 7 twice give
    // 2.
    EXPECT_EQ(table.Load(rows), 2u);
    ASSERT_NE(table.Find(7), nullptr);
    EXPECT_EQ(table.Find(7)->channelMask, 4u);
    EXPECT_EQ(table.Find(7)->basePrice, 300);
    EXPECT_EQ(table.Find(8), nullptr);
    EXPECT_EQ(table.Find(-1), nullptr);
    // Loading an empty list gives an empty table. Instrument 7 is gone afterwards, so each Load
    // starts afresh and does not add to the earlier content.
    EXPECT_EQ(table.Load({}), 0u);
    EXPECT_EQ(table.Find(7), nullptr);
}

}  // namespace
}  // namespace rook::firmware
