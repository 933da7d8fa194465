/*
 * Runs the generator and prepares what the tests need around a replay. The configurations
 * GenerateDay returns are meant to go to ReplayArgs, which keeps their order. FirstDifference and
 * LinesByChannel then work on the CSV text as a whole or by channel.
 */
#include "GeneratedDays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace rook::e2e {

namespace fs = std::filesystem;

std::string FeedgenTool() {
    return ROOK_FEEDGEN_TOOL;
}
std::string ReplayTool() {
    return ROOK_REPLAY_TOOL;
}
std::string SnapshotTool() {
    return ROOK_SNAPSHOT_TOOL;
}
std::string SendTool() {
    return ROOK_SEND_TOOL;
}
std::string ListenTool() {
    return ROOK_LISTEN_TOOL;
}

std::vector<std::string> GenerateDay(const fs::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--out", dir.string()};
    all.insert(all.end(), args.begin(), args.end());
    const ToolResult r = RunTool(FeedgenTool(), all);
    // ASSERT_EQ cannot be used in a function that returns a value, so a failed run is recorded
    // here and the listing still goes ahead.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> configs;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".ini") configs.push_back(entry.path().string());
    }
    // ch0.ini, ch1.ini, ... ch10.ini: by channel number, not by name.
    std::sort(configs.begin(), configs.end(), [](const std::string& a, const std::string& b) {
        // The paths share one directory, so a shorter path has fewer digits: ch2.ini comes before
        // ch10.ini, which plain text order would reverse.
        return std::make_pair(a.size(), a) < std::make_pair(b.size(), b);
    });
    return configs;
}

std::vector<std::string> ReplayArgs(const fs::path& dir, const std::vector<std::string>& configs) {
    std::vector<std::string> args;
    for (const std::string& c : configs) {
        args.push_back("--config");
        args.push_back(c);
    }
    args.push_back("--pcap");
    args.push_back((dir / "feed.pcap").string());
    return args;
}

std::string FirstDifference(const std::string& expected, const std::string& actual) {
    std::istringstream e(expected);
    std::istringstream a(actual);
    std::string el;
    std::string al;
    for (size_t line = 1;; ++line) {
        const bool more_e = static_cast<bool>(std::getline(e, el));
        const bool more_a = static_cast<bool>(std::getline(a, al));
        if (!more_e && !more_a) return {};
        // A blank line and the end of the text can both leave an empty string, so the flags are
        // compared as well as the lines.
        if (more_e != more_a || el != al) {
            return "line " + std::to_string(line) + ":\n  expected " + (more_e ? el : "<end>") +
                   "\n  actual   " + (more_a ? al : "<end>");
        }
    }
}

std::map<std::string, std::vector<std::string>> LinesByChannel(const std::string& csv) {
    std::map<std::string, std::vector<std::string>> by_channel;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    // The first line goes under "header" whatever it holds. Later lines are keyed by the text
    // before their first comma, so the keys are strings and "10" sorts before "2".
    by_channel["header"].push_back(line);
    while (std::getline(in, line)) by_channel[line.substr(0, line.find(','))].push_back(line);
    return by_channel;
}

}  // namespace rook::e2e
