// Sixteen channels on one interface, each polled on its own thread: every one
// reads the interface through its own ring and delivers its records in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GeneratedDays.h"
#include "LiveRun.h"
#include "Namespace.h"
#include "ToolRunner.h"

namespace rook::live {
namespace {

constexpr int kChannels = 16;

TEST(LiveThreaded, SixteenChannelsOnOneInterface) {
    if (const std::string& why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    e2e::ScratchDir dir;
    std::vector<std::string> day = {"--datagrams", "800", "--loss-b", "0.05", "--encrypt", "0.2"};
    for (int channel = 0; channel < kChannels; ++channel) {
        day.push_back("--channel");
        day.push_back(std::to_string(channel) + ":all:recv");
    }
    const std::vector<std::string> configs = GenerateLiveDay(dir.Path(), day);
    ASSERT_EQ(configs.size(), static_cast<size_t>(kChannels));

    const LiveRun run = PlayAndListen(dir.Path(), configs, {"--threads"}, Sender::kRookSend);
    ASSERT_EQ(run.send_exit, 0) << run.send_err;
    ASSERT_EQ(run.listen_exit, 0) << run.listen_err;
    ASSERT_EQ(KernelDrops(run.listen_err), 0) << run.listen_err;
    ExpectSameRecordsByChannel(e2e::ReadFile(dir / "expected.csv"), run.records);
}

}  // namespace
}  // namespace rook::live
