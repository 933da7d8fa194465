/*
 * Builds one complete Ethernet, IPv4 and UDP frame around a payload, with both checksums filled
 * in. BuildFrame sizes a zeroed buffer once and writes the headers into it from the outside in,
 * each layer addressed by its offset. SumWords accumulates a checksum and Fold reduces and inverts
 * it. Each checksum is taken while its own field is still zero and after the bytes it covers are
 * written, so the order of the stores matters.
 */
#include "feedlib/Frame.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "BigEndian.h"

namespace rook::feed {

namespace {
constexpr uint8_t kMaxIhl = 15;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint8_t kIpVersion4 = 4;
constexpr uint8_t kTtl = 64;
constexpr uint8_t kProtocolUdp = 17;
constexpr uint16_t kDontFragment = 0x4000;
constexpr std::array<uint8_t, 6> kSourceMac = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};
constexpr std::array<uint8_t, 6> kUnicastDestMac = {0x02, 0x00, 0x5e, 0x20, 0x00, 0x01};
constexpr uint32_t kMulticastFirst = Ipv4(224, 0, 0, 0);
constexpr uint32_t kMulticastLast = Ipv4(239, 255, 255, 255);
constexpr size_t kIpChecksumOffset = 10;
constexpr size_t kUdpChecksumOffset = 6;

// Ones' complement sum of 16-bit words, as IPv4 and UDP checksums use it.
uint32_t SumWords(const uint8_t* p, size_t n, uint32_t sum) {
    for (size_t i = 0; i + 1 < n; i += 2) sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    // An odd last byte counts as the high half of a word padded with zero: 12 34 56 adds 0x1234 +
    // 0x5600 = 0x6834.
    if (n % 2 != 0) sum += static_cast<uint32_t>(p[n - 1] << 8);
    return sum;
}

// Adds the carries back into the low 16 bits, then inverts. One pass may carry again, hence the
// loop: 0x1FFFF gives 0x10000, then 0x0001, and the result is 0xFFFE.
uint16_t Fold(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// IPv4 multicast MAC: 01:00:5e followed by the low 23 bits of the group.
std::array<uint8_t, 6> DestMac(uint32_t dst_ip) {
    if (dst_ip < kMulticastFirst || dst_ip > kMulticastLast) return kUnicastDestMac;
    return {0x01,
            0x00,
            0x5e,
            static_cast<uint8_t>((dst_ip >> 16) & 0x7F),
            static_cast<uint8_t>(dst_ip >> 8),
            static_cast<uint8_t>(dst_ip)};
}
}  // namespace

std::vector<uint8_t> BuildFrame(const FrameAddr& addr, const std::vector<uint8_t>& udp_payload) {
    // The IHL counts 32-bit words and shares a byte with the version; a value above 15 would spill
    // into the version bits.
    if (addr.ihl < kMinIhl || addr.ihl > kMaxIhl) throw std::invalid_argument("IHL outside 5..15");
    const size_t ip_header_size = static_cast<size_t>(addr.ihl) * 4;
    const size_t udp_length = kUdpHeaderSize + udp_payload.size();
    const size_t ip_total = ip_header_size + udp_length;
    // This limit also keeps the 16-bit casts of both length fields below lossless.
    if (ip_total > std::numeric_limits<uint16_t>::max()) {
        throw std::length_error("payload too long for one IPv4 packet");
    }

    // Sized once and filled in place; option bytes and unset fields stay zero.
    std::vector<uint8_t> frame(kEthernetHeaderSize + ip_total, 0);
    const std::array<uint8_t, 6> dest_mac = DestMac(addr.dst_ip);
    std::copy(dest_mac.begin(), dest_mac.end(), frame.begin());
    std::copy(kSourceMac.begin(), kSourceMac.end(), frame.begin() + 6);
    detail::StoreBe16(&frame[12], kEtherTypeIpv4);

    uint8_t* ip = &frame[kEthernetHeaderSize];
    ip[0] = static_cast<uint8_t>(kIpVersion4 << 4 | addr.ihl);
    detail::StoreBe16(ip + 2, static_cast<uint16_t>(ip_total));
    detail::StoreBe16(ip + 6, kDontFragment);  // identification (4..5) unused without fragments
    ip[8] = kTtl;
    ip[9] = kProtocolUdp;
    detail::StoreBe32(ip + 12, addr.src_ip);
    detail::StoreBe32(ip + 16, addr.dst_ip);
    // The sum runs over the whole header, options included, so every header field must be set by
    // now.
    detail::StoreBe16(ip + kIpChecksumOffset, Fold(SumWords(ip, ip_header_size, 0)));

    uint8_t* udp = ip + ip_header_size;
    detail::StoreBe16(udp, addr.src_port);
    detail::StoreBe16(udp + 2, addr.dst_port);
    detail::StoreBe16(udp + 4, static_cast<uint16_t>(udp_length));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!udp_payload.empty()) {
        std::memcpy(udp + kUdpHeaderSize, udp_payload.data(), udp_payload.size());
    }

    // The UDP checksum covers a pseudo-header of addresses, protocol and length.
    uint32_t sum = 0;
    sum += addr.src_ip >> 16;
    sum += addr.src_ip & 0xFFFF;
    sum += addr.dst_ip >> 16;
    sum += addr.dst_ip & 0xFFFF;
    sum += kProtocolUdp;
    sum += static_cast<uint32_t>(udp_length);
    uint16_t udp_checksum = Fold(SumWords(udp, udp_length, sum));
    if (udp_checksum == 0) udp_checksum = 0xFFFF;  // 0 would mean "no checksum"
    detail::StoreBe16(udp + kUdpChecksumOffset, udp_checksum);
    return frame;
}

}  // namespace rook::feed
