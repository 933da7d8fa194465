// Generated trading days on disk, and the records a replay of them writes.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace rook::e2e {

// Paths of the tools under test, set by the build.
std::string FeedgenTool();
std::string ReplayTool();
std::string SnapshotTool();
std::string SendTool();
std::string ListenTool();

// Runs rook-feedgen into `dir` with `args`; the configurations, ascending by
// channel, are returned.
std::vector<std::string> GenerateDay(const std::filesystem::path& dir,
                                     const std::vector<std::string>& args);

// rook-replay arguments for every configuration in order and the day's capture.
std::vector<std::string> ReplayArgs(const std::filesystem::path& dir,
                                    const std::vector<std::string>& configs);

// Where two CSV texts first differ, as "line N: <expected> / <actual>"; empty
// when they are equal.
std::string FirstDifference(const std::string& expected, const std::string& actual);

// A records CSV cut into its header and each channel's lines, in order.
std::map<std::string, std::vector<std::string>> LinesByChannel(const std::string& csv);

}  // namespace rook::e2e
