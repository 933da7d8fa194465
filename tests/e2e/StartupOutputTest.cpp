#include "StartupOutput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rook::replay {
namespace {

TEST(StartupFailureReasons, TakesErrorLinesOrElseTheLastLine) {
    const struct {
        const char* name;
        std::string output;
        std::vector<std::string> reasons;
    } cases[] = {
        {"error lines among others",
         "\x1b[32;1m [I] [20240105][09:00:00][42] [a.cpp:1] [RookStart] fine\x1b[0m\n"
         "\x1b[31;1m [E] [20240105][09:00:00][42] [a.cpp:2] [LoadSnaphot] file is gone\x1b[0m\n"
         "\x1b[31;1m [E] [20240105][09:00:01][42] [a.cpp:3] [RookStart] LoadKey failed\x1b[0m\n",
         {"[a.cpp:2] [LoadSnaphot] file is gone", "[a.cpp:3] [RookStart] LoadKey failed"}},
        {"before the log is set up",
         "ReadConfig is x.ini failed \nInit, _ReadConfig failed \n",
         {"Init, _ReadConfig failed "}},
        {"no line end",
         "RookStart error, lpConfig is nullptr",
         {"RookStart error, lpConfig is nullptr"}},
        {"warnings are not reasons, the last line is",
         "\x1b[33;1m [W] [20240105][09:00:00][42] [a.cpp:1] [x] careful\x1b[0m\n\n",
         {"\x20[W] [20240105][09:00:00][42] [a.cpp:1] [x] careful"}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StartupFailureReasons(c.output), c.reasons);
    }
}

TEST(WorkModeFromStartup, TakesTheChannelsLastWorkModeLine) {
    const std::string card =
        "\x1b[32;1m [I] [20240105][09:00:00][42] [a.cpp:50] [LoadKey] channel[0], m_key_type is "
        "2, workmode is [2].\x1b[0m \n";
    const std::string host =
        " [I] [20240105][09:00:00][42] [a.cpp:31] [LoadKey] channel[0], m_key_type is 3, "
        "workmode is [1].\n";
    const std::string other_channel =
        " [I] [20240105][09:00:00][42] [a.cpp:31] [LoadKey] channel[10], m_key_type is 3, "
        "workmode is [1].\n";
    const struct {
        const char* name;
        std::string output;
        std::optional<std::pair<int32_t, int32_t>> mode;  // key type, work mode
    } cases[] = {
        {"card decodes", card, std::pair{2, 2}},
        {"host decodes", host, std::pair{3, 1}},
        // A mismatch is logged per row before the row that matches.
        {"rows tried before the match", host + host + card, std::pair{2, 2}},
        {"another channel's line", other_channel, std::nullopt},
        {"info lines hidden", "\x1b[31;1m [E] [20240105][09:00:00][42] [a.cpp:2] [x] bad\n",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<LoggedWorkMode> got = WorkModeFromStartup(c.output, 0);
        ASSERT_EQ(got.has_value(), c.mode.has_value());
        if (got) {
            EXPECT_EQ(got->key_type, c.mode->first);
            EXPECT_EQ(got->work_mode, c.mode->second);
        }
    }
}

TEST(StdoutCapture, CatchesWhatIsPrintedAndPassesItOn) {
    StdoutCapture capture;
    std::printf("caught %d\n", 1);
    std::fputs("no line end", stdout);
    EXPECT_EQ(capture.Finish(), "caught 1\nno line end");
    EXPECT_EQ(capture.Finish(), "");
}

}  // namespace
}  // namespace rook::replay
