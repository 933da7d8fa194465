// What rook-feedgen promises: arguments checked before anything is made, and a
// day either written whole or not at all, with the reason naming the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "GeneratedDays.h"

namespace rook::e2e {
namespace {

namespace fs = std::filesystem;

// Each case must end with exit status 2, an error that names the option, and no output directory.
TEST(FeedgenContract, RefusesNumbersOutsideTheirRangeNamingTheOption) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* option;
        // Cases that give no fourth value keep this default, so for them the message need only
        // hold the word "expected".
        const char* reason = "expected";
    };
    // Some values sit exactly one past a limit: 4294967296 is 2^32, 2147483648 is 2^31 and
    // 18446744073709551616 is 2^64. A parser that wrapped or clamped would accept them, so the
    // range has to be checked on the full number. 20240230 has the right form and fails only as a
    // calendar date.
    const Case cases[] = {
        {"negative interval", {"--interval-us", "-1"}, "--interval-us"},
        {"negative seed", {"--seed", "-1"}, "--seed"},
        {"no such month", {"--snapshot-date", "20241301"}, "--snapshot-date"},
        {"no such day", {"--trading-day", "20240230"}, "--trading-day"},
        {"more options than series and strikes", {"--options", "100000000"}, "--options"},
        {"a window no memory bound holds", {"--window-a", "100000000"}, "--window-a"},
        {"a delay of days", {"--delay-b", "100000000000"}, "--delay-b"},
        {"no datagrams", {"--datagrams", "0"}, "--datagrams"},
        {"more datagrams than sequence numbers", {"--datagrams", "4294967296"}, "--datagrams"},
        {"hexadecimal", {"--seqno-start", "0x10"}, "--seqno-start"},
        {"log level beyond every bit", {"--log-level", "32"}, "--log-level"},
        {"cache size past 32 bits", {"--cache-size", "2147483648"}, "--cache-size"},
        // Neither wrapped to 0 nor clamped to the largest seed.
        {"seed past 64 bits",
         {"--seed", "18446744073709551616"},
         "--seed",
         "expected a whole number from 0 to 18446744073709551615, got 18446744073709551616"},
        {"hexadecimal key", {"--xor-key", "0x10"}, "--xor-key"},
        {"probability with a tail", {"--loss-a", "0.5x"}, "--loss-a", "got 0.5x"},
        {"probability not a number", {"--encrypt", "nan"}, "--encrypt"},
        {"channel number in hexadecimal", {"--channel", "0x0:all"}, "--channel"},
        {"time of day with a sign", {"--start-time", "+9:30:00"}, "--start-time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so that a day made by mistake in one cannot fail the
        // next.
        const ScratchDir dir;
        std::vector<std::string> args = {"--out", dir / "day"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult r = RunTool(FeedgenTool(), args);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find(c.option), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.Path() / "day")) << "made files for a refused day";
    }
}

// The shell ignores SIGXFSZ and limits file sizes, so a write past the limit
// fails as on a full disk.
TEST(FeedgenContract, AFailedWriteNamesTheFileAndLeavesNoFileOfTheDay) {
    const ScratchDir dir;
    const std::string out = dir / "day";
    // In bash the limit counts blocks of 1024 bytes, so files may grow to 1 MiB, which the capture
    // of 200000 datagrams exceeds. An ignored signal and the limit both survive exec; with the
    // signal at its default the tool would be killed before it could report the failed write.
    const std::string command = "trap '' XFSZ; ulimit -f 1024; exec '" + FeedgenTool() +
                                "' --out '" + out + "' --datagrams 200000";
    const ToolResult r = RunTool("/bin/bash", {"-c", command});
    // A failure while writing exits with 1, unlike the 2 of refused arguments.
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(out + "/feed.pcap"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    std::vector<std::string> left;
    // The iterator throws if the directory does not exist, so the directory itself has to remain
    // and only its files must be gone.
    for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << "left behind: " << testing::PrintToString(left);
}

}  // namespace
}  // namespace rook::e2e
