// rook-stat's view for a terminal: one line per process, one per receiver,
// with rates per second since the previous sample (or since the process
// started, without one).
#pragma once

#include <string>

#include "StatSources.h"

namespace rook::stat {

std::string StatText(const SSample& now, const SSample* before);

}  // namespace rook::stat
