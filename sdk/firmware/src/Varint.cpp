#include "Varint.h"

namespace rook::firmware {

namespace {

constexpr uint8_t kMore = 0x80;
constexpr uint8_t kGroup = 0x7F;
constexpr unsigned kGroupBits = 7;
constexpr unsigned kLastShift = 63;

}  // namespace

int64_t DecodeVarint(const uint8_t* p, std::size_t size, uint8_t key, std::size_t& used) {
    uint64_t value = 0;
    unsigned shift = 0;
    std::size_t n = 0;
    while (n < size && (p[n] ^ key) & kMore && shift < kLastShift) {
        value |= static_cast<uint64_t>((p[n] ^ key) & kGroup) << shift;
        shift += kGroupBits;
        ++n;
    }
    if (n == size) {
        used = 0;
        return 0;
    }
    // At shift 63 only the lowest bit of the tenth byte still has a place.
    value |= static_cast<uint64_t>((p[n] ^ key) & kGroup) << shift;
    used = n + 1;
    return static_cast<int64_t>((value >> 1) ^ (0 - (value & 1)));
}

}  // namespace rook::firmware
