#include "snapshot/SegmentDigest.h"

#include <openssl/evp.h>

#include <string_view>

namespace {

constexpr std::string_view kListBlanks = " \t";

std::string_view TrimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(kListBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(kListBlanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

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
        hex.push_back(kHexDigits[digest[i] >> 4]);
        hex.push_back(kHexDigits[digest[i] & 0x0F]);
    }
    return hex;
}

bool IsTrustedSegment(const encrypt_code_segment_field& segment, const std::string& trusted_list) {
    if (segment.code_len < 1 || segment.code_len > KEYSIZE) {
        return false;
    }
    const std::string digest =
        Sha256Hex(segment.compiled_code, static_cast<size_t>(segment.code_len));
    if (digest.empty()) {
        return false;
    }
    std::string_view rest = trusted_list;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view entry = TrimBlanks(rest.substr(0, comma));
        if (entry == digest) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return false;
}
