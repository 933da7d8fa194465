// While the board decodes, a channel whose receiver stops polling costs that
// channel alone: the others deliver every record of the day, trusted, the
// kernel drops nothing, and the idle channel is told of its loss once it
// polls again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "GeneratedDays.h"
#include "LiveRun.h"
#include "Namespace.h"
#include "RecordCsv.h"
#include "ToolRunner.h"
#include "board_sim/SimBoard.h"
#include "receiver/RookCffexMdApiImpl.h"
#include "rook/RookCffexMdApi.h"
#include "support/LogCapture.h"

namespace rook::live {
namespace {

using namespace std::chrono_literals;

class CsvSpi final : public CRookCffexMdSpi {
  public:
    explicit CsvSpi(int channel) : m_channel(channel) {}
    void OnCffexMarketData(const RookCffexMdType* record) override {
        char line[tools::kRecordCsvMaxLine];
        const size_t size = tools::FormatRecordCsv(m_channel, *record, line);
        lines.emplace_back(line, size > 0 ? size - 1 : 0);  // without its line end
    }
    std::vector<std::string> lines;

  private:
    int m_channel;
};

// Polls without a pause (a pause while the ring is full would cost the
// channel its records too) until nothing came for a while.
void PollUntilQuiet(CRookCffexMdApi& api) {
    auto lastRecord = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - lastRecord < 300ms) {
        for (int i = 0; i < 1000; ++i) {
            if (api.RookRecv() == 1) lastRecord = std::chrono::steady_clock::now();
        }
    }
}

TEST(LiveIdleChannel, CostsThatChannelAloneWhileTheBoardDecodes) {
    if (const std::string& why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    e2e::ScratchDir dir;
    const std::vector<std::string> configs =
        GenerateLiveDay(dir.Path(), {"--datagrams", "2000", "--board-segment", "--channel",
                                     "0:all:recv", "--channel", "1:all:recv"});
    ASSERT_EQ(configs.size(), 2U);
    const auto expected = e2e::LinesByChannel(e2e::ReadFile(dir / "expected.csv"));
    ASSERT_EQ(expected.count("0"), 1U);

    Rook_U50::CLogCapture quiet;
    CsvSpi polled(0);
    CsvSpi idle(1);
    CRookCffexMdApi& manager = CRookCffexMdApi::CreateRookCffexMdApi();
    CRookCffexMdApi& other = CRookCffexMdApi::CreateRookCffexMdApi();
    ASSERT_EQ(manager.RookStart(polled, configs[0].c_str()), 0);
    ASSERT_EQ(other.RookStart(idle, configs[1].c_str()), 0);

    const pid_t sender = e2e::SpawnTool({SendTool(), (dir / "feed.pcap"), "--interface", "lo",
                                         "--pace", "recorded", "--speed", "2"},
                                        dir / "send.out", dir / "send.err");
    ASSERT_GT(sender, 0);
    int status = 0;
    while (::waitpid(sender, &status, WNOHANG) == 0) {
        for (int i = 0; i < 1000; ++i) manager.RookRecv();
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << e2e::ReadFile(dir / "send.err");
    PollUntilQuiet(manager);

    EXPECT_EQ(sim::FeedStats(0, true).kernelDrops, 0U);
    const std::vector<std::string>& want = expected.at("0");
    ASSERT_EQ(polled.lines.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(polled.lines[i], want[i]) << "record " << i + 1;
    }

    // The idle channel took what its ring held, then lost the rest; it is
    // told once its ring has room and the feed is quiet.
    PollUntilQuiet(other);
    std::this_thread::sleep_for(300ms);
    PollUntilQuiet(other);
    EXPECT_LT(idle.lines.size(), expected.at("1").size());
    EXPECT_GT(sim::Counters(0, 1).dropped, 0U);
    EXPECT_EQ(sim::Counters(0, 0).dropped, 0U);
    EXPECT_EQ(sim::DecoderStats(0).channelLosses, 1U);
    EXPECT_EQ(static_cast<CRookCffexMdApiImpl&>(other).Counters().lossEvents, 1U);
    EXPECT_EQ(static_cast<CRookCffexMdApiImpl&>(manager).Counters().lossEvents, 0U);

    CRookCffexMdApi::DestroyRookCffexMdApi(other);
    EXPECT_TRUE(sim::FeedStats(0).attached) << "the manager's stream is still open";
    CRookCffexMdApi::DestroyRookCffexMdApi(manager);
    EXPECT_FALSE(sim::FeedStats(0).attached) << "the board's reader outlives the receivers";
}

}  // namespace
}  // namespace rook::live
