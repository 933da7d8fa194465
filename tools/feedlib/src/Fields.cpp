/*
 * Encodes the market-data field bodies and tells which of them get encrypted. Integers go through
 * Varints as zig-zag varints and doubles are appended as 8 fixed bytes. Bodies carry no tags or
 * member lengths, so a reader depends entirely on the order of the arguments here.
 */
#include "feedlib/Fields.h"

#include <initializer_list>

#include "feedlib/Varint.h"

namespace rook::feed {

namespace {
// Writes the values in list order, which is the wire order; each takes 1 to 10 bytes.
std::vector<uint8_t> Varints(std::initializer_list<int64_t> values) {
    std::vector<uint8_t> body;
    for (const int64_t v : values) PutVarint(body, v);
    return body;
}
}  // namespace

bool IsEncryptable(uint16_t field_id) {
    // The range relies on the ids from last match to ask45 being consecutive, 17459 to 17464.
    // Static (17458) lies just below it and update time (17465) just above, which is why banding
    // (17466) needs its own test.
    return (field_id >= kFieldLastMatch && field_id <= kFieldAsk45) || field_id == kFieldBanding;
}

std::vector<uint8_t> UpdateTimeBody(int64_t inst, int64_t seconds, int64_t msec) {
    return Varints({inst, seconds, msec});
}

std::vector<uint8_t> BestBody(int64_t bid_ticks, int64_t bid_vol, int64_t ask_ticks,
                              int64_t ask_vol) {
    return Varints({bid_ticks, bid_vol, ask_ticks, ask_vol});
}

std::vector<uint8_t> DepthBody(int64_t p1_ticks, int64_t v1, int64_t p2_ticks, int64_t v2) {
    return Varints({p1_ticks, v1, p2_ticks, v2});
}

std::vector<uint8_t> LastMatchBody(int64_t last_ticks, int64_t volume, double turnover,
                                   int64_t open_interest) {
    // The double sits between varints, so the body is built in three steps; it is 2 + 8 + 1 = 11
    // bytes long at the least.
    std::vector<uint8_t> body = Varints({last_ticks, volume});
    PutDoubleBe(body, turnover);
    PutVarint(body, open_interest);
    return body;
}

std::vector<uint8_t> StaticBody(int64_t open, int64_t high, int64_t low, int64_t close,
                                int64_t upper, int64_t lower, double settlement, double delta) {
    // Six varints and then two doubles, so at least 6 + 16 = 22 bytes.
    std::vector<uint8_t> body = Varints({open, high, low, close, upper, lower});
    PutDoubleBe(body, settlement);
    PutDoubleBe(body, delta);
    return body;
}

std::vector<uint8_t> BandingBody(int64_t upper_ticks, int64_t lower_ticks) {
    return Varints({upper_ticks, lower_ticks});
}

}  // namespace rook::feed
