// One datagram of the generated feed as values, before it is encoded. The
// receiver model reads these values, never the encoded bytes.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

namespace rook::feedgen {

// Prices are in ticks of the instrument's price encoding (or the absent marker).
struct UpdateTimeField {
    int64_t inst;
    int64_t seconds;
    int64_t msec;
};
struct BestField {
    int64_t bid, bid_volume, ask, ask_volume;
};
enum class DepthGroup { kBid23, kAsk23, kBid45, kAsk45 };
struct DepthField {
    DepthGroup group;
    int64_t price1, volume1, price2, volume2;
};
struct LastMatchField {
    int64_t last, volume;
    double turnover;
    int64_t open_interest;
};
struct StaticField {
    int64_t open, high, low, close, upper_limit, lower_limit;
    double settlement, delta;
};
struct BandingField {
    int64_t upper, lower;
};

using FeedField =
    std::variant<UpdateTimeField, BestField, DepthField, LastMatchField, StaticField, BandingField>;

struct FeedDatagram {
    uint32_t seqno = 0;
    bool encrypted = false;
    uint64_t send_micros = 0;  // since the start of the generated session
    std::vector<FeedField> fields;
};

// The datagram's bytes; encrypted datagrams have their encryptable bodies XORed
// with `xor_key`.
std::vector<uint8_t> EncodeDatagram(const FeedDatagram& datagram, uint8_t xor_key);

}  // namespace rook::feedgen
