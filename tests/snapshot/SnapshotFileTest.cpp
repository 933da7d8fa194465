/*
 * Checks the snapshot parser against images that the test writer turns into bytes, then the file
 * name and feed URL helpers. Most parser tests follow one path: build an SSnapshotImage, serialize
 * it with WriteSnapshot, damage or patch the bytes where needed, and parse them. OffsetsFor
 * supplies the section positions for patches and expected error texts. Failing parses must name
 * the section and its offset and leave the output alone, while successful ones must return each
 * section, with later duplicates winning.
 */
#include "snapshot/SnapshotFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "snapshot/SnapshotTestWriter.h"
#include "support/AllocCounter.h"

namespace {

using snapshot_test::DistinctBook;
using snapshot_test::OffsetsFor;
using snapshot_test::SSnapshotImage;
using snapshot_test::WriteSnapshot;

// Derives the small fields from the channel so that entries differ and signs matter. Channel 1
// gives topic 0xF001, which a signed 16-bit read would turn negative, source -1 and status 11.
multi_address_field Address(int16_t channel, const char* text) {
    multi_address_field a{};
    a.channel_no = channel;
    snapshot_test::SetText(a.multi_address, text);
    a.md_topicid = static_cast<uint16_t>(0xF000 + channel);
    a.source = static_cast<int8_t>(-channel);
    a.status = static_cast<int8_t>(channel + 10);
    return a;
}

// The id is only stored in the record. The key under which an entry is filed is given apart from
// it, in the image's pair.
ins_price_encode_info_field Price(const char* id, int32_t intId, double base) {
    ins_price_encode_info_field p{};
    snapshot_test::SetText(p.instrument_id, id);
    p.ins_int_id = intId;
    snapshot_test::SetText(p.product_id, "IF");
    p.base_price = base;
    p.price_tick = 0.2;
    p.volume_multiple = 300;
    return p;
}

// A snapshot with something in every section.
SSnapshotImage SampleImage() {
    SSnapshotImage image;
    image.addresses = {Address(1, "udp://239.3.41.1:37110/172.16.1.1"),
                       Address(2, "udp://239.3.41.2:37111/172.16.1.2")};
    image.trade_date = 20240305;
    image.last_md_seqno = 1000;
    for (int i = 0; i < KEYSIZE; ++i) {
        // The cast keeps the low byte, so index 37 gives 259 - 256 = 3. Byte 0 is zero, so a
        // string copy or compare would stop at once.
        image.code_segment.compiled_code[i] = static_cast<char>(i * 7);
    }
    image.code_segment.code_len = 17;
    image.code_segment.check_code = -5;
    image.code_segment.arg1[0] = static_cast<char>(0xFF);
    // The last byte of arg1 sits at 507 in the segment, right before demo_data at 508, and the
    // last of demo_data at 607 ends the segment. Marking these edges shows an array read one byte
    // off or one byte short.
    image.code_segment.arg1[KEYARG - 1] = 'z';
    image.code_segment.demo_data[KEYDEMODATA - 1] = 'd';
    image.prices = {{11, Price("IF2403", 11, 3500.0)}, {12, Price("IO2403-C-3500", 12, 0.2)}};
    image.books = {{11, DistinctBook(1, "IF2403")},
                   {12, DistinctBook(2, "IO2403-C-3500-ABCDEFGHIJKLMNOP")}};  // fills all 30
    return image;
}

// Uses EXPECT because ASSERT needs a void function. After a failed parse the caller still gets a
// content object, so callers check sizes before indexing or use at().
SSnapshotContent Parsed(const std::vector<uint8_t>& bytes) {
    SSnapshotContent content;
    std::string error;
    EXPECT_TRUE(ParseSnapshot(bytes.data(), bytes.size(), content, error)) << error;
    return content;
}

// Walks the same member tables as the writer, so a field the parser takes from another offset
// shows up under its name. Exact comparison of doubles is right here, since the values are copied
// as bits and never computed.
void ExpectSameBook(const depth_market_data_field& expected, const depth_market_data_field& got) {
    for (const auto& field : snapshot_test::kBookDoubles) {
        EXPECT_EQ(expected.*field.member, got.*field.member) << field.name;
    }
    for (const auto& field : snapshot_test::kBookInts) {
        EXPECT_EQ(expected.*field.member, got.*field.member) << field.name;
    }
    // These fields may fill their arrays with no terminating zero, as "20240305" does with 8
    // characters, so they are compared by length and not as strings.
    EXPECT_EQ(0, std::memcmp(expected.trading_day, got.trading_day, 8));
    EXPECT_EQ(0, std::memcmp(expected.settlement_group_id, got.settlement_group_id, 8));
    EXPECT_EQ(0, std::memcmp(expected.update_time, got.update_time, 8));
    EXPECT_EQ(0, std::memcmp(expected.instrument_id, got.instrument_id, 30));
}

// Record fields are compared one by one, not with memcmp over whole records, because padding
// between members may differ.
TEST(SnapshotParse, EveryFieldRoundTrips) {
    const SSnapshotImage image = SampleImage();
    const SSnapshotContent content = Parsed(WriteSnapshot(image));

    ASSERT_EQ(content.addresses.size(), image.addresses.size());
    for (size_t i = 0; i < image.addresses.size(); ++i) {
        SCOPED_TRACE(i);
        const multi_address_field& want = image.addresses[i];
        const multi_address_field& got = content.addresses[i];
        EXPECT_EQ(want.channel_no, got.channel_no);
        EXPECT_EQ(0, std::memcmp(want.multi_address, got.multi_address, 60));
        EXPECT_EQ(want.md_topicid, got.md_topicid);
        EXPECT_EQ(want.source, got.source);
        EXPECT_EQ(want.status, got.status);
    }
    EXPECT_EQ(content.trade_date, 20240305);
    EXPECT_EQ(content.end_snap.last_md_seqno, 1000);
    EXPECT_EQ(0, std::memcmp(&content.code_segment.compiled_code, &image.code_segment.compiled_code,
                             KEYSIZE));
    EXPECT_EQ(content.code_segment.code_len, 17);
    EXPECT_EQ(content.code_segment.check_code, -5);
    EXPECT_EQ(0, std::memcmp(content.code_segment.arg1, image.code_segment.arg1, KEYARG));
    EXPECT_EQ(
        0, std::memcmp(content.code_segment.demo_data, image.code_segment.demo_data, KEYDEMODATA));

    ASSERT_EQ(content.prices.size(), 2u);
    // The image keeps entries in a list and the parsed content looks them up by key, so at() also
    // proves that each key was read.
    for (const auto& [key, want] : image.prices) {
        SCOPED_TRACE(key);
        const ins_price_encode_info_field& got = content.prices.at(key);
        EXPECT_EQ(0, std::memcmp(want.instrument_id, got.instrument_id, 30));
        EXPECT_EQ(want.ins_int_id, got.ins_int_id);
        EXPECT_EQ(0, std::memcmp(want.product_id, got.product_id, 10));
        EXPECT_EQ(want.base_price, got.base_price);
        EXPECT_EQ(want.price_tick, got.price_tick);
        EXPECT_EQ(want.volume_multiple, got.volume_multiple);
    }

    ASSERT_EQ(content.books.size(), 2u);
    for (const auto& [key, want] : image.books) {
        SCOPED_TRACE(key);
        ExpectSameBook(want, content.books.at(key));
    }
    // book_keys keeps the order of the file.
    EXPECT_EQ(content.book_keys, (std::vector<int32_t>{11, 12}));
}

// The file stores levels 2 to 5 as bid2, ask2, bid3, ask3, ...; the record
// declares bid2, bid3, ask2, ask3, ...
TEST(SnapshotParse, BookLevelsComeFromTheirFileOffsets) {
    SSnapshotImage image;
    image.books = {{7, depth_market_data_field{}}};
    std::vector<uint8_t> bytes = WriteSnapshot(image);
    // With no addresses or prices the book count is at 632, so the first entry starts at 640,
    // after the 8-byte count. The offsets added below count from the entry's key.
    const size_t entry = OffsetsFor(0, 0, 1).book_count + 8;
    snapshot_test::PutDouble(bytes, entry + 172, 1.0);
    snapshot_test::PutDouble(bytes, entry + 184, 2.0);
    snapshot_test::PutLe32(bytes, entry + 204, 33);  // bid3_volume
    snapshot_test::PutDouble(bytes, entry + 232, 4.5);

    const depth_market_data_field book = Parsed(bytes).books.at(7);
    EXPECT_EQ(book.bid2_price, 1.0);
    EXPECT_EQ(book.ask2_price, 2.0);
    // Stays zero although ask2_price was set: had the parser read the levels in the record's
    // order, the 2.0 at offset 184 would have landed here.
    EXPECT_EQ(book.bid3_price, 0.0);
    EXPECT_EQ(book.bid3_volume, 33);
    EXPECT_EQ(book.ask4_price, 4.5);
    EXPECT_EQ(book.bid5_price, 0.0);
}

// Keys 5, 6, 5 must give two prices, with the third entry's 3.0 under key 5. The writer can
// produce such a file because the image holds a list of pairs.
TEST(SnapshotParse, LaterDuplicateKeysReplaceEarlierOnes) {
    SSnapshotImage image;
    image.prices = {
        {5, Price("IF2403", 5, 1.0)}, {6, Price("IC2403", 6, 2.0)}, {5, Price("IH2403", 5, 3.0)}};
    image.books = {{5, DistinctBook(1, "IF2403")}, {5, DistinctBook(2, "IH2403")}};
    const SSnapshotContent content = Parsed(WriteSnapshot(image));

    ASSERT_EQ(content.prices.size(), 2u);
    EXPECT_EQ(content.prices.at(5).base_price, 3.0);
    EXPECT_STREQ(content.prices.at(5).instrument_id, "IH2403");
    ASSERT_EQ(content.books.size(), 1u);
    ExpectSameBook(DistinctBook(2, "IH2403"), content.books.at(5));
    // The key list, unlike the map, keeps both occurrences, so its length is the number of entries
    // in the file.
    EXPECT_EQ(content.book_keys, (std::vector<int32_t>{5, 5}));
}

TEST(SnapshotParse, AddressCountsTakeTheirEntriesInOrder) {
    for (const size_t count : {0u, 1u, 3u}) {
        SCOPED_TRACE(count);
        SSnapshotImage image = SampleImage();
        image.addresses.clear();
        for (size_t i = 0; i < count; ++i) {
            // The index doubles as channel number, which is how the order is checked afterwards.
            // Three entries move the trading day to 8 + 3 x 66 = 206.
            image.addresses.push_back(Address(static_cast<int16_t>(i), "udp://g:1/s"));
        }
        const SSnapshotContent content = Parsed(WriteSnapshot(image));
        ASSERT_EQ(content.addresses.size(), count);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(content.addresses[i].channel_no, static_cast<int16_t>(i));
        }
        // The sections after the addresses still line up.
        EXPECT_EQ(content.trade_date, 20240305);
        EXPECT_EQ(content.books.size(), 2u);
    }
}

