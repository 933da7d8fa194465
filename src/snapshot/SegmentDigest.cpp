/*
 * Computes SHA-256 digests as hex text and looks them up in a comma-separated list.
 * ParseDigestList checks and normalises such a list, while IsTrustedSegment walks the raw list
 * itself; both go through ForEachEntry, so they split entries alike. Case is folded by hand for
 * ASCII only, independent of the locale.
 */
#include "snapshot/SegmentDigest.h"

#include <openssl/evp.h>

#include <string_view>

namespace {

constexpr std::string_view kListBlanks = " \t";

// The result is a view into `text`, so it lives no longer than the list behind it; a text of
// blanks alone gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(kListBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(kListBlanks);
    return text.substr(first, last - first + 1);
}

// Calls `visit` with every non-empty trimmed entry until it returns false.
template <class Visit>
void ForEachEntry(std::string_view list, Visit visit) {
    while (!list.empty()) {
        const size_t comma = list.find(',');
        // Without a comma the position is npos, and substr then takes the whole rest as the last
        // entry.
        const std::string_view entry = TrimBlanks(list.substr(0, comma));
        if (!entry.empty() && !visit(entry)) {
            return;
        }
        if (comma == std::string_view::npos) {
            return;
        }
        // Steps past the comma: "a,,b" visits "a", skips the empty piece and visits "b".
        list.remove_prefix(comma + 1);
    }
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsHexDigit(char c) {
    const char lower = LowerAscii(c);
    return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f');
}

std::string Lowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = LowerAscii(c);
    }
    return lower;
}

}  // namespace

bool ParseDigestList(const std::string& list, std::vector<std::string>& digests,
                     std::string& bad_entry) {
    std::vector<std::string> parsed;
    bool wellFormed = true;
    ForEachEntry(list, [&](std::string_view entry) {
        // The length is tested first and each character can only turn the result to false, so one
        // bad character is enough.
        bool hex = entry.size() == kSha256HexLength;
        for (const char c : entry) {
            hex = hex && IsHexDigit(c);
        }
        if (!hex) {
            bad_entry = std::string(entry);
            wellFormed = false;
            return false;
        }
        parsed.push_back(Lowercase(entry));
        return true;
    });
    if (wellFormed) {
        digests = std::move(parsed);
    }
    return wellFormed;
}

std::string Sha256Hex(const void* data, size_t len) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(data, len, digest, &digestLength, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digestLength);
    for (unsigned int i = 0; i < digestLength; ++i) {
        // High half before low half: byte 0xA7 becomes "a7".
        hex.push_back(kHexDigits[digest[i] >> 4]);
        hex.push_back(kHexDigits[digest[i] & 0x0F]);
    }
    return hex;
}

bool IsTrustedSegment(const encrypt_code_segment_field& segment, const std::string& trusted_list) {
    // This must come before the cast: a negative length would turn into a huge size, and one above
    // KEYSIZE would read past compiled_code.
    if (segment.code_len < 1 || segment.code_len > KEYSIZE) {
        return false;
    }
    const std::string digest =
        Sha256Hex(segment.compiled_code, static_cast<size_t>(segment.code_len));
    if (digest.empty()) {
        return false;
    }
    bool trusted = false;
    ForEachEntry(trusted_list, [&](std::string_view entry) {
        // Entries are not checked for form here; a malformed one simply never equals the digest.
        trusted = Lowercase(entry) == digest;
        return !trusted;
    });
    return trusted;
}
