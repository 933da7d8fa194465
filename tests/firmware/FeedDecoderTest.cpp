// The decoder as the board runs it: frames in, messages up the channels.
#include "board_firmware/FeedDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "RecordLayout.h"
#include "board_firmware/DmaFraming.h"
#include "board_sim/FirmwareRegisters.h"
#include "feedlib/Datagram.h"
#include "feedlib/Fields.h"
#include "firmware/FakeBoard.h"

namespace rook::firmware {
namespace {

namespace rec = record;
namespace reg = sim::reg;
using firmware_test::FakeBoard;
using firmware_test::FrameOn;
using firmware_test::kStartSeqno;
using firmware_test::Line;
using firmware_test::RecordI32;
using firmware_test::RecordI64;
using firmware_test::RowBuilder;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kFuture = 7;   // channels 0 and 3
constexpr int32_t kOption = 11;  // channel 3
constexpr uint32_t kFutureMask = 0b1001;
constexpr uint32_t kOptionMask = 0b1000;

// One datagram: the instrument's update time (its msec numbering the datagram)
// and its best prices.
Bytes Datagram(uint32_t seqno, int32_t inst = kFuture, int64_t bidTicks = 1) {
    return feed::DatagramBuilder(seqno)
        .AddField(feed::kFieldUpdateTime, feed::UpdateTimeBody(inst, 34200, seqno))
        .AddField(feed::kFieldBest, feed::BestBody(bidTicks, 5, bidTicks + 1, 6))
        .Finish();
}

class FeedDecoderTest : public ::testing::Test {
  protected:
    FeedDecoderTest() {
        m_board.rows = {RowBuilder(kFuture, kFutureMask, 3500000, 200).Build(),
                        RowBuilder(kOption, kOptionMask, 0, 200).Build()};
        m_board.open.set(0).set(3);
    }

    void Feed(const Bytes& payload, Line line = Line::kA) { FeedFrame(FrameOn(line, payload)); }
    void FeedFrame(const Bytes& frame) { m_decoder->OnFrame(frame.data(), frame.size(), m_board); }

    std::vector<Bytes> Records(uint32_t channel) const {
        return m_board.Payloads(channel, dma::kTypeRecord);
    }
    std::vector<Bytes> Events(uint32_t channel) const {
        return m_board.Payloads(channel, dma::kTypeEvent);
    }
    // The datagram behind each record on the channel, by its msec.
    std::vector<int32_t> Delivered(uint32_t channel) const {
        std::vector<int32_t> seqnos;
        for (const Bytes& record : Records(channel)) {
            seqnos.push_back(RecordI32(record, rec::kUpdateMsec));
        }
        return seqnos;
    }

