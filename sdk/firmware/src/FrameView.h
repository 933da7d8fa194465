// What the board reads of an Ethernet frame: an IPv4 packet carrying UDP, its
// source address, destination port and payload. The payload is what the IP
// header's total length gives, never past the frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rook::firmware {

struct UdpFrame {
    uint32_t sourceAddress = 0;  // a.b.c.d as a << 24 | b << 16 | c << 8 | d
    uint16_t destinationPort = 0;
    const uint8_t* payload = nullptr;
    std::size_t payloadSize = 0;
};

// False for anything else: another ethertype or protocol, a header that does
// not fit the frame or states an impossible length.
bool ReadUdpFrame(const uint8_t* frame, std::size_t size, UdpFrame& out);

}  // namespace rook::firmware
