// The instruments of a generated day and how their prices are encoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rook::feedgen {

struct Instrument {
    int32_t id = 0;  // the number by which the feed names the instrument
    std::string code;
    std::string product;
    bool is_option = false;
    // Encoding: price = base_price + tick * ticks. Bases are the previous
    // settlement (futures) or zero (options, whose premiums are positive ticks).
    double base_price = 0;
    double tick = 0;
    int32_t multiple = 0;
    int64_t pre_settlement_ticks = 0;
    int64_t limit_ticks = 0;  // daily limit either side of the previous settlement
};

// Eight futures (index and bond), then `option_count` index options cycling
// through products, strikes and calls/puts. Ids count up from 1.
std::vector<Instrument> MakeInstruments(uint32_t option_count);

}  // namespace rook::feedgen
