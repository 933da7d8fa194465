// How a received Ethernet frame is read as a UDP datagram over IPv4: one set
// of rules for every frame the host decodes, in place and bounds-checked.
//
// Up to two VLAN tags (802.1Q 0x8100, 802.1ad 0x88A8) may come before the
// IPv4 ethertype. The datagram ends where its UDP length says, never past the
// IP total length or the frame: whatever follows it (a switch's timestamp
// trailer, Ethernet padding) is not part of it.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace Rook_U50 {

enum class EUdpFrameKind : uint8_t {
    kUdp,          // a whole IPv4/UDP datagram (the payload may be cut short, see udpWhole)
    kNotIpv4,      // after its VLAN tags the frame carries no IPv4 packet
    kCutShort,     // its IPv4 header does not fit, or states an impossible length
    kFragment,     // one fragment of a larger IPv4 packet
    kNotUdp,       // an IPv4 packet of another protocol
    kUdpCutShort,  // its UDP header does not fit the packet, or states under 8 bytes
};

// What ReadUdpFrame found. Offsets count from the frame's first byte. Every
// field up to ipTotalLength is set for any kind but kNotIpv4 and kCutShort;
// the UDP fields only for kUdp.
struct SUdpFrame {
    uint32_t ipOffset = 0;
    uint32_t ipHeaderLength = 0;
    // The IP packet's end: its total length, cut to the frame.
    uint32_t ipEnd = 0;
    uint32_t source = 0;       // host order
    uint32_t destination = 0;  // host order
    uint16_t destPort = 0;
    uint16_t udpChecksum = 0;  // as on the wire; 0: the sender computed none
    uint16_t udpLength = 0;    // as stated, header included
    uint32_t udpOffset = 0;
    uint32_t payloadOffset = 0;
    uint32_t payloadLength = 0;
    // False when the UDP length runs past the packet's end: the payload is then
    // what the packet holds, and no UDP checksum can be right.
    bool udpWhole = false;
};

// Reads nothing past frameLength.
EUdpFrameKind ReadUdpFrame(const u_char* frame, uint32_t frameLength, SUdpFrame& out) noexcept;

// Whether the IPv4 header's checksum holds (any kind but kNotIpv4 and kCutShort).
bool Ipv4HeaderChecksumOk(const u_char* frame, const SUdpFrame& read) noexcept;
// Whether the UDP checksum holds, over the pseudo-header, the UDP header and
// the whole datagram (kUdp; a checksum of 0 is not checked by this).
bool UdpChecksumOk(const u_char* frame, const SUdpFrame& read) noexcept;

}  // namespace Rook_U50
