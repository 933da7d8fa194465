// The exchange's records that the receiver keeps in memory: the book of an
// instrument, its price encoding, the code segment, a feed line and the end of
// the snapshot. In-memory layouts only: the snapshot file and the wire are read
// field by field (see snapshot/), never by casting bytes to these structs.
#pragma once

#include <cstdint>
#include <limits>

// Sizes of the code segment's byte arrays.
inline constexpr int KEYSIZE = 400;
inline constexpr int KEYARG = 100;
inline constexpr int KEYDEMODATA = 100;
inline constexpr int KEYCNT = 3;

// A price that the feed marks as absent is held as the largest finite double.
inline constexpr double kAbsentPriceMarker = std::numeric_limits<double>::max();

struct depth_market_data_field {
    char trading_day[8];
    char settlement_group_id[8];
    int32_t settlement_id;
    double pre_settlement_price;
    double pre_close_price;
    double pre_open_interest;
    double pre_delta;
    double open_price;
    double high_price;
    double low_price;
    double close_price;
    double upper_limit_price;
    double lower_limit_price;
    double settlement_price;
    double curr_delta;
    double last_price;
    int32_t volume;
    double turn_over;
    double open_interest;
    double bid1_price;
    int32_t bid1_volume;
    double ask1_price;
    int32_t ask1_volume;
    double bid2_price;
    int32_t bid2_volume;
    double bid3_price;
    int32_t bid3_volume;
    double ask2_price;
    int32_t ask2_volume;
    double ask3_price;
    int32_t ask3_volume;
    double bid4_price;
    int32_t bid4_volume;
    double bid5_price;
    int32_t bid5_volume;
    double ask4_price;
    int32_t ask4_volume;
    double ask5_price;
    int32_t ask5_volume;
    char update_time[8];  // HH:MM:SS, no terminating NUL
    int32_t update_msec;
    char instrument_id[30];  // NUL-padded, no NUL when all 30 are used
    int32_t inst_id;
    double banding_upper_price;
    double banding_lower_price;
};

struct ins_price_encode_info_field {
    char instrument_id[30];
    int32_t ins_int_id;
    char product_id[10];
    double base_price;
    double price_tick;
    int32_t volume_multiple;
};

struct encrypt_code_segment_field {
    char compiled_code[KEYSIZE];
    int32_t code_len;
    int32_t check_code;
    char arg1[KEYARG];
    char demo_data[KEYDEMODATA];
};

struct multi_address_field {
    int16_t channel_no;
    char multi_address[60];  // scheme://group:port/source
    uint16_t md_topicid;
    int8_t source;
    int8_t status;
};

struct end_snap_md_field {
    int32_t last_md_seqno;
};
