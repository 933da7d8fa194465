// Which counters files rook-stat reads, and what it makes of them together.
#pragma once

#include <string>
#include <vector>

#include "stats/StatsReader.h"

namespace rook::stat {

// A process id names its file in `dir`; anything else is a file's path;
// nothing names every counters file in `dir`.
std::vector<std::string> StatsFiles(const std::string& target, const std::string& dir);

struct SFileError {
    std::string path;
    std::string error;
    bool missing = false;  // no file at the path: the process does not publish (any more)
};

struct SSample {
    std::vector<Rook_Stats::SProcessSample> processes;
    std::vector<SFileError> errors;
};
SSample ReadAll(const std::vector<std::string>& files);

// Exit status: 0 every process runs and every receiver is healthy; 1 a
// process is gone (its file is stale) or no file was found; 2 a file could not
// be read; 3 a receiver failed or its last record was not trusted.
inline constexpr int kHealthy = 0;
inline constexpr int kProcessGone = 1;
inline constexpr int kUnreadable = 2;
inline constexpr int kReceiverUnhealthy = 3;
int ExitStatusOf(const SSample& sample);

// A receiver that delivered records of which the last was not trusted.
bool LostTrust(const Rook_Stats::SReceiverSample& receiver);

}  // namespace rook::stat
