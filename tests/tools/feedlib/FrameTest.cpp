/*
 * Builds Ethernet frames with BuildFrame and checks them byte by byte, from the MAC address
 * through the IPv4 and UDP headers to the payload. Checksums are not compared with stored values:
 * the receiver's rule is applied instead, by summing the covered words with the checksum included.
 * Further tests cover unicast destinations and the header and size limits.
 */
#include "feedlib/Frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace rook::feed {
namespace {

using Bytes = std::vector<uint8_t>;

uint16_t Be16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}
uint32_t Be32(const Bytes& b, size_t at) {
    return uint32_t{Be16(b, at)} << 16 | Be16(b, at + 2);
}

// A correct checksum makes the ones' complement sum over the covered words 0xFFFF.
uint16_t OnesComplementSum(const Bytes& b, size_t from, size_t n, uint32_t sum = 0) {
    // An odd last byte counts as the high half of a word padded with zero, which the 33-byte and
    // 7-byte payloads need.
    for (size_t i = 0; i < n; i += 2) {
        sum += uint32_t{b[from + i]} << 8 | (i + 1 < n ? b[from + i + 1] : 0);
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

TEST(BuildFrame, LaysOutEthernetIpv4AndUdpHeaders) {
    struct Case {
        uint8_t ihl;
        size_t payload_size;
    };
    // The header lengths 5 and 15 are the smallest and largest IPv4 allows, giving 20 and 60
    // bytes; payloads are empty, odd and even.
    const Case cases[] = {{5, 0}, {5, 33}, {6, 20}, {15, 7}};
    const FrameAddr base{Ipv4(192, 0, 2, 10), Ipv4(239, 1, 2, 3), 40001, 37110};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ihl " << int{c.ihl} << " payload " << c.payload_size);
        FrameAddr addr = base;
        addr.ihl = c.ihl;
        Bytes payload(c.payload_size);
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + 1);
        const Bytes f = BuildFrame(addr, payload);

        const size_t ip_len = size_t{c.ihl} * 4;
        const size_t udp_at = kEthernetHeaderSize + ip_len;
        ASSERT_EQ(f.size(), udp_at + kUdpHeaderSize + payload.size());
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), (Bytes{0x01, 0x00, 0x5e, 0x01, 0x02, 0x03}));
        EXPECT_EQ(Be16(f, 12), 0x0800);
        EXPECT_EQ(f[14], 0x40 | c.ihl);
        EXPECT_EQ(Be16(f, 16), ip_len + kUdpHeaderSize + payload.size());
        EXPECT_EQ(f[23], 17);
        EXPECT_EQ(Be32(f, 26), addr.src_ip);
        EXPECT_EQ(Be32(f, 30), addr.dst_ip);
        // Any header length above 5 leaves room for options, which must be zero bytes.
        for (size_t i = kEthernetHeaderSize + 20; i < udp_at; ++i) EXPECT_EQ(f[i], 0) << i;
        EXPECT_EQ(OnesComplementSum(f, kEthernetHeaderSize, ip_len), 0xFFFF);

        EXPECT_EQ(Be16(f, udp_at), 40001);
        EXPECT_EQ(Be16(f, udp_at + 2), 37110);
        EXPECT_EQ(Be16(f, udp_at + 4), kUdpHeaderSize + payload.size());
        // The UDP checksum also covers a pseudo header of both addresses, protocol 17 and the UDP
        // length, so these seed the sum.
        const uint32_t pseudo = (addr.src_ip >> 16) + (addr.src_ip & 0xFFFF) + (addr.dst_ip >> 16) +
                                (addr.dst_ip & 0xFFFF) + 17 +
                                static_cast<uint32_t>(kUdpHeaderSize + payload.size());
        EXPECT_EQ(OnesComplementSum(f, udp_at, kUdpHeaderSize + payload.size(), pseudo), 0xFFFF);
        EXPECT_EQ(Bytes(f.begin() + static_cast<std::ptrdiff_t>(udp_at + kUdpHeaderSize), f.end()),
                  payload);
    }
}

TEST(BuildFrame, UsesAUnicastMacForAUnicastDestination) {
    const Bytes f = BuildFrame({Ipv4(10, 0, 0, 1), Ipv4(10, 0, 0, 2), 1, 2}, {});
    EXPECT_EQ(f[0] & 0x01, 0);  // group bit clear
}

TEST(BuildFrame, RefusesImpossibleHeaders) {
    // The fifth member is ihl. A value of 4 is below the IPv4 minimum, and 16 does not fit its
    // four bits.
    FrameAddr addr{Ipv4(10, 0, 0, 1), Ipv4(10, 0, 0, 2), 1, 2, 4};
    EXPECT_THROW(BuildFrame(addr, {}), std::invalid_argument);
    addr.ihl = 16;
    EXPECT_THROW(BuildFrame(addr, {}), std::invalid_argument);
    addr.ihl = 5;
    // The IPv4 total length has 16 bits and the two headers take 20 + 8 = 28 bytes, so a payload
    // of 65535 - 28 is the largest that fits.
    EXPECT_THROW(BuildFrame(addr, Bytes(65535 - 27)), std::length_error);
    EXPECT_NO_THROW(BuildFrame(addr, Bytes(65535 - 28)));
}

}  // namespace
}  // namespace rook::feed
