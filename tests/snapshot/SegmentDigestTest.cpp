/*
 * Checks SHA-256 hex output against known digests, then the lookup of a segment's digest in a
 * comma-separated list. XorSegment builds segments whose first 17 bytes are known and whose rest
 * is filler, and each row pairs one with a list. The digest must cover code_len bytes, and a
 * code_len of 0, -1 or 401 must match nothing.
 */
#include "snapshot/SegmentDigest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

namespace {

// A 17-byte segment and its SHA-256, computed with an independent tool.
constexpr unsigned char kXorSegment[] = {0x85, 0xf6, 0x7e, 0x0c, 0x0f, 0xb6, 0x02, 0x30, 0x07,
                                         0x48, 0xff, 0xc7, 0xff, 0xce, 0x75, 0xf7, 0xc3};
constexpr char kXorSegmentSha256[] =
    "85a54e83ff85f393be54622f01598a3955d80c87ae00bea707896129be8e5bbb";

TEST(Sha256Hex, KnownDigests) {
    EXPECT_EQ(Sha256Hex(kXorSegment, sizeof kXorSegment), kXorSegmentSha256);
    EXPECT_EQ(Sha256Hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Stores code_len as given and fills the array the same way for each value, so rows can pair the
// same bytes with lengths that do not fit.
encrypt_code_segment_field XorSegment(int32_t code_len) {
    encrypt_code_segment_field segment{};
    std::memcpy(segment.compiled_code, kXorSegment, sizeof kXorSegment);
    // Bytes after the meaningful ones must not count.
    std::memset(segment.compiled_code + sizeof kXorSegment, 0xEE, KEYSIZE - sizeof kXorSegment);
    segment.code_len = code_len;
    return segment;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        // toupper is undefined for negative values other than EOF, and a plain char can be
        // negative.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST(IsTrustedSegment, MatchesTheDigestOfTheMeaningfulBytes) {
    const std::string digest = kXorSegmentSha256;
    encrypt_code_segment_field full = XorSegment(KEYSIZE);
    const std::string fullDigest = Sha256Hex(full.compiled_code, KEYSIZE);
    struct Case {
        const char* name;
        encrypt_code_segment_field segment;
        std::string list;
        bool trusted;
    };
    // fullDigest covers all 400 bytes, filler included: "other digest" catches hashing the whole
    // array, and the 401 row catches a length cut back to 400. The code_len 0 row lists the real
    // digest of no bytes, so the length alone must refuse it.
    const Case cases[] = {
        {"only entry", XorSegment(17), digest, true},
        {"among others, with blanks", XorSegment(17), "abc , \t" + digest + " ,def", true},
        {"last with trailing comma", XorSegment(17), "abc," + digest + ",", true},
        {"in uppercase", XorSegment(17), Upper(digest), true},
        {"empty list", XorSegment(17), "", false},
        {"blanks and commas only", XorSegment(17), " , ,", false},
        {"other digest", XorSegment(17), fullDigest, false},
        {"prefix of the digest", XorSegment(17), digest.substr(0, 63), false},
        {"digest glued to another", XorSegment(17), digest + "00", false},
        {"whole array", full, fullDigest, true},
        {"code_len 16", XorSegment(16), digest, false},
        {"code_len 0", XorSegment(0), Sha256Hex("", 0), false},
        {"code_len -1", XorSegment(-1), digest, false},
        {"code_len 401", XorSegment(KEYSIZE + 1), fullDigest, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsTrustedSegment(c.segment, c.list), c.trusted);
    }
}

}  // namespace
