// The Internet checksum (RFC 1071) as a receiver written the plain way sums
// it: eight bytes at a time into a 64-bit one's-complement accumulator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rook::bench {

// The one's-complement sum of `size` bytes added to `sum`.
inline uint64_t SumWords(const uint8_t* data, size_t size, uint64_t sum) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, data + i, sizeof word);
        sum += word;
        sum += sum < word ? 1 : 0;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, data + i, size - i);
    sum += tail;
    sum += sum < tail ? 1 : 0;
    return sum;
}

inline uint16_t Fold(uint64_t sum) {
    sum = (sum & 0xffffffff) + (sum >> 32);
    sum = (sum & 0xffffffff) + (sum >> 32);
    sum = (sum & 0xffff) + (sum >> 16);
    sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

// Whether a region that carries its own checksum sums to all ones.
inline bool SumsToOnes(uint64_t sum) {
    return Fold(sum) == 0xffff;
}

}  // namespace rook::bench
