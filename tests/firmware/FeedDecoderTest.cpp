// The decoder as the board runs it: frames in, messages up the channels.
#include "board_firmware/FeedDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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
// Bit n of a row's mask stands for channel n, so 0b1001 is channels 0 and 3.
constexpr uint32_t kFutureMask = 0b1001;
constexpr uint32_t kOptionMask = 0b1000;

// One datagram: the instrument's update time (its msec numbering the datagram)
// and its best prices.
Bytes Datagram(uint32_t seqno, int32_t inst = kFuture, int64_t bidTicks = 1) {
    // Only the update time field names the instrument; the best prices that follow apply to it.
    // Prices are given in ticks from the row's base: with one tick the future's bid is 3500000 +
    // 200 * 1 = 3500200. The ask is one tick higher.
    return feed::DatagramBuilder(seqno)
        .AddField(feed::kFieldUpdateTime, feed::UpdateTimeBody(inst, 34200, seqno))
        .AddField(feed::kFieldBest, feed::BestBody(bidTicks, 5, bidTicks + 1, 6))
        .Finish();
}

class FeedDecoderTest : public ::testing::Test {
  protected:
    FeedDecoderTest() {
        // The future goes up both open channels and the option only up channel 3, which lets a
        // test tell a record sent to the wrong channel from a missing one.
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
        // Since Datagram puts its sequence number into the milliseconds, this list shows order,
        // gaps and repeats in one comparison.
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
        // Each case sends the same sequence number, which a decoder kept from the case before
        // would drop as a repeat. The sent messages are cleared for the same reason, so that the
        // count belongs to this case alone.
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
    // Changes a single byte of the good frame. Offsets count from the Ethernet header, with the
    // IPv4 header at 14 and the UDP header at 34.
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
             // Bytes 36 and 37 are the UDP destination port, high byte first. Both lines'
             // addresses and ports are programmed, but a source and a port must belong to the same
             // line.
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
    // Runs from an empty frame to the whole one inclusive, so cuts fall inside every header and
    // every field.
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
    // The programmed start number counts as already taken: with 100 in the register the first
    // datagram decoded is 101.
    Feed(Datagram(kStartSeqno), Line::kB);
    Feed(Datagram(kStartSeqno + 2), Line::kB);
    Feed(Datagram(kStartSeqno + 2), Line::kA);
    EXPECT_EQ(Delivered(0), (std::vector<int32_t>{101, 102}));
    EXPECT_TRUE(Events(0).empty());
}

TEST_F(FeedDecoderTest, HoldsFramesAheadOfTheirTurnUntilTheGapCloses) {
    // 103, 105 and 104 are held in order of arrival; 102 then releases them in order of number. No
    // loss is reported and trust stays, as nothing was missed in the end.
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
    // The window counts frames held, not different datagrams. 103 arrives on line B and again on
    // line A before the number moves to 104, and both copies take up room.
    for (std::size_t held = 0; held < kHoldWindow; ++held) {
        Feed(Datagram(seqno), held % 2 == 0 ? Line::kB : Line::kA);
        seqno += held % 2;
    }
    // With the window exactly full the decoder still waits for 102, so nothing further has been
    // sent.
    EXPECT_EQ(Delivered(0), (std::vector<int32_t>{101}));
    EXPECT_EQ(m_board.MessageCount(), 2u);  // 101 on channels 0 and 3

    // One frame more than the window holds makes the decoder give up on 102 and deliver everything
    // from 103 on, each datagram once in spite of the two copies.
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
        // The event names the first number that was missed, and goes to each open channel, even
        // one whose bit is in no row.
        EXPECT_EQ(RecordI32(events[0], dma::kEventLostSeqnoOffset), 102);
        EXPECT_EQ(RecordI64(events[0], dma::kEventLaneOffset), static_cast<int64_t>(dma::kLaneB));
    }
    for (const Bytes& record : Records(0)) {
        const bool before = RecordI32(record, rec::kUpdateMsec) == 101;
        // The instrument's book is not whole again until every depth field came.
        EXPECT_EQ(RecordI64(record, rec::kTrustFlag), before ? 1 : 0);
    }
    // Once given up, 102 lies behind the sequence, so its late arrival is dropped as a repeat
    // would be.
    Feed(Datagram(102));
    EXPECT_EQ(Delivered(0).size(), expected.size());
}

