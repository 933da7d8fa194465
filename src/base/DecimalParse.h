// Reading a decimal integer the way atoi does (leading blanks, optional sign,
// digits up to the first other character), but bounded by a length and
// saturating at the int32 limits instead of overflowing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace Rook_U50 {

inline int32_t ParseDecimalInt32(const char* text, std::size_t maxLen) noexcept {
    if (text == nullptr) {
        return 0;
    }
    std::size_t i = 0;
    auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (i < maxLen && isBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < maxLen && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // One past the int32 magnitude limit is enough to know we saturate.
    constexpr int64_t kMagnitudeCap = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    while (i < maxLen && text[i] >= '0' && text[i] <= '9') {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > kMagnitudeCap) {
            magnitude = kMagnitudeCap;
        }
        ++i;
    }
    if (negative) {
        return static_cast<int32_t>(-magnitude);
    }
    return magnitude > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                           : static_cast<int32_t>(magnitude);
}

}  // namespace Rook_U50
