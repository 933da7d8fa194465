/*
 * Checks the SHA-256 helper against known vectors, then the digest of a code segment, then the
 * machine code held in such a segment by running it. Both segment tests fill a fresh
 * SnapshotCodeSegment through FillXorSegment with key 0x5A, so they share no state. The last one
 * calls the copied bytes as a function, so it depends on a CPU and calling convention that fit
 * them.
 */
#include "feedlib/CodeSegment.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rook::feed {
namespace {

TEST(Sha256Hex, MatchesPublishedVectors) {
    struct Case {
        std::string input;
        std::string digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Sha256Hex(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size()),
                  c.digest);
    }
}

TEST(SegmentDigest, CoversOnlyTheMeaningfulBytes) {
    SnapshotCodeSegment segment;
    FillXorSegment(segment, 0x5A);
    segment.compiled_code[200] = 0x90;  // beyond code_len: not part of the digest
    EXPECT_EQ(SegmentDigest(segment), Sha256Hex(kXorSegment.data(), kXorSegment.size()));
    // A length past the end of the array must not be read as is: the digest then covers the whole
    // array, including byte 200 changed above.
    segment.code_len = 1000;
    EXPECT_EQ(SegmentDigest(segment),
              Sha256Hex(segment.compiled_code.data(), segment.compiled_code.size()));
}

// The bytes are only worth shipping if they really are the routine they claim to be.
TEST(XorSegment, XorsEveryByteWithTheFirstArgumentByte) {
    SnapshotCodeSegment segment;
    FillXorSegment(segment, 0x5A);
    ASSERT_EQ(segment.code_len, 17);
    ASSERT_EQ(segment.arg1[0], 0x5A);

    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    std::memcpy(page, segment.compiled_code.data(), static_cast<size_t>(segment.code_len));
    // Writing comes first and execution is allowed only afterwards, so the page is never writable
    // and executable at once, which some systems forbid.
    ASSERT_EQ(mprotect(page, 4096, PROT_READ | PROT_EXEC), 0);
    using Routine = void (*)(uint8_t*, int32_t, char*);
    const auto routine = reinterpret_cast<Routine>(page);

    struct Case {
        int32_t length;
        std::vector<uint8_t> expected;
    };
    // With key 0x5A, 0x01 becomes 0x5B and 0xFF becomes 0xA5. Bytes past the length keep their
    // value, and length 0 changes nothing.
    const Case cases[] = {
        {0, {0x00, 0x01, 0xFF}},
        {1, {0x5A, 0x01, 0xFF}},
        {3, {0x5A, 0x5B, 0xA5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> buffer = {0x00, 0x01, 0xFF};
        routine(buffer.data(), c.length, reinterpret_cast<char*>(segment.arg1.data()));
        EXPECT_EQ(buffer, c.expected);
    }
    munmap(page, 4096);
}

}  // namespace
}  // namespace rook::feed
