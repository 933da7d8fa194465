// After a warm-up, thousands of datagrams (or board records) polled through
// RookRecv on the simulated board must not allocate: in order, with the copy
// from the other feed line, reordered within the cache, without the cache,
// encrypted, and decoded by the card. Reordering logs lines at the default
// mask on the way: they too must not allocate on the receiving thread.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "board_sim/SimBoard.h"
#include "feedlib/CodeSegment.h"
#include "feedlib/Datagram.h"
#include "feedlib/Fields.h"
#include "feedlib/Frame.h"
#include "receiver/ReceiverTestEnv.h"
#include "support/AllocCounter.h"
#include "support/LogCapture.h"

namespace {

using namespace receiver_test;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBoard = 0;
constexpr uint32_t kChannel = 0;
constexpr int kWarmUpRounds = 50;
constexpr int kMeasuredRounds = 5000;
// Fewer frames per poll than the board's ring holds.
constexpr size_t kMaxQueuedPerPoll = 32;

const rook::feed::FrameAddr kLineA{rook::feed::Ipv4(10, 1, 1, 1), rook::feed::Ipv4(239, 3, 42, 1),
                                   40000, 37110};
const rook::feed::FrameAddr kLineB{rook::feed::Ipv4(10, 1, 1, 2), rook::feed::Ipv4(239, 3, 42, 2),
                                   40000, 37111};

Bytes MarketDatagram(uint32_t seqno, bool encrypted, int64_t tick) {
    using namespace rook::feed;
    DatagramBuilder builder(seqno, encrypted, kSegmentKey);
    builder.AddField(kFieldUpdateTime, UpdateTimeBody(kFutureKey, 34200 + tick % 1000, 500))
        .AddField(kFieldBest, BestBody(tick, 3, tick + 1, 4))
        .AddField(kFieldBid23, DepthBody(tick - 1, 5, tick - 2, 6))
        .AddField(kFieldAsk23, DepthBody(tick + 2, 5, tick + 3, 6))
        .AddField(kFieldBid45, DepthBody(tick - 3, 7, tick - 4, 8))
        .AddField(kFieldAsk45, DepthBody(tick + 4, 7, tick + 5, 8))
        .AddField(kFieldLastMatch, LastMatchBody(tick, 100 + tick, 1e9, 12000))
        .AddField(kFieldStatic, StaticBody(tick - 10, tick + 10, tick - 20, kAbsentPrice, 1750,
                                           -1750, 3500.0, 0.5));
    return builder.Finish();
}

// One round of frames after sequence number `last`, and the number the round
// leaves applied.
using RoundMaker = std::function<std::vector<Bytes>(uint32_t last, int round, uint32_t& next)>;

std::vector<Bytes> InOrder(uint32_t last, int round, uint32_t& next, bool encrypted) {
    next = last + 1;
    return {rook::feed::BuildFrame(kLineA, MarketDatagram(next, encrypted, round % 300))};
}

// Each datagram on line A, then its copy on line B.
std::vector<Bytes> WithRepeat(uint32_t last, int round, uint32_t& next) {
    next = last + 1;
    const Bytes datagram = MarketDatagram(next, false, round % 300);
    return {rook::feed::BuildFrame(kLineA, datagram), rook::feed::BuildFrame(kLineB, datagram)};
}

// 1, 3, 4, 2 after the last applied: two are cached until 2 closes the gap.
std::vector<Bytes> Reordered(uint32_t last, int round, uint32_t& next) {
    next = last + 4;
    std::vector<Bytes> frames;
    for (uint32_t step : {1u, 3u, 4u, 2u}) {
        frames.push_back(
            rook::feed::BuildFrame(kLineA, MarketDatagram(last + step, false, round % 300)));
    }
    return frames;
}

// Board records: a 4-byte header of type 1 and the record.
std::vector<Bytes> CardRecords(uint32_t last, int round, uint32_t& next) {
    next = last + 1;
    Bytes message(4 + sizeof(RookCffexMdType), 0);
    message[0] = 1;
    RookCffexMdType record{};
    record.inst_no = kFutureKey;
    record.last_price = 3500000 + round;
    std::memcpy(message.data() + 4, &record, sizeof record);
    return {message};
}

struct SCase {
    std::string name;
    std::string extraConfig;
    bool cardDecode;
    RoundMaker round;
    size_t deliveriesPerRound;
    // A line the receive path logs every round at the default mask, or null.
    const char* loggedLine = nullptr;
};

class CountingSpi final : public CRookCffexMdSpi {
  public:
    void OnCffexMarketData(const RookCffexMdType*) override { ++count; }
    uint64_t count = 0;
};

class ReceivePathAllocTest : public ReceiverTest {
  protected:
    // Queues the frames and polls until the board's ring is empty again.
    void Feed(CRookCffexMdApi& api, const std::vector<Bytes>& frames) {
        for (size_t start = 0; start < frames.size(); start += kMaxQueuedPerPoll) {
            const size_t end = std::min(frames.size(), start + kMaxQueuedPerPoll);
            for (size_t i = start; i < end; ++i) {
                ASSERT_TRUE(
                    rook::sim::QueueMessage(kBoard, kChannel, frames[i].data(), frames[i].size()));
            }
            const uint64_t queued = rook::sim::Counters(kBoard, kChannel).queued;
            while (rook::sim::Counters(kBoard, kChannel).handedOver < queued) {
                ASSERT_GE(api.RookRecv(), 0);
            }
        }
    }
};

TEST_F(ReceivePathAllocTest, SteadyStateAllocatesNothing) {
    const std::vector<SCase> cases = {
        {"in order, cache on", "", false,
         [](uint32_t l, int r, uint32_t& n) { return InOrder(l, r, n, false); }, 1},
        {"in order, cache off", "cache_flag=0\n", false,
         [](uint32_t l, int r, uint32_t& n) { return InOrder(l, r, n, false); }, 1},
        {"encrypted, in order", "", false,
         [](uint32_t l, int r, uint32_t& n) { return InOrder(l, r, n, true); }, 1},
        {"copy from line B", "", false, WithRepeat, 1},
        {"reordered within the cache", "", false, Reordered, 4, "the udp cache size is"},
        {"card decode", "", true, CardRecords, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProcessState();
        Rook_U50::CCommonLog::GetInstance().SetLogPath(m_dir.Path());
        WriteSnapshot();
        SConfig config;
        config.trustedDigests = rook::feed::SegmentDigest(StandardSnapshot().code_segment);
        config.extraConfigLines = c.extraConfig;
        if (c.cardDecode) {
            config.keyTable = WriteKeyTable(m_dir, 0);
        }
        const std::string path = WriteConfig(config);

        CFactoryReceiver receiver;
        CountingSpi spi;
        ASSERT_EQ(receiver.Api().RookStart(spi, path.c_str()), 0);
        ASSERT_EQ(receiver.Impl().WorkMode(), c.cardDecode ? 2 : 1);

        // Frames are made before anything is counted; the receiver sees them in rounds.
        uint32_t last = static_cast<uint32_t>(kSnapshotSeqno);
        std::vector<std::vector<Bytes>> rounds;
        for (int r = 0; r < kWarmUpRounds + kMeasuredRounds; ++r) {
            uint32_t next = 0;
            rounds.push_back(c.round(last, r, next));
            last = next;
        }
        for (int r = 0; r < kWarmUpRounds; ++r) {
            Feed(receiver.Api(), rounds[r]);
        }
        const uint64_t before = spi.count;
        Rook_U50::CLogCapture log;
        const Rook_U50::test::AllocScope allocations;
        for (int r = kWarmUpRounds; r < kWarmUpRounds + kMeasuredRounds; ++r) {
            Feed(receiver.Api(), rounds[r]);
        }
        EXPECT_EQ(allocations.Count(), 0u);
        EXPECT_EQ(spi.count - before, kMeasuredRounds * c.deliveriesPerRound);
        if (c.loggedLine != nullptr) {
            EXPECT_TRUE(log.Contains(c.loggedLine)) << "lines were logged while counted";
        }
    }
}

}  // namespace
