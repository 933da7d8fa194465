// The datagram and field walk: framing, repeats and gaps, and which book is
// delivered when a datagram ends.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "SoftFixture.h"
#include "support/LogCapture.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace soft_test {
namespace {

using namespace rook::feed;

Bytes EmptyDatagram(uint32_t seqno) {
    return DatagramBuilder(seqno).Finish();
}

// An update-time field for `inst`, then a best field whose last byte lies past the
// datagram's stated body (but still inside the chunk).
Bytes OverrunningDatagram(uint32_t seqno, int32_t inst) {
    const Bytes ut = UpdateTimeBody(inst, 34200, seqno);
    const Bytes best = BestBody(10, 1, 11, 2);
    const auto bodylen = static_cast<uint16_t>(2 * kFieldHeaderSize + ut.size() + best.size() - 1);
    return DatagramBuilder(seqno)
        .AddField(kFieldUpdateTime, ut)
        .AddField(kFieldBest, best)
        .OverrideBodyLen(bodylen)
        .Finish();
}

using ParserTest = SoftPathTest;

constexpr int32_t kWholeChunk = INT_MIN;  // the walk returns the chunk's size

TEST_F(ParserTest, ChunkFraming) {
    struct Case {
        const char* name;
        Bytes chunk;
        int32_t result;
        std::vector<int32_t> delivered;  // update_msec = seqno of each delivered datagram
        uint32_t cur_udp_no;
        uint64_t gaps = 0;  // gaps counted
    };
    const Bytes old_with_long_body = DatagramBuilder(kStartSeqno).OverrideBodyLen(50).Finish();
    const Bytes cut_field = OverrunningDatagram(101, kInstA);
    // Datagram 102 without its last field's body: the chunk ends at a field
    // boundary, short of the stated body.
    const Bytes whole_102 = Datagram(102);
    const Bytes cut_short(whole_102.begin(), whole_102.end() - static_cast<std::ptrdiff_t>(
                                                                   BestBody(10, 1, 11, 2).size()));
    const Case cases[] = {
        {"two datagrams", Join({Datagram(101), Datagram(102)}), kWholeChunk, {101, 102}, 102},
        {"repeat stepped over", Join({Datagram(100), Datagram(101)}), kWholeChunk, {101}, 101},
        {"older stepped over", Join({Datagram(40), Datagram(101)}), kWholeChunk, {101}, 101},
        {"gap applied", Datagram(105), kWholeChunk, {105}, 105, 1},
        {"empty body alone", EmptyDatagram(101), 20, {}, 101},
        {"empty body then stray bytes", Join({EmptyDatagram(101), Bytes(4, 0)}), -1, {}, 101},
        {"empty body then bytes that would read as a header",
         Join({EmptyDatagram(101), Datagram(102)}),
         -1,
         {},
         101},
        {"last field header ends the body",
         DatagramBuilder(101)
             .AddField(kFieldUpdateTime, UpdateTimeBody(kInstA, 34200, 101))
             .AddRawField(kFieldBest, 0, {})
             .Finish(),
         kWholeChunk,
         {},
         101},
        {"field runs past its datagram", cut_field, -1, {}, 101},
        {"old datagram runs past the chunk", old_with_long_body, -1, {}, kStartSeqno},
        {"datagram cut short at a field boundary",
         Join({Datagram(101), cut_short}),
         -1,
         {101},
         101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer::CurUdpNo(Impl()) = kStartSeqno;
        m_spi.records.clear();
        Rook_U50::CLogCapture quiet;
        const uint64_t gaps_before = Impl().Counters().gaps;
        const int32_t expected =
            c.result == kWholeChunk ? static_cast<int32_t>(c.chunk.size()) : c.result;
        EXPECT_EQ(Chunk(c.chunk), expected);
        EXPECT_EQ(DeliveredMsecs(), c.delivered);
        EXPECT_EQ(Peer::CurUdpNo(Impl()), c.cur_udp_no);
        EXPECT_EQ(Impl().Counters().gaps - gaps_before, c.gaps);
    }
}

TEST_F(ParserTest, FieldOverrunningItsDatagramNeverReachesTheBook) {
    const Bytes chunk = OverrunningDatagram(101, kInstB);
    ASSERT_EQ(Chunk(chunk), -1);
    EXPECT_EQ(Peer::LastInstId(Impl()), kInstB);  // the field before it was applied
    EXPECT_EQ(Peer::DepthMarketDataInfos(Impl())[kInstB].bid1_price, 0.0);
    EXPECT_EQ(Peer::DepthMarketDataInfos(Impl())[kInstB].bid1_volume, 0);
    EXPECT_EQ(Impl().Counters().fieldOverruns, 1u);
}

TEST_F(ParserTest, DatagramFollowedByStrayBytesIsDeliveredThenFails) {
    for (size_t stray = 1; stray < kDatagramHeaderSize; ++stray) {
        SCOPED_TRACE(stray);
        Peer::CurUdpNo(Impl()) = kStartSeqno;
        m_spi.records.clear();
        Bytes chunk = Datagram(101);
        chunk.insert(chunk.end(), stray, 0xEE);
        EXPECT_EQ(Chunk(chunk), -1);
        EXPECT_EQ(DeliveredMsecs(), std::vector<int32_t>{101});
    }
}

// Cut anywhere, a datagram is not taken: the walk fails with the sequence
// number where it was and no book touched, so the whole copy from the other
// line is still applied. Nothing past the cut is read.
TEST_F(ParserTest, ADatagramCutAtAnyLengthIsNotTaken) {
    const Bytes full = Datagram(101, kInstB);
    const depth_market_data_field before = Peer::DepthMarketDataInfos(Impl())[kInstB];
    const int32_t current = Peer::LastInstId(Impl());
    for (size_t len = 1; len < full.size(); ++len) {
        SCOPED_TRACE(len);
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
        EXPECT_EQ(Chunk(cut), -1);
        EXPECT_EQ(Peer::CurUdpNo(Impl()), kStartSeqno);
        EXPECT_EQ(Peer::LastInstId(Impl()), current);
        EXPECT_EQ(std::memcmp(&Peer::DepthMarketDataInfos(Impl())[kInstB], &before, sizeof before),
                  0);
        EXPECT_TRUE(m_spi.records.empty());
    }
    EXPECT_EQ(Chunk(full), static_cast<int32_t>(full.size()));
    EXPECT_EQ(DeliveredMsecs(), std::vector<int32_t>{101});
}

TEST_F(ParserTest, EmptyFieldInTheMiddleReachesTheHandler) {
    // An empty best body decodes to zeros: prices at the base, volumes 0.
    Peer::DepthMarketDataInfos(Impl())[kInstA].bid1_volume = 9;
    const Bytes chunk = DatagramBuilder(101)
                            .AddField(kFieldUpdateTime, UpdateTimeBody(kInstA, 34200, 101))
                            .AddField(kFieldBest, {})
                            .AddField(kFieldLastMatch, LastMatchBody(5, 1, 2.0, 3))
                            .Finish();
    ASSERT_EQ(Chunk(chunk), static_cast<int32_t>(chunk.size()));
    ASSERT_EQ(m_spi.records.size(), 1u);
    EXPECT_EQ(Value(m_spi.records[0].bid1_price), 4000000);
    EXPECT_EQ(Value(m_spi.records[0].bid1_volume), 0);
}

TEST_F(ParserTest, DeliversTheInstrumentOfTheLastUpdateTimeField) {
    // Fields of A come first and update A's book; the datagram delivers B.
    const Bytes first = DatagramBuilder(101)
                            .AddField(kFieldUpdateTime, UpdateTimeBody(kInstA, 34200, 101))
                            .AddField(kFieldBest, BestBody(10, 1, 11, 2))
                            .AddField(kFieldUpdateTime, UpdateTimeBody(kInstB, 34201, 101))
                            .AddField(kFieldBest, BestBody(4, 3, 6, 4))
                            .Finish();
    // No update-time field: applied to, and delivered for, B again.
    const Bytes second = DatagramBuilder(102).AddField(kFieldBest, BestBody(8, 5, 9, 6)).Finish();
    ASSERT_GT(Chunk(Join({first, second})), 0);
    ASSERT_EQ(m_spi.records.size(), 2u);
    EXPECT_EQ(Value(m_spi.records[0].inst_no), kInstB);
    EXPECT_EQ(Value(m_spi.records[0].bid1_price), 102000);  // 100 + 0.5 x 4
    EXPECT_EQ(Value(m_spi.records[1].inst_no), kInstB);
    EXPECT_EQ(Value(m_spi.records[1].bid1_price), 104000);
    EXPECT_EQ(Peer::DepthMarketDataInfos(Impl())[kInstA].bid1_price, 4002.0);
}

TEST_F(ParserTest, FilterIsAskedAboutTheBooksOwnId) {
    // Key 20's book carries the subscribed number 7; key 8's book carries 99.
    AddInstrument(20, "IO2403-P-3500", 1, 1);
    Peer::DepthMarketDataInfos(Impl())[20].inst_id = kInstA;
    Peer::DepthMarketDataInfos(Impl())[kInstB].inst_id = 99;
    Chunk(Join({Datagram(101, 20), Datagram(102, kInstB)}));
    ASSERT_EQ(m_spi.records.size(), 1u);
    EXPECT_EQ(Value(m_spi.records[0].inst_no), kInstA);
    EXPECT_EQ(Value(m_spi.records[0].update_msec), 101);
}

TEST_F(ParserTest, UnknownInstrumentGetsAZeroBook) {
    // Number 0 is subscribed, so the zero book of an unknown id is delivered as 0.
    AddInstrument(0, "IF2406", 1, 1);
    Subscribe();
    Peer::DepthMarketDataInfos(Impl()).erase(0);
    ASSERT_GT(Chunk(Datagram(101, 999)), 0);
    ASSERT_EQ(Peer::DepthMarketDataInfos(Impl()).count(999), 1u);
    const depth_market_data_field& book = Peer::DepthMarketDataInfos(Impl())[999];
    EXPECT_EQ(book.inst_id, 0);
    EXPECT_EQ(book.bid1_price, 0.0);  // no price encoding either: all prices 0
    ASSERT_EQ(m_spi.records.size(), 1u);
    EXPECT_EQ(Value(m_spi.records[0].inst_no), 0);
    EXPECT_EQ(m_spi.records[0].instrument_id[0], '\0');
}

TEST_F(ParserTest, TheRecordHandedOverIsTheReceiversOwnAndZeroAfterwards) {
    ASSERT_GT(Chunk(Datagram(101)), 0);
    ASSERT_EQ(m_spi.records.size(), 1u);
    EXPECT_EQ(m_spi.addresses[0], &Peer::Books(Impl()).Record());
    const RookCffexMdType zero{};
    EXPECT_EQ(std::memcmp(&Peer::Books(Impl()).Record(), &zero, sizeof zero), 0);
    EXPECT_TRUE(Peer::U50UserData(Impl()).isQuote);
    EXPECT_STREQ(m_spi.records[0].trading_day, "20240305");
    EXPECT_STREQ(m_spi.records[0].instrument_id, "IF2403");
}

TEST_F(ParserTest, NoCallbackFailsTheChunk) {
    Peer::RookCffexMdSpiOptional(Impl()) = Rook_U50::CUSTOptional<CRookCffexMdSpi>();
    Rook_U50::CLogCapture log;
    EXPECT_EQ(Chunk(Join({Datagram(101), Datagram(102)})), -1);
    EXPECT_TRUE(log.Contains("channel[0], refMdSpi is nullptr"));
    EXPECT_EQ(Peer::CurUdpNo(Impl()), 101u);
    const RookCffexMdType zero{};
    EXPECT_EQ(std::memcmp(&Peer::Books(Impl()).Record(), &zero, sizeof zero), 0);
    EXPECT_FALSE(Peer::U50UserData(Impl()).isQuote);
}

TEST_F(ParserTest, UnsubscribedInstrumentIsLoggedWithinItsIdWidth) {
    Rook_U50::CCommonLog::GetInstance().SetLogLevel(static_cast<Rook_U50::ELOGLEVEL>(31));
    // 30 characters: the array holds no NUL; the next member reads as "AAAA".
    const char* full_width = "IO2403-C-3500-ABCDEFGHIJKLMNOP";
    ASSERT_EQ(std::strlen(full_width), 30u);
    depth_market_data_field& book = Peer::DepthMarketDataInfos(Impl())[kInstOff];
    std::memcpy(book.instrument_id, full_width, 30);
    book.inst_id = 0x41414141;
    Rook_U50::CLogCapture log;
    ASSERT_GT(Chunk(Datagram(101, kInstOff)), 0);
    EXPECT_TRUE(m_spi.records.empty());
    EXPECT_TRUE(
        log.Contains(std::string("channel[0] does not subscribe the instrument: ") + full_width));
    EXPECT_FALSE(log.Contains(std::string(full_width) + "A"));
}

}  // namespace
}  // namespace soft_test
