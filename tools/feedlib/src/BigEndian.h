// Writes integers in network byte order.
#pragma once

#include <cstdint>
#include <vector>

namespace rook::feed::detail {

// Appends the high byte first: 0x1234 becomes 0x12, 0x34.
inline void PutBe16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// The upper half goes first, so 0x01020304 is appended as 01 02 03 04.
inline void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    PutBe16(out, static_cast<uint16_t>(v >> 16));
    PutBe16(out, static_cast<uint16_t>(v));
}

// Overwrites bytes in place instead of appending; the caller provides two writable bytes at p.
inline void StoreBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Needs four writable bytes at p.
inline void StoreBe32(uint8_t* p, uint32_t v) {
    StoreBe16(p, static_cast<uint16_t>(v >> 16));
    StoreBe16(p + 2, static_cast<uint16_t>(v));
}

}  // namespace rook::feed::detail
