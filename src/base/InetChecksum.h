// The Internet checksum (RFC 1071): the ones' complement sum of 16-bit words,
// as the IPv4 header and UDP checksums use it. Summed in 32-bit words in the
// host's order, which the ones' complement sum allows: a sum that
// folds to all ones is all ones in either byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Rook_U50 {

// Adds `n` bytes at `bytes` (starting at an even offset of the summed data)
// to a running sum. 32-bit halves go into four 64-bit accumulators, which
// cannot carry out for any IPv4 datagram, so the loop has no carry chain.
inline uint64_t OnesComplementAdd(const unsigned char* bytes, std::size_t n,
                                  uint64_t sum) noexcept {
    constexpr std::size_t kWord = sizeof(uint64_t);
    constexpr uint64_t kLow32 = 0xFFFFFFFF;
    constexpr unsigned kHalf = 32;
    uint64_t acc[4] = {};
    for (; n >= 2 * kWord; bytes += 2 * kWord, n -= 2 * kWord) {
        uint64_t words[2];
        std::memcpy(words, bytes, sizeof words);
        acc[0] += words[0] & kLow32;
        acc[1] += words[0] >> kHalf;
        acc[2] += words[1] & kLow32;
        acc[3] += words[1] >> kHalf;
    }
    // The rest in fixed-size loads at the same lanes, so that no call to a
    // copy of variable length is made; an odd last byte is the high byte of a
    // word padded with zero.
    uint64_t tail = 0;
    unsigned shift = 0;
    if (n >= kWord) {
        uint64_t word;
        std::memcpy(&word, bytes, kWord);
        acc[0] += word & kLow32;
        acc[1] += word >> kHalf;
        bytes += kWord;
        n -= kWord;
    }
    if (n >= sizeof(uint32_t)) {
        uint32_t word;
        std::memcpy(&word, bytes, sizeof word);
        tail = word;
        shift = kHalf;
        bytes += sizeof word;
        n -= sizeof word;
    }
    if (n >= sizeof(uint16_t)) {
        uint16_t word;
        std::memcpy(&word, bytes, sizeof word);
        tail |= uint64_t{word} << shift;
        shift += 16;
        bytes += sizeof word;
        n -= sizeof word;
    }
    if (n != 0) {
        tail |= uint64_t{*bytes} << shift;
    }
    acc[2] += tail & kLow32;
    acc[3] += tail >> kHalf;
    const uint64_t part = acc[0] + acc[1] + acc[2] + acc[3];
    sum += part;
    return sum + (sum < part ? 1 : 0);  // the end-around carry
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
