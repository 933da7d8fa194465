/*
 * Reads a feed line's address text strictly, giving numbers for its source, port and group. The
 * IPv4 and port parsers both rest on one decimal parser, and ParseFeedUrl first splits the entry
 * for source and port. Outputs are written only on success.
 */
#include "snapshot/FeedLine.h"

#include <string>

#include "snapshot/SnapshotFile.h"

namespace {

constexpr uint32_t kMaxPort = 65535;
constexpr uint32_t kMaxAddressByte = 255;
constexpr int kAddressBytes = 4;
constexpr unsigned kBitsPerByte = 8;
constexpr uint32_t kDecimalBase = 10;

}  // namespace

bool ParseExactDecimal(std::string_view text, uint32_t max, uint32_t& value) {
    // Refusing leading zeros leaves one spelling per number: 0 passes, 080 does not.
    if (text.empty() || (text.size() > 1 && text.front() == '0')) {
        return false;
    }
    uint32_t parsed = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        parsed = parsed * kDecimalBase + static_cast<uint32_t>(c - '0');
        // Checked after each digit so the product cannot wrap: with max 65535, parsed reaches at
        // most 655359. A max above 429496728 would break this.
        if (parsed > max) {
            return false;
        }
    }
    value = parsed;
    return true;
}

bool ParseExactIpv4(std::string_view text, uint32_t& address) {
    uint32_t parsed = 0;
    for (int i = 0; i < kAddressBytes; ++i) {
        const size_t dot = text.find('.');
        const bool last = i == kAddressBytes - 1;
        // A dot must follow each of the first three numbers and none the fourth, so both three and
        // five parts fail.
        if (last != (dot == std::string_view::npos)) {
            return false;
        }
        uint32_t byte = 0;
        if (!ParseExactDecimal(text.substr(0, dot), kMaxAddressByte, byte)) {
            return false;
        }
        // The first number ends up in the highest byte: 1, 2, 3, 4 give 0x01020304.
        parsed = parsed << kBitsPerByte | byte;
        text = last ? std::string_view() : text.substr(dot + 1);
    }
    address = parsed;
    return true;
}

bool ParseExactPort(std::string_view text, uint16_t& port) {
    uint32_t value = 0;
    if (!ParseExactDecimal(text, kMaxPort, value)) {
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

bool ParseExactFeedLine(std::string_view entry, SFeedLineAddress& line) {
    std::string portText;
    std::string sourceText;
    SFeedLineAddress parsed;
    if (!ParseFeedUrl(std::string(entry), portText, sourceText) ||
        !ParseExactIpv4(sourceText, parsed.source) || !ParseExactPort(portText, parsed.port)) {
        return false;
    }
    line = parsed;
    return true;
}

bool ParseExactFeedLineGroup(std::string_view entry, uint32_t& group) {
    constexpr std::string_view kSchemeEnd = "://";
    const size_t scheme = entry.find(kSchemeEnd);
    if (scheme == std::string_view::npos) {
        return false;
    }
    const std::string_view host = entry.substr(scheme + kSchemeEnd.size());
    const size_t colon = host.find(':');
    const size_t slash = host.find('/');
    // The colon must come before the first slash, so one found only in the source part does not
    // end the group.
    if (colon == std::string_view::npos || slash == std::string_view::npos || colon > slash) {
        return false;
    }
    return ParseExactIpv4(host.substr(0, colon), group);
}
