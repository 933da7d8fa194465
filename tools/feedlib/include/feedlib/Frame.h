// Wraps a UDP payload in Ethernet, IPv4 and UDP headers, as a feed line carries it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rook::feed {

inline constexpr size_t kEthernetHeaderSize = 14;
inline constexpr size_t kUdpHeaderSize = 8;
inline constexpr uint8_t kMinIhl = 5;

struct FrameAddr {
    uint32_t src_ip;  // host order: a.b.c.d is a<<24 | b<<16 | c<<8 | d
    uint32_t dst_ip;
    uint16_t src_port;
    uint16_t dst_port;
    uint8_t ihl = kMinIhl;  // IPv4 header length in 32-bit words; options are zero bytes
};

constexpr uint32_t Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 |
           static_cast<uint32_t>(c) << 8 | d;
}

// Ethernet header (IPv4 ethertype; multicast destination MAC for a group address),
// IPv4 header with correct lengths and checksum, UDP header with checksum, payload.
// Throws std::length_error when the payload does not fit an IPv4 packet and
// std::invalid_argument for an IHL outside 5 to 15.
std::vector<uint8_t> BuildFrame(const FrameAddr& addr, const std::vector<uint8_t>& udp_payload);

}  // namespace rook::feed
