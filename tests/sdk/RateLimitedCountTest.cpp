// The rate limit of the feed input's notices: at most one per second per
// kind, and nothing counted is left untold.
#include "RateLimitedCount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace rook::sim {
namespace {

constexpr uint64_t kSecond = 1000000000;

struct Step {
    uint64_t atNs;
    uint64_t added;  // counted just before the look
    uint64_t told;   // what the look tells
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    uint64_t toldAtTheEnd;  // TakeAll once the ring closes
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class RateLimitedCountTest : public ::testing::TestWithParam<Case> {};

TEST_P(RateLimitedCountTest, TellsAtMostOncePerIntervalAndLosesNothing) {
    const Case& c = GetParam();
    RateLimitedCount count(kSecond);
    uint64_t added = 0;
    uint64_t told = 0;
    for (const Step& step : c.steps) {
        SCOPED_TRACE(step.atNs);
        count.Add(step.added);
        added += step.added;
        const uint64_t now = count.TakeDue(step.atNs);
        EXPECT_EQ(now, step.told);
        told += now;
    }
    EXPECT_EQ(count.TakeAll(), c.toldAtTheEnd);
    EXPECT_EQ(told + c.toldAtTheEnd, added);
    EXPECT_FALSE(count.Pending());
}

INSTANTIATE_TEST_SUITE_P(
    Notices, RateLimitedCountTest,
    ::testing::Values(
        Case{"FirstIsToldAtOnce", {{5, 100, 100}}, 0},
        Case{"NothingToTell", {{5, 0, 0}, {3 * kSecond, 0, 0}}, 0},
        Case{"WithinASecondWaitsForTheNextLookAfterIt",
             {{kSecond, 100, 100},
              {kSecond + 10, 50, 0},
              {kSecond + 20, 25, 0},
              {2 * kSecond + 20, 0, 75}},
             0},
        Case{"ALookExactlyASecondLaterTells", {{kSecond, 1, 1}, {2 * kSecond, 2, 2}}, 0},
        Case{"TheLastBurstIsToldWhenTheRingCloses", {{kSecond, 100, 100}, {kSecond + 1, 7, 0}}, 7}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rook::sim
