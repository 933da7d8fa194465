// The contract table of card-decode mode: which instruments get a row, what
// each row holds, and how the rows and the end flag reach the board.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/ByteOrder.h"
#include "board/DriveRegEnyx.h"
#include "board/FpgaRegister.h"
#include "board_sim/SimBoard.h"
#include "filter/CffexMdFilter.h"
#include "receiver/ReceiverTestEnv.h"
#include "support/LogCapture.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace receiver_test {
namespace {

// Board whose simulated register log and latched rows the tests read back; OpenRegisters opens the
// register driver with the same number, 0.
constexpr uint32_t kBoard = 0;

// The value-initialised book leaves every price, volume and delta at zero, so a test sets just the
// fields it checks. The date, group and time are copied as exactly eight characters, without a
// terminator.
depth_market_data_field MakeBook(const char* instrumentId) {
    depth_market_data_field book{};
    std::memcpy(book.trading_day, "20240305", 8);
    std::memcpy(book.settlement_group_id, "SG000001", 8);
    std::memcpy(book.update_time, "09:30:01", 8);
    // The length is capped at the field's size, so a code longer than the field is cut instead of
    // overrunning it. An empty code copies nothing and leaves the field all zeros.
    std::memcpy(book.instrument_id, instrumentId,
                ::strnlen(instrumentId, sizeof book.instrument_id));
    return book;
}

// In the row these become thousandths for the two prices, 3500.0 to 3500000 and 0.2 to 200, while
// the multiple stays 300.
ins_price_encode_info_field MakePrice() {
    ins_price_encode_info_field price{};
    price.base_price = 3500.0;
    price.price_tick = 0.2;
    price.volume_multiple = 300;
    return price;
}

class ContractTableTest : public ReceiverTest {
  public:
    void SetUp() override {
        ReceiverTest::SetUp();
        // Channel 0 takes futures of IF, channel 3 every IF and IO instrument.
        Rook_U50::CIniReader reader;
        // A fatal failure here ends the set-up, and gtest then skips the test body, so no test
        // runs against a missing subscription map.
        ASSERT_TRUE(reader.ReadConfig(m_dir.WriteText(
            "subs.ini", "[channel0]\ninsts=IF\n[channel3]\ninsts=IF,IO\noptions=recv\n")));
        // The filter is a shared instance that outlives a test, so the map is set again for each
        // one.
        CCffexMdFilter::GetInstance().SetInstrumentMap(reader);
        Peer::U50ConfigInfo(m_receiver).log_level = Rook_U50::kDefaultLogMask;
    }

    // Book and price encoding are joined by key, so both go in under the same one. Adding a key a
    // second time replaces both entries, which the table-driven tests rely on to reuse key 1.
    void AddInstrument(int32_t key, const depth_market_data_field& book) {
        Peer::DepthMarketDataInfos(m_receiver)[key] = book;
        Peer::InsPriceInfos(m_receiver)[key] = MakePrice();
    }

    // The log is cleared after the driver is initialised, so the counts in the tests start from
    // zero whatever Init wrote. A failed assertion here returns from this helper only, not from
    // the calling test.
    void OpenRegisters() {
        ASSERT_EQ(Rook_U50::CDrvRegEnyx::GetInstance().Init(0, Rook_U50::CORE_ID), 0);
        rook::sim::ClearRegisterLog(kBoard);
    }

