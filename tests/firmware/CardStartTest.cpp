// A manager started on a snapshot whose code segment the board knows: the
// board decodes from what start-up programmed, and its records and loss events
// reach the application through the receive poll.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_sim/SimBoard.h"
#include "feedlib/CodeSegment.h"
#include "feedlib/Datagram.h"
#include "feedlib/Fields.h"
#include "feedlib/Frame.h"
#include "firmware/ReceiverSet.h"
#include "log/LogLevel.h"
#include "support/LogCapture.h"

namespace firmware_test {
namespace {

using receiver_test::kFutureKey;
using receiver_test::kSnapshotSeqno;
using Bytes = std::vector<uint8_t>;

// Instrument 0 is current before any update-time field names another, so a
// first datagram without one delivers its start of day untouched.
constexpr int32_t kFirstInstrument = 0;
constexpr uint16_t kUnknownField = 1;
constexpr uint16_t kFeedPort = 37110;  // line A of the standard snapshot

Bytes LineAFrame(const Bytes& payload) {
    return rook::feed::BuildFrame(
        {rook::feed::Ipv4(10, 1, 1, 1), rook::feed::Ipv4(239, 3, 42, 1), 40000, kFeedPort},
        payload);
}

// Every field that the contract-table row carries holds a value no other field
// holds (prices a distinct number of thousandths, counts and volumes distinct
// and never 1, texts distinct), so a row field the board reads from any other
// place than its own changes a record.
rook::feed::SnapshotContent DistinctSnapshot() {
    rook::feed::SnapshotContent content = receiver_test::StandardSnapshot();
    rook::feed::SnapshotPriceEncoding price =
        receiver_test::PriceEncoding(kFirstInstrument, "IF2406");
    price.base_price = 3600.0;
    price.price_tick = 0.4;
    price.volume_multiple = 301;
    content.price_encodings.push_back(price);

    rook::feed::SnapshotBook b = receiver_test::Book(kFirstInstrument, "IF2406");
    b.settlement_group_id = "SG07";
    b.settlement_id = 3;
    b.pre_settlement_price = 3400.001;
    b.pre_close_price = 3400.002;
    b.pre_open_interest = 11111.0;
    b.pre_delta = 5.0;
    b.open_price = 3501.003;
    b.high_price = 3502.004;
    b.low_price = 3499.005;
    b.close_price = 3500.006;
    b.upper_limit_price = 3850.007;
    b.lower_limit_price = 3150.008;
    b.settlement_price = 3500.009;
    b.curr_delta = 12.0;
    b.last_price = 3500.010;
    b.volume = 4321;
    b.turn_over = 123456789.25;
    b.open_interest = 22222.0;
    b.bid1_price = 3500.011, b.bid1_volume = 101;
    b.ask1_price = 3500.012, b.ask1_volume = 102;
    b.bid2_price = 3500.013, b.bid2_volume = 103;
    b.bid3_price = 3500.014, b.bid3_volume = 104;
    b.ask2_price = 3500.015, b.ask2_volume = 105;
    b.ask3_price = 3500.016, b.ask3_volume = 106;
    b.bid4_price = 3500.017, b.bid4_volume = 107;
    b.bid5_price = 3500.018, b.bid5_volume = 108;
    b.ask4_price = 3500.019, b.ask4_volume = 109;
    b.ask5_price = 3500.020, b.ask5_volume = 110;
    b.update_time = "10:11:12";
    b.update_msec = 345;
    content.books.push_back(b);
    return content;
}

class CardStart : public receiver_test::ReceiverTest {
  protected:
    // Channel 0 and channel 3 of the standard configuration; the board decodes
    // when `boardDecodes`, else the host does with the segment trusted.
    void StartBoth(ReceiverSet& set, const rook::feed::SnapshotContent& snapshot,
                   bool boardDecodes) {
        receiver_test::SConfig config;
        config.logLevel = 7;
        config.trustedDigests = rook::feed::SegmentDigest(snapshot.code_segment);
        if (boardDecodes) {
            config.keyTable = WriteKeyTableFor(m_dir, snapshot.code_segment);
        }
        for (int channel : {0, 3}) {
            config.channel = channel;
            ASSERT_EQ(set.Start(channel, receiver_test::ConfigText(m_dir, config)), 0);
            ASSERT_EQ(set.WorkMode(channel), boardDecodes ? 2 : 1);
        }
    }
};

// How this catches a host that writes its rows in another layout than the
// register map's (two fields of its row record swapped, say): the board reads
// each field at the map's offset, so it would take the other field's value.
// Every field the board reads holds a distinct value, the first record of
// instrument 0 carries every one of them untouched (only an unknown field
// comes before it), and the next datagram prices a level from the row's base
// and tick. A swap with a field the board does not read still moves a read
// value, or breaks the channel mask or the row's done mark, so a channel's
// records change; only two unread fields of one size could trade places
// unseen, and nothing the board delivers depends on them.
TEST_F(CardStart, BoardRecordsEqualTheHostsFromTheSameSnapshot) {
    const rook::feed::SnapshotContent snapshot = DistinctSnapshot();
    const std::vector<Bytes> frames = {
        rook::feed::DatagramBuilder(kSnapshotSeqno + 1).AddField(kUnknownField, {0}).Finish(),
        rook::feed::DatagramBuilder(kSnapshotSeqno + 2)
            .AddField(rook::feed::kFieldBest, rook::feed::BestBody(3, 7, 4, 8))
            .Finish(),
        rook::feed::DatagramBuilder(kSnapshotSeqno + 3, true, receiver_test::kSegmentKey)
            .AddField(rook::feed::kFieldUpdateTime,
                      rook::feed::UpdateTimeBody(kFutureKey, 36000, 9))
            .AddField(rook::feed::kFieldLastMatch, rook::feed::LastMatchBody(-2, 50, 0.5, 12401))
            .Finish(),
    };
    Delivered delivered[2];
    for (const bool boardDecodes : {false, true}) {
        SCOPED_TRACE(boardDecodes ? "board decodes" : "host decodes");
        ReceiverSet set(m_dir, snapshot);
        StartBoth(set, snapshot, boardDecodes);
        for (const Bytes& payload : frames) {
            set.Feed(LineAFrame(payload));
        }
        delivered[boardDecodes] = set.Finish();
    }
    // Channel 0 takes IF, channel 3 also IO: three records each.
    for (int channel : {0, 3}) {
        const std::vector<RookCffexMdType>& host = delivered[false][channel];
        ASSERT_EQ(host.size(), 3u) << "channel " << channel;
        // Packed fields are copied out before they are compared.
        EXPECT_EQ(int32_t{host[0].inst_no}, kFirstInstrument);
        EXPECT_EQ(int64_t{host[0].bid3_price}, 3500014);
        EXPECT_EQ(int32_t{host[0].ask4_volume}, 109);
        EXPECT_EQ(int64_t{host[1].bid1_price}, 3601200);
        EXPECT_EQ(int64_t{host[2].last_price}, 3499600);
    }
    ExpectSameRecords(delivered[false], delivered[true]);
}

TEST_F(CardStart, ALossTheBoardGivesUpOnIsLoggedAndPollsDeliveringNothingReturnZero) {
    ReceiverSet set(m_dir, receiver_test::StandardSnapshot());
    StartBoth(set, receiver_test::StandardSnapshot(), true);
    set.Feed(LineAFrame(rook::feed::DatagramBuilder(kSnapshotSeqno + 1)
                            .AddField(rook::feed::kFieldUpdateTime,
                                      rook::feed::UpdateTimeBody(kFutureKey, 36000, 1))
                            .Finish()));
    ASSERT_EQ(set.Records(0).size(), 1u);

    // Sequence number 1002 never comes; empty datagrams after it deliver nothing.
    const Rook_U50::CLogCapture log;
    uint32_t seqno = kSnapshotSeqno + 3;
    for (std::size_t held = 0; held < 10; ++held) {
        set.Feed(LineAFrame(rook::feed::DatagramBuilder(seqno++).Finish()));
    }
    for (int channel : {0, 3}) {
        EXPECT_EQ(set.Counters(channel).lossEvents, 0u) << "the board still waits";
    }
    set.FeedOnly(LineAFrame(rook::feed::DatagramBuilder(seqno++).Finish()));
    for (int channel : {0, 3}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(set.Drain(channel), std::vector<int32_t>{0});
        EXPECT_EQ(set.Counters(channel).lossEvents, 1u);
        EXPECT_EQ(log.Count("channel[" + std::to_string(channel) +
                            "], loss event, lost_msg_seqnum is 1002, lost_lane is 0."),
                  1u);
    }
    EXPECT_EQ(log.LinesAt(Rook_U50::LOG_WARNING).size(), 2u);
    EXPECT_EQ(set.Records(0).size(), 1u);

    set.FeedOnly(LineAFrame(rook::feed::DatagramBuilder(seqno)
                                .AddField(rook::feed::kFieldUpdateTime,
                                          rook::feed::UpdateTimeBody(kFutureKey, 36001, 2))
                                .Finish()));
    EXPECT_EQ(set.Drain(0), std::vector<int32_t>{1});
    ASSERT_EQ(set.Records(0).size(), 2u);
    EXPECT_EQ(int64_t{set.Records(0)[1].trust_flag}, 0);
}

}  // namespace
}  // namespace firmware_test
