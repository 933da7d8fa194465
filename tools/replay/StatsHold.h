// --hold: once the summary is out, the receivers stay, polled as an idle
// application polls them, so that their counters file holds the replay's
// final counters for rook-stat until the caller lets go.
#pragma once

#include <memory>
#include <vector>

#include "ReplayReceiver.h"

namespace rook::replay {

// Polls every receiver about once a millisecond until standard input ends
// (or cannot be read) or SIGINT or SIGTERM arrives; then puts those signals'
// handling back as it was.
void HoldUntilInputEnds(std::vector<std::unique_ptr<ReplayReceiver>>& receivers);

}  // namespace rook::replay
