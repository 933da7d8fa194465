// The exact written forms by which the receiver matches a feed line's frames,
// in software decode and when it programs the board for card decode alike:
// one rule, so that both modes take the same frames for the same snapshot.
// A text in any other form (a leading zero, hexadecimal, fewer than four
// parts, trailing characters) names no line: its frames are never taken.
#pragma once

#include <cstdint>
#include <string_view>

// A decimal number exactly as it prints: digits only, no leading zero (but
// "0" itself), not above `max`.
bool ParseExactDecimal(std::string_view text, uint32_t max, uint32_t& value);

// An IPv4 address exactly as dotted decimal prints it: four numbers 0 to 255.
// `address` in host order, the first number in the highest byte.
bool ParseExactIpv4(std::string_view text, uint32_t& address);

// A UDP port exactly as it prints: 0 to 65535.
bool ParseExactPort(std::string_view text, uint16_t& port);

struct SFeedLineAddress {
    uint32_t source = 0;  // IPv4 source, host order
    uint16_t port = 0;    // UDP destination port
};

// An address entry "scheme://group:port/source" whose port and source are
// both in their exact forms: true with `line` set. False (and `line`
// untouched) when the entry does not split or either part is in another form:
// no frame is ever matched to such an entry.
bool ParseExactFeedLine(std::string_view entry, SFeedLineAddress& line);

// The group of an address entry "scheme://group:port/source", in host order,
// when it is in the exact dotted form; false (and `group` untouched) otherwise.
bool ParseExactFeedLineGroup(std::string_view entry, uint32_t& group);
