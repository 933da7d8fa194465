/*
 * Builds datagrams through the chained DatagramBuilder calls and reads the finished bytes back at
 * fixed offsets. The first two tests cover well-formed output, clear and encrypted; the other two
 * cover deliberately false lengths and a body too large for its length field. Fields lie one after
 * another behind the header, each with a two-byte id and a two-byte length.
 */
#include "feedlib/Datagram.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "feedlib/Fields.h"

namespace rook::feed {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Be32(const Bytes& b, size_t at) {
    // Each byte is widened before the shift, since a plain byte promotes to int and 24 places
    // could reach its sign bit.
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
uint16_t Be16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

TEST(DatagramBuilder, WritesTheHeaderBigEndian) {
    const Bytes d = DatagramBuilder(0x89ABCDEF, false, 0, 0x0102, 0x03040506)
                        .AddField(kFieldUpdateTime, UpdateTimeBody(1, 2, 3))
                        .AddField(kFieldBest, BestBody(1, 2, 3, 4))
                        .Finish();
    ASSERT_EQ(d.size(), kDatagramHeaderSize + 4 + 3 + 4 + 4);
    EXPECT_EQ(Be16(d, 2), 0x0102);
    EXPECT_EQ(Be32(d, 4), 0x03040506u);
    EXPECT_EQ(Be32(d, 8), 0x89ABCDEFu);
    EXPECT_EQ(Be16(d, 12), 2);   // numFields
    EXPECT_EQ(Be16(d, 14), 15);  // bodylen: both field headers and bodies
    EXPECT_EQ(Be32(d, 16), 0u);
    EXPECT_EQ(Be16(d, 20), kFieldUpdateTime);
    EXPECT_EQ(Be16(d, 22), 3);
    // The second field starts at 20 + 4 + 3 = 27, so an odd-length body is followed by no padding.
    EXPECT_EQ(Be16(d, 27), kFieldBest);
    EXPECT_EQ(Be16(d, 29), 4);
}

TEST(DatagramBuilder, EncryptsOnlyEncryptableBodies) {
    constexpr uint8_t kKey = 0x5A;
    const Bytes time_body = UpdateTimeBody(1, 2, 3);
    const Bytes best_body = BestBody(1, 2, 3, 4);
    const Bytes d = DatagramBuilder(1, true, kKey)
                        .AddField(kFieldUpdateTime, time_body)
                        .AddField(kFieldBest, best_body)
                        .Finish();
    EXPECT_EQ(Be32(d, 16), kEncryptedFlag);
    EXPECT_EQ(Bytes(d.begin() + 24, d.begin() + 27), time_body);
    EXPECT_EQ(Be16(d, 27), kFieldBest);  // headers stay clear
    // The best body starts at 27 + 4 = 31. Each byte is XORed with the key, so 0x02 becomes 0x58.
    for (size_t i = 0; i < best_body.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d[31 + i], best_body[i] ^ kKey);
    }
}

TEST(DatagramBuilder, RawFieldsAndBodyLenMayLie) {
    const Bytes d = DatagramBuilder(1, true, 0xFF)
                        .AddRawField(kFieldBest, 40, {0x02, 0x04})
                        .OverrideBodyLen(3)
                        .Finish();
    // Six bytes are written, a 4-byte field header and two raw bytes, although the field claims 40
    // and the datagram claims 3.
    ASSERT_EQ(d.size(), kDatagramHeaderSize + 6);
    EXPECT_EQ(Be16(d, 14), 3);
    EXPECT_EQ(Be16(d, 22), 40);
    EXPECT_EQ(d[24], 0x02);  // raw bytes are never encrypted
    EXPECT_EQ(d[25], 0x04);
}

TEST(DatagramBuilder, RefusesABodyBeyondSixteenBits) {
    DatagramBuilder b(1);
    // Each field fits alone, but together they take 65000 + 4 + 600 + 4 = 65608 bytes, above the
    // 65535 limit. The refusal comes from Finish, not from AddField.
    b.AddField(kFieldBest, Bytes(65000, 0)).AddField(kFieldBest, Bytes(600, 0));
    EXPECT_THROW(b.Finish(), std::length_error);
}

}  // namespace
}  // namespace rook::feed