    CRookCffexMdApiImpl m_receiver;
};

// Keys 0 and 2047 are the two ends of the accepted range, 2048 and -1 the first values outside it.
// Key 5 is in range but has a book alone.
TEST_F(ContractTableTest, InstrumentsWithAPriceEncodingAndANumberTheBoardHoldsGetARow) {
    AddInstrument(0, MakeBook("IF2403"));
    AddInstrument(2047, MakeBook("IF2406"));
    AddInstrument(2048, MakeBook("IF2409"));
    AddInstrument(-1, MakeBook("IF2412"));
    Peer::DepthMarketDataInfos(m_receiver)[5] = MakeBook("IC2403");  // no price encoding
    // The capture starts after the set-up and before the call, so it sees the lines the conversion
    // writes.
    const Rook_U50::CLogCapture log;

    // Skipped instruments are logged but do not fail the call: three of the five are left out here
    // and the result is still 0.
    EXPECT_EQ(Peer::_MarketToContract(m_receiver), 0);

    std::vector<uint32_t> rows;
    for (const SCffexInstTableType& row : Peer::InstTable(m_receiver)) {
        rows.push_back(row.inst_id);
    }
    // Row order is left open; the test cares only about which numbers made it into the table.
    EXPECT_THAT(rows, testing::UnorderedElementsAre(0u, 2047u));
    EXPECT_TRUE(log.Contains("[_MarketToContract] contract inst_id is 2048, error."));
    EXPECT_TRUE(log.Contains("[_MarketToContract] contract inst_id is -1, error."));
    EXPECT_TRUE(log.Contains("[_MarketToContract] contract inst_id is 5, not found."));
}

// Bit n of the mask stands for channel n, so 0b1001 means channels 0 and 3.
struct SMaskCase {
    const char* instrumentId;
    uint32_t mask;
};

TEST_F(ContractTableTest, RowCarriesTheChannelsThatSubscribeToTheInstrument) {
    const std::vector<SMaskCase> cases = {
        {"IF2403", 0b1001},  // channels 0 and 3
        {"IO2403-C-3500", 0b1000},
        {"TF2403", 0},  // nobody: still a row
    };
    for (const SMaskCase& c : cases) {
        SCOPED_TRACE(c.instrumentId);
        // Table and books are emptied so that the size check sees this case's row alone. The price
        // encodings can stay, because AddInstrument overwrites key 1.
        Peer::InstTable(m_receiver).clear();
        Peer::DepthMarketDataInfos(m_receiver).clear();
        AddInstrument(1, MakeBook(c.instrumentId));
        Peer::_MarketToContract(m_receiver);
        ASSERT_EQ(Peer::InstTable(m_receiver).size(), 1u);
        EXPECT_EQ(Value(Peer::InstTable(m_receiver)[0].config), c.mask);
    }
    // IF2403 has subscribers, as the first case shows, yet on channel 1 the mask is 0. The last
    // argument is the length of the code, six characters.
    Peer::U50ConfigInfo(m_receiver).channel_id = 1;
    EXPECT_EQ(Peer::_GetChannelCfg(m_receiver, "IF2403", 6), 0u)
        << "only the manager asks the filter";
}

struct SPriceCase {
    const char* name;
    double price;
    int64_t thousandths;
};

TEST_F(ContractTableTest, PricesReachTheBoardInThousandthsWithAbsentPricesAsZero) {
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const std::vector<SPriceCase> cases = {
        {"absent", kAbsentPriceMarker, 0},
        {"rounds up from 0.5 thousandths", 0.0006, 1},
        {"rounds down below 0.5 thousandths", 0.0004, 0},
        {"quarter", 0.25, 250},
        {"negative truncates toward zero", -0.25, -249},
        {"typical index price", 3505.6, 3505600},
        {"not a number", kNaN, 0},
        {"beyond what the row holds saturates", 1e300, std::numeric_limits<int64_t>::max()},
        {"far below what the row holds saturates", -1e300, std::numeric_limits<int64_t>::min()},
    };
    for (const SPriceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the table needs emptying: the book for key 1 is replaced below, so the map keeps a
        // single entry.
        Peer::InstTable(m_receiver).clear();
        depth_market_data_field book = MakeBook("IF2403");
        book.last_price = c.price;
        AddInstrument(1, book);
        Peer::_MarketToContract(m_receiver);
        ASSERT_EQ(Peer::InstTable(m_receiver).size(), 1u);
        EXPECT_EQ(Value(Peer::InstTable(m_receiver)[0].last_price), c.thousandths);
    }
}

// The inputs sit where a conversion could go wrong: halves, a small negative, a volume of -1, an
// absent price and a code longer than the row keeps.
TEST_F(ContractTableTest, RowHoldsTheBookAndPriceEncodingFieldByField) {
    depth_market_data_field book = MakeBook("IO2403-C-3500-ABCDEFGHIJKLMNOP");  // 30 characters
    book.settlement_id = 9;
    book.pre_open_interest = 12345.5;
    book.pre_delta = -0.6;
    book.curr_delta = 2.49;
    book.open_interest = 77.5;
    book.turn_over = 123.25;
    book.volume = -1;
    book.update_msec = 250;
    book.bid2_price = 1.0;
    book.ask2_price = 2.0;
    book.bid5_volume = 55;
    book.ask5_price = kAbsentPriceMarker;
    AddInstrument(42, book);

    Peer::_MarketToContract(m_receiver);
    ASSERT_EQ(Peer::InstTable(m_receiver).size(), 1u);
    const SCffexInstTableType& row = Peer::InstTable(m_receiver)[0];
    // Prices are scaled to thousandths, but the multiple, the ids and the volumes are carried over
    // unscaled.
    EXPECT_EQ(Value(row.base_price), 3500000);
    EXPECT_EQ(Value(row.price_tick), 200);
    EXPECT_EQ(Value(row.volume_multiple), 300);
    EXPECT_EQ(std::memcmp(row.trading_day, "20240305", 8), 0);
    EXPECT_EQ(std::memcmp(row.settlement_group_id, "SG000001", 8), 0);
    EXPECT_EQ(Value(row.settlement_id), 9);
    // Open interest and deltas are rounded in whole units by adding a half and cutting: 12345.5
    // becomes 12346, -0.6 becomes -0.1 and then 0, and 2.49 becomes 2.99 and then 2.
    EXPECT_EQ(Value(row.pre_open_interest), 12346u);
    EXPECT_EQ(Value(row.pre_delta), 0);
    EXPECT_EQ(Value(row.curr_delta), 2);
    EXPECT_EQ(Value(row.open_interest), 78);
    // Turnover stays a double, so its fraction survives where the open interest above was rounded.
    EXPECT_EQ(Value(row.turn_over), 123.25);
    // The row's volume is unsigned, so a volume of -1 arrives with all 32 bits set.
    EXPECT_EQ(Value(row.volume), 0xFFFFFFFFu);
    EXPECT_EQ(Value(row.inst_id), 42u);
    // The text time 09:30:01 is turned into seconds since midnight, 34201.
    EXPECT_EQ(Value(row.update_time), 9u * 3600 + 30 * 60 + 1);
    EXPECT_EQ(Value(row.update_msec), 250u);
    EXPECT_EQ(Value(row.bid2_price), 1000);
    EXPECT_EQ(Value(row.ask2_price), 2000);
    EXPECT_EQ(Value(row.bid5_volume), 55u);
    EXPECT_EQ(Value(row.ask5_price), 0);
    EXPECT_EQ(Value(row.table_done), 1u);
    // The code has 30 characters and the row keeps the first 29, so the last letter is dropped and
    // byte 29 stays zero as the terminator.
    EXPECT_EQ(std::string(row.instrument_id), std::string(book.instrument_id, 29));
    EXPECT_EQ(row.instrument_id[29], '\0');

    // The layout the board reads: level 2 bid at byte 208, ask at 232.
    uint8_t image[sizeof row];
    // The checks by field name above would pass wherever a field sat; looking at the bytes pins
    // its position as well.
    std::memcpy(image, &row, sizeof row);
    EXPECT_EQ(static_cast<int64_t>(Rook_U50::LoadLe64(image + 208)), 1000);
    EXPECT_EQ(static_cast<int64_t>(Rook_U50::LoadLe64(image + 232)), 2000);
}

// The row image the board reads, written here from the row's layout alone:
// every field gets a value no other field has, so a field written to the
// wrong place, or two fields swapped, shows as a difference.
TEST_F(ContractTableTest, RowImageIsTheLayoutTheBoardReads) {
    depth_market_data_field book = MakeBook("IO2403-C-3500");
    std::memcpy(book.trading_day, "20240306", 8);
    std::memcpy(book.settlement_group_id, "SG000007", 8);
    std::memcpy(book.update_time, "10:11:12", 8);
    // Listed in the order the prices appear in the row, which lets the expected values below be
    // computed from an index.
    double* const prices[] = {
        &book.pre_settlement_price, &book.pre_close_price,   &book.open_price,
        &book.high_price,           &book.low_price,         &book.close_price,
        &book.upper_limit_price,    &book.lower_limit_price, &book.settlement_price,
        &book.last_price,           &book.bid1_price,        &book.ask1_price,
        &book.bid2_price,           &book.bid3_price,        &book.ask2_price,
        &book.ask3_price,           &book.bid4_price,        &book.bid5_price,
        &book.ask4_price,           &book.ask5_price};
    for (std::size_t i = 0; i < std::size(prices); ++i) {
        *prices[i] = 101.0 + static_cast<double>(i);  // 101 .. 120
    }
    // The traded volume comes first with 201, then the ten levels with 202 to 211 in the same
    // order as their prices.
    int32_t* const volumes[] = {&book.volume,      &book.bid1_volume, &book.ask1_volume,
                                &book.bid2_volume, &book.bid3_volume, &book.ask2_volume,
                                &book.ask3_volume, &book.bid4_volume, &book.bid5_volume,
                                &book.ask4_volume, &book.ask5_volume};
    for (std::size_t i = 0; i < std::size(volumes); ++i) {
        *volumes[i] = 201 + static_cast<int32_t>(i);  // 201 .. 211
    }
    // Whole numbers are used for the rounded fields, so a difference points to placement and not
    // to rounding.
    book.settlement_id = 301;
    book.pre_open_interest = 302.0;
    book.pre_delta = 303.0;
    book.curr_delta = 304.0;
    book.open_interest = 305.0;
    book.turn_over = 306.25;
    book.update_msec = 307;
    ins_price_encode_info_field price{};
    price.base_price = 401.0;
    price.price_tick = 402.0;
    price.volume_multiple = 403;
    // Stored directly because AddInstrument would put in the fixed encoding from MakePrice instead
    // of the distinct values above.
    Peer::DepthMarketDataInfos(m_receiver)[42] = book;
    Peer::InsPriceInfos(m_receiver)[42] = price;

    // The fields written below fill the image without gaps, except for the zero bytes after the
    // instrument code. Eight-byte values start at offsets such as 4 and 12, so the row has no
    // alignment padding.
    uint8_t expected[340] = {};
    auto u32 = [&](std::size_t at, uint32_t v) { Rook_U50::StoreLe32(expected + at, v); };
    auto i64 = [&](std::size_t at, int64_t v) {
        Rook_U50::StoreLe64(expected + at, static_cast<uint64_t>(v));
    };
    // Copies the characters without a terminator; the eight-byte texts fill their fields
    // completely.
    auto text = [&](std::size_t at, const char* v) {
        std::memcpy(expected + at, v, std::strlen(v));
    };
    u32(0, 0b1000);  // channel 3 takes IO options
    i64(4, 401000);
    i64(12, 402000);
    u32(20, 403);
    text(24, "20240306");
    text(32, "SG000007");
    u32(40, 301);
    i64(44, 101000);  // pre_settlement_price
    i64(52, 102000);  // pre_close_price
    // Open interest and deltas go in as plain numbers, not in thousandths like the prices around
    // them.
    i64(60, 302);
    i64(68, 303);
    u32(76, 42);
    // 10:11:12 is 36672 seconds, held here in eight bytes.
    i64(80, 10 * 3600 + 11 * 60 + 12);
    u32(88, 307);
    const std::size_t dayPrices[] = {92, 100, 108, 116, 124, 132, 140};  // open .. settlement
    for (std::size_t i = 0; i < std::size(dayPrices); ++i) {
        // The open price, third in the list with 103, lands at byte 92 as 103000; the settlement
        // price, 109, lands at 140 as 109000.
        i64(dayPrices[i], 103000 + 1000 * static_cast<int64_t>(i));
    }
    i64(148, 304);
    i64(156, 110000);  // last_price
    u32(164, 201);
    const double turnover = 306.25;
    // The double is copied as its raw bytes, neither scaled nor rounded.
    std::memcpy(expected + 168, &turnover, sizeof turnover);
    i64(176, 305);
    // Levels in the row's order: bid1, ask1, bid2, bid3, ask2, ask3, bid4, bid5, ask4, ask5.
    for (std::size_t level = 0; level < 10; ++level) {
        // Each level takes twelve bytes, eight for the price and four for the volume. Level index
        // 4, ask2, has its price 115000 at byte 232 and its volume 206 at byte 240.
        i64(184 + 12 * level, 111000 + 1000 * static_cast<int64_t>(level));
        u32(192 + 12 * level, 202 + static_cast<uint32_t>(level));
    }
    text(304, "IO2403-C-3500");
    u32(336, 1);

    ASSERT_EQ(Peer::_MarketToContract(m_receiver), 0);
    ASSERT_EQ(Peer::InstTable(m_receiver).size(), 1u);
    uint8_t image[sizeof(SCffexInstTableType)];
    // A field added to the row or padding between fields stops the build here, before any byte is
    // compared.
    static_assert(sizeof image == sizeof expected);
    std::memcpy(image, &Peer::InstTable(m_receiver)[0], sizeof image);
    for (std::size_t at = 0; at < sizeof image; ++at) {
        // The casts make a failure print numbers instead of characters, and the fatal assertion
        // stops at the first wrong byte.
        ASSERT_EQ(static_cast<int>(image[at]), static_cast<int>(expected[at]))
            << "first difference at byte " << at;
    }
}

// A missing code does not cost the instrument its row, and all 32 bytes of the identifier must be
// zero, not just the first.
TEST_F(ContractTableTest, InstrumentWithoutACodeGetsAnAllZeroIdentifier) {
    AddInstrument(3, MakeBook(""));
    Peer::_MarketToContract(m_receiver);
    ASSERT_EQ(Peer::InstTable(m_receiver).size(), 1u);
    const char zeros[32] = {};
    EXPECT_EQ(std::memcmp(Peer::InstTable(m_receiver)[0].instrument_id, zeros, sizeof zeros), 0);
}

// The table is not built beforehand: _SubscribeContract fills it from the two books and then
// writes it, so this covers the whole path from maps to registers.
TEST_F(ContractTableTest, CardDecodeModeWritesTheSwitchesThenEachRowThenTheEndFlag) {
    OpenRegisters();
    AddInstrument(1, MakeBook("IF2403"));
    AddInstrument(2, MakeBook("IF2406"));
    Peer::WorkMode(m_receiver) = kWorkModeFpgaDecode;
    Peer::EndSnapMdField(m_receiver).last_md_seqno = 1000;

    EXPECT_EQ(Peer::_SubscribeContract(m_receiver), 0);

    const std::vector<rook::sim::RegisterAccess> log = rook::sim::RegisterLog(kBoard);
    // Three switches, two rows of 85 words (340 bytes divided by 4) and one end flag make 174
    // writes. The assertion is fatal because the indexes below depend on it.
    ASSERT_EQ(log.size(), 3u + 170u + 1u);
    EXPECT_EQ(log[0].number, Rook_U50::SOFT_HW_SW);
    EXPECT_EQ(log[0].value, 0u);
    EXPECT_EQ(log[1].number, Rook_U50::INVALID_VALUE_SW);
    EXPECT_EQ(log[2].number, Rook_U50::UDP_SEQNUM);
    // The sequence number given to the board is the last one recorded from the snapshot.
    EXPECT_EQ(log[2].value, 1000u);
    for (std::size_t i = 0; i < 170; ++i) {
        // Both rows go through the same window of 85 registers: write 84 ends the first row and
        // write 85 starts again at the base.
        EXPECT_EQ(log[3 + i].number, Rook_U50::CONTRACT_TABLE_BASE + i % 85);
    }
    // Entry 172 is the second row's last word, offset 84 in the window and byte 336 in the row,
    // which is table_done.
    EXPECT_EQ(log[172].number, 404u);
    EXPECT_EQ(log[172].value, 1u);
    // The end flag must come after the last word of the last row, since it tells the board the
    // table is complete.
    EXPECT_EQ(log[173].number, Rook_U50::TABLE_END_FLAG);
    EXPECT_EQ(log[173].value, 1u);

    const std::vector<rook::sim::ContractRow> latched = rook::sim::LatchedRows(kBoard);
    ASSERT_EQ(latched.size(), 2u);
    for (std::size_t i = 0; i < latched.size(); ++i) {
        // The latched rows must match the table byte for byte and in the table's order.
        EXPECT_EQ(
            std::memcmp(latched[i].data(), &Peer::InstTable(m_receiver)[i], latched[i].size()), 0);
    }
}

// The limit is exclusive: number 5 is left out with a limit of 5 and written with a limit of 6.
// Leaving a row out still returns 0.
TEST_F(ContractTableTest, RowsNamingANumberBeyondTheLimitAreNotWritten) {
    OpenRegisters();
    SCffexInstTableType row{};
    row.inst_id = 5;
    std::vector<SCffexInstTableType> rows = {row};

    EXPECT_EQ(Peer::_WriteContractTable(m_receiver, rows, 5), 0);
    EXPECT_TRUE(rook::sim::RegisterLog(kBoard).empty());
    EXPECT_EQ(Peer::_WriteContractTable(m_receiver, rows, 6), 0);
    // The first call left the log empty, so these 85 words, one row, all belong to the second.
    EXPECT_EQ(rook::sim::RegisterLog(kBoard).size(), 85u);
}

TEST_F(ContractTableTest, SoftwareDecodeModeOnlySetsTheSwitchAndOtherChannelsWriteNothing) {
    OpenRegisters();
    AddInstrument(1, MakeBook("IF2403"));

    // Card decode is switched on here, so the channel number alone is what keeps this call from
    // writing.
    Peer::U50ConfigInfo(m_receiver).channel_id = 1;
    Peer::WorkMode(m_receiver) = kWorkModeFpgaDecode;
    EXPECT_EQ(Peer::_SubscribeContract(m_receiver), 0);
    EXPECT_TRUE(rook::sim::RegisterLog(kBoard).empty());

    Peer::U50ConfigInfo(m_receiver).channel_id = 0;
    Peer::WorkMode(m_receiver) = kWorkModeSoftDecode;
    EXPECT_EQ(Peer::_SubscribeContract(m_receiver), 0);
    const std::vector<rook::sim::RegisterAccess> log = rook::sim::RegisterLog(kBoard);
    // The previous call wrote nothing, so the single entry comes from channel 0. Its value 1
    // selects software decoding, where card decoding writes 0.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].number, Rook_U50::SOFT_HW_SW);
    EXPECT_EQ(log[0].value, 1u);
    // Neither call builds the table, although an instrument with a complete price encoding was
    // available.
    EXPECT_TRUE(Peer::InstTable(m_receiver).empty());
}

TEST_F(ContractTableTest, RowLineIsWrittenAtDebugLevelWithBoundedTexts) {
    OpenRegisters();
    depth_market_data_field book = MakeBook("IO2403-C-3500-ABCDEFGHIJKLMNOP");
    AddInstrument(1, book);
    Peer::_MarketToContract(m_receiver);
    // Started after the table is built, so that lines from the conversion are not captured.
    const Rook_U50::CLogCapture log;

    // The level is kept in the receiver's configuration and in the logger, so both are changed
    // together.
    Peer::U50ConfigInfo(m_receiver).log_level = Rook_U50::LOG_INFO;
    Rook_U50::CCommonLog::GetInstance().SetLogLevel(Rook_U50::LOG_INFO);
    Peer::_WriteContractTable(m_receiver, Peer::InstTable(m_receiver), CFFEX_MAX_CNT);
    EXPECT_FALSE(log.Contains("config:"));

    Peer::U50ConfigInfo(m_receiver).log_level = Rook_U50::LOG_DEBUG;
    Rook_U50::CCommonLog::GetInstance().SetLogLevel(Rook_U50::LOG_DEBUG);
    Peer::_WriteContractTable(m_receiver, Peer::InstTable(m_receiver), CFFEX_MAX_CNT);
    const std::vector<std::string> lines = log.LinesAt(Rook_U50::LOG_DEBUG);
    // The capture spans both writes, so one line for one row also confirms that the first write
    // added none at debug level.
    ASSERT_EQ(lines.size(), 1u);
    // The date and group fill their eight bytes in the row with no terminator, so the comma
    // straight after each shows that printing stopped at the field's end.
    EXPECT_NE(lines[0].find("trading_day:20240305,settlement_group_id:SG000001,settlement_id"),
              std::string::npos);
    // The printed code ends in O, the 29th character, because the row had already dropped the P.
    EXPECT_NE(lines[0].find("instrument_id:IO2403-C-3500-ABCDEFGHIJKLMNO,table_done:1."),
              std::string::npos);
}

}  // namespace
}  // namespace receiver_test
