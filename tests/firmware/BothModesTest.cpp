// Generated trading days replayed twice through the library on the simulated
// board: once decoded by the host, once by the board. Every channel must
// receive the same records, byte for byte, in the same order.
#include <gtest/gtest.h>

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

constexpr int32_t kHostDecodes = 1;
constexpr int32_t kBoardDecodes = 2;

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

// The days of the replay suite. Two settings exist on the host only, so each
// day runs with the values under which the board behaves the same: the reorder
// cache on at its default size (the board's hold window is fixed), and the
// code segment trusted (the board decrypts with the key it was given, where an
// untrusted host would drop the encrypted fields).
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
        day.options.cache_size = 10;
        day.options.cache_flag = 1;
        day.options.trust_segment = true;
    }
    return days;
}

class BothModes : public receiver_test::ReceiverTest {
  protected:
    // Starts a receiver per configured channel (the manager first), replays
    // every arrival in order and returns what each channel received.
    Delivered Replay(const GeneratedDay& day, int32_t workMode) {
        ReceiverSet set(m_dir, day.snapshot);
        const std::string keys = workMode == kBoardDecodes
                                     ? WriteKeyTableFor(m_dir, day.snapshot.code_segment)
                                     : std::string();
        for (const rook::feedgen::ChannelResult& c : day.channels) {
            const int channel = c.channel.channel;
            std::string config =
                rook::feedgen::ConfigText(day, channel, m_dir.Path(), m_dir.Path());
            if (!keys.empty()) {
                config = WithKeyTable(config, keys);
            }
            EXPECT_EQ(set.Start(channel, config), 0) << "channel " << channel;
            EXPECT_EQ(set.WorkMode(channel), workMode) << "channel " << channel;
        }
        for (const rook::feedgen::Arrival& arrival : day.lines.arrivals) {
            set.Feed(rook::feedgen::FrameOf(day, arrival));
        }
        return set.Finish();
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

}  // namespace
}  // namespace firmware_test
