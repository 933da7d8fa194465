// The field handler and the conversion of a book into the application's record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "SoftFixture.h"
#include "support/LogCapture.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace soft_test {
namespace {

using namespace rook::feed;

// Sends built datagrams through Chunk and checks the two places a value ends up: the book kept by
// the receiver, in floating point, and the record delivered to the application, with prices as
// integer thousandths. Datagrams open with an update-time field, which names the instrument that
// the following fields change. One test skips the datagrams and calls Convert on a book it filled
// itself. The largest double marks an absent price in the book and is delivered as 0.
constexpr double kMarker = std::numeric_limits<double>::max();

using BookTest = SoftPathTest;

// One datagram holding every market-data field: each value must reach its own
// field of the book and of the record.
TEST_F(BookTest, EveryFieldReachesItsPlace) {
    const Bytes chunk = AllFieldsDatagram(101);
    // The return value is the number of bytes consumed, here the whole datagram.
    ASSERT_EQ(Chunk(chunk), static_cast<int32_t>(chunk.size()));
    ASSERT_EQ(m_spi.records.size(), 1u);
    const RookCffexMdType& r = m_spi.records[0];
    EXPECT_EQ(Value(r.inst_no), kInstA);
    EXPECT_STREQ(r.trading_day, "20240305");
    EXPECT_STREQ(r.instrument_id, "IF2403");
    EXPECT_EQ(Value(r.UpdateTime), 34205);
    EXPECT_EQ(Value(r.update_msec), 250);
    // Prices arrive in thousandths, so 4002000 stands for 4002.0; volume, turnover and open
    // interest are not scaled.
    EXPECT_EQ(Value(r.open_price), 4002000);
    EXPECT_EQ(Value(r.high_price), 4004000);
    EXPECT_EQ(Value(r.low_price), 4001000);
    EXPECT_EQ(Value(r.close_price), 4000000);
    EXPECT_EQ(Value(r.upper_limit_price), 4020000);
    EXPECT_EQ(Value(r.lower_limit_price), 3980000);
    EXPECT_EQ(Value(r.settlement_price), 4001400);
    EXPECT_EQ(Value(r.curr_delta), 1);
    EXPECT_EQ(Value(r.last_price), 4003000);
    EXPECT_EQ(Value(r.volume), 1234);
    EXPECT_EQ(Value(r.turn_over), 5.5e6);
    EXPECT_EQ(Value(r.open_interest), 321);
    // Bid and ask alternate by level, so index 3 is the second ask: price 4002400, volume 5. No
    // two prices and no two volumes are equal, so a value that lands in a neighbouring field is
    // noticed.
    const int64_t prices[10] = {r.bid1_price, r.ask1_price, r.bid2_price, r.ask2_price,
                                r.bid3_price, r.ask3_price, r.bid4_price, r.ask4_price,
                                r.bid5_price, r.ask5_price};
    const int64_t expected_prices[10] = {4002000, 4002200, 4001800, 4002400, 4001600,
                                         4002600, 4001400, 4002800, 4001200, 4003000};
    const int32_t volumes[10] = {r.bid1_volume, r.ask1_volume, r.bid2_volume, r.ask2_volume,
                                 r.bid3_volume, r.ask3_volume, r.bid4_volume, r.ask4_volume,
                                 r.bid5_volume, r.ask5_volume};
    const int32_t expected_volumes[10] = {1, 2, 3, 5, 4, 6, 7, 9, 8, 10};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(prices[i], expected_prices[i]);
        EXPECT_EQ(volumes[i], expected_volumes[i]);
    }
    EXPECT_EQ(Value(r.trust_flag), 1);
    // Banding prices are kept in the book, not delivered.
    const depth_market_data_field& book = Peer::DepthMarketDataInfos(Impl())[kInstA];
    EXPECT_DOUBLE_EQ(book.banding_upper_price, 4040.0);
    EXPECT_DOUBLE_EQ(book.banding_lower_price, 3960.0);
}

