/*
 * Serializes an in-memory snapshot image into the file's byte layout for the parser tests.
 * OffsetsFor turns the entry counts into section positions, WriteSnapshot allocates the whole file
 * from them and then places each field at its fixed offset, little-endian and without padding. The
 * two book tables pair offsets with record members and serve both the writer and the tests'
 * comparisons. DistinctBook fills a record through the same tables, so a field read from the wrong
 * place shows a different value.
 */
#include "snapshot/SnapshotTestWriter.h"

#include <bit>
#include <cstring>

namespace snapshot_test {

namespace {

// 2 channel + 60 address text + 2 topic + 1 source + 1 status. The sizes are summed by hand
// because sizeof on the records could include padding that the file does not have.
constexpr size_t kAddressEntry = 66;
// 400 code bytes, two 4-byte integers, then two arrays of 100.
constexpr size_t kCodeSegment = 608;
// 4 key + 30 instrument + 4 id + 10 product + two 8-byte prices + 4 multiple.
constexpr size_t kPriceEntry = 68;
// The last field, banding_lower_price, starts at 322 and takes 8 bytes.
constexpr size_t kBookEntry = 330;

// Shifting gives the same bytes on any host: 0xF001 is stored as 01 F0. The vector is not grown,
// so the caller must have sized it to hold offset + 1.
void PutLe16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// N comes from the array's type, so the full field is copied, with whatever follows a terminator,
// and a field without one works too. A plain pointer does not compile here.
template <size_t N>
void PutChars(std::vector<uint8_t>& bytes, size_t offset, const char (&text)[N]) {
    std::memcpy(bytes.data() + offset, text, N);
}

}  // namespace

// Callers cast signed values to uint32_t first, which keeps the two's complement bits: -5 becomes
// FB FF FF FF.
void PutLe32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The tests also use this to overwrite a count in a finished file: 1000000, or 0x0F4240, becomes
// 40 42 0F and five zeros.
void PutLe64(std::vector<uint8_t>& bytes, size_t offset, uint64_t value) {
    for (size_t i = 0; i < 8; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void PutDouble(std::vector<uint8_t>& bytes, size_t offset, double value) {
    // Copies the bit pattern, so the value survives exactly: 1.0 is 0x3FF0000000000000 and ends in
    // F0 3F.
    PutLe64(bytes, offset, std::bit_cast<uint64_t>(value));
}

// Offsets count from the start of a book entry, whose first 4 bytes are the key. The step is 8
// except where other fields lie between: last_price at 120 is followed by turn_over at 132 because
// volume takes 128 to 131. The table's order also decides which value DistinctBook gives each
// field.
const std::vector<SBookDouble> kBookDoubles = {
    {24, "pre_settlement_price", &depth_market_data_field::pre_settlement_price},
    {32, "pre_close_price", &depth_market_data_field::pre_close_price},
    {40, "pre_open_interest", &depth_market_data_field::pre_open_interest},
    {48, "pre_delta", &depth_market_data_field::pre_delta},
    {56, "open_price", &depth_market_data_field::open_price},
    {64, "high_price", &depth_market_data_field::high_price},
    {72, "low_price", &depth_market_data_field::low_price},
    {80, "close_price", &depth_market_data_field::close_price},
    {88, "upper_limit_price", &depth_market_data_field::upper_limit_price},
    {96, "lower_limit_price", &depth_market_data_field::lower_limit_price},
    {104, "settlement_price", &depth_market_data_field::settlement_price},
    {112, "curr_delta", &depth_market_data_field::curr_delta},
    {120, "last_price", &depth_market_data_field::last_price},
    {132, "turn_over", &depth_market_data_field::turn_over},
    {140, "open_interest", &depth_market_data_field::open_interest},
    {148, "bid1_price", &depth_market_data_field::bid1_price},
    {160, "ask1_price", &depth_market_data_field::ask1_price},
    {172, "bid2_price", &depth_market_data_field::bid2_price},
    {184, "ask2_price", &depth_market_data_field::ask2_price},
    {196, "bid3_price", &depth_market_data_field::bid3_price},
    {208, "ask3_price", &depth_market_data_field::ask3_price},
    {220, "bid4_price", &depth_market_data_field::bid4_price},
    {232, "ask4_price", &depth_market_data_field::ask4_price},
    {244, "bid5_price", &depth_market_data_field::bid5_price},
    {256, "ask5_price", &depth_market_data_field::ask5_price},
    {314, "banding_upper_price", &depth_market_data_field::banding_upper_price},
    {322, "banding_lower_price", &depth_market_data_field::banding_lower_price},
};

// These fill the 4-byte gaps that the doubles leave. With the key and the four text fields, both
// tables cover all 330 bytes of an entry, so a field added here needs its own free range.
const std::vector<SBookInt> kBookInts = {
    {20, "settlement_id", &depth_market_data_field::settlement_id},
    {128, "volume", &depth_market_data_field::volume},
    {156, "bid1_volume", &depth_market_data_field::bid1_volume},
    {168, "ask1_volume", &depth_market_data_field::ask1_volume},
    {180, "bid2_volume", &depth_market_data_field::bid2_volume},
    {192, "ask2_volume", &depth_market_data_field::ask2_volume},
    {204, "bid3_volume", &depth_market_data_field::bid3_volume},
    {216, "ask3_volume", &depth_market_data_field::ask3_volume},
    {228, "bid4_volume", &depth_market_data_field::bid4_volume},
    {240, "ask4_volume", &depth_market_data_field::ask4_volume},
    {252, "bid5_volume", &depth_market_data_field::bid5_volume},
    {264, "ask5_volume", &depth_market_data_field::ask5_volume},
    {276, "update_msec", &depth_market_data_field::update_msec},
    {310, "inst_id", &depth_market_data_field::inst_id},
};

depth_market_data_field DistinctBook(int32_t seed, const char* instrument_id) {
    depth_market_data_field book{};
    // Seed 1 gives 1000.25, 1001.75 and so on up to 1039.25 for the 27 doubles. Multiples of a
    // quarter are exact in binary, so the tests can compare with ==.
    double value = seed * 1000.0 + 0.25;
    for (const SBookDouble& field : kBookDoubles) {
        book.*field.member = value;
        value += 1.5;
    }
    // Seed 1 gives 1500 to 1513, apart from its doubles and from the values of seed 2.
    int32_t number = seed * 1000 + 500;
    for (const SBookInt& field : kBookInts) {
        book.*field.member = number++;
    }
    std::memcpy(book.trading_day, "20240305", 8);
    // The zeros are spelled out because memcpy reads 8 bytes, more than "SG01" with its terminator
    // has.
    std::memcpy(book.settlement_group_id, "SG01\0\0\0\0", 8);
    std::memcpy(book.update_time, "09:30:01", 8);
    SetText(book.instrument_id, instrument_id);
    return book;
}

// Single source for section positions, used by the writer and by the tests that cut or patch
// files. Each section starts where the previous one ends, and the three counts take 8 bytes each.
// Two addresses, two prices and two books give 140, 144, 148, 756 and 900, with the end at 1568.
SSectionOffsets OffsetsFor(size_t addresses, size_t prices, size_t books) {
    SSectionOffsets o;
    o.address_count = 0;
    o.trading_day = 8 + kAddressEntry * addresses;
    o.last_md_seqno = o.trading_day + 4;
    o.code_segment = o.last_md_seqno + 4;
    o.price_count = o.code_segment + kCodeSegment;
    o.book_count = o.price_count + 8 + kPriceEntry * prices;
    o.end = o.book_count + 8 + kBookEntry * books;
    return o;
}

std::vector<uint8_t> WriteSnapshot(const SSnapshotImage& image) {
    const SSectionOffsets o =
        OffsetsFor(image.addresses.size(), image.prices.size(), image.books.size());
    // Sized once for the whole file, since the Put functions write in place and never append.
    std::vector<uint8_t> bytes(o.end, 0);

    PutLe64(bytes, 0, image.addresses.size());
    for (size_t i = 0; i < image.addresses.size(); ++i) {
        const multi_address_field& a = image.addresses[i];
        const size_t at = 8 + kAddressEntry * i;
        PutLe16(bytes, at, static_cast<uint16_t>(a.channel_no));
        PutChars(bytes, at + 2, a.multi_address);
        PutLe16(bytes, at + 62, a.md_topicid);
        bytes[at + 64] = static_cast<uint8_t>(a.source);
        bytes[at + 65] = static_cast<uint8_t>(a.status);
    }

    PutLe32(bytes, o.trading_day, static_cast<uint32_t>(image.trade_date));
    PutLe32(bytes, o.last_md_seqno, static_cast<uint32_t>(image.last_md_seqno));
    // The offsets 400, 404, 408 and 508 follow from the array lengths. code_len is written as it
    // stands and does not shorten compiled_code, which always takes its full 400 bytes.
    const encrypt_code_segment_field& s = image.code_segment;
    PutChars(bytes, o.code_segment, s.compiled_code);
    PutLe32(bytes, o.code_segment + 400, static_cast<uint32_t>(s.code_len));
    PutLe32(bytes, o.code_segment + 404, static_cast<uint32_t>(s.check_code));
    PutChars(bytes, o.code_segment + 408, s.arg1);
    PutChars(bytes, o.code_segment + 508, s.demo_data);

    PutLe64(bytes, o.price_count, image.prices.size());
    for (size_t i = 0; i < image.prices.size(); ++i) {
        const auto& [key, p] = image.prices[i];
        const size_t at = o.price_count + 8 + kPriceEntry * i;
        // The key comes from the pair and not from ins_int_id, so a test can write a key twice or
        // one that differs from its record.
        PutLe32(bytes, at, static_cast<uint32_t>(key));
        PutChars(bytes, at + 4, p.instrument_id);
        PutLe32(bytes, at + 34, static_cast<uint32_t>(p.ins_int_id));
        PutChars(bytes, at + 38, p.product_id);
        PutDouble(bytes, at + 48, p.base_price);
        PutDouble(bytes, at + 56, p.price_tick);
        PutLe32(bytes, at + 64, static_cast<uint32_t>(p.volume_multiple));
    }

    PutLe64(bytes, o.book_count, image.books.size());
    for (size_t i = 0; i < image.books.size(); ++i) {
        const auto& [key, b] = image.books[i];
        const size_t at = o.book_count + 8 + kBookEntry * i;
        PutLe32(bytes, at, static_cast<uint32_t>(key));
        PutChars(bytes, at + 4, b.trading_day);
        PutChars(bytes, at + 12, b.settlement_group_id);
        // The tables place the numbers by offset, so their order does not matter here. Text fields
        // are not in the tables and are written separately before and after.
        for (const SBookDouble& field : kBookDoubles) {
            PutDouble(bytes, at + field.offset, b.*field.member);
        }
        for (const SBookInt& field : kBookInts) {
            PutLe32(bytes, at + field.offset, static_cast<uint32_t>(b.*field.member));
        }
        PutChars(bytes, at + 268, b.update_time);
        PutChars(bytes, at + 280, b.instrument_id);
    }
    return bytes;
}

}  // namespace snapshot_test