TEST(SnapshotParse, TrailingBytesAreAcceptedWithAWarning) {
    std::vector<uint8_t> bytes = WriteSnapshot(SampleImage());
    const size_t end = bytes.size();
    // The new bytes are nonzero and lie behind the last book. The sample ends at 1568, so the
    // warning must name 5 bytes from offset 1568.
    bytes.resize(end + 5, 0xAB);

    SSnapshotContent content;
    std::string error;
    std::string warning;
    ASSERT_TRUE(ParseSnapshot(bytes.data(), bytes.size(), content, error, &warning));
    EXPECT_NE(warning.find("5 trailing bytes"), std::string::npos) << warning;
    EXPECT_NE(warning.find("offset " + std::to_string(end)), std::string::npos) << warning;
    EXPECT_EQ(content.books.size(), 2u);

    // Same buffer, but with the length that leaves out the extra bytes. The warning still holds
    // the earlier text, so this also proves that a parse without findings clears it.
    EXPECT_TRUE(ParseSnapshot(bytes.data(), end, content, error, &warning));
    EXPECT_TRUE(warning.empty()) << warning;
}

// Which section a file cut at `size` bytes runs out in, and where the item
// that cannot be read begins.
struct SExpectedCut {
    const char* section;
    size_t offset;
};
// The comparisons are strict: a file cut exactly at a section's start has none of it and fails
// there. In the sample, sizes 140 to 143 fail in the trading day at 140. A cut inside the price
// entries, say at 899, is reported at the price count, 756, not at the entry.
SExpectedCut ExpectedCut(size_t size, const snapshot_test::SSectionOffsets& o) {
    if (size < o.trading_day) return {"address entries", o.address_count};
    if (size < o.last_md_seqno) return {"trading day", o.trading_day};
    if (size < o.code_segment) return {"last sequence number", o.last_md_seqno};
    if (size < o.price_count) return {"code segment", o.code_segment};
    if (size < o.book_count) return {"price encodings", o.price_count};
    return {"books", o.book_count};
}

