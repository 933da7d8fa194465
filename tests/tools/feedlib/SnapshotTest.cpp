/*
 * Encodes snapshot contents to bytes and checks sizes, field offsets, text padding and cutting,
 * then writes bytes to a file. The layout is a counted address section, a fixed part with the day,
 * sequence number and code segment, a counted price encoding section and a counted book section.
 * The offsets are written out as numbers, so any change to a record's width shows up here. Numbers
 * are little-endian and records are packed without padding.
 */
#include "feedlib/Snapshot.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace rook::feed {
namespace {

using Bytes = std::vector<uint8_t>;

template <typename T>
T Le(const Bytes& b, size_t at) {
    std::make_unsigned_t<T> u = 0;
    // Going from the highest byte down leaves b[at] as the least significant, so 0x34 0x12 reads
    // as 0x1234. The work is done unsigned and converted at the end, and at() throws if the buffer
    // is too short.
    for (size_t i = sizeof(T); i-- > 0;) u = static_cast<decltype(u)>(u << 8 | b.at(at + i));
    return static_cast<T>(u);
}
double LeDouble(const Bytes& b, size_t at) {
    return std::bit_cast<double>(Le<uint64_t>(b, at));
}
std::string Text(const Bytes& b, size_t at, size_t width) {
    // Built from a byte range, not a C string, so zero padding stays in the result and can be
    // compared.
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                       b.begin() + static_cast<std::ptrdiff_t>(at + width));
}

SnapshotBook NumberedBook(int32_t key) {
    SnapshotBook b;
    b.key = key;
    b.trading_day = "20240105";
    b.instrument_id = "IF2401";
    b.inst_id = key;
    b.update_time = "09:30:01";
    // Distinct values per level show where each one lands.
    b.bid2_price = 2.1, b.bid2_volume = 21, b.ask2_price = 2.2, b.ask2_volume = 22;
    b.bid3_price = 3.1, b.bid3_volume = 31, b.ask3_price = 3.2, b.ask3_volume = 32;
    b.bid4_price = 4.1, b.bid4_volume = 41, b.ask4_price = 4.2, b.ask4_volume = 42;
    b.bid5_price = 5.1, b.bid5_volume = 51, b.ask5_price = 5.2, b.ask5_volume = 52;
    b.banding_lower_price = -7.5;
    return b;
}

TEST(EncodeSnapshot, SizeGrowsBySectionEntryWidths) {
    struct Case {
        size_t n1, n2, n3;
    };
    // The empty case shows the fixed cost of 640 bytes: three 8-byte counts, the day and sequence
    // number at 4 each, and 608 for the code segment.
    for (const Case c : {Case{0, 0, 0}, Case{1, 0, 0}, Case{2, 3, 4}, Case{3, 1, 17}}) {
        SCOPED_TRACE(testing::Message() << c.n1 << "/" << c.n2 << "/" << c.n3);
        SnapshotContent content;
        content.addresses.resize(c.n1);
        content.price_encodings.resize(c.n2);
        content.books.resize(c.n3);
        const Bytes bytes = EncodeSnapshot(content);
        EXPECT_EQ(bytes.size(), 640 + 66 * c.n1 + 68 * c.n2 + 330 * c.n3);
        EXPECT_EQ(Le<uint64_t>(bytes, 0), c.n1);
        // The second count follows the first count, the addresses and the 616-byte fixed part: 8 +
        // 616 = 624. The third comes 8 bytes and the price encodings later.
        EXPECT_EQ(Le<uint64_t>(bytes, 624 + 66 * c.n1), c.n2);
        EXPECT_EQ(Le<uint64_t>(bytes, 632 + 66 * c.n1 + 68 * c.n2), c.n3);
    }
}

