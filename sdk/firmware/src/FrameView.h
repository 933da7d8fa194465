// What the board reads of an Ethernet frame: an IPv4 packet carrying UDP, its
// source address, destination port and payload, after up to two VLAN tags
// (802.1Q, 802.1ad). The payload is what the UDP length gives; a UDP length
// beyond the IP total length or the frame makes the frame malformed, and
// bytes after the IP packet (an Ethernet pad) are ignored.
//
// Checksums: the IPv4 header's always; the UDP checksum when it is not 0
// (no checksum), unless the feed input already knows the frame's checksums
// are right or were never filled in (a frame this host sent itself).
#pragma once

#include <cstddef>
#include <cstdint>

#include "board_sim/BoardDecoder.h"

namespace rook::firmware {

struct UdpFrame {
    uint32_t sourceAddress = 0;  // a.b.c.d as a << 24 | b << 16 | c << 8 | d
    uint16_t destinationPort = 0;
    const uint8_t* payload = nullptr;
    std::size_t payloadSize = 0;
};

enum class FrameKind : uint8_t {
    kUdp,          // `out` holds the datagram
    kOther,        // another ethertype or protocol: not the feed's
    kMalformed,    // a header that does not fit or states impossible lengths
    kFragment,     // a piece of a fragmented IPv4 packet (MF set or an offset)
    kBadChecksum,  // the IPv4 header's or the UDP checksum is wrong
};

FrameKind ReadUdpFrame(const uint8_t* frame, std::size_t size, sim::ChecksumVerdict known,
                       UdpFrame& out);

}  // namespace rook::firmware
