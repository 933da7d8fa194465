/*
 * Turns the raw bytes of a frame into bounds-checked offsets, lengths and addresses, or a kind
 * telling where the reading stopped. ReadUdpFrame goes inward from link header to IPv4 to UDP, and
 * each check makes the next reads and subtractions valid, so their order matters. The two checksum
 * functions parse nothing again: they take the same frame with the SUdpFrame filled from it.
 */
#include "base/UdpFrame.h"

#include <algorithm>
#include <cstring>

#include "base/ByteOrder.h"
#include "base/InetChecksum.h"

namespace Rook_U50 {
namespace {

constexpr uint32_t kMacAddressesSize = 12;
constexpr uint32_t kEthertypeSize = 2;
constexpr uint32_t kVlanTagSize = 4;
constexpr uint32_t kMaxVlanTags = 2;
constexpr uint16_t kEthertypeIpv4 = 0x0800;
constexpr uint16_t kEthertypeVlan = 0x8100;
constexpr uint16_t kEthertypeQinQ = 0x88A8;

constexpr uint8_t kIpVersion4 = 4;
constexpr uint32_t kIhlMask = 0x0F;
constexpr uint32_t kIhlUnit = 4;
constexpr uint32_t kMinIpHeader = 20;
constexpr uint32_t kTotalLengthOffset = 2;
constexpr uint32_t kFragmentOffset = 6;
// More-fragments flag and the 13-bit fragment offset; don't-fragment aside.
constexpr uint16_t kFragmentMask = 0x3FFF;
constexpr uint32_t kProtocolOffset = 9;
constexpr uint8_t kProtocolUdp = 17;
constexpr uint32_t kSourceOffset = 12;
constexpr uint32_t kDestinationOffset = 16;

constexpr uint32_t kUdpHeader = 8;
constexpr uint32_t kDestPortOffset = 2;
constexpr uint32_t kUdpLengthOffset = 4;
constexpr uint32_t kUdpChecksumOffset = 6;

// Where the IPv4 header starts, past the VLAN tags; 0 when the frame carries
// no IPv4 packet or ends inside its link header.
uint32_t IpOffset(const u_char* frame, uint32_t frameLength) noexcept {
    uint32_t at = kMacAddressesSize;
    for (uint32_t tags = 0;; ++tags) {
        if (frameLength < at + kEthertypeSize) {
            return 0;
        }
        const uint16_t ethertype = LoadBe16(frame + at);
        if (ethertype == kEthertypeIpv4) {
            return at + kEthertypeSize;
        }
        // After two tags `at` is 20 and only the IPv4 ethertype is accepted there. IPv4 thus
        // starts at 14, 18 or 22, which leaves 0 free to mean none.
        if (tags == kMaxVlanTags || (ethertype != kEthertypeVlan && ethertype != kEthertypeQinQ)) {
            return 0;
        }
        at += kVlanTagSize;
    }
}

}  // namespace

EUdpFrameKind ReadUdpFrame(const u_char* frame, uint32_t frameLength, SUdpFrame& out) noexcept {
    out = SUdpFrame{};
    const uint32_t ipOffset = frame == nullptr ? 0 : IpOffset(frame, frameLength);
    // A frame that ends right after the ethertype has no version byte to read.
    if (ipOffset == 0 || frameLength == ipOffset) {
        return ipOffset == 0 ? EUdpFrameKind::kNotIpv4 : EUdpFrameKind::kCutShort;
    }
    const u_char* ip = frame + ipOffset;
    if (ip[0] >> 4 != kIpVersion4) {
        return EUdpFrameKind::kNotIpv4;
    }
    const uint32_t ipHeader = (ip[0] & kIhlMask) * kIhlUnit;
    // With 20 bytes present, the fixed fields read below, the last ending at byte 20, lie inside
    // the frame.
    if (ipHeader < kMinIpHeader || frameLength - ipOffset < ipHeader) {
        return EUdpFrameKind::kCutShort;
    }
    const uint32_t totalLength = LoadBe16(ip + kTotalLengthOffset);
    // Keeps ipEnd at or past the end of the IP header, so the unsigned subtraction from it below
    // cannot wrap.
    if (totalLength < ipHeader) {
        return EUdpFrameKind::kCutShort;
    }
    out.ipOffset = ipOffset;
    out.ipHeaderLength = ipHeader;
    // An untagged 60-byte frame with total length 32 ends at 46; the other 14 bytes are padding.
    out.ipEnd = std::min(frameLength, ipOffset + totalLength);
    out.source = LoadBe32(ip + kSourceOffset);
    out.destination = LoadBe32(ip + kDestinationOffset);
    // Tested before the protocol and ports, since a later fragment holds no UDP header. The
    // addresses are already set for the caller.
    if ((LoadBe16(ip + kFragmentOffset) & kFragmentMask) != 0) {
        return EUdpFrameKind::kFragment;
    }
    if (ip[kProtocolOffset] != kProtocolUdp) {
        return EUdpFrameKind::kNotUdp;
    }
    const uint32_t udpOffset = ipOffset + ipHeader;
    if (out.ipEnd - udpOffset < kUdpHeader) {
        return EUdpFrameKind::kUdpCutShort;
    }
    const u_char* udp = frame + udpOffset;
    const uint32_t udpLength = LoadBe16(udp + kUdpLengthOffset);
    if (udpLength < kUdpHeader) {
        return EUdpFrameKind::kUdpCutShort;
    }
    // With udpOffset 34, UDP length 20 and ipEnd 50, the datagram is cut at 50: 8 payload bytes,
    // and udpWhole is false because 54 was stated.
    const uint32_t udpEnd = std::min(udpOffset + udpLength, out.ipEnd);
    out.destPort = LoadBe16(udp + kDestPortOffset);
    out.udpChecksum = LoadBe16(udp + kUdpChecksumOffset);
    out.udpLength = static_cast<uint16_t>(udpLength);
    out.udpOffset = udpOffset;
    out.payloadOffset = udpOffset + kUdpHeader;
    out.payloadLength = udpEnd - out.payloadOffset;
    out.udpWhole = udpEnd == udpOffset + udpLength;
    return EUdpFrameKind::kUdp;
}

bool Ipv4HeaderChecksumOk(const u_char* frame, const SUdpFrame& read) noexcept {
    // The stored checksum is summed along with the rest, so a correct header folds to all ones.
    const uint64_t sum = OnesComplementAdd(frame + read.ipOffset, read.ipHeaderLength, 0);
    return OnesComplementFold(sum) == kOnesComplementValid;
}

bool UdpChecksumOk(const u_char* frame, const SUdpFrame& read) noexcept {
    // The sum below runs over the stated length, which for a cut datagram would read past the
    // packet.
    if (!read.udpWhole) {
        return false;
    }
    // Source and destination addresses, a zero byte, the protocol and the UDP
    // length, in the wire's order.
    u_char pseudo[12] = {};
    // The two addresses are adjacent in the header, so one copy takes both. Byte 8 stays zero.
    std::memcpy(pseudo, frame + read.ipOffset + kSourceOffset, sizeof(uint32_t) * 2);
    pseudo[9] = kProtocolUdp;
    StoreBe16(pseudo + 10, read.udpLength);
    uint64_t sum = OnesComplementAdd(pseudo, sizeof pseudo, 0);
    // The pseudo-header's 12 bytes are an even count, so the datagram can continue the same
    // running sum.
    sum = OnesComplementAdd(frame + read.udpOffset, read.udpLength, sum);
    return OnesComplementFold(sum) == kOnesComplementValid;
}

}  // namespace Rook_U50
