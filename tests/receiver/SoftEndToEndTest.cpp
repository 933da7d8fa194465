// The software-decode path from the board's feed input to the callback: a day's
// snapshot and a configuration, RookStart on the simulated board, frames of
// both feed lines, RookRecv, and the records as the application sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SoftFixture.h"
#include "board_sim/SimBoard.h"
#include "feedlib/CodeSegment.h"
#include "feedlib/Datagram.h"
#include "feedlib/Fields.h"
#include "feedlib/Frame.h"
#include "receiver/ReceiverTestEnv.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace receiver_test {
namespace {

using namespace rook::feed;
using soft_test::Bytes;
using soft_test::Value;

constexpr uint32_t kBoard = 0;

// The standard snapshot's feed lines.
Bytes FrameOn(char line, const std::vector<uint8_t>& datagram) {
    FrameAddr addr{};
    addr.src_ip = line == 'A' ? Ipv4(10, 1, 1, 1) : Ipv4(10, 1, 1, 2);
    addr.dst_ip = line == 'A' ? Ipv4(239, 3, 42, 1) : Ipv4(239, 3, 42, 2);
    addr.src_port = 50000;
    addr.dst_port = line == 'A' ? 37110 : 37111;
    return BuildFrame(addr, datagram);
}

// Last match and best for the future, encrypted as the exchange sends them.
std::vector<uint8_t> Update(uint32_t seqno, int32_t inst, int64_t seconds, int64_t msec) {
    return DatagramBuilder(seqno, true, kSegmentKey)
        .AddField(kFieldUpdateTime, UpdateTimeBody(inst, seconds, msec))
        .AddField(kFieldLastMatch, LastMatchBody(30, 50, 44200000.5, 12401))
        .AddField(kFieldBest, BestBody(27, 5, 29, 6))
        .Finish();
}

class SoftEndToEndTest : public ReceiverTest {
  protected:
    // Delivers the frame through the board and polls once.
    int32_t FeedAndPoll(const std::vector<uint8_t>& frame) {
        EXPECT_GT(rook::sim::FeedFrame(kBoard, frame.data(), frame.size()), 0u);
        return m_receiver.Api().RookRecv();
    }

    CFactoryReceiver m_receiver;
    CRecordingSpi m_spi;
};

TEST_F(SoftEndToEndTest, FramesOfBothLinesReachTheCallbackInSequence) {
    const SnapshotContent snapshot = StandardSnapshot();
    WriteSnapshot(snapshot);
    SConfig settings;
    settings.trustedDigests = SegmentDigest(snapshot.code_segment);
    ASSERT_EQ(m_receiver.Api().RookStart(m_spi, WriteConfig(settings).c_str()), 0);
    ASSERT_EQ(m_receiver.Impl().WorkMode(), 1);

    // Nothing yet: a poll of an empty stream.
    EXPECT_EQ(m_receiver.Api().RookRecv(), 0);

    ASSERT_EQ(FeedAndPoll(FrameOn('A', Update(kSnapshotSeqno + 1, kFutureKey, 34261, 250))), 1);
    ASSERT_EQ(m_spi.records.size(), 1u);
    const RookCffexMdType& r = m_spi.records[0];
    EXPECT_EQ(Value(r.inst_no), kFutureKey);
    EXPECT_STREQ(r.trading_day, "20240305");
    EXPECT_STREQ(r.instrument_id, "IF2403");
    EXPECT_EQ(Value(r.UpdateTime), 34261);
    EXPECT_EQ(Value(r.update_msec), 250);
    EXPECT_EQ(Value(r.volume), 50);
    EXPECT_EQ(Value(r.last_price), 3506000);
    EXPECT_EQ(Value(r.turn_over), 44200000.5);
    EXPECT_EQ(Value(r.open_interest), 12401);
    EXPECT_EQ(Value(r.bid1_price), 3505400);
    EXPECT_EQ(Value(r.bid1_volume), 5);
    EXPECT_EQ(Value(r.ask1_price), 3505800);
    EXPECT_EQ(Value(r.ask1_volume), 6);
    EXPECT_EQ(Value(r.bid2_price), 0);
    EXPECT_EQ(Value(r.ask5_volume), 0);
    // From the snapshot's book; an absent price is delivered as 0.
    EXPECT_EQ(Value(r.open_price), 3502000);
    EXPECT_EQ(Value(r.high_price), 3510000);
    EXPECT_EQ(Value(r.low_price), 3490000);
    EXPECT_EQ(Value(r.close_price), 0);
    EXPECT_EQ(Value(r.upper_limit_price), 3850000);
    EXPECT_EQ(Value(r.lower_limit_price), 3150000);
    EXPECT_EQ(Value(r.settlement_price), 0);
    EXPECT_EQ(Value(r.curr_delta), 0);
    EXPECT_EQ(Value(r.trust_flag), 1);

    // The same datagram from line B is a repeat.
    EXPECT_EQ(FeedAndPoll(FrameOn('B', Update(kSnapshotSeqno + 1, kFutureKey, 34261, 250))), 0);
    // Ahead of its turn: held until the missing one comes, from either line.
    EXPECT_EQ(FeedAndPoll(FrameOn('A', Update(kSnapshotSeqno + 3, kFutureKey, 34263, 3))), 0);
    EXPECT_EQ(FeedAndPoll(FrameOn('B', Update(kSnapshotSeqno + 2, kFutureKey, 34262, 2))), 1);
    ASSERT_EQ(m_spi.records.size(), 3u);
    EXPECT_EQ(Value(m_spi.records[1].update_msec), 2);
    EXPECT_EQ(Value(m_spi.records[2].update_msec), 3);
    EXPECT_EQ(Peer::CurUdpNo(m_receiver.Impl()), kSnapshotSeqno + 3);

    // An instrument the channel does not subscribe, and a frame of no feed line.
    EXPECT_EQ(FeedAndPoll(FrameOn('A', Update(kSnapshotSeqno + 4, kOptionKey, 34264, 4))), 0);
    FrameAddr stranger{};
    stranger.src_ip = Ipv4(10, 1, 1, 11);
    stranger.dst_ip = Ipv4(239, 3, 42, 1);
    stranger.dst_port = 37110;
    EXPECT_EQ(FeedAndPoll(BuildFrame(stranger, Update(kSnapshotSeqno + 5, kFutureKey, 1, 1))), 0);
    EXPECT_EQ(m_spi.records.size(), 3u);
    EXPECT_EQ(Peer::CurUdpNo(m_receiver.Impl()), kSnapshotSeqno + 4);
}

TEST_F(SoftEndToEndTest, UntrustedSegmentDropsEncryptedFields) {
    WriteSnapshot();
    ASSERT_EQ(m_receiver.Api().RookStart(m_spi, WriteConfig({}).c_str()), 0);
    ASSERT_EQ(FeedAndPoll(FrameOn('A', Update(kSnapshotSeqno + 1, kFutureKey, 34261, 250))), 1);
    ASSERT_EQ(m_spi.records.size(), 1u);
    // The update time applies; last match and best keep the snapshot's values.
    EXPECT_EQ(Value(m_spi.records[0].UpdateTime), 34261);
    EXPECT_EQ(Value(m_spi.records[0].last_price), 3505600);
    EXPECT_EQ(Value(m_spi.records[0].bid1_volume), 3);
    EXPECT_EQ(Peer::DecryptRefusals(m_receiver.Impl()), 2u);
}

}  // namespace
}  // namespace receiver_test