TEST(SnapshotParse, FileCutAtEveryOffsetFailsNamingTheSection) {
    const SSnapshotImage image = SampleImage();
    const std::vector<uint8_t> bytes = WriteSnapshot(image);
    const auto offsets =
        OffsetsFor(image.addresses.size(), image.prices.size(), image.books.size());
    // Ties the computed layout to the written size. If they differed, the expected offsets below
    // would mean nothing.
    ASSERT_EQ(bytes.size(), offsets.end);

    for (size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE("cut at " + std::to_string(size));
        // An exact-size heap copy, so that reading past it is caught.
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
        SSnapshotContent out;
        // Marks the output so that a parser filling it section by section is caught: even a cut in
        // the last book must leave both values as they were.
        out.trade_date = -77;
        out.book_keys = {42};
        std::string error;
        ASSERT_FALSE(ParseSnapshot(cut.data(), cut.size(), out, error));

        const SExpectedCut expected = ExpectedCut(size, offsets);
        EXPECT_NE(error.find(expected.section), std::string::npos) << error;
        // The space after the number keeps a longer one from matching, as "offset 756" would also
        // be found in "offset 7560".
        EXPECT_NE(error.find("offset " + std::to_string(expected.offset) + " "), std::string::npos)
            << error;
        EXPECT_EQ(out.trade_date, -77);
        EXPECT_EQ(out.book_keys, std::vector<int32_t>{42});
    }
}

