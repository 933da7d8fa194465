// The decoded records of the compact fields, one per field kind. After
// decoding, an integer member holds the int64 bit pattern even where the record
// declares it as double; the book assembly turns prices into doubles.
#pragma once

#include <cstdint>

// Decoded records, one per compact field; every member is 8 bytes.
struct vint_market_data_static_field {
    double open_price;
    double high_price;
    double low_price;
    double close_price;
    double upper_limit_price;
    double lower_limit_price;
    double settlement_price;  // a wire double
    double curr_delta;        // a wire double
};

struct vint_market_data_last_match_field {
    double last_price;
    int64_t volume;
    double turn_over;  // a wire double
    double open_interest;
};

struct vint_market_data_best_field {
    double bid1_price;
    int64_t bid1_volume;
    double ask1_price;
    int64_t ask1_volume;
};

struct vint_market_data_bid23_field {
    double bid2_price;
    int64_t bid2_volume;
    double bid3_price;
    int64_t bid3_volume;
};

struct vint_market_data_ask23_field {
    double ask2_price;
    int64_t ask2_volume;
    double ask3_price;
    int64_t ask3_volume;
};

struct vint_market_data_bid45_field {
    double bid4_price;
    int64_t bid4_volume;
    double bid5_price;
    int64_t bid5_volume;
};

struct vint_market_data_ask45_field {
    double ask4_price;
    int64_t ask4_volume;
    double ask5_price;
    int64_t ask5_volume;
};

struct vint_market_data_update_time_field {
    int64_t ins_int_id;
    int64_t update_time;  // seconds since midnight
    int64_t update_msec;
};

struct vint_market_data_real_price_banding_field {
    double banding_upper_price;
    double banding_lower_price;
};