    FakeBoard m_board;
    std::shared_ptr<sim::IBoardDecoder> m_decoder = MakeFeedDecoder();
};

TEST_F(FeedDecoderTest, DecodesOnlyWhileSwitchedToTheBoardWithTheTableComplete) {
    struct Case {
        uint32_t softHwSw;
        bool tableComplete;
        bool decodes;
    };
    for (const Case& c : {Case{1, true, false}, Case{0, false, false}, Case{0, true, true}}) {
        SCOPED_TRACE(::testing::Message() << c.softHwSw << " " << c.tableComplete);
        m_board.sent.clear();
        m_decoder = MakeFeedDecoder();
        m_board.registers[reg::kSoftHwSw] = c.softHwSw;
        m_board.tableComplete = c.tableComplete;
        Feed(Datagram(kStartSeqno + 1));
        EXPECT_EQ(Records(0).size(), c.decodes ? 1u : 0u);
    }
}

TEST_F(FeedDecoderTest, TakesFramesOfTheProgrammedLinesOnly) {
    const Bytes good = FrameOn(Line::kA, Datagram(kStartSeqno + 1));
    struct Case {
        const char* name;
        Bytes frame;
        bool taken;
    };
    auto patched = [&](std::size_t offset, uint8_t value) {
        Bytes frame = good;
        frame[offset] = value;
        return frame;
    };
    const Case cases[] = {
        {"line A", good, true},
        {"line B", FrameOn(Line::kB, Datagram(kStartSeqno + 1)), true},
        {"line A's source to line B's port",
         [&] {
             Bytes f = good;
             f[36] = firmware_test::kLineBPort >> 8, f[37] = firmware_test::kLineBPort & 0xFF;
             return f;
         }(),
         false},
        {"another source", patched(14 + 15, 99), false},
        {"not UDP", patched(14 + 9, 6), false},
        {"not IPv4", patched(12, 0x86), false},
        {"an IP header longer than the frame", patched(14, 0x4F), false},
        {"a payload shorter than a datagram header", Bytes(good.begin(), good.begin() + 42 + 19),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_board.sent.clear();
        m_decoder = MakeFeedDecoder();
        FeedFrame(c.frame);
        EXPECT_EQ(Records(0).size(), c.taken ? 1u : 0u);
    }
}

TEST_F(FeedDecoderTest, AFrameCutAtEveryLengthIsDeliveredOnlyWhole) {
    const Bytes frame = FrameOn(Line::kA, Datagram(kStartSeqno + 1));
    for (std::size_t cut = 0; cut <= frame.size(); ++cut) {
        SCOPED_TRACE(cut);
        m_board.sent.clear();
        m_decoder = MakeFeedDecoder();
        // A copy of exactly `cut` bytes, so that a read past it shows.
        const Bytes head(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(cut));
        m_decoder->OnFrame(head.data(), head.size(), m_board);
        EXPECT_EQ(Records(0).size(), cut == frame.size() ? 1u : 0u);
    }
}

TEST_F(FeedDecoderTest, DropsRepeatsFromEitherLine) {
    Feed(Datagram(kStartSeqno + 1), Line::kA);
    Feed(Datagram(kStartSeqno + 1), Line::kB);
    Feed(Datagram(kStartSeqno), Line::kB);
    Feed(Datagram(kStartSeqno + 2), Line::kB);
    Feed(Datagram(kStartSeqno + 2), Line::kA);
    EXPECT_EQ(Delivered(0), (std::vector<int32_t>{101, 102}));
    EXPECT_TRUE(Events(0).empty());
}

TEST_F(FeedDecoderTest, HoldsFramesAheadOfTheirTurnUntilTheGapCloses) {
    for (uint32_t seqno : {101, 103, 105, 104, 102}) {
        Feed(Datagram(seqno));
    }
    EXPECT_EQ(Delivered(0), (std::vector<int32_t>{101, 102, 103, 104, 105}));
    EXPECT_TRUE(Events(0).empty());
    EXPECT_EQ(RecordI64(Records(0).back(), rec::kTrustFlag), 1);
}

TEST_F(FeedDecoderTest, GivesUpAfterTheWindowReportsTheLossAndClearsTrust) {
    m_board.open.set(5);  // subscribes nothing, still told of the loss
    Feed(Datagram(101));
    // 102 never comes; copies of later datagrams from both lines fill the window.
    uint32_t seqno = 103;
    for (std::size_t held = 0; held < kHoldWindow; ++held) {
        Feed(Datagram(seqno), held % 2 == 0 ? Line::kB : Line::kA);
        seqno += held % 2;
    }
    EXPECT_EQ(Delivered(0), (std::vector<int32_t>{101}));
    EXPECT_EQ(m_board.MessageCount(), 2u);  // 101 on channels 0 and 3

    Feed(Datagram(seqno), Line::kB);
    std::vector<int32_t> expected = {101};
    for (uint32_t s = 103; s <= seqno; ++s) {
        expected.push_back(static_cast<int32_t>(s));
    }
    EXPECT_EQ(Delivered(0), expected);
    for (uint32_t channel : {0u, 3u, 5u}) {
        SCOPED_TRACE(channel);
        const std::vector<Bytes> events = Events(channel);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(RecordI32(events[0], dma::kEventLostSeqnoOffset), 102);
        EXPECT_EQ(RecordI64(events[0], dma::kEventLaneOffset), static_cast<int64_t>(dma::kLaneB));
    }
    for (const Bytes& record : Records(0)) {
        const bool before = RecordI32(record, rec::kUpdateMsec) == 101;
        // The instrument's book is not whole again until every depth field came.
        EXPECT_EQ(RecordI64(record, rec::kTrustFlag), before ? 1 : 0);
    }
    Feed(Datagram(102));
    EXPECT_EQ(Delivered(0).size(), expected.size());
}

TEST_F(FeedDecoderTest, AFrameTooLongToHoldIsLostWhileAheadOfItsTurn) {
    feed::DatagramBuilder big(103);
    big.AddField(feed::kFieldUpdateTime, feed::UpdateTimeBody(kFuture, 34200, 103));
    big.AddField(1, Bytes(kHeldPayloadMax, 0));
    big.AddField(feed::kFieldBest, feed::BestBody(1, 1, 2, 1));
    Feed(Datagram(101));
    Feed(big.Finish());
    Feed(Datagram(102));
    Feed(Datagram(103, kFuture, 7));
    EXPECT_EQ(Delivered(0), (std::vector<int32_t>{101, 102, 103}));
    EXPECT_EQ(RecordI64(Records(0).back(), rec::BidPrice(1)), 3501400);
    EXPECT_TRUE(Events(0).empty());
}

TEST_F(FeedDecoderTest, SendsEachRecordUpTheOpenChannelsOfItsRow) {
    m_board.rows.push_back(RowBuilder(12, 1u << 9, 0, 200).Build());  // channel 9 is closed
    Feed(Datagram(101, kFuture));
    Feed(Datagram(102, kOption));
    Feed(Datagram(103, 12));
    Feed(Datagram(104, 13));  // no row
    EXPECT_EQ(Delivered(0), (std::vector<int32_t>{101}));
    EXPECT_EQ(Delivered(3), (std::vector<int32_t>{101, 102}));
    EXPECT_EQ(m_board.MessageCount(), 3u);
    EXPECT_EQ(RecordI64(Records(3)[1], rec::BidPrice(1)), 200);
}

TEST_F(FeedDecoderTest, AResetMakesItTakeTheNewProgramming) {
    Feed(Datagram(101));
    m_decoder->OnProgrammingCleared();
    m_board.registers[reg::kUdpSeqnum] = 500;
    m_board.rows = {RowBuilder(kFuture, 1, 1000000, 1000).Build()};
    Feed(Datagram(102));  // a repeat now
    Feed(Datagram(501));
    const std::vector<Bytes> records = Records(0);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(RecordI64(records[1], rec::BidPrice(1)), 1001000);
}

}  // namespace
}  // namespace rook::firmware
