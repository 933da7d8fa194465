/*
 * Checks the encoders that field bodies are made of, signed varints and big-endian doubles, then
 * whole bodies and the rule for which fields may be encrypted. The encoders append to the buffer
 * they are given, so a body is its members' encodings in order with nothing between them.
 */
#include "feedlib/Varint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "feedlib/Fields.h"

namespace rook::feed {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(PutVarint, WritesZigZagGroupsLeastSignificantFirst) {
    struct Case {
        int64_t value;
        Bytes wire;
    };
    // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so small values of either sign stay short. For 300
    // it gives 600: the low seven bits are 0x58, sent as 0xD8 with the continuation bit, then 600
    // >> 7 = 4. The 64-bit extremes need ten bytes, as nine groups hold only 63 bits.
    const Case cases[] = {
        {0, {0x00}},
        {-1, {0x01}},
        {1, {0x02}},
        {63, {0x7E}},
        {-64, {0x7F}},
        {64, {0x80, 0x01}},
        {300, {0xD8, 0x04}},
        {-300, {0xD7, 0x04}},
        {kAbsentPrice, {0xFE, 0xFF, 0xFF, 0xFF, 0x1F}},
        {std::numeric_limits<int64_t>::min(),
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {std::numeric_limits<int64_t>::max(),
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Bytes out;
        PutVarint(out, c.value);
        EXPECT_EQ(out, c.wire);
    }
}

TEST(PutVarint, AppendsToWhatIsThere) {
    Bytes out = {0xAA};
    PutVarint(out, 1);
    PutVarint(out, 64);
    EXPECT_EQ(out, (Bytes{0xAA, 0x02, 0x80, 0x01}));
}

TEST(PutDoubleBe, WritesMostSignificantByteFirst) {
    Bytes out;
    PutDoubleBe(out, 1.0);
    PutDoubleBe(out, -2.5);
    EXPECT_EQ(out, (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0xC0, 0x04, 0, 0, 0, 0, 0, 0}));
}

TEST(FieldBodies, HoldTheirMembersInWireOrder) {
    EXPECT_EQ(BestBody(1, 2, 3, 4), (Bytes{0x02, 0x04, 0x06, 0x08}));
    // 61 doubles to 122, or 0x7A, and still fits one byte; 500 doubles to 1000 and needs two, 0xE8
    // 0x07.
    EXPECT_EQ(UpdateTimeBody(7, 61, 500), (Bytes{0x0E, 0x7A, 0xE8, 0x07}));
    EXPECT_EQ(BandingBody(-1, 1), (Bytes{0x01, 0x02}));
    const Bytes last = LastMatchBody(1, 2, 1.0, 3);
    EXPECT_EQ(last, (Bytes{0x02, 0x04, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x06}));
    // Six one-byte prices, then settlement and delta as raw doubles.
    const Bytes stat = StaticBody(1, 2, 3, 4, 5, 6, 1.0, 1.0);
    ASSERT_EQ(stat.size(), 22u);
    EXPECT_THAT(Bytes(stat.begin(), stat.begin() + 6),
                testing::ElementsAre(0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C));
    EXPECT_EQ(stat[6], 0x3F);
    EXPECT_EQ(stat[14], 0x3F);
}

TEST(IsEncryptable, CoversEveryFieldButStaticAndUpdateTime) {
    struct Case {
        uint16_t id;
        bool encryptable;
    };
    // The last two rows are bare numbers, not named fields, and must come out as not encryptable.
    const Case cases[] = {
        {kFieldStatic, false}, {kFieldLastMatch, true},
        {kFieldBest, true},    {kFieldBid23, true},
        {kFieldAsk23, true},   {kFieldBid45, true},
        {kFieldAsk45, true},   {kFieldUpdateTime, false},
        {kFieldBanding, true}, {1, false},
        {17467, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(IsEncryptable(c.id), c.encryptable);
    }
}

}  // namespace
}  // namespace rook::feed