TEST_F(BookTest, EncodedPricesThroughTheInstrumentsEncoding) {
    // A price in the book is base + encoded * tick, and the record holds it times 1000. For the
    // second case 100 + (-3 * 0.5) = 98.5, delivered as 98500.
    struct Case {
        const char* name;
        double base;
        double tick;
        int64_t encoded;
        double in_book;
        int64_t delivered;
    };
    const Case cases[] = {
        {"base and tick", 0.5, 0.25, 1, 0.75, 750},
        {"negative ticks", 100, 0.5, -3, 98.5, 98500},
        {"tick 0 gives the base", 12.5, 0, 99, 12.5, 12500},
        {"absent marker", 4000, 0.2, kAbsentPrice, kMarker, 0},
        {"noise is cleaned", 0, 1e-12, 1, 0.0, 0},
    };
    uint32_t seqno = kStartSeqno;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_spi.records.clear();
        // A reference into the receiver's own table: changing it here alters how the datagram sent
        // below is decoded.
        ins_price_encode_info_field& encoding = Peer::InsPriceInfos(Impl())[kInstA];
        encoding.base_price = c.base;
        encoding.price_tick = c.tick;
        // Numbers rise by one for each case, so that no datagram looks like a repeat or leaves a
        // gap.
        ++seqno;
        Chunk(DatagramBuilder(seqno)
                  .AddField(kFieldUpdateTime, UpdateTimeBody(kInstA, 34200, 0))
                  .AddField(kFieldBest, BestBody(c.encoded, 1, c.encoded, 1))
                  .Finish());
        // Compared exactly, because the noise case must give 0.0 and not 1e-12.
        EXPECT_EQ(Peer::DepthMarketDataInfos(Impl())[kInstA].bid1_price, c.in_book);
        ASSERT_EQ(m_spi.records.size(), 1u);
        EXPECT_EQ(Value(m_spi.records[0].bid1_price), c.delivered);
        EXPECT_EQ(Value(m_spi.records[0].ask1_price), c.delivered);
    }
}

TEST_F(BookTest, ConversionToTheRecord) {
    using Set = std::function<void(depth_market_data_field&)>;
    using Get = std::function<int64_t(const RookCffexMdType&)>;
    struct Case {
        const char* name;
        Set set;
        Get get;
        int64_t expected;
    };
    const Get last = [](const RookCffexMdType& r) { return r.last_price; };
    const Get delta = [](const RookCffexMdType& r) { return r.curr_delta; };
    const Get interest = [](const RookCffexMdType& r) { return r.open_interest; };
    // Prices are multiplied by 1000 and cut toward zero: -1.2346 gives -1234.6, then -1234. The
    // delta results are those of adding a half and then cutting: 0.6 gives 1.1, then 1, while -0.6
    // gives -0.1, then 0. Values with no integer equivalent become 0, and finite ones out of range
    // stop at the int64 limits.
    const Case cases[] = {
        {"thousandths", [](auto& b) { b.last_price = 0.75; }, last, 750},
        {"negative rounds toward zero", [](auto& b) { b.last_price = -1.2346; }, last, -1234},
        {"absent marker", [](auto& b) { b.last_price = kMarker; }, last, 0},
        {"infinity", [](auto& b) { b.last_price = HUGE_VAL; }, last, 0},
        {"not a number", [](auto& b) { b.last_price = std::nan(""); }, last, 0},
        {"beyond int64 saturates", [](auto& b) { b.last_price = 1e300; }, last,
         std::numeric_limits<int64_t>::max()},
        {"below int64 saturates", [](auto& b) { b.last_price = -1e300; }, last,
         std::numeric_limits<int64_t>::min()},
        {"count is not scaled", [](auto& b) { b.open_interest = 12.0; }, interest, 12},
        {"delta 0.4", [](auto& b) { b.curr_delta = 0.4; }, delta, 0},
        {"delta 0.6", [](auto& b) { b.curr_delta = 0.6; }, delta, 1},
        {"delta -0.6", [](auto& b) { b.curr_delta = -0.6; }, delta, 0},
        {"time never written", [](auto&) {}, [](const RookCffexMdType& r) { return r.UpdateTime; },
         -1933008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The book starts zeroed, which explains the time that was never written. A zero byte read
        // as a digit is 0 - 48 = -48, so each two-digit group is -480 - 48 = -528, and -528 *
        // (3600 + 60 + 1) = -1933008.
        depth_market_data_field book{};
        c.set(book);
        RookCffexMdType record{};
        Peer::Books(Impl()).Convert(record, book);
        EXPECT_EQ(c.get(record), c.expected);
    }
}

TEST_F(BookTest, TrustFlagNeedsAllFiveDepthFieldsAfterAReset) {
    // Clears the word so that each depth field has to earn its bit again.
    Peer::DepthMarketTrustFlag(Impl())[kInstA] = 0;
    struct Step {
        uint16_t field;
        Bytes body;
        int64_t trust_flag;
    };
    // The bits add up as 16 (ask 4-5), 17 (best), 25 (bid 4-5) and 27 (bid 2-3), and only the last
    // step reaches 31. Static, last-match and banding fields add nothing. The second best field is
    // the fifth depth field to arrive, so a mere count would report trust too early; setting the
    // same bit twice does not.
    const Step steps[] = {
        {kFieldStatic, StaticBody(1, 1, 1, 1, 1, 1, 1, 1), 0},
        {kFieldLastMatch, LastMatchBody(1, 1, 1, 1), 0},
        {kFieldAsk45, DepthBody(1, 1, 1, 1), 0},
        {kFieldBest, BestBody(1, 1, 1, 1), 0},
        {kFieldBid45, DepthBody(1, 1, 1, 1), 0},
        {kFieldBid23, DepthBody(1, 1, 1, 1), 0},
        {kFieldBanding, BandingBody(1, 1), 0},
        {kFieldBest, BestBody(2, 2, 2, 2), 0},
        {kFieldAsk23, DepthBody(1, 1, 1, 1), 1},
    };
    uint32_t seqno = kStartSeqno;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.field);
        m_spi.records.clear();
        Chunk(DatagramBuilder(++seqno)
                  .AddField(kFieldUpdateTime, UpdateTimeBody(kInstA, 34200, 0))
                  .AddField(step.field, step.body)
                  .Finish());
        ASSERT_EQ(m_spi.records.size(), 1u);
        EXPECT_EQ(Value(m_spi.records[0].trust_flag), step.trust_flag);
    }
    EXPECT_EQ(Peer::DepthMarketTrustFlag(Impl())[kInstA], 31);
}

