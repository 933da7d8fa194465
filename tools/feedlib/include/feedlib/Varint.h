// Writers for the two member encodings of the compact field bodies.
#pragma once

#include <cstdint>
#include <vector>

namespace rook::feed {

// Zig-zag maps signed to unsigned so that small magnitudes of either sign stay short.
uint64_t ZigZag(int64_t v);

// Appends v as a zig-zag varint: 7-bit groups, least significant first, top bit set
// on every byte but the last (1 to 10 bytes).
void PutVarint(std::vector<uint8_t>& out, int64_t v);

// Appends the IEEE-754 bit pattern of v, most significant byte first.
void PutDoubleBe(std::vector<uint8_t>& out, double v);

}  // namespace rook::feed
