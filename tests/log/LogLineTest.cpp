#include "log/LogLine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>

namespace Rook_U50 {
namespace {

// A fatal signal's handler makes the stamp without the time zone's lock, from
// the offset the last ordinary stamp used: the same date and time.
TEST(LogLineTest, LocalTimeInASignalMatchesTheLibrarysForTheSameOffset) {
    const char* const zones[] = {"UTC0", "CST-8", "EST5", "NPT-5:45"};
    const std::time_t times[] = {
        0,           // the epoch
        -86401,      // before it
        951782400,   // 2000-02-29, a leap day of a century year
        1709622489,  // 2024-03-05 07:08:09
        4107456000,  // 2100-02-28, before a century year's missing leap day
        4107542400,  // 2100-03-01
    };
    const std::string savedZone = ::getenv("TZ") != nullptr ? ::getenv("TZ") : "";
    for (const char* zone : zones) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        for (const std::time_t time : times) {
            SCOPED_TRACE(std::string(zone) + " " + std::to_string(time));
            const std::tm expected = LocalTime(time);
            const std::tm made = LocalTimeInSignal(time);
            EXPECT_EQ(made.tm_year, expected.tm_year);
            EXPECT_EQ(made.tm_mon, expected.tm_mon);
            EXPECT_EQ(made.tm_mday, expected.tm_mday);
            EXPECT_EQ(made.tm_hour, expected.tm_hour);
            EXPECT_EQ(made.tm_min, expected.tm_min);
            EXPECT_EQ(made.tm_sec, expected.tm_sec);
        }
    }
    if (savedZone.empty()) {
        ::unsetenv("TZ");
    } else {
        ::setenv("TZ", savedZone.c_str(), 1);
    }
    ::tzset();
}

}  // namespace
}  // namespace Rook_U50
