// Builds snapshot files for tests, straight from the file layout (every field
// placed at its documented offset), independently of the parser.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "records/ExchangeRecords.h"

namespace snapshot_test {

struct SSnapshotImage {
    std::vector<multi_address_field> addresses;
    int32_t trade_date = 0;
    int32_t last_md_seqno = 0;
    encrypt_code_segment_field code_segment{};
    std::vector<std::pair<int32_t, ins_price_encode_info_field>> prices;  // key, entry
    std::vector<std::pair<int32_t, depth_market_data_field>> books;       // key, entry
};

// Where each section of a file with these counts begins.
struct SSectionOffsets {
    size_t address_count = 0;
    size_t trading_day = 0;
    size_t last_md_seqno = 0;
    size_t code_segment = 0;
    size_t price_count = 0;
    size_t book_count = 0;
    size_t end = 0;
};
SSectionOffsets OffsetsFor(size_t addresses, size_t prices, size_t books);

std::vector<uint8_t> WriteSnapshot(const SSnapshotImage& image);

// Book fields by kind, each with its offset in a 330-byte file entry.
struct SBookDouble {
    size_t offset;
    const char* name;
    double depth_market_data_field::*member;
};
struct SBookInt {
    size_t offset;
    const char* name;
    int32_t depth_market_data_field::*member;
};
extern const std::vector<SBookDouble> kBookDoubles;
extern const std::vector<SBookInt> kBookInts;

// A book whose every number differs from every other, so that a field read
// from the wrong place shows.
depth_market_data_field DistinctBook(int32_t seed, const char* instrument_id);

// Copies a text into a NUL-padded field, with no NUL when it fills the field.
template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

void PutLe32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
void PutLe64(std::vector<uint8_t>& bytes, size_t offset, uint64_t value);
void PutDouble(std::vector<uint8_t>& bytes, size_t offset, double value);

}  // namespace snapshot_test
