/*
 * Checks the firmware's varint and field-body decoders against hand-written bytes and against
 * bodies built by the feed library's encoder. The first test fixes the byte format, the second
 * runs encoder and decoder back to back with and without a key, and the third decodes a whole
 * static field through a member layout. All three also shorten the input, since a value that is
 * cut off must come back as zero rather than as a partial number.
 */
#include "Varint.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "FieldBody.h"
#include "feedlib/Fields.h"
#include "feedlib/Varint.h"

namespace rook::firmware {
namespace {

// Zig-zag puts the sign in the lowest bit, and groups of seven bits follow, lowest first. So 300
// becomes 600, sent as 0xD8 0x04, and -300 becomes 599, sent as 0xD7 0x04. Nine groups fill 63
// bits, which leaves one bit for the tenth byte.
TEST(DecodeVarint, ReadsZigZagGroupsUpToTenBytes) {
    struct Case {
        std::vector<uint8_t> bytes;
        int64_t value;
        std::size_t used;
    };
    const Case cases[] = {
        {{0x00}, 0, 1},
        {{0x01}, -1, 1},
        {{0x02}, 1, 1},
        {{0x7E}, 63, 1},
        {{0x7F}, -64, 1},
        {{0x80, 0x01}, 64, 2},
        {{0xD8, 0x04}, 300, 2},
        {{0xD7, 0x04}, -300, 2},
        {{0x02, 0xFF}, 1, 1},  // bytes after the value are not read
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
         std::numeric_limits<int64_t>::min(),
         10},
        // The tenth byte ends the value whatever its top bit; only its low bit lands.
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         std::numeric_limits<int64_t>::min(),
         10},
        {{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
         std::numeric_limits<int64_t>::max(),
         10},
        {{0x80}, 0, 0},
        {{0x80, 0x80}, 0, 0},
        {{}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        // Starts at a count no case expects, so an input without a complete value passes only if
        // the decoder itself writes 0.
        std::size_t used = 99;
        EXPECT_EQ(DecodeVarint(c.bytes.data(), c.bytes.size(), 0, used), c.value);
        EXPECT_EQ(used, c.used);
    }
}

TEST(DecodeVarint, UndoesTheEncoderAtEveryLengthAndCutShortReadsNothing) {
    for (const int64_t value : {int64_t{0}, int64_t{-1}, int64_t{4294967295},
                                std::numeric_limits<int64_t>::min(), int64_t{-123456789012}}) {
        for (const uint8_t key : {uint8_t{0}, uint8_t{0x5A}}) {
            SCOPED_TRACE(::testing::Message() << value << " key " << int{key});
            std::vector<uint8_t> bytes;
            feed::PutVarint(bytes, value);
            // The key is XORed onto every byte, the continuation bits included, so the decoder has
            // to undo it before it can tell where the value ends. Key 0 leaves the bytes plain.
            for (uint8_t& b : bytes) {
                b ^= key;
            }
            std::size_t used = 0;
            EXPECT_EQ(DecodeVarint(bytes.data(), bytes.size(), key, used), value);
            EXPECT_EQ(used, bytes.size());
            // Every proper prefix ends on a byte that announces another one, so none of them holds
            // a value.
            for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
                EXPECT_EQ(DecodeVarint(bytes.data(), cut, key, used), 0) << cut;
                EXPECT_EQ(used, 0u) << cut;
            }
        }
    }
}

TEST(DecodeMembers, AMemberCutShortEndsTheBodyAtEveryLength) {
    // Six compact prices, then two doubles: the static field.
    const std::vector<uint8_t> body = feed::StaticBody(1, -2, 300, 4, -5000, 6, 7.5, -0.25);
    const std::array layout = {Member::kVarint, Member::kVarint, Member::kVarint, Member::kVarint,
                               Member::kVarint, Member::kVarint, Member::kDouble, Member::kDouble};
    MemberValues whole{};
    DecodeMembers(body.data(), body.size(), 0, layout, whole);
    // Members are compared as raw 64-bit words: negative prices in two's complement, doubles by
    // their bit pattern.
    const std::array<uint64_t, 8> expected = {1,
                                              static_cast<uint64_t>(-2),
                                              300,
                                              4,
                                              static_cast<uint64_t>(-5000),
                                              6,
                                              std::bit_cast<uint64_t>(7.5),
                                              std::bit_cast<uint64_t>(-0.25)};
    for (std::size_t m = 0; m < expected.size(); ++m) {
        EXPECT_EQ(whole[m], expected[m]) << m;
    }
    // Where each member ends in the body: 1, 1, 2, 1, 2, 1 varint bytes, then 8 + 8.
    const std::array<std::size_t, 8> ends = {1, 2, 4, 5, 7, 8, 16, 24};
    ASSERT_EQ(body.size(), ends.back());
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        SCOPED_TRACE(cut);
        MemberValues got{};
        // A non-zero fill shows whether the decoder clears the members it cannot read.
        got.fill(0xEE);
        DecodeMembers(body.data(), cut, 0, layout, got);
        for (std::size_t m = 0; m < ends.size(); ++m) {
            // With a cut of 3, the members ending at 1 and 2 are read; 300 has only one of its two
            // bytes, so it and all later members are 0.
            EXPECT_EQ(got[m], ends[m] <= cut ? expected[m] : 0) << m;
        }
    }
}

}  // namespace
}  // namespace rook::firmware
