// --stats DIR: every receiver the tool starts publishes its counters in the
// process's counters file in DIR, for rook-stat in a second terminal.
#pragma once

#include <string>
#include <vector>

#include "ReceiverConfigs.h"

namespace rook::replay {

// The configuration's text with stats_path set to `dir` in section config,
// any stats_path it had removed.
std::string WithStatsPath(const std::string& text, const std::string& dir);

// Hands the library a copy of each configuration that sets stats_path to
// `dir`. Empty on success; otherwise what could not be read or written.
std::string SetStatsPath(std::vector<ReceiverConfig>& configs, const std::string& dir,
                         ConfigCopies& copies);

}  // namespace rook::replay