TEST(EncodeSnapshot, PlacesEveryRecordAtItsOffsets) {
    SnapshotContent content;
    // The address record starts at 8, right after its count: two bytes of number, 60 of text, two
    // more for a number and two single signed bytes, 66 in all.
    content.addresses.push_back({7, "udp://239.3.1.1:37110/10.0.1.1", 0x1234, -2, 3});
    content.trading_day = 20240105;
    content.last_md_seqno = -5;  // sequence numbers above 2^31 are stored as their bits
    content.code_segment.code_len = 17;
    content.code_segment.check_code = 99;
    content.code_segment.compiled_code[0] = 0x85;
    content.code_segment.arg1[0] = 0xFF;
    content.code_segment.demo_data[99] = 0xEE;
    content.price_encodings.push_back({5, std::string(30, 'X'), 6, "IF", 3500.0, 0.2, 300});
    content.books.push_back(NumberedBook(9));
    const Bytes b = EncodeSnapshot(content);

    EXPECT_EQ(Le<int16_t>(b, 8), 7);
    // The address has 30 characters, so the 31st byte shows that a shorter text is followed by
    // zero.
    EXPECT_EQ(Text(b, 10, 31), std::string("udp://239.3.1.1:37110/10.0.1.1") + '\0');
    EXPECT_EQ(Le<uint16_t>(b, 70), 0x1234);
    EXPECT_EQ(Le<int8_t>(b, 72), -2);
    EXPECT_EQ(Le<int8_t>(b, 73), 3);
    EXPECT_EQ(Le<int32_t>(b, 74), 20240105);
    EXPECT_EQ(Le<int32_t>(b, 78), -5);
    // The fixed part starts at 8 + 66 = 74, and the day and sequence number take 8 bytes, so the
    // code segment is at 82.
    const size_t code = 82;
    EXPECT_EQ(b[code], 0x85);
    EXPECT_EQ(Le<int32_t>(b, code + 400), 17);
    EXPECT_EQ(Le<int32_t>(b, code + 404), 99);
    EXPECT_EQ(b[code + 408], 0xFF);
    EXPECT_EQ(b[code + 607], 0xEE);

    // The code segment ends at 82 + 608 = 690, where the 8-byte count of encodings stands, so the
    // first record is at 698.
    const size_t enc = 698;
    EXPECT_EQ(Le<int32_t>(b, enc), 5);
    EXPECT_EQ(Text(b, enc + 4, 30), std::string(30, 'X'));  // full width, no terminator
    EXPECT_EQ(Le<int32_t>(b, enc + 34), 6);
    EXPECT_EQ(Text(b, enc + 38, 10), std::string("IF") + std::string(8, '\0'));
    EXPECT_EQ(LeDouble(b, enc + 48), 3500.0);
    EXPECT_EQ(LeDouble(b, enc + 56), 0.2);
    EXPECT_EQ(Le<int32_t>(b, enc + 64), 300);

    // One 68-byte encoding ends at 766 and the book count takes 8 bytes, so the first book is at
    // 774.
    const size_t book = 774;
    ASSERT_EQ(b.size(), book + 330);
    EXPECT_EQ(Le<int32_t>(b, book), 9);
    EXPECT_EQ(Text(b, book + 4, 8), "20240105");
    struct Level {
        size_t offset;
        double price;
        int32_t volume;
    };
    // Level by level in the file, bid before ask.
    const Level levels[] = {{172, 2.1, 21}, {184, 2.2, 22}, {196, 3.1, 31}, {208, 3.2, 32},
                            {220, 4.1, 41}, {232, 4.2, 42}, {244, 5.1, 51}, {256, 5.2, 52}};
    for (const auto& l : levels) {
        SCOPED_TRACE(l.offset);
        EXPECT_EQ(LeDouble(b, book + l.offset), l.price);
        EXPECT_EQ(Le<int32_t>(b, book + l.offset + 8), l.volume);
    }
    EXPECT_EQ(Text(b, book + 268, 8), "09:30:01");
    EXPECT_EQ(Text(b, book + 280, 7), std::string("IF2401") + '\0');
    EXPECT_EQ(Le<int32_t>(b, book + 310), 9);
    // This double fills bytes 322 to 329 and so ends the 330-byte book.
    EXPECT_EQ(LeDouble(b, book + 322), -7.5);
}

TEST(EncodeSnapshot, CutsTextsToTheirWidth) {
    SnapshotContent content;
    content.addresses.push_back({0, std::string(70, 'a'), 0, 0, 0});
    const Bytes b = EncodeSnapshot(content);
    EXPECT_EQ(b.size(), 640u + 66u);
    EXPECT_EQ(Text(b, 10, 60), std::string(60, 'a'));
    // Ten characters too many must not spill into the number that follows the text.
    EXPECT_EQ(Le<uint16_t>(b, 70), 0);
}

TEST(WriteFile, WritesTheBytesAndReportsFailure) {
    const std::filesystem::path path =
        std::filesystem::path(testing::TempDir()) / "feedlib_snapshot_test.bin";
    const Bytes bytes = {1, 2, 3, 0, 255};
    ASSERT_TRUE(WriteFile(path.string(), bytes));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const Bytes back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, bytes);
    std::filesystem::remove(path);
    EXPECT_FALSE(WriteFile("/nonexistent-dir/x.bin", bytes));
}

}  // namespace
}  // namespace rook::feed