TEST_F(FeedDecoderTest, AFrameTooLongToHoldIsLostWhileAheadOfItsTurn) {
    feed::DatagramBuilder big(103);
    big.AddField(feed::kFieldUpdateTime, feed::UpdateTimeBody(kFuture, 34200, 103));
    // The filler alone is as long as the largest payload that can be held, so with the headers and
    // other fields around it the datagram cannot be kept.
    big.AddField(1, Bytes(kHeldPayloadMax, 0));
    big.AddField(feed::kFieldBest, feed::BestBody(1, 1, 2, 1));
    Feed(Datagram(101));
    Feed(big.Finish());
    Feed(Datagram(102));
    // The second 103 bids 7 ticks where the long one bid 1. The price of 3500000 + 7 * 200 =
    // 3501400 below shows that this copy was decoded and the long one was not.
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
    // 101 went up channels 0 and 3, and 102 up channel 3 alone. The records for a closed channel
    // and for an instrument without a row add nothing.
    EXPECT_EQ(m_board.MessageCount(), 3u);
    EXPECT_EQ(RecordI64(Records(3)[1], rec::BidPrice(1)), 200);
}

// Both copies carry the same number but different bids, so the price in the single record tells
// which one was decoded: 3501400 for line A's, 3500200 for line B's.
TEST_F(FeedDecoderTest, ADamagedCopyIsDroppedBeforeSequencingSoTheOtherLinesCopyIsDecoded) {
    constexpr std::size_t kIp = 14;
    constexpr std::size_t kUdpChecksum = kIp + 20 + 6;
    constexpr int64_t kTicksA = 7;
    constexpr int64_t kTicksB = 1;
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        sim::ChecksumVerdict verdict;
        int64_t decodedTicks;  // whose copy was decoded
        // The counter that must grow by one, or null where line A's copy is to be accepted.
        uint64_t sim::DecoderCounters::*counter;
    };
    // The interface's verdict settles the UDP checksum only, so a wrong IPv4 header checksum is
    // refused even with kValid. With kNotReady the UDP checksum is not held against the frame,
    // while kUnknown makes the decoder compute it.
    const Case cases[] = {
        {"IPv4 header checksum wrong", [](Bytes& f) { f[kIp + 10] ^= 1; },
         sim::ChecksumVerdict::kUnknown, kTicksB, &sim::DecoderCounters::checksumErrors},
        {"IPv4 header checksum wrong, UDP verified by the interface",
         [](Bytes& f) { f[kIp + 10] ^= 1; }, sim::ChecksumVerdict::kValid, kTicksB,
         &sim::DecoderCounters::checksumErrors},
        {"UDP checksum wrong", [](Bytes& f) { f[kUdpChecksum] ^= 1; },
         sim::ChecksumVerdict::kUnknown, kTicksB, &sim::DecoderCounters::checksumErrors},
        {"UDP checksum wrong but verified by the interface", [](Bytes& f) { f[kUdpChecksum] ^= 1; },
         sim::ChecksumVerdict::kValid, kTicksA, nullptr},
        {"UDP checksum not filled in by this host", [](Bytes& f) { f[kUdpChecksum] ^= 1; },
         sim::ChecksumVerdict::kNotReady, kTicksA, nullptr},
        {"a fragment",
         [](Bytes& f) {
             f[kIp + 6] |= 0x20;  // more fragments, the header checksum made to match
             // The sum has to be taken with its own two bytes at zero. Without a matching checksum
             // the frame would be counted as a checksum error and never show the handling of
             // fragments.
             f[kIp + 10] = f[kIp + 11] = 0;
             uint32_t sum = 0;
             for (std::size_t i = kIp; i < kIp + 20; i += 2) sum += f[i] << 8 | f[i + 1];
             while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
             // The one's complement of the folded sum, stored high byte first. Folding adds the
             // carry back in: 0x2C3D1 becomes 0xC3D1 + 2 = 0xC3D3.
             f[kIp + 10] = static_cast<uint8_t>(~sum >> 8);
             f[kIp + 11] = static_cast<uint8_t>(~sum);
         },
         sim::ChecksumVerdict::kUnknown, kTicksB, &sim::DecoderCounters::fragments},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_board.sent.clear();
        m_decoder = MakeFeedDecoder();
        Bytes a = FrameOn(Line::kA, Datagram(kStartSeqno + 1, kFuture, kTicksA));
        c.damage(a);
        m_board.verdict = c.verdict;
        FeedFrame(a);
        // The verdict applies to whichever frame is being fed, so it is put back before line B's
        // copy.
        m_board.verdict = sim::ChecksumVerdict::kUnknown;
        Feed(Datagram(kStartSeqno + 1, kFuture, kTicksB), Line::kB);
        const std::vector<Bytes> records = Records(0);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(RecordI64(records[0], rec::BidPrice(1)), 3500000 + 200 * c.decodedTicks);
        EXPECT_TRUE(Events(0).empty());
        const sim::DecoderCounters counters = m_decoder->Counters();
        // Where line A's copy was accepted, line B's is dropped as a repeat, which neither of
        // these counters includes.
        const uint64_t refused = counters.checksumErrors + counters.fragments;
        EXPECT_EQ(refused, c.counter != nullptr ? 1u : 0u);
        if (c.counter != nullptr) {
            EXPECT_EQ(counters.*c.counter, 1u);
        }
    }
}

