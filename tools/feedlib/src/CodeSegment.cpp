/*
 * Fills a snapshot's code segment with the XOR test code and computes the digests that identify
 * such a segment. SegmentDigest picks the bytes that count and passes them to Sha256Hex, which
 * does the hashing through OpenSSL. The digest covers code only, so changing the key in arg1
 * leaves it the same.
 */
#include "feedlib/CodeSegment.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace rook::feed {

void FillXorSegment(SnapshotCodeSegment& segment, uint8_t key) {
    segment.compiled_code.fill(0);
    std::copy(kXorSegment.begin(), kXorSegment.end(), segment.compiled_code.begin());
    segment.code_len = static_cast<int32_t>(kXorSegment.size());
    segment.arg1[0] = key;
}

std::string Sha256Hex(const uint8_t* data, size_t size) {
    // The context is freed on each way out, the throw below included.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                      &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data, size) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &digest_len) != 1) {
        throw std::runtime_error("SHA-256 digest failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest_len);
    for (unsigned int i = 0; i < digest_len; ++i) {
        // High half of the byte first: 0xAF gives "af".
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    return hex;
}

std::string SegmentDigest(const SnapshotCodeSegment& segment) {
    // code_len is a signed number from the record, so it is clamped to 0 to 400 before it becomes
    // a size; -1 would otherwise turn into a huge length and read past the array.
    const auto len = static_cast<size_t>(
        std::clamp<int32_t>(segment.code_len, 0, static_cast<int32_t>(kCompiledCodeSize)));
    return Sha256Hex(segment.compiled_code.data(), len);
}

}  // namespace rook::feed
