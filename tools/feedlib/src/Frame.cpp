#include "feedlib/Frame.h"

#include <array>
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
    if (n % 2 != 0) sum += static_cast<uint32_t>(p[n - 1] << 8);
    return sum;
}

uint16_t Fold(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void PutMac(std::vector<uint8_t>& out, const std::array<uint8_t, 6>& mac) {
    out.insert(out.end(), mac.begin(), mac.end());
}

void PutDestMac(std::vector<uint8_t>& out, uint32_t dst_ip) {
    if (dst_ip < kMulticastFirst || dst_ip > kMulticastLast) {
        PutMac(out, kUnicastDestMac);
        return;
    }
    // IPv4 multicast MAC: 01:00:5e followed by the low 23 bits of the group.
    PutMac(out, {0x01, 0x00, 0x5e, static_cast<uint8_t>((dst_ip >> 16) & 0x7F),
                 static_cast<uint8_t>(dst_ip >> 8), static_cast<uint8_t>(dst_ip)});
}
}  // namespace

std::vector<uint8_t> BuildFrame(const FrameAddr& addr, const std::vector<uint8_t>& udp_payload) {
    if (addr.ihl < kMinIhl || addr.ihl > kMaxIhl) throw std::invalid_argument("IHL outside 5..15");
    const size_t ip_header_size = static_cast<size_t>(addr.ihl) * 4;
    const size_t udp_length = kUdpHeaderSize + udp_payload.size();
    const size_t ip_total = ip_header_size + udp_length;
    if (ip_total > std::numeric_limits<uint16_t>::max()) {
        throw std::length_error("payload too long for one IPv4 packet");
    }

    std::vector<uint8_t> frame;
    frame.reserve(kEthernetHeaderSize + ip_total);
    PutDestMac(frame, addr.dst_ip);
    PutMac(frame, kSourceMac);
    detail::PutBe16(frame, kEtherTypeIpv4);

    const size_t ip_start = frame.size();
    frame.push_back(static_cast<uint8_t>(kIpVersion4 << 4 | addr.ihl));
    frame.push_back(0);  // DSCP/ECN
    detail::PutBe16(frame, static_cast<uint16_t>(ip_total));
    detail::PutBe16(frame, 0);  // identification: unused without fragments
    detail::PutBe16(frame, kDontFragment);
    frame.push_back(kTtl);
    frame.push_back(kProtocolUdp);
    detail::PutBe16(frame, 0);  // checksum, filled below
    detail::PutBe32(frame, addr.src_ip);
    detail::PutBe32(frame, addr.dst_ip);
    frame.resize(ip_start + ip_header_size, 0);
    detail::StoreBe16(&frame[ip_start + kIpChecksumOffset],
                      Fold(SumWords(&frame[ip_start], ip_header_size, 0)));

    const size_t udp_start = frame.size();
    detail::PutBe16(frame, addr.src_port);
    detail::PutBe16(frame, addr.dst_port);
    detail::PutBe16(frame, static_cast<uint16_t>(udp_length));
    detail::PutBe16(frame, 0);  // checksum, filled below
    frame.insert(frame.end(), udp_payload.begin(), udp_payload.end());

    // The UDP checksum covers a pseudo-header of addresses, protocol and length.
    uint32_t sum = 0;
    sum += addr.src_ip >> 16;
    sum += addr.src_ip & 0xFFFF;
    sum += addr.dst_ip >> 16;
    sum += addr.dst_ip & 0xFFFF;
    sum += kProtocolUdp;
    sum += static_cast<uint32_t>(udp_length);
    uint16_t udp_checksum = Fold(SumWords(&frame[udp_start], udp_length, sum));
    if (udp_checksum == 0) udp_checksum = 0xFFFF;  // 0 would mean "no checksum"
    detail::StoreBe16(&frame[udp_start + kUdpChecksumOffset], udp_checksum);
    return frame;
}

}  // namespace rook::feed
