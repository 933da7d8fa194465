// The one reading of a number in a setting: the INI reader's integer lookups
// and the numbers inside a setting's text (the device name) all go through
// it, so that a text reads alike wherever it appears and a caller can tell a
// whole number from a text that only starts like one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace Rook_U50 {

// One decimal integer from `start`, read as atoi and sscanf's "%d" read it:
// blanks, an optional sign, then digits up to the first other character.
struct SDecimalScan {
    int32_t value = 0;       // saturated at the int32 limits; 0 when no digit was read
    std::size_t end = 0;     // one past the last digit read; `start` when none was
    bool digits = false;     // at least one digit was read
    bool saturated = false;  // the digits lie beyond the int32 range
    bool blanks = false;     // blanks came before the sign or the first digit

    // A plain number up to the end of `text`: no blank, nothing after the
    // digits, within the int32 range.
    bool WholeTo(std::string_view text) const noexcept {
        return digits && !blanks && !saturated && end == text.size();
    }
};

inline SDecimalScan ScanDecimalInt32(std::string_view text, std::size_t start = 0) noexcept {
    SDecimalScan scan;
    scan.end = start;
    auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    std::size_t i = start;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    scan.blanks = i != start;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Past the magnitude of the int32 minimum is enough to know the value
    // saturates, on either side.
    constexpr int64_t kMagnitudeCap = int64_t{std::numeric_limits<int32_t>::max()} + 2;
    int64_t magnitude = 0;
    const std::size_t firstDigit = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > kMagnitudeCap) {
            magnitude = kMagnitudeCap;
        }
        ++i;
    }
    if (i == firstDigit) {
        return scan;
    }
    scan.digits = true;
    scan.end = i;
    const int64_t signedValue = negative ? -magnitude : magnitude;
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    scan.saturated = signedValue < kMin || signedValue > kMax;
    scan.value = static_cast<int32_t>(signedValue < kMin   ? kMin
                                      : signedValue > kMax ? kMax
                                                           : signedValue);
    return scan;
}

}  // namespace Rook_U50
