// The feed's compact integers: zig-zag mapped, then written in 7-bit groups,
// least significant first, the top bit of a byte set when another follows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rook::firmware {

// A value takes at most this many bytes: the last one ends it whatever its top bit.
inline constexpr std::size_t kVarintMaxBytes = 10;

// Decodes one value from at most `size` bytes at `p`, each byte XORed with
// `key` first (0 for a clear body). `used` is the number of bytes taken, 0 when
// the input ends before the value does (the value is then 0).
int64_t DecodeVarint(const uint8_t* p, std::size_t size, uint8_t key, std::size_t& used);

}  // namespace rook::firmware
