#include "feed/Varint.h"

namespace {

constexpr uint8_t kVarintMoreBit = 0x80;
constexpr uint8_t kVarintPayloadBits = 0x7F;
constexpr unsigned kVarintGroupBits = 7;
// The last shift at which a whole 7-bit group still fits below bit 63.
constexpr unsigned kVarintLastFullShift = 62;

}  // namespace

int64_t codec_detail::DecodeBounded(const unsigned char* buf, size_t buf_len,
                                    size_t& bytes_consumed) {
    bytes_consumed = 0;
    uint64_t result = 0;
    unsigned shift = 0;
    while (bytes_consumed < buf_len && (buf[bytes_consumed] & kVarintMoreBit) != 0 &&
           shift <= kVarintLastFullShift) {
        result |= static_cast<uint64_t>(buf[bytes_consumed] & kVarintPayloadBits) << shift;
        shift += kVarintGroupBits;
        ++bytes_consumed;
    }
    if (bytes_consumed >= buf_len) {
        bytes_consumed = 0;
        return 0;
    }
    // At shift 63 only the group's lowest bit lands; the unsigned shift drops the rest.
    result |= static_cast<uint64_t>(buf[bytes_consumed] & kVarintPayloadBits) << shift;
    ++bytes_consumed;
    return ZigZagDecode(result);
}
