// The datagram walker alone, over a real book store and sequence tracker: what
// each shape of chunk returns, where the sequence ends, what is delivered and
// counted, and where the walk stops.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "DecodeParts.h"
#include "feedlib/Datagram.h"
#include "feedlib/Fields.h"

namespace decode_test {
namespace {

using namespace rook::feed;

constexpr int32_t kInst = 7;
// The tracker is restarted at this number before each walk, so 101 is the next datagram in turn.
constexpr uint32_t kLast = 100;

// Builds a whole datagram that yields one record. The sequence number is also passed into the
// update time body and comes back as the record's update_msec, which tells records apart.
Bytes InTurn(uint32_t seqno) {
    return DatagramBuilder(seqno)
        .AddField(kFieldUpdateTime, UpdateTimeBody(kInst, 34200, seqno))
        .AddField(kFieldBest, BestBody(10, 1, 11, 2))
        .Finish();
}

Bytes Join(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The instrument is registered before any walk, and the tracker starts from a known last number.
class DatagramWalkerTest : public DecodePartsTest {
  protected:
    DatagramWalkerTest() {
        AddInstrument(kInst, 4000, 0.2, true);
        m_sequence.Restart(kLast);
    }
};

TEST_F(DatagramWalkerTest, ChunkShapes) {
    // The field last is the absolute sequence number after the walk, while the counts that follow
    // are increases over this one case.
    struct Case {
        const char* name;
        std::function<Bytes()> chunk;
        bool fails;
        uint32_t last;
        size_t records;
        uint64_t datagrams;
        uint64_t repeats;
        uint64_t gaps;
        uint64_t overruns;
    };
    const Case cases[] = {
        {"one in turn", [] { return InTurn(kLast + 1); }, false, kLast + 1, 1, 1, 0, 0, 0},
        {"two in one chunk", [] { return Join(InTurn(kLast + 1), InTurn(kLast + 2)); }, false,
         kLast + 2, 2, 2, 0, 0, 0},
        {"a repeat is stepped over whole", [] { return InTurn(kLast); }, false, kLast, 0, 1, 1, 0,
         0},
        {"a repeat, then one in turn", [] { return Join(InTurn(kLast - 3), InTurn(kLast + 1)); },
         false, kLast + 1, 1, 2, 1, 0, 0},
        {"a gap is accepted where it is stepped over", [] { return InTurn(kLast + 5); }, false,
         kLast + 5, 1, 1, 0, 1, 0},
        {"a body cut short fails before the sequence moves",
         [] {
             // One byte short of the length the header announces: the datagram is refused before
             // it is counted, and the last number stays 100.
             Bytes d = InTurn(kLast + 1);
             d.pop_back();
             return d;
         },
         true, kLast, 0, 0, 0, 0, 0},
        {"a header cut short fails",
         [] {
             Bytes d = InTurn(kLast + 1);
             d.resize(kDatagramHeaderSize - 1);
             return d;
         },
         true, kLast, 0, 0, 0, 0, 0},
        {"a field longer than what is left of the body",
         [] {
             // The second field claims 200 bytes but brings three. By then the datagram is counted
             // and the sequence stands at 101, so the chunk fails without undoing either.
             return DatagramBuilder(kLast + 1)
                 .AddField(kFieldUpdateTime, UpdateTimeBody(kInst, 34200, 1))
                 .AddRawField(kFieldBest, 200, {1, 2, 3})
                 .Finish();
         },
         true, kLast + 1, 0, 1, 0, 0, 1},
        {"a field header cut by the body's end",
         [] {
             // The announced length covers the first field with its header and all but two bytes
             // of the second header. The walk fails, but this is not counted as a field overrun.
             return DatagramBuilder(kLast + 1)
                 .AddField(kFieldUpdateTime, UpdateTimeBody(kInst, 34200, 1))
                 .AddRawField(kFieldBest, 0, {})
                 .OverrideBodyLen(static_cast<uint16_t>(UpdateTimeBody(kInst, 34200, 1).size() +
                                                        2 * kFieldHeaderSize - 2))
                 .Finish();
         },
         true, kLast + 1, 0, 1, 0, 0, 0},
        {"a datagram without a body may end the chunk",
         [] { return DatagramBuilder(kLast + 1).Finish(); }, false, kLast + 1, 0, 1, 0, 0, 0},
        {"bytes after a datagram without a body fail",
         [] { return Join(DatagramBuilder(kLast + 1).Finish(), InTurn(kLast + 2)); }, true,
         kLast + 1, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sequence and records are reset for each case, but the counters keep running, so they are
        // compared with a copy taken before the walk.
        m_sequence.Restart(kLast);
        m_spi.records.clear();
        const SRecvCounters& n = m_counters;
        const uint64_t before[] = {n.datagrams, n.repeats, n.gaps, n.fieldOverruns};
        const Bytes chunk = c.chunk();
        const int32_t walked = Walk(chunk);
        // A successful walk returns the number of bytes consumed, which must be the whole chunk;
        // any failure returns -1, even after datagrams were accepted.
        EXPECT_EQ(walked, c.fails ? -1 : static_cast<int32_t>(chunk.size()));
        EXPECT_EQ(m_sequence.Last(), c.last);
        EXPECT_EQ(m_spi.records.size(), c.records);
        EXPECT_EQ(n.datagrams - before[0], c.datagrams);
        // A repeat also counts as a datagram: a repeat followed by one in turn gives two datagrams
        // and one repeat.
        EXPECT_EQ(n.repeats - before[1], c.repeats);
        // A jump counts once however wide it is: 105 after 100 is one gap, not four.
        EXPECT_EQ(n.gaps - before[2], c.gaps);
        EXPECT_EQ(n.fieldOverruns - before[3], c.overruns);
        if (!c.fails) {
            // A datagram without a body still expects a field header.
            const bool bodyless = c.datagrams == 1 && c.records == 0 && c.repeats == 0;
            EXPECT_EQ(m_walker.State(),
                      bodyless ? CDatagramWalker::kFieldHeader : CDatagramWalker::kHeader);
            EXPECT_EQ(m_walker.BodyLeft(), 0);
        }
    }
}

// A walk starts clean: what a failed chunk left of its state never carries
// into the next one.
TEST_F(DatagramWalkerTest, AFailedChunkLeavesNothingForTheNext) {
    // This chunk fails inside its second field, after the sequence has moved to 101.
    ASSERT_EQ(Walk(DatagramBuilder(kLast + 1)
                       .AddField(kFieldUpdateTime, UpdateTimeBody(kInst, 34200, 1))
                       .AddRawField(kFieldBest, 200, {1, 2, 3})
                       .Finish()),
              -1);
    // Confirms that the failure really left the walker in the middle of a datagram; otherwise the
    // next walk would prove nothing.
    ASSERT_NE(m_walker.State(), CDatagramWalker::kHeader);
    const Bytes next = InTurn(kLast + 2);
    EXPECT_EQ(Walk(next), static_cast<int32_t>(next.size()));
    ASSERT_EQ(m_spi.records.size(), 1u);
    // The value 102 shows that the record was built from the second chunk's own fields.
    EXPECT_EQ(Value(m_spi.records[0].update_msec), static_cast<int32_t>(kLast + 2));
}

TEST_F(DatagramWalkerTest, ADeliveryWithoutACallbackFailsTheChunk) {
    // An empty optional replaces the callback, so decoding works up to the point of delivery.
    m_callback = Rook_U50::CUSTOptional<CRookCffexMdSpi>();
    // Both datagrams are valid, but the walk stops at the first delivery, so the second is never
    // applied and the last number is 101, not 102.
    EXPECT_EQ(Walk(Join(InTurn(kLast + 1), InTurn(kLast + 2))), -1);
    // The first datagram was applied before its delivery failed.
    EXPECT_EQ(m_sequence.Last(), kLast + 1);
    EXPECT_FALSE(m_delivered);
    // A record is counted only once it is handed over, not when it is ready.
    EXPECT_EQ(m_counters.recordsDelivered, 0u);
}

}  // namespace
}  // namespace decode_test
