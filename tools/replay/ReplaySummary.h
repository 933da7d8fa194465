// The report printed when a replay ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FeedCensus.h"
#include "Replay.h"
#include "ReplayReceiver.h"

namespace rook::replay {

std::string ReplaySummary(const FeedCensus& feed, const ReplayOutcome& outcome,
                          const std::vector<std::unique_ptr<ReplayReceiver>>& receivers,
                          bool threads);

}  // namespace rook::replay
