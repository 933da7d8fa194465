// The reorder cache's give-up timer (cache_wait_us): frames reach the
// receiver through the simulated board's ring with the receive times a test
// gives them, so a gap is given up exactly when the oldest cached datagram
// has waited long enough, by the frames' times or, on a quiet feed, by the
// clock at the poll.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "SoftFixture.h"
#include "board/FeedInterface.h"
#include "board_sim/SimBoard.h"
#include "filter/CffexMdFilter.h"
#include "support/LogCapture.h"
#include "support/ProcessState.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace soft_test {
namespace {

constexpr uint64_t kNanosPerMicro = 1000;
constexpr uint64_t kNanosPerSecond = 1000000000;
constexpr int32_t kWaitUs = 1000;

struct Arrival {
    uint32_t seqno;
    uint64_t at_us;  // receive time after the case's first frame
};

struct SCacheWaitCase {
    const char* name;
    int32_t wait_us;
    std::vector<Arrival> arrivals;
    // The frames were received long ago (the application polls late), and
    // whether one more poll finds the feed quiet.
    bool long_ago;
    bool quiet_poll;
    std::vector<int32_t> delivered;  // seqnos, in the order applied
    std::vector<uint32_t> cached;
    bool trust_cleared;
};

void PrintTo(const SCacheWaitCase& c, std::ostream* out) {
    *out << c.name;
}

const SCacheWaitCase kCases[] = {
    {"off, the cache waits for the missing datagram",
     0,
     {{102, 0}, {103, 5000000}},
     true,
     true,
     {},
     {102, 103},
     false},
    {"gap filled in time", kWaitUs, {{102, 0}, {101, 999}}, false, false, {101, 102}, {}, false},
    {"gap filled in time, polled long after",
     kWaitUs,
     {{102, 0}, {101, 290}},
     true,
     false,
     {101, 102},
     {},
     false},
    {"given up at the first frame received after the wait",
     kWaitUs,
     {{102, 0}, {103, 999}, {104, 1000}},
     false,
     false,
     {102, 103, 104},
     {},
     true},
    {"the oldest by receive time, not the lowest number",
     kWaitUs,
     {{104, 0}, {103, 600}, {105, 1000}},
     false,
     false,
     {103, 104, 105},
     {},
     true},
    {"quiet feed, the poll gives up by the clock",
     kWaitUs,
     {{102, 0}},
     true,
     true,
     {102},
     {},
     true},
};

class CacheWaitTest : public SoftPathTest, public testing::WithParamInterface<SCacheWaitCase> {
  protected:
    void SetUp() override {
        Rook_U50::test::ResetProcessState();
        SoftPathTest::SetUp();
        // Frames pass through the board up channel 0's stream, with their times.
        ASSERT_TRUE(rook::sim::PresetRegister(0, rook::sim::reg::kSoftHwSw, 1));
        ASSERT_EQ(Peer::DrvDMAEnyx(Impl()).Init(0, Rook_U50::CFPGADMANameType("CUSTOM_CHAN0_DATA")),
                  0);
        Peer::Started(Impl()) = true;
        SetCacheFlag(Cache);
    }
    void TearDown() override {
        SoftPathTest::TearDown();
        Rook_U50::test::ResetProcessState();
    }
    void FeedAt(const Bytes& frame, uint64_t receivedNs) {
        ASSERT_EQ(rook::sim::FeedFrameAt(0, frame.data(), frame.size(), receivedNs), 1U);
        Impl().RookRecv();
    }
};

TEST_P(CacheWaitTest, GivesUpOnceTheOldestHasWaited) {
    const SCacheWaitCase& c = GetParam();
    Peer::U50ConfigInfo(Impl()).cache_wait_us = c.wait_us;
    Peer::_ResolveRecvSettings(Impl());
    // Far from the clock, so that only the frames' times count, unless the
    // case lets the clock at a quiet poll see the wait over.
    const uint64_t now = Rook_U50::WallClockNs();
    const uint64_t base = c.long_ago ? now - 10 * kNanosPerSecond : now + 3600 * kNanosPerSecond;
    Rook_U50::CLogCapture log;
    for (const Arrival& a : c.arrivals) {
        FeedAt(FrameOn('A', Datagram(a.seqno)), base + a.at_us * kNanosPerMicro);
    }
    if (c.quiet_poll) {
        Impl().RookRecv();
    }
    EXPECT_EQ(DeliveredMsecs(), c.delivered);
    EXPECT_EQ(CachedSeqnos(), c.cached);
    const int32_t untouched_instrument_trust = Peer::DepthMarketTrustFlag(Impl())[kInstOff];
    EXPECT_EQ(untouched_instrument_trust, c.trust_cleared ? 0 : 31);
    EXPECT_EQ(Impl().Counters().cacheGiveUps, c.trust_cleared ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Timer, CacheWaitTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SCacheWaitCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace soft_test