TEST_F(BookTest, UpdateTimeField) {
    struct Case {
        const char* name;
        int64_t seconds;
        int64_t msec;
        const char* book_text;  // 8 characters
        int64_t delivered;
    };
    // The book starts at 09:30:00.
    const Case cases[] = {
        {"one minute one second", 61, 500, "00:01:01", 61},
        {"last second of the day", 86399, 0, "23:59:59", 86399},
        {"past the end of the day keeps the time", 86400, 7, "09:30:00", 34200},
        {"low 32 bits read unsigned", -1, 7, "09:30:00", 34200},
    };
    uint32_t seqno = kStartSeqno;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the starting time, since an accepted case overwrites it and the refused cases
        // expect to find it unchanged.
        std::memcpy(Peer::DepthMarketDataInfos(Impl())[kInstA].update_time, "09:30:00", 8);
        m_spi.records.clear();
        Chunk(DatagramBuilder(++seqno)
                  .AddField(kFieldUpdateTime, UpdateTimeBody(kInstA, c.seconds, c.msec))
                  .Finish());
        // The length is given explicitly, so the comparison does not depend on a terminator after
        // the eight characters.
        EXPECT_EQ(std::string(Peer::DepthMarketDataInfos(Impl())[kInstA].update_time, 8),
                  c.book_text);
        ASSERT_EQ(m_spi.records.size(), 1u);
        EXPECT_EQ(Value(m_spi.records[0].UpdateTime), c.delivered);
        EXPECT_EQ(Value(m_spi.records[0].update_msec), c.msec);
    }
}

TEST_F(BookTest, UnknownFieldIsLoggedAndChangesNothing) {
    Rook_U50::CCommonLog::GetInstance().SetLogLevel(static_cast<Rook_U50::ELOGLEVEL>(31));
    Rook_U50::CLogCapture log;
    // A value to recognise later: it must survive the unknown field.
    Peer::DepthMarketDataInfos(Impl())[kInstA].bid1_price = 1.5;
    Chunk(DatagramBuilder(101)
              .AddField(kFieldUpdateTime, UpdateTimeBody(kInstA, 34200, 0))
              .AddField(depth_market_data, {0x02, 0x04, 0x06})
              .Finish());
    EXPECT_TRUE(log.Contains("channel[0], Unknown type: 0x[1], length is [3]"));
    const depth_market_data_field& book = Peer::DepthMarketDataInfos(Impl())[kInstA];
    EXPECT_EQ(book.bid1_price, 1.5);
    EXPECT_EQ(book.open_price, 0.0);
    EXPECT_EQ(book.last_price, 0.0);
    // Only the unknown field is skipped, not its datagram: the update time before it still selects
    // the instrument, and one record is delivered.
    EXPECT_EQ(Peer::LastInstId(Impl()), kInstA);
    EXPECT_EQ(Peer::DepthMarketTrustFlag(Impl())[kInstA], 31);
    EXPECT_EQ(m_spi.records.size(), 1u);
}

}  // namespace
}  // namespace soft_test
