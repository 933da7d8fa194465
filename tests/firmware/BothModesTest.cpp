// Generated trading days replayed twice through the library on the simulated
// board: once decoded by the host, once by the board. Every channel must
// receive the same records, byte for byte, in the same order.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "DayOptions.h"
#include "DayWriter.h"
#include "GeneratedDay.h"
#include "firmware/ReceiverSet.h"

namespace firmware_test {
namespace {

using rook::feedgen::DayOptions;
using rook::feedgen::GeneratedDay;

struct Day {
    const char* name;
    DayOptions options;
};

DayOptions SmallDay(uint64_t seed = 1) {
    DayOptions o;
    o.seed = seed;
    o.datagrams = 400;
    return o;
}

// Two settings exist on the host only, so each day runs with the values under
// which the board behaves the same: the reorder cache on at its default size
// (the board's hold window is fixed), and the code segment trusted (the board
// decrypts with the key it was given, where an untrusted host would drop the
// encrypted fields).
DayOptions AsTheBoardRunsIt(DayOptions o) {
    o.cache_size = 10;
    o.cache_flag = 1;
    o.trust_segment = true;
    return o;
}

// The days of the replay suite.
std::vector<Day> Days() {
    std::vector<Day> days;
    {
        DayOptions o = SmallDay();
        o.line_b.enabled = false;
        days.push_back({"clean, one line", o});
    }
    days.push_back({"both lines complete", SmallDay()});
    {
        DayOptions o = SmallDay(2);
        o.line_a.loss = o.line_b.loss = 0.2;
        days.push_back({"independent loss on A and B", o});
    }
    {
        DayOptions o = SmallDay(3);
        o.line_a.loss = o.line_b.loss = 0.2;
        o.allow_missing = true;
        days.push_back({"loss on both lines", o});
    }
    {
        DayOptions o = SmallDay();
        o.line_b.enabled = false;
        o.line_a.reorder = 0.2;
        o.line_a.reorder_window = 4;
        days.push_back({"reordering within the window", o});
    }
    {
        DayOptions o = SmallDay(4);
        o.line_a.reorder = o.line_b.reorder = 0.3;
        o.line_a.reorder_window = 8;
        o.line_b.delay_us = 40;
        o.line_b.jitter_us = 20;
        days.push_back({"reordering on both lines, line B late", o});
    }
    {
        DayOptions o = SmallDay();
        o.channels = {{0, "IF,IO", true}, {6, "T,IC2401,IO2401-C-3500", false}};
        o.line_a.loss = 0.1;
        days.push_back({"two channels, different subscriptions and options", o});
    }
    {
        DayOptions o = SmallDay();
        o.encrypt = 0.5;
        days.push_back({"encryption", o});
    }
    {
        DayOptions o = SmallDay();
        o.covered = 40;
        days.push_back({"snapshot covers the first datagrams", o});
    }
    {
        DayOptions o = SmallDay(7);
        o.line_a = {true, 0.1, 0.05, 0.1, 3, 0, 20};
        o.line_b = {true, 0.1, 0.05, 0.1, 3, 40, 20};
        o.allow_missing = true;
        o.encrypt = 0.5;
        o.rare_encoding = 0.05;
        o.channels = {{0, "all", true}, {3, "IF,T,IO2401-C-3500", false}};
        days.push_back({"every fault at once", o});
    }
    for (Day& day : days) {
        day.options = AsTheBoardRunsIt(day.options);
    }
    return days;
}

class BothModes : public receiver_test::ReceiverTest {
  protected:
    // The day replayed from its arrivals in the work mode.
    Delivered Replay(const GeneratedDay& day, int32_t workMode) {
        return ReplayDay(m_dir, day, workMode, ArrivalFrames(day));
    }
};

TEST_F(BothModes, DeliverTheSameRecordsChannelByChannel) {
    for (const Day& d : Days()) {
        SCOPED_TRACE(d.name);
        const GeneratedDay day = rook::feedgen::GenerateDay(d.options);
        ASSERT_EQ(day.channels.front().channel.channel, 0) << "the manager's channel comes first";
        const Delivered host = Replay(day, kHostDecodes);
        const Delivered board = Replay(day, kBoardDecodes);
        for (const auto& [channel, records] : host) {
            EXPECT_FALSE(records.empty()) << "channel " << channel;
        }
        ExpectSameRecords(host, board);
    }
}

// Loss on both lines at once: some datagrams reach neither, and gaps come close
// enough together that one flush of the held frames steps over several. Each
// gap decoded across is a loss accepted in both modes, so the trust flags agree.
struct SLossRate {
    const char* name;
    double loss;  // on each line
};

void PrintTo(const SLossRate& rate, std::ostream* out) {
    *out << rate.name;
}

constexpr uint64_t kSeedsPerRate = 40;

class BothModesUnderLoss : public BothModes, public testing::WithParamInterface<SLossRate> {};

TEST_P(BothModesUnderLoss, DeliverTheSameRecordsDayAfterDay) {
    uint64_t gapsStepped = 0;
    for (uint64_t seed = 1; seed <= kSeedsPerRate; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        DayOptions o = SmallDay(seed);
        o.line_a.loss = o.line_b.loss = GetParam().loss;
        o.allow_missing = true;
        const GeneratedDay day = rook::feedgen::GenerateDay(AsTheBoardRunsIt(o));
        gapsStepped += day.channels.front().stats.gaps;
        ExpectSameRecords(Replay(day, kHostDecodes), Replay(day, kBoardDecodes));
    }
    EXPECT_GT(gapsStepped, kSeedsPerRate) << "the days must step over gaps";
}

INSTANTIATE_TEST_SUITE_P(LossOnBothLines, BothModesUnderLoss,
                         testing::Values(SLossRate{"TenPercent", 0.1},
                                         SLossRate{"TwentyPercent", 0.2}),
                         [](const testing::TestParamInfo<SLossRate>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace firmware_test