TEST_F(FeedDecoderTest, AFullChannelRingLosesThereAloneWithALossEventAndItsTrustCleared) {
    // 101 and 102 use up the room, and 103 to 105 are refused on channel 3 while channel 0 goes
    // on.
    m_board.room[3] = 2;  // channel 3's consumer stopped taking messages
    for (uint32_t seqno = 101; seqno <= 105; ++seqno) {
        Feed(Datagram(seqno));
    }
    EXPECT_EQ(Delivered(0), (std::vector<int32_t>{101, 102, 103, 104, 105}));
    EXPECT_EQ(Delivered(3), (std::vector<int32_t>{101, 102}));

    // Removing the entry lifts the limit; setting it to zero would keep the channel full.
    m_board.room.erase(3);  // and takes them again
    // Told as soon as the feed is quiet, without waiting for its next record.
    m_decoder->OnQuiet(m_board);
    EXPECT_EQ(Events(3).size(), 1u);
    // Carries best prices only, so channel 3 still cannot trust the book. The next datagram brings
    // the best prices and the four depth fields together, which restores trust.
    Feed(Datagram(106));
    feed::DatagramBuilder whole(107);
    whole.AddField(feed::kFieldUpdateTime, feed::UpdateTimeBody(kFuture, 34200, 107))
        .AddField(feed::kFieldBest, feed::BestBody(1, 5, 2, 6));
    for (uint16_t field :
         {feed::kFieldBid23, feed::kFieldAsk23, feed::kFieldBid45, feed::kFieldAsk45}) {
        whole.AddField(field, feed::DepthBody(1, 1, 2, 1));
    }
    Feed(whole.Finish());

    EXPECT_EQ(Delivered(3), (std::vector<int32_t>{101, 102, 106, 107}));
    const std::vector<Bytes> events = Events(3);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(RecordI32(events[0], dma::kEventLostSeqnoOffset), 103);
    EXPECT_EQ(RecordI64(events[0], dma::kEventLaneOffset), static_cast<int64_t>(dma::kLaneA));
    // The event comes before the first record after the loss.
    EXPECT_EQ(firmware_test::RecordI32(m_board.sent[3][2], 0) & 0xFFFF, dma::kTypeEvent);
    const std::vector<Bytes> records = Records(3);
    const std::vector<int64_t> trust = {
        RecordI64(records[0], rec::kTrustFlag), RecordI64(records[1], rec::kTrustFlag),
        RecordI64(records[2], rec::kTrustFlag), RecordI64(records[3], rec::kTrustFlag)};
    EXPECT_EQ(trust, (std::vector<int64_t>{1, 1, 0, 1}));
    // The other channel lost nothing and trusts everything.
    EXPECT_TRUE(Events(0).empty());
    for (const Bytes& record : Records(0)) {
        EXPECT_EQ(RecordI64(record, rec::kTrustFlag), 1);
    }
    const sim::DecoderCounters counters = m_decoder->Counters();
    // Three messages were refused, but they form one unbroken loss, told by one event.
    EXPECT_EQ(counters.channelOverflows, 3u);
    EXPECT_EQ(counters.channelLosses, 1u);
}

TEST_F(FeedDecoderTest, AResetMakesItTakeTheNewProgramming) {
    Feed(Datagram(101));
    // After this call the start number and the rows are taken from the board again, so both are
    // changed before the next frame arrives.
    m_decoder->OnProgrammingCleared();
    m_board.registers[reg::kUdpSeqnum] = 500;
    m_board.rows = {RowBuilder(kFuture, 1, 1000000, 1000).Build()};
    Feed(Datagram(102));  // a repeat now
    Feed(Datagram(501));
    const std::vector<Bytes> records = Records(0);
    ASSERT_EQ(records.size(), 2u);
    // The new row's base and tick apply: 1000000 + 1 * 1000 = 1001000. The first record is 101
    // from before the reset, as 102 is behind the new start number 500.
    EXPECT_EQ(RecordI64(records[1], rec::BidPrice(1)), 1001000);
}

}  // namespace
}  // namespace rook::firmware
