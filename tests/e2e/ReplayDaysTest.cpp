// Generated days replayed through the library on the simulated card: what the
// receivers deliver must equal the generator's expected records exactly, and
// what the summary says they counted must agree with the capture's census and
// with the generator's model of the receiver.
#include <gtest/gtest.h>

#include <cctype>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "GeneratedDays.h"
#include "ReplaySummaryText.h"

namespace rook::e2e {
namespace {

// A value of the generator's JSON summary that shows the day exercises what
// its name says: above zero, or exactly zero.
struct Exercised {
    const char* pointer;
    bool positive;
};

// How every receiver of the day must say it decodes, in the replay's summary.
constexpr char kHostDecodes[] = "host decodes (work mode 1)";
constexpr char kCardDecodes[] = "card decodes (work mode 2, key type 0)";

struct Day {
    const char* name;
    std::vector<std::string> feedgen_args;
    std::vector<Exercised> exercised;
    const char* work_mode = kHostDecodes;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Day& day, std::ostream* out) {
    *out << day.name;
}

const std::vector<Day>& Days() {
    static const std::vector<Day> days = {
        {"clean, one line",
         {"--lines", "A"},
         {{"/channels/0/repeats", false}, {"/channels/0/losses_accepted", false}}},
        {"both lines complete", {}, {{"/channels/0/repeats", true}}},
        {"independent loss on A and B",
         {"--loss-a", "0.2", "--loss-b", "0.2", "--seed", "2"},
         {{"/line_a/lost", true}, {"/line_b/lost", true}, {"/channels/0/losses_accepted", false}}},
        {"loss on both lines",
         {"--loss-a", "0.2", "--loss-b", "0.2", "--allow-missing", "--seed", "3"},
         {{"/missing", true}, {"/channels/0/losses_accepted", true}}},
        {"reordering within the cache",
         {"--lines", "A", "--reorder-a", "0.2", "--window-a", "4", "--cache-size", "10"},
         {{"/line_a/held_back", true}, {"/channels/0/losses_accepted", false}}},
        {"reordering beyond a small cache",
         {"--lines", "A", "--reorder-a", "0.3", "--window-a", "8", "--cache-size", "2"},
         {{"/channels/0/losses_accepted", true}}},
        {"cache off",
         {"--reorder-a", "0.2", "--reorder-b", "0.2", "--cache-flag", "0", "--seed", "4"},
         {{"/line_a/held_back", true}, {"/channels/0/losses_accepted", true}}},
        {"two channels, different subscriptions and options",
         {"--channel", "0:IF,IO:recv", "--channel", "6:T,IC2401,IO2401-C-3500:norecv", "--loss-a",
          "0.1"},
         {{"/channels/0/records", true}, {"/channels/1/records", true}}},
        {"encryption, trusted segment",
         {"--encrypt", "0.5"},
         {{"/channels/0/fields_dropped", false}}},
        {"encryption, untrusted segment",
         {"--encrypt", "0.5", "--untrusted"},
         {{"/channels/0/fields_dropped", true}}},
        {"snapshot covers the first datagrams", {"--covered", "40"}, {{"/last_md_seqno", true}}},
        // Losses on either line filled from the other: the receiver matches both lines
        // by the addresses the options gave the snapshot and the frames.
        {"loopback line addresses, loss on A and B",
         {"--line-a", "127.0.0.2:127.0.0.1:40001", "--line-b", "127.0.0.3:127.0.0.1:40002",
          "--loss-a", "0.2", "--loss-b", "0.2", "--seed", "5"},
         {{"/line_a/lost", true}, {"/line_b/lost", true}, {"/channels/0/losses_accepted", false}}},
        // The same expected records, decoded by the board from the key table's segment.
        {"card decode, clean, one line",
         {"--board-segment", "--lines", "A", "--encrypt", "0.3"},
         {{"/channels/0/repeats", false}, {"/channels/0/losses_accepted", false}},
         kCardDecodes},
        {"card decode, independent loss on A and B",
         {"--board-segment", "--loss-a", "0.2", "--loss-b", "0.2", "--seed", "2"},
         {{"/line_a/lost", true}, {"/line_b/lost", true}, {"/channels/0/losses_accepted", false}},
         kCardDecodes},
        {"card decode, reordering within the window",
         {"--board-segment", "--lines", "A", "--reorder-a", "0.2", "--window-a", "4"},
         {{"/line_a/held_back", true}, {"/channels/0/losses_accepted", false}},
         kCardDecodes},
        {"card decode, two channels, different subscriptions and options",
         {"--board-segment", "--channel", "0:IF,IO:recv", "--channel",
          "6:T,IC2401,IO2401-C-3500:norecv", "--loss-a", "0.1"},
         {{"/channels/0/records", true}, {"/channels/1/records", true}},
         kCardDecodes},
    };
    return days;
}

// Small days keep the suite quick; every fault still occurs many times.
const std::vector<std::string> kDaySize = {"--datagrams", "400", "--json"};

// Generates the day into `dir`, checks that it exercises what it should, and
// returns its configurations, ascending by channel, and the generator's
// summary in `summary`.
std::vector<std::string> Generate(const Day& day, const ScratchDir& dir, nlohmann::json& summary) {
    std::vector<std::string> args = {"--out", dir.Path().string()};
    args.insert(args.end(), day.feedgen_args.begin(), day.feedgen_args.end());
    args.insert(args.end(), kDaySize.begin(), kDaySize.end());
    const ToolResult r = RunTool(FeedgenTool(), args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    summary = nlohmann::json::parse(r.out, nullptr, false);
    if (summary.is_discarded()) {
        ADD_FAILURE() << "no JSON summary: " << r.out;
        return {};
    }
    for (const Exercised& e : day.exercised) {
        SCOPED_TRACE(e.pointer);
        const nlohmann::json::json_pointer at(e.pointer);
        if (!summary.contains(at)) {
            ADD_FAILURE() << "summary has no " << e.pointer;
        } else if (e.positive) {
            EXPECT_GT(summary.at(at).get<double>(), 0);
        } else {
            EXPECT_EQ(summary.at(at).get<double>(), 0);
        }
    }
    std::vector<std::string> configs;
    for (const auto& c : summary["files"]["configs"]) configs.push_back(c.get<std::string>());
    return configs;
}

// What one receiver counted, as the summary says, against the capture's
// census (every frame and datagram reaches every receiver) and the
// generator's model of that receiver (`model`: its channel in the generator's
// summary; `covered`: the snapshot's last sequence number).
void ExpectCountsAgree(const SummaryChannel& counted, const SummaryCensus& census,
                       const nlohmann::json& model, uint64_t covered) {
    SCOPED_TRACE("channel " + std::to_string(counted.channel));
    EXPECT_EQ(counted.records, model["records"].get<uint64_t>());
    EXPECT_EQ(counted.trusted, model["records_trusted"].get<uint64_t>());
    if (counted.work_mode == kCardDecodes) {
        // The board sequences the feed: the host counts only what it reports.
        EXPECT_EQ(counted.Counted("loss_events"), 0u);
        EXPECT_EQ(counted.Counted("frames"), 0u);
        return;
    }
    EXPECT_EQ(counted.Counted("frames"), census.frames);
    EXPECT_EQ(counted.Counted("datagrams"), census.datagrams);
    EXPECT_EQ(counted.Counted("repeats"), model["repeats"].get<uint64_t>());
    EXPECT_EQ(counted.Counted("gaps"), model["gaps"].get<uint64_t>());
    EXPECT_EQ(counted.Counted("decrypt_refusals"), model["fields_dropped"].get<uint64_t>());
    // Each datagram is applied once or counted as a repeat.
    EXPECT_EQ(counted.Counted("datagrams") - counted.Counted("repeats"),
              model["datagrams_applied"].get<uint64_t>());
    if (model["cached_at_end"].get<uint64_t>() == 0) {
        EXPECT_EQ(counted.Counted("last_seqno"), census.last_seqno);
    }
    // Without a loss accepted early or datagrams the snapshot covers, the
    // receiver sees the sequence as the census does.
    if (model["losses_accepted"].get<uint64_t>() == 0 && covered == 0) {
        EXPECT_EQ(counted.Counted("repeats"), census.repeats);
        EXPECT_EQ(counted.Counted("gaps"), census.gaps);
        EXPECT_EQ(counted.Counted("datagrams_missing"), census.missing);
    }
}

class ReplayDays : public testing::TestWithParam<Day> {};

TEST_P(ReplayDays, RecordsEqualTheExpectedRecords) {
    SCOPED_TRACE(GetParam().name);
    const ScratchDir dir;
    nlohmann::json day;
    const std::vector<std::string> configs = Generate(GetParam(), dir, day);
    ASSERT_FALSE(configs.empty());
    std::vector<std::string> args = ReplayArgs(dir.Path(), configs);
    args.insert(args.end(), {"--records", dir / "records.csv"});
    const ToolResult replay = RunTool(ReplayTool(), args);
    ASSERT_EQ(replay.exit_code, 0) << replay.err;
    EXPECT_EQ(FirstDifference(ReadFile(dir / "expected.csv"), ReadFile(dir / "records.csv")), "");
    const ParsedSummary summary = ParseReplaySummary(replay.err);
    ASSERT_EQ(summary.channels.size(), configs.size()) << replay.err;
    ASSERT_EQ(day["channels"].size(), configs.size());
    EXPECT_EQ(summary.census.frames, day["frames"].get<uint64_t>()) << replay.err;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        EXPECT_EQ(summary.channels[i].work_mode, GetParam().work_mode) << replay.err;
        ExpectCountsAgree(summary.channels[i], summary.census, day["channels"][i],
                          day["last_md_seqno"].get<uint64_t>());
    }
}

std::string CaseName(const testing::TestParamInfo<Day>& info) {
    std::string name;
    for (const char c : std::string(info.param.name)) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Days, ReplayDays, testing::ValuesIn(Days()), CaseName);

}  // namespace
}  // namespace rook::e2e
