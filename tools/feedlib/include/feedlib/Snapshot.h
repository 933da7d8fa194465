// Content of the start-of-day snapshot file and its byte-exact encoding: a plain
// little-endian stream of the exchange's records, with no header or trailer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rook::feed {

// Text fields are written NUL-padded to their width (and cut to it), so a text of
// exactly the width is stored without a terminator.
inline constexpr size_t kMultiAddressWidth = 60;
inline constexpr size_t kInstrumentIdWidth = 30;
inline constexpr size_t kProductIdWidth = 10;
inline constexpr size_t kDayWidth = 8;
inline constexpr size_t kUpdateTimeWidth = 8;
inline constexpr size_t kCompiledCodeSize = 400;
inline constexpr size_t kArg1Size = 100;
inline constexpr size_t kDemoDataSize = 100;

inline constexpr size_t kSnapshotFixedSize = 640;
inline constexpr size_t kAddressEntrySize = 66;
inline constexpr size_t kCodeSegmentSize = 608;
inline constexpr size_t kPriceEncodingEntrySize = 68;
inline constexpr size_t kBookEntrySize = 330;

// One feed line; multi_address reads "udp://GROUP:PORT/SOURCE".
struct SnapshotAddress {
    int16_t channel_no = 0;
    std::string multi_address;
    uint16_t md_topicid = 0;
    int8_t source = 0;
    int8_t status = 0;
};

struct SnapshotCodeSegment {
    std::array<uint8_t, kCompiledCodeSize> compiled_code{};
    int32_t code_len = 0;
    int32_t check_code = 0;
    std::array<uint8_t, kArg1Size> arg1{};
    std::array<uint8_t, kDemoDataSize> demo_data{};
};

// How one instrument's prices are encoded: price = base_price + price_tick * ticks.
struct SnapshotPriceEncoding {
    int32_t key = 0;  // the instrument's integer id
    std::string instrument_id;
    int32_t ins_int_id = 0;
    std::string product_id;
    double base_price = 0;
    double price_tick = 0;
    int32_t volume_multiple = 0;
};

// One full book. Prices are doubles; the absent price is the largest finite double.
struct SnapshotBook {
    int32_t key = 0;  // the instrument's integer id
    std::string trading_day;
    std::string settlement_group_id;
    int32_t settlement_id = 0;
    double pre_settlement_price = 0;
    double pre_close_price = 0;
    double pre_open_interest = 0;
    double pre_delta = 0;
    double open_price = 0;
    double high_price = 0;
    double low_price = 0;
    double close_price = 0;
    double upper_limit_price = 0;
    double lower_limit_price = 0;
    double settlement_price = 0;
    double curr_delta = 0;
    double last_price = 0;
    int32_t volume = 0;
    double turn_over = 0;
    double open_interest = 0;
    double bid1_price = 0;
    int32_t bid1_volume = 0;
    double ask1_price = 0;
    int32_t ask1_volume = 0;
    double bid2_price = 0;
    int32_t bid2_volume = 0;
    double bid3_price = 0;
    int32_t bid3_volume = 0;
    double ask2_price = 0;
    int32_t ask2_volume = 0;
    double ask3_price = 0;
    int32_t ask3_volume = 0;
    double bid4_price = 0;
    int32_t bid4_volume = 0;
    double bid5_price = 0;
    int32_t bid5_volume = 0;
    double ask4_price = 0;
    int32_t ask4_volume = 0;
    double ask5_price = 0;
    int32_t ask5_volume = 0;
    std::string update_time;  // HH:MM:SS, 8 characters
    int32_t update_msec = 0;
    std::string instrument_id;
    int32_t inst_id = 0;
    double banding_upper_price = 0;
    double banding_lower_price = 0;
};

struct SnapshotContent {
    std::vector<SnapshotAddress> addresses;
    int32_t trading_day = 0;  // e.g. 20240105
    int32_t last_md_seqno = 0;
    SnapshotCodeSegment code_segment;
    std::vector<SnapshotPriceEncoding> price_encodings;
    std::vector<SnapshotBook> books;
};

// The file's bytes: 640 + 66 N1 + 68 N2 + 330 N3 of them. Book levels 2 to 5 are
// stored level by level (bid2, ask2, bid3, ask3, ...), not in the record's order.
std::vector<uint8_t> EncodeSnapshot(const SnapshotContent& content);

// Writes the bytes to `path`, replacing the file; false when it cannot be written.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace rook::feed
