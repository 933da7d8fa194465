// Every gap the receiver steps over is a loss it accepts, wherever it steps
// over it: depth fields that arrived before the gap may have been replaced by
// the lost datagrams, so they no longer count towards a trusted record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DayRun.h"
#include "feedlib/Datagram.h"
#include "feedlib/Fields.h"
#include "feedlib/Frame.h"

namespace reliability_test {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace rook::feed;

constexpr int32_t kInst = receiver_test::kFutureKey;  // subscribed on channel 0
// One past the snapshot, so this datagram continues it without a gap. The cases make gaps by
// skipping numbers: kFirst followed by kFirst + 2 leaves kFirst + 1 lost.
constexpr uint32_t kFirst = receiver_test::kSnapshotSeqno + 1;

// Every depth field of the instrument: enough for a trusted record.
Bytes WholeDepth(uint32_t seqno) {
    return DatagramBuilder(seqno)
        .AddField(kFieldUpdateTime, UpdateTimeBody(kInst, 34200, 1))
        .AddField(kFieldBest, BestBody(10, 1, 11, 1))
        .AddField(kFieldBid23, DepthBody(9, 1, 8, 1))
        .AddField(kFieldAsk23, DepthBody(12, 1, 13, 1))
        .AddField(kFieldBid45, DepthBody(7, 1, 6, 1))
        .AddField(kFieldAsk45, DepthBody(14, 1, 15, 1))
        .Finish();
}

// Leaves out the four deeper fields, so a record made after it could be trusted only on depth
// carried over from an earlier datagram.
Bytes BestOnly(uint32_t seqno) {
    return DatagramBuilder(seqno)
        .AddField(kFieldUpdateTime, UpdateTimeBody(kInst, 34201, 2))
        .AddField(kFieldBest, BestBody(10, 2, 11, 2))
        .Finish();
}

Bytes OnLineA(const Bytes& payload) {
    FrameAddr addr{};
    addr.src_ip = Ipv4(10, 1, 1, 1);
    addr.dst_ip = Ipv4(239, 3, 42, 1);
    addr.src_port = 40000;
    addr.dst_port = 37110;
    return BuildFrame(addr, payload);
}

// Puts b's bytes straight after a's, so one frame's payload carries two datagrams and the gap lies
// inside a single frame.
Bytes Joined(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

struct SCase {
    const char* name;
    std::string settings;  // lines of section config
    std::vector<Bytes> frames;
};

class TrustAfterLossTest : public receiver_test::ReceiverTest {};

TEST_F(TrustAfterLossTest, DepthFromBeforeAnyStepOverAGapDoesNotMakeARecordTrusted) {
    // In the second case kFirst and kFirst + 2 are both missing and the cache holds two datagrams,
    // so the third one forces the flush. The gap at kFirst comes before the whole depth and must
    // not spoil it; the gap at kFirst + 2 comes after it and must.
    const std::vector<SCase> cases = {
        {"no cache: a gap before a datagram",
         "cache_flag=0\n",
         {OnLineA(WholeDepth(kFirst)), OnLineA(BestOnly(kFirst + 2))}},
        {"the cache gives up and its flush steps over two gaps",
         "cache_flag=1\ncache_size=2\n",
         {OnLineA(WholeDepth(kFirst + 1)), OnLineA(BestOnly(kFirst + 3)),
          OnLineA(BestOnly(kFirst + 4))}},
        {"one frame holds two datagrams with a gap between them",
         "cache_flag=1\n",
         {OnLineA(Joined(WholeDepth(kFirst), BestOnly(kFirst + 2)))}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh board and snapshot before its receiver starts, or sequence
        // numbers from the case before would count.
        ResetBoardState();
        WriteSnapshot();
        receiver_test::SConfig settings;
        settings.extraConfigLines = c.settings;
        CStartedReceiver receiver(WriteConfig(settings));
        ASSERT_EQ(receiver.StartResult(), 0);
        for (const Bytes& frame : c.frames) {
            ASSERT_TRUE(FeedAndPoll(receiver, frame));
        }

        const std::vector<SDelivery>& delivered = receiver.Deliveries();
        // With two or more deliveries, front() and back() are different records: the first from
        // the whole depth, the last from the best level alone.
        ASSERT_GE(delivered.size(), 2u);
        const int64_t wholeDepth = delivered.front().record.trust_flag;
        const int64_t afterGap = delivered.back().record.trust_flag;
        EXPECT_EQ(wholeDepth, 1) << "all five depth fields arrived after the first gap";
        EXPECT_EQ(afterGap, 0) << "only the best level arrived after the last gap";
    }
}

}  // namespace
}  // namespace reliability_test
