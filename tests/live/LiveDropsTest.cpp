// Frames the kernel drops because a channel's ring is full: counted for the
// tools and the receiver and logged once at warning level, with the number,
// when the ring takes frames again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "GeneratedDays.h"
#include "LiveRun.h"
#include "LoopbackSend.h"
#include "Namespace.h"
#include "ToolRunner.h"
#include "board_sim/SimBoard.h"
#include "log/CommonLog.h"
#include "log/LogLevel.h"
#include "receiver/RookCffexMdApiImpl.h"
#include "rook/RookCffexMdApi.h"
#include "support/LogCapture.h"

namespace rook::live {
namespace {

// A ring's worth and more: what does not fit is the kernel's to drop.
constexpr uint32_t kOverflow = 300;

class Silent final : public CRookCffexMdSpi {
  public:
    void OnCffexMarketData(const RookCffexMdType*) override {}
};

void PollUntilQuiet(CRookCffexMdApi& api, uint32_t board) {
    for (uint64_t before = ~uint64_t{0}; before != sim::FeedStats(board).frames;) {
        before = sim::FeedStats(board).frames;
        for (int i = 0; i < 1000; ++i) api.RookRecv();
    }
}

TEST(LiveDrops, AreCountedAndLoggedOnceAtWarningLevel) {
    if (const std::string& why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    e2e::ScratchDir dir;
    const std::vector<std::string> configs = GenerateLiveDay(dir.Path(), {"--datagrams", "10"});
    ASSERT_FALSE(configs.empty());
    Rook_U50::CLogCapture log;
    Silent spi;
    CRookCffexMdApi& api = CRookCffexMdApi::CreateRookCffexMdApi();
    ASSERT_EQ(api.RookStart(spi, configs.front().c_str()), 0);

    // Nobody polls while the ring fills and overflows.
    const uint32_t ringSlots = sim::FeedStats(0).slotsPerRing;
    ASSERT_GT(ringSlots, 0U);
    ASSERT_TRUE(SendUdp(ringSlots + kOverflow));
    PollUntilQuiet(api, 0);
    // The kernel flags its drops on the next frame it writes.
    ASSERT_TRUE(SendUdp(1));
    PollUntilQuiet(api, 0);

    // Lines are written by the logger's own thread.
    Rook_U50::CCommonLog::GetInstance().Flush();
    const sim::LiveFeedStats stats = sim::FeedStats(0);
    EXPECT_EQ(stats.kernelDrops, kOverflow);
    EXPECT_EQ(stats.frames, ringSlots + 1);
    // One interface of both lines: its drops are each line's.
    const SRecvCounters& counted = static_cast<CRookCffexMdApiImpl&>(api).Counters();
    EXPECT_EQ(counted.kernelDrops.load(), kOverflow);
    EXPECT_EQ(counted.kernelDropsA.load(), kOverflow);
    EXPECT_EQ(counted.kernelDropsB.load(), kOverflow);
    const std::string line =
        "feed interface [lo]: the kernel dropped " + std::to_string(kOverflow) + " frames";
    EXPECT_EQ(log.Count(line), 1U);
    size_t warnings = 0;
    for (const std::string& l : log.LinesAt(Rook_U50::LOG_WARNING)) {
        warnings += l.find(line) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(warnings, 1U) << "the drops are a warning";
    CRookCffexMdApi::DestroyRookCffexMdApi(api);
}

// The feed input's other troubles reach the library's log too: a frame
// longer than a ring slot (a warning, with the number), the interface going
// down (an error) and up again.
TEST(LiveFeedTrouble, IsLoggedByTheLibrary) {
    if (const std::string& why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    e2e::ScratchDir dir;
    const std::vector<std::string> configs = GenerateLiveDay(dir.Path(), {"--datagrams", "10"});
    ASSERT_FALSE(configs.empty());
    Rook_U50::CLogCapture log;
    Silent spi;
    CRookCffexMdApi& api = CRookCffexMdApi::CreateRookCffexMdApi();
    ASSERT_EQ(api.RookStart(spi, configs.front().c_str()), 0);

    ASSERT_TRUE(SendUdp(1, sim::FeedStats(0).slotSize));
    PollUntilQuiet(api, 0);
    const auto until = [&](const std::string& line) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (log.Count(line) == 0 && std::chrono::steady_clock::now() < deadline) {
            for (int i = 0; i < 1000; ++i) api.RookRecv();
        }
        return log.Count(line);
    };
    EXPECT_EQ(until("feed interface [lo]: 1 frames longer than a ring slot were skipped"), 1U);
    ASSERT_TRUE(SetLoopbackUp(false));
    EXPECT_EQ(until("feed interface [lo] is down: no frames until it is up again"), 1U);
    ASSERT_TRUE(SetLoopbackUp(true));
    EXPECT_EQ(until("feed interface [lo] is up again"), 1U);
    size_t errors = 0;
    for (const std::string& l : log.LinesAt(Rook_U50::LOG_ERROR)) {
        errors += l.find("is down") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(errors, 1U);
    CRookCffexMdApi::DestroyRookCffexMdApi(api);
}

}  // namespace
}  // namespace rook::live
