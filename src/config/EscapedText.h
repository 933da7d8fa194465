// Texts that come from outside (a snapshot, a configuration, instrument ids)
// as the library's log lines and the tools show them: a control byte in such
// a text must not move the terminal's cursor, end a line early or start a
// line that looks like the library's own.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace Rook_U50 {

// Every control byte (0x00 to 0x1F and 0x7F) as \xNN with two lowercase hex
// digits, the backslash as \\ (so that an escape cannot be forged), every
// other byte as it is.
inline std::string EscapedText(std::string_view text) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    constexpr unsigned char kFirstPrintable = 0x20;
    constexpr unsigned char kDelete = 0x7F;
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            shown += "\\\\";
        } else if (byte < kFirstPrintable || byte == kDelete) {
            shown += "\\x";
            shown += kHexDigits[byte >> 4];
            shown += kHexDigits[byte & 0x0F];
        } else {
            shown += c;
        }
    }
    return shown;
}

// A fixed-width text field: up to its first NUL, at most its width.
template <std::size_t N>
std::string EscapedField(const char (&field)[N]) {
    return EscapedText(std::string_view(field, ::strnlen(field, N)));
}

}  // namespace Rook_U50
