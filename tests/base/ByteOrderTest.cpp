/*
 * Checks the big-endian and little-endian loads and stores of 16, 32 and 64 bits against one table
 * of bytes.
 */
#include "base/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>

namespace Rook_U50 {
namespace {

// An odd offset, so unaligned access is exercised too.
constexpr std::size_t kOffset = 1;
// From index 1 on each byte equals its index, so a wrong order or position shows; 0xEE lies in
// front of the field.
constexpr std::array<uint8_t, 9> kBytes = {0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

TEST(ByteOrderTest, LoadsReadTheNamedOrder) {
    const uint8_t* p = kBytes.data() + kOffset;
    EXPECT_EQ(LoadBe16(p), 0x0102u);
    EXPECT_EQ(LoadBe32(p), 0x01020304u);
    EXPECT_EQ(LoadBe64(p), 0x0102030405060708u);
    EXPECT_EQ(LoadLe16(p), 0x0201u);
    EXPECT_EQ(LoadLe32(p), 0x04030201u);
    EXPECT_EQ(LoadLe64(p), 0x0807060504030201u);
}

TEST(ByteOrderTest, StoresWriteTheNamedOrder) {
    struct Case {
        const char* name;
        void (*store)(uint8_t*);
        std::size_t width;
    };
    // The little-endian values are the big-endian ones with their bytes reversed, so all six
    // stores must leave 01 02 and so on, and kBytes serves as the expected result for each.
    const Case cases[] = {
        {"be16", [](uint8_t* p) { StoreBe16(p, 0x0102); }, 2},
        {"be32", [](uint8_t* p) { StoreBe32(p, 0x01020304); }, 4},
        {"be64", [](uint8_t* p) { StoreBe64(p, 0x0102030405060708); }, 8},
        {"le16", [](uint8_t* p) { StoreLe16(p, 0x0201); }, 2},
        {"le32", [](uint8_t* p) { StoreLe32(p, 0x04030201); }, 4},
        {"le64", [](uint8_t* p) { StoreLe64(p, 0x0807060504030201); }, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ten bytes leave one on either side of the widest field, which takes indexes 1 to 8.
        std::array<uint8_t, 10> buffer{};
        c.store(buffer.data() + kOffset);
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            SCOPED_TRACE(i);
            const bool inside = i >= kOffset && i < kOffset + c.width;
            EXPECT_EQ(buffer[i], inside ? kBytes[i] : 0) << "nothing written outside the field";
        }
    }
}

}  // namespace
}  // namespace Rook_U50