TEST(SnapshotParse, CountsBeyondTheFileFailBeforeAllocating) {
    // Even times an entry size this wraps to a value near 2^64, so adding a start offset could
    // wrap once more. A bound that divides the remaining bytes by the entry size avoids both.
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    struct Case {
        const char* name;
        size_t count_offset;  // into a file with no entries
        uint64_t count;
        const char* section;
    };
    // An empty snapshot has 640 bytes, with the price count at 624 and the book count at 632. One
    // price is already too many: only 8 bytes follow its count, and an entry needs 68.
    const auto o = OffsetsFor(0, 0, 0);
    // Counts of 2^63, 2^62 and 2^63 make count x entry size wrap to 0.
    const Case cases[] = {
        {"addresses, largest", o.address_count, kMax, "address entries"},
        {"addresses, wrapping", o.address_count, uint64_t{1} << 63, "address entries"},
        {"addresses, a million", o.address_count, 1000000, "address entries"},
        {"prices, wrapping", o.price_count, uint64_t{1} << 62, "price encodings"},
        {"prices, one too many", o.price_count, 1, "price encodings"},
        {"books, wrapping", o.book_count, uint64_t{1} << 63, "books"},
        {"books, a million", o.book_count, 1000000, "books"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = WriteSnapshot(SSnapshotImage{});
        snapshot_test::PutLe64(bytes, c.count_offset, c.count);
        SSnapshotContent out;
        std::string error;
        // Created after the buffer, the output and the error string, so that their own setup is
        // not counted. A parser that reserved room for a claimed million entries before checking
        // would exceed the limit of one.
        Rook_U50::test::AllocScope allocations;
        EXPECT_FALSE(ParseSnapshot(bytes.data(), bytes.size(), out, error));
        // Nothing but the error text.
        EXPECT_LE(allocations.Count(), 1u);
        EXPECT_NE(error.find(c.section), std::string::npos) << error;
        EXPECT_NE(error.find("offset " + std::to_string(c.count_offset) + " "), std::string::npos)
            << error;
    }
}

TEST(SnapshotFileName, IsTheDotDayName) {
    struct Case {
        int year, month, day;
        const char* name;
    };
    // Month and day are padded to two digits, so 2024, 3, 5 gives 20240305.
    const Case cases[] = {
        {2024, 3, 5, ".20240305_V2.bin"},
        {2025, 12, 31, ".20251231_V2.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SnapshotFileName(c.year, c.month, c.day), c.name);
    }
}

// The split is purely textual. The port runs from the first colon after "://" to the next slash,
// so "a:b:c" gives "b:c", and the source is the whole rest, even with a colon in it. Scheme and
// host may be empty, port and source may not.
TEST(FeedUrl, PortAndSourceComeFromAroundTheSlash) {
    struct Case {
        const char* url;
        bool ok;
        const char* port;
        const char* source;
    };
    const Case cases[] = {
        {"udp://239.3.41.1:37110/172.16.1.1", true, "37110", "172.16.1.1"},
        {"udp://239.3.41.1:37110/172.16.1.1:99", true, "37110", "172.16.1.1:99"},
        {"x://a:b:c/src", true, "b:c", "src"},
        {"://:1/s", true, "1", "s"},
        {"", false, "", ""},
        {"udp:/239.3.41.1:37110/172.16.1.1", false, "", ""},
        {"udp://239.3.41.1:37110", false, "", ""},
        {"udp://239.3.41.1/172.16.1.1:37110", false, "", ""},
        {"udp://239.3.41.1:/172.16.1.1", false, "", ""},
        {"udp://239.3.41.1:37110/", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Refused URLs must leave both strings at this value. That includes a URL with a good port
        // but nothing after the slash, where an early assignment of the port would show.
        std::string port = "unset";
        std::string source = "unset";
        ASSERT_EQ(ParseFeedUrl(c.url, port, source), c.ok);
        if (c.ok) {
            EXPECT_EQ(port, c.port);
            EXPECT_EQ(source, c.source);
        } else {
            EXPECT_EQ(port, "unset");
            EXPECT_EQ(source, "unset");
        }
    }
}

}  // namespace
