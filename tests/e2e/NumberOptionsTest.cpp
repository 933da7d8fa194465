// Every tool reads a numeric option one way: the whole text, within the
// option's range, or the run is refused naming the option and what it takes.
// rook-send and rook-listen run inside a network namespace of their own, so
// that a number taken by mistake starts nothing on the host's interfaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GeneratedDays.h"
#include "ToolContract.h"

namespace rook::e2e {
namespace {

TEST_F(ToolContract, EveryToolRefusesANumberItCannotReadWhole) {
    if (RunTool("/usr/bin/unshare", {"-n", "/bin/true"}).exit_code != 0) {
        GTEST_SKIP() << "no private network namespace (unshare -n)";
    }
    const std::string pcap = Day("feed.pcap");
    const std::string ch0 = Configs().at(0);
    struct Case {
        const char* name;
        std::string tool;
        std::vector<std::string> args;
        const char* option;
        const char* reason;
    };
    const Case cases[] = {
        {"replay speed past a double",
         ReplayTool(),
         {"--config", ch0, "--pcap", pcap, "--pace", "recorded", "--speed", "1e400"},
         "--speed",
         "expected a number from 0.001 to 1e+06, got 1e400"},
        {"replay speed in hexadecimal",
         ReplayTool(),
         {"--config", ch0, "--pcap", pcap, "--pace", "recorded", "--speed", "0x10"},
         "--speed",
         "got 0x10"},
        {"send speed with a tail",
         SendTool(),
         {pcap, "--interface", "lo", "--pace", "recorded", "--speed", "2x"},
         "--speed",
         "got 2x"},
        {"listen for ever",
         ListenTool(),
         {"--config", ch0, "--duration", "inf"},
         "--duration",
         "expected a number from 0 to 1e+09, got inf"},
        {"listen for a negative time",
         ListenTool(),
         {"--config", ch0, "--duration", "-1"},
         "--duration",
         "got -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-n", c.tool};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult r = RunTool("/usr/bin/unshare", args);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find(std::string(c.option) + ": expected"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace rook::e2e
