/*
 * Checks how StartupFailureReasons draws the reasons for a failed start from console output: lines
 * marked [E] are taken without their colour codes and leading fields, and where there are none the
 * last line that is not empty stands in.
 */
#include "StartupOutput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rook::replay {
namespace {

// The expected texts fix the blanks too: a fallback line keeps its trailing blank, and the warning
// keeps the one after its colour code, while the empty line below it is passed over. Empty output
// gives no reasons.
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

}  // namespace
}  // namespace rook::replay
