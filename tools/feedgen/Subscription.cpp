/*
 * Decides by plain text matching whether a channel's insts setting covers an instrument code.
 * IsSubscribed cuts the setting to 4095 characters, handles the exact word "all", and otherwise
 * tries the pieces from Patterns in order until one matches. The pieces are views into the
 * channel's own string, so nothing is copied and they hold only while that string lives unchanged.
 */
#include "Subscription.h"

#include <vector>

namespace rook::feedgen {

namespace {

constexpr size_t kMaxInstsLength = 4095;
constexpr size_t kMaxPatternLength = 31;
constexpr size_t kMaxFutureCodeLength = 6;

// Pieces between commas, empty ones included; a trailing comma adds none.
std::vector<std::string_view> Patterns(std::string_view insts) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < insts.size()) {
        const size_t comma = insts.find(',', start);
        const size_t end = comma == std::string_view::npos ? insts.size() : comma;
        // Two commas in a row push an empty piece, which falls to the default case of IsSubscribed
        // and never equals a code, since empty codes have already returned.
        out.push_back(insts.substr(start, std::min(end - start, kMaxPatternLength)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool IsSubscribed(const ChannelOptions& channel, std::string_view code) {
    if (code.empty()) return false;
    const bool short_code = code.size() <= kMaxFutureCodeLength;
    const std::string_view insts = std::string_view(channel.insts).substr(0, kMaxInstsLength);
    if (insts == "all") return short_code || channel.options;
    for (const std::string_view pattern : Patterns(insts)) {
        switch (pattern.size()) {
            case 1:
                // The digit keeps "m" from taking longer products: it matches "m2405" but not
                // "ma405".
                if (code[0] == pattern[0] && code.size() >= 2 && IsDigit(code[1])) {
                    return short_code || channel.options;
                }
                break;
            case 2:
            case 6:
                if (code.starts_with(pattern)) return short_code || channel.options;
                break;
            default:
                if (code == pattern) return true;
                break;
        }
    }
    return false;
}

}  // namespace rook::feedgen
