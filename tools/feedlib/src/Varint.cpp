/*
 * Appends integers in a variable-length form and doubles as eight bytes, highest first. PutVarint
 * passes its value through ZigZag so that small magnitudes of either sign stay short.
 */
#include "feedlib/Varint.h"

#include <bit>

namespace rook::feed {

namespace {
constexpr uint8_t kGroupBits = 7;
constexpr uint8_t kGroupMask = 0x7F;
constexpr uint8_t kMoreFollows = 0x80;
}  // namespace

// Interleaves the signs: 0, -1, 1, -2 become 0, 1, 2, 3.
uint64_t ZigZag(int64_t v) {
    // Shift as unsigned: left-shifting a negative value is what we want bit-wise.
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

// Emits the low seven bits first, flagging each byte that has a successor: 150 becomes 300 and
// goes out as AC 02. Zero still takes one byte.
void PutVarint(std::vector<uint8_t>& out, int64_t v) {
    uint64_t u = ZigZag(v);
    while (u > kGroupMask) {
        out.push_back(static_cast<uint8_t>((u & kGroupMask) | kMoreFollows));
        u >>= kGroupBits;
    }
    out.push_back(static_cast<uint8_t>(u));
}

void PutDoubleBe(std::vector<uint8_t>& out, double v) {
    const auto bits = std::bit_cast<uint64_t>(v);
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(bits >> shift));
    }
}

}  // namespace rook::feed
