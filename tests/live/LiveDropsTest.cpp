// Frames the kernel drops because a channel's ring is full: counted for the
// tools and logged once at warning level, with the number, when the ring
// takes frames again.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "GeneratedDays.h"
#include "LiveRun.h"
#include "Namespace.h"
#include "ToolRunner.h"
#include "board_sim/SimBoard.h"
#include "log/CommonLog.h"
#include "log/LogLevel.h"
#include "rook/RookCffexMdApi.h"
#include "support/LogCapture.h"

namespace rook::live {
namespace {

// A ring's worth and more: what does not fit is the kernel's to drop.
constexpr uint32_t kOverflow = 300;
constexpr uint16_t kDiscardPort = 9;

class Silent final : public CRookCffexMdSpi {
  public:
    void OnCffexMarketData(const RookCffexMdType*) override {}
};

// UDP datagrams from 127.0.0.2 to 127.0.0.1: the ring's filter takes
// them, the receiver's feed lines do not.
bool SendDatagrams(uint32_t count) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7f000002);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(0x7f000001);
    to.sin_port = htons(kDiscardPort);
    bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0;
    // Long enough to hold a feed header, so that the receiver logs nothing.
    const char payload[32] = {};
    for (uint32_t i = 0; ok && i < count; ++i) {
        ok = ::sendto(fd, payload, sizeof payload, 0, reinterpret_cast<const sockaddr*>(&to),
                      sizeof to) == static_cast<ssize_t>(sizeof payload);
    }
    if (fd >= 0) ::close(fd);
    return ok;
}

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
    ASSERT_TRUE(SendDatagrams(ringSlots + kOverflow));
    PollUntilQuiet(api, 0);
    // The kernel flags its drops on the next frame it writes.
    ASSERT_TRUE(SendDatagrams(1));
    PollUntilQuiet(api, 0);

    // Lines are written by the logger's own thread.
    Rook_U50::CCommonLog::GetInstance().Flush();
    const sim::LiveFeedStats stats = sim::FeedStats(0);
    EXPECT_EQ(stats.kernelDrops, kOverflow);
    EXPECT_EQ(stats.frames, ringSlots + 1);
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

}  // namespace
}  // namespace rook::live
