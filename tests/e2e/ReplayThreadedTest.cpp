// A replay with a feeder thread and one polling thread per receiver, as an
// application runs: each channel still delivers exactly its expected records,
// in its own order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GeneratedDays.h"

namespace rook::e2e {
namespace {

TEST(ReplayThreaded, EachChannelDeliversItsExpectedRecordsInOrder) {
    const ScratchDir dir;
    const std::vector<std::string> configs = GenerateDay(
        dir.Path(), {"--datagrams", "600", "--channel", "0:all:recv", "--channel", "2:IF,T:norecv",
                     "--channel", "9:IO:recv", "--loss-a", "0.1", "--loss-b", "0.1", "--reorder-a",
                     "0.1", "--window-a", "3", "--encrypt", "0.3"});
    ASSERT_EQ(configs.size(), 3u);
    // Recorded pace lets the pollers keep up; the capture lasts a fraction of a second.
    std::vector<std::string> args = ReplayArgs(dir.Path(), configs);
    args.insert(args.end(), {"--threads", "--pace", "recorded", "--records", dir / "records.csv"});
    const ToolResult replay = RunTool(ReplayTool(), args);
    ASSERT_EQ(replay.exit_code, 0) << replay.err;

    const auto expected = LinesByChannel(ReadFile(dir / "expected.csv"));
    const auto actual = LinesByChannel(ReadFile(dir / "records.csv"));
    ASSERT_EQ(expected.size(), 4u);  // the header and three channels
    for (const auto& [channel, lines] : expected) {
        SCOPED_TRACE("channel " + channel);
        ASSERT_EQ(actual.count(channel), 1u);
        EXPECT_EQ(actual.at(channel), lines);
    }
    EXPECT_EQ(actual.size(), expected.size());
}

}  // namespace
}  // namespace rook::e2e
