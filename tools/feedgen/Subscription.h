// Which instruments a channel delivers, from its insts and options settings.
#pragma once

#include <string>
#include <string_view>

#include "DayOptions.h"

namespace rook::feedgen {

// The rules a receiver applies to each instrument code at start-up:
// - insts "all": every code of at most 6 characters; longer codes (options) only
//   with options=recv;
// - otherwise the comma-separated patterns in order (not trimmed, each cut to 31
//   characters); the first that matches decides:
//   - 1 character: a one-letter product, the code's second character a digit;
//   - 2 or 6 characters: a prefix of the code;
//   - these deliver short codes, and long ones only with options=recv;
//   - any other length: the whole code, delivered whatever options says.
bool IsSubscribed(const ChannelOptions& channel, std::string_view code);

}  // namespace rook::feedgen
