// Puts right the IPv4 header and UDP checksums of a frame whose bytes a test
// edited after building it, so that the frame reaches what the test means to
// reach rather than the receiver's checksum check. Written apart from the
// receiver's own checksum code, word by word as RFC 768 and 791 state it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Rook_U50::test {

namespace detail {

inline uint32_t SumBe16(const uint8_t* p, size_t n, uint32_t sum) {
    for (size_t i = 0; i + 1 < n; i += 2) {
        sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    }
    if (n % 2 != 0) {
        sum += static_cast<uint32_t>(p[n - 1] << 8);
    }
    return sum;
}

inline uint16_t Complement(uint32_t sum) {
    while (sum >> 16 != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

inline void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

}  // namespace detail

// Frames of any content: fixes what it can read (an IPv4 header behind up to
// two VLAN tags, then a UDP datagram whose stated length the frame holds; a
// UDP checksum of 0 stays 0) and leaves the rest as it is. The bytes are
// taken as they are; nothing is read past `size`.
inline void RefreshChecksums(uint8_t* frame, size_t size) {
    size_t at = 12;
    for (int tags = 0; tags <= 2; ++tags, at += 4) {
        if (size < at + 2) {
            return;
        }
        const uint16_t type = static_cast<uint16_t>(frame[at] << 8 | frame[at + 1]);
        if (type == 0x0800) {
            break;
        }
        if (tags == 2 || (type != 0x8100 && type != 0x88A8)) {
            return;
        }
    }
    uint8_t* ip = frame + at + 2;
    const size_t room = size - (at + 2);
    if (room == 0) {
        return;
    }
    const size_t ihl = static_cast<size_t>(ip[0] & 0x0F) * 4;
    if (ihl < 20 || room < ihl) {
        return;
    }
    detail::PutBe16(ip + 10, 0);
    detail::PutBe16(ip + 10, detail::Complement(detail::SumBe16(ip, ihl, 0)));
    const size_t total = static_cast<size_t>(ip[2] << 8 | ip[3]);
    const bool fragment = ((ip[6] & 0x3F) | ip[7]) != 0;
    if (ip[9] != 17 || fragment || room < ihl + 8) {
        return;
    }
    uint8_t* udp = ip + ihl;
    const size_t udpLength = static_cast<size_t>(udp[4] << 8 | udp[5]);
    if (udpLength < 8 || ihl + udpLength > room || ihl + udpLength > total ||
        (udp[6] == 0 && udp[7] == 0)) {
        return;
    }
    uint32_t sum = detail::SumBe16(ip + 12, 8, 0) + 17 + static_cast<uint32_t>(udpLength);
    detail::PutBe16(udp + 6, 0);
    uint16_t checksum = detail::Complement(detail::SumBe16(udp, udpLength, sum));
    detail::PutBe16(udp + 6, checksum == 0 ? 0xFFFF : checksum);
}

inline void RefreshChecksums(std::vector<uint8_t>& frame) {
    RefreshChecksums(frame.data(), frame.size());
}

}  // namespace Rook_U50::test
