// The Internet checksum (RFC 1071): the ones' complement sum of 16-bit words,
// as the IPv4 header and UDP checksums use it. Summed eight bytes at a time
// in the host's order, which the ones' complement sum allows: a sum that
// folds to all ones is all ones in either byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Rook_U50 {

// Adds `n` bytes at `bytes` (starting at an even offset of the summed data)
// to a running sum.
inline uint64_t OnesComplementAdd(const unsigned char* bytes, std::size_t n,
                                  uint64_t sum) noexcept {
    constexpr std::size_t kWord = sizeof(uint64_t);
    const auto add = [&sum](uint64_t word) {
        sum += word;
        sum += sum < word ? 1 : 0;  // the end-around carry
    };
    for (; n >= kWord; bytes += kWord, n -= kWord) {
        uint64_t word;
        std::memcpy(&word, bytes, kWord);
        add(word);
    }
    if (n != 0) {
        // An odd last byte is the high byte of a word padded with zero.
        uint64_t word = 0;
        std::memcpy(&word, bytes, n);
        add(word);
    }
    return sum;
}

// The running sum folded to 16 bits (end-around carries included).
inline uint16_t OnesComplementFold(uint64_t sum) noexcept {
    constexpr unsigned kHalf = 32;
    constexpr unsigned kQuarter = 16;
    constexpr uint64_t kLow32 = 0xFFFFFFFF;
    constexpr uint64_t kLow16 = 0xFFFF;
    sum = (sum & kLow32) + (sum >> kHalf);
    sum = (sum & kLow32) + (sum >> kHalf);
    sum = (sum & kLow16) + (sum >> kQuarter);
    sum = (sum & kLow16) + (sum >> kQuarter);
    return static_cast<uint16_t>(sum);
}

// Data that carries its own correct checksum sums to all ones.
inline constexpr uint16_t kOnesComplementValid = 0xFFFF;

}  // namespace Rook_U50
