// The benchmarks' fair peer against the receiver on the feed's awkward cases:
// each case's frames go through a receiver on the simulated board (reorder
// cache off, so that a gap is taken at once, as the peer takes it) and through
// the peer, and both must hand the callback the same records, byte for byte.
// A peer that skipped work the receiver does (a checksum, a repeat) would make
// the frame benchmarks unfair; one that delivered differently would fail here.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "BenchEnv.h"
#include "FairPeer.h"
#include "board_sim/SimBoard.h"
#include "feedlib/Datagram.h"
#include "feedlib/Fields.h"
#include "feedlib/Frame.h"

namespace rook::bench {
namespace {

constexpr int32_t kInstruments = 8;
constexpr uint32_t kNext = kSnapshotSeqno + 1;
constexpr size_t kIpv4ChecksumOffset = 24;  // in the frame
constexpr size_t kLastPayloadByteFromEnd = 1;

Bytes Market(uint32_t seqno, int32_t instrument) {
    return LineFrame(false, MarketDatagram(seqno, instrument, seqno, false, kXorKey));
}

// An update of the instrument's trade only: no depth field sets its trust.
Bytes TradeOnly(uint32_t seqno, int32_t instrument) {
    feed::DatagramBuilder builder(seqno);
    builder.AddField(feed::kFieldUpdateTime, feed::UpdateTimeBody(instrument, 36000, 500))
        .AddField(feed::kFieldLastMatch, feed::LastMatchBody(12, 77, 1.5e6, 400));
    return LineFrame(false, builder.Finish());
}

Bytes Flipped(Bytes frame, size_t at) {
    frame[at] ^= 0x01;
    return frame;
}

Bytes Cut(Bytes frame, size_t bytes) {
    frame.resize(frame.size() - bytes);
    return frame;
}

struct SCase {
    std::string name;
    std::vector<Bytes> frames;
    size_t records;  // delivered by both
};

std::vector<SCase> Cases() {
    const Bytes first = Market(kNext, 1);
    const Bytes datagram = MarketDatagram(kNext, 2, 5, false, kXorKey);
    return {
        {"in order", {first, Market(kNext + 1, 2)}, 2},
        {"the other line's copy is a repeat",
         {first, LineFrame(true, MarketDatagram(kNext, 1, kNext, false, kXorKey))},
         1},
        {"an older datagram is a repeat", {first, Market(kNext + 1, 2), Market(kNext, 3)}, 2},
        {"a gap is taken and clears every trust",
         {first, Market(kNext + 5, 2), TradeOnly(kNext + 6, 1)},
         3},
        {"several instruments deliver the last",
         {LineFrame(false, MultiMarketDatagram(kNext, {3, 4, 5}, 9))},
         1},
        {"a sender of no line",
         {feed::BuildFrame({0x0a090909, 0xef032a01, 40000, kLineAPort}, datagram)},
         0},
        {"a wrong IPv4 header checksum", {Flipped(first, kIpv4ChecksumOffset)}, 0},
        {"a wrong UDP checksum", {Flipped(first, first.size() - kLastPayloadByteFromEnd)}, 0},
        {"a datagram cut short", {Cut(first, 3)}, 0},
    };
}

void PrintTo(const SCase& c, std::ostream* out) {
    *out << c.name;
}

class FairPeerTest : public testing::TestWithParam<SCase> {};

TEST_P(FairPeerTest, DeliversWhatTheReceiverDelivers) {
    SReceiverSetup setup;
    setup.instruments = kInstruments;
    setup.cache = false;
    CBenchReceiver receiver(setup);
    ASSERT_TRUE(receiver.Started());
    CFairPeer peer(DaySnapshot(kInstruments));

    std::vector<RookCffexMdType> fromReceiver;
    std::vector<RookCffexMdType> fromPeer;
    for (const Bytes& frame : GetParam().frames) {
        receiver.Spi().Keep(&fromReceiver);
        ASSERT_TRUE(sim::QueueMessage(0, 0, frame.data(), frame.size()));
        receiver.Api().RookRecv();
        receiver.Spi().Keep(&fromPeer);
        peer.OnFrame(frame.data(), frame.size(), receiver.Spi());
    }
    receiver.Spi().Keep(nullptr);

    ASSERT_EQ(fromReceiver.size(), GetParam().records);
    ASSERT_EQ(fromPeer.size(), fromReceiver.size());
    for (size_t i = 0; i < fromPeer.size(); ++i) {
        EXPECT_EQ(0, std::memcmp(&fromPeer[i], &fromReceiver[i], sizeof(RookCffexMdType)))
            << "record " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, FairPeerTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<SCase>& info) {
                             std::string name;
                             for (const char c : info.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace rook::bench
