// A capture whose snap length cut its frames: rook-replay replays what was
// captured and says how many frames were cut; rook-send refuses to send them
// unless told. Frames are sent only on the loopback interface of a network
// namespace of the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "GeneratedDays.h"
#include "ToolContract.h"
#include "feedlib/Frame.h"
#include "feedlib/Pcap.h"

namespace rook::e2e {
namespace {

constexpr uint32_t kShortSnapLength = 80;

TEST_F(ToolContract, ReplaySaysHowManyFramesTheSnapLengthCut) {
    const ScratchDir scratch;
    size_t cut = 0;
    WriteFile(scratch / "cut.pcap",
              WithSnapLength(ReadFile(Day("feed.pcap")), kShortSnapLength, &cut));
    ASSERT_GT(cut, 0u);
    const ToolResult r =
        RunTool(ReplayTool(), {"--config", Configs().at(0), "--pcap", scratch / "cut.pcap"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string count = std::to_string(cut);
    EXPECT_NE(r.err.find("warning: " + scratch / "cut.pcap" + ": " + count + " of"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("snap length of 80 bytes"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("frames     WARNING: " + count + " cut short"), std::string::npos)
        << r.err;
}

const std::string& NoNamespace() {
    static const std::string why = [] {
        const ToolResult r = RunTool("/usr/bin/unshare", {"-n", "/bin/true"});
        return r.exit_code == 0 ? std::string()
                                : "no private network namespace (unshare -n): " + r.err;
    }();
    return why;
}

// rook-send on the loopback interface of a new network namespace.
ToolResult SendInNamespace(const std::vector<std::string>& args) {
    std::string command = "ip link set lo up && exec '" + SendTool() + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    return RunTool("/usr/bin/unshare", {"-n", "/bin/bash", "-c", command});
}

TEST(SendCutFrames, RefusedUnlessTold) {
    if (!NoNamespace().empty()) GTEST_SKIP() << NoNamespace();
    const ScratchDir scratch;
    GenerateDay(scratch.Path() / "day",
                {"--datagrams", "50", "--line-a", "127.0.0.2:127.0.0.1:40001", "--line-b",
                 "127.0.0.3:127.0.0.1:40002"});
    size_t cut = 0;
    WriteFile(scratch / "cut.pcap",
              WithSnapLength(ReadFile(scratch / "day/feed.pcap"), kShortSnapLength, &cut));
    ASSERT_EQ(cut, 100u);
    // The largest frame IPv4 allows is longer than the snap length the tools
    // write with, so the capture holds only its head.
    {
        constexpr size_t kLargestUdpPayload = 65535 - 20 - feed::kUdpHeaderSize;
        const feed::FrameAddr loopback{feed::Ipv4(127, 0, 0, 2), feed::Ipv4(127, 0, 0, 1), 40001,
                                       40001};
        std::string error;
        auto writer = feed::PcapWriter::Open(scratch / "large.pcap", &error);
        ASSERT_TRUE(writer) << error;
        writer->Write({}, feed::BuildFrame(loopback, std::vector<uint8_t>(kLargestUdpPayload)));
        ASSERT_TRUE(writer->Close());
    }
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
        std::vector<std::string> texts;  // in what the tool wrote
    };
    const Case cases[] = {
        {"cut by a short snap length",
         {scratch / "cut.pcap", "--interface", "lo"},
         2,
         {"100 of 100 frames are cut short by the capture's snap length of 80 bytes",
          "--send-cut"}},
        {"a frame longer than the snap length",
         {scratch / "large.pcap", "--interface", "lo"},
         2,
         {"holds 65535 of its 65549 bytes", "--send-cut"}},
        {"told to send them",
         {scratch / "cut.pcap", "--interface", "lo", "--send-cut"},
         0,
         {"warning: ", "sent 100 frames (8000 bytes, 100 cut short) on lo"}},
        {"nothing cut",
         {scratch / "day/feed.pcap", "--interface", "lo"},
         0,
         {"sent 100 frames", "0 cut short"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolResult r = SendInNamespace(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        for (const std::string& text : c.texts) {
            EXPECT_NE((r.err + r.out).find(text), std::string::npos) << "no '" << text << "' in\n"
                                                                     << r.err << r.out;
        }
        if (c.exit_code != 0) {
            EXPECT_EQ(r.out, "") << "sent something";
        }
    }
}

}  // namespace
}  // namespace rook::e2e
