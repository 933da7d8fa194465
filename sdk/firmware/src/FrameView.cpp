/*
 * Finds the UDP payload in an Ethernet frame and says why a frame is refused. The checks run from
 * the outer header inwards, and each one makes sure that the bytes read by the next lie inside the
 * frame. The IPv4 header and the UDP datagram share one checksum routine. The payload is not
 * copied.
 */
#include "FrameView.h"

#include "Wire.h"

namespace rook::firmware {

namespace {

constexpr std::size_t kMacAddresses = 12;
constexpr std::size_t kEthertypeSize = 2;
constexpr std::size_t kVlanTagSize = 4;
constexpr std::size_t kMaxVlanTags = 2;
constexpr uint16_t kEthertypeIpv4 = 0x0800;
constexpr uint16_t kEthertypeVlan = 0x8100;
constexpr uint16_t kEthertypeServiceVlan = 0x88A8;
constexpr std::size_t kMinIpHeader = 20;
constexpr uint8_t kIpv4 = 4;
constexpr std::size_t kIhlUnit = 4;
constexpr std::size_t kTotalLengthOffset = 2;
constexpr std::size_t kFragmentOffset = 6;
constexpr uint16_t kMoreFragments = 0x2000;
constexpr uint16_t kFragmentOffsetMask = 0x1FFF;
constexpr std::size_t kProtocolOffset = 9;
constexpr uint8_t kProtocolUdp = 17;
constexpr std::size_t kSourceOffset = 12;
constexpr std::size_t kAddressesSize = 8;  // source and destination
constexpr std::size_t kUdpHeader = 8;
constexpr std::size_t kDestinationPortOffset = 2;
constexpr std::size_t kUdpLengthOffset = 4;
constexpr std::size_t kUdpChecksumOffset = 6;
constexpr uint32_t kChecksumGood = 0xFFFF;

// The ones' complement sum of big-endian 16-bit words, a last odd byte
// padded with zero, added to `sum` and folded to 16 bits. Four words at a
// time: the sum of big-endian 64-bit words folds to the same value.
uint32_t OnesComplementSum(const uint8_t* data, std::size_t size, uint32_t sum) {
    uint64_t total = sum;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const uint64_t words = LoadBe64(data + i);
        total += (words >> 48) + (words >> 32 & 0xFFFF) + (words >> 16 & 0xFFFF) + (words & 0xFFFF);
    }
    for (; i + 1 < size; i += 2) {
        total += LoadBe16(data + i);
    }
    if (i < size) {
        // A last byte 0xAB counts as the word 0xAB00.
        total += uint32_t{data[i]} << 8;
    }
    // One fold can carry again: 0x1FFFF becomes 0x10000 and only then 0x0001.
    while (total > 0xFFFF) {
        total = (total & 0xFFFF) + (total >> 16);
    }
    return static_cast<uint32_t>(total);
}

// Where the IPv4 header starts after the Ethernet header and its tags, or 0
// for a frame that is not IPv4.
std::size_t IpStart(const uint8_t* frame, std::size_t size) {
    std::size_t at = kMacAddresses;
    // Without a tag the IPv4 header starts at 14, with one tag at 18 and with two at 22; a third
    // tag gives 0. A real start is never 0, so 0 can stand for none.
    for (std::size_t tags = 0; at + kEthertypeSize <= size; ++tags) {
        const uint16_t ethertype = LoadBe16(frame + at);
        if (ethertype == kEthertypeIpv4) {
            return at + kEthertypeSize;
        }
        if ((ethertype != kEthertypeVlan && ethertype != kEthertypeServiceVlan) ||
            tags == kMaxVlanTags) {
            return 0;
        }
        at += kVlanTagSize;
    }
    return 0;
}

// The pseudo-header is the two addresses, the protocol and the UDP length. The sum includes the
// stored checksum, which brings an intact datagram to 0xFFFF.
bool UdpChecksumHolds(const uint8_t* ip, const uint8_t* udp, std::size_t udpLength) {
    const uint32_t pseudo = OnesComplementSum(ip + kSourceOffset, kAddressesSize, 0) +
                            kProtocolUdp + static_cast<uint32_t>(udpLength);
    return OnesComplementSum(udp, udpLength, pseudo) == kChecksumGood;
}

}  // namespace

FrameKind ReadUdpFrame(const uint8_t* frame, std::size_t size, sim::ChecksumVerdict known,
                       UdpFrame& out) {
    if (frame == nullptr) {
        return FrameKind::kOther;
    }
    const std::size_t ipStart = IpStart(frame, size);
    if (ipStart == 0) {
        return FrameKind::kOther;
    }
    if (size < ipStart + kMinIpHeader) {
        return FrameKind::kMalformed;
    }
    const uint8_t* ip = frame + ipStart;
    // The low four bits count 4-byte words: a first byte of 0x45 means a 20-byte header.
    const std::size_t ipHeader = (ip[0] & 0x0F) * kIhlUnit;
    if (ip[0] >> 4 != kIpv4 || ipHeader < kMinIpHeader || size < ipStart + ipHeader) {
        return FrameKind::kMalformed;
    }
    // Tested before the checksum, so packets of other protocols are not counted as checksum
    // errors.
    if (ip[kProtocolOffset] != kProtocolUdp) {
        return FrameKind::kOther;
    }
    if (OnesComplementSum(ip, ipHeader, 0) != kChecksumGood) {
        return FrameKind::kBadChecksum;
    }
    // Must come before the UDP header is read, since a later fragment does not start with one. The
    // don't-fragment bit is outside both masks and passes.
    if ((LoadBe16(ip + kFragmentOffset) & (kMoreFragments | kFragmentOffsetMask)) != 0) {
        return FrameKind::kFragment;
    }
    const std::size_t totalLength = LoadBe16(ip + kTotalLengthOffset);
    // Guarantees the eight UDP header bytes read below. A 60-byte untagged frame with a total
    // length of 40 passes, as 14 + 40 is 54, and its last six bytes are padding.
    if (totalLength < ipHeader + kUdpHeader || size < ipStart + totalLength) {
        return FrameKind::kMalformed;
    }
    const uint8_t* udp = ip + ipHeader;
    const std::size_t udpLength = LoadBe16(udp + kUdpLengthOffset);
    if (udpLength < kUdpHeader || udpLength > totalLength - ipHeader) {
        return FrameKind::kMalformed;
    }
    if (known == sim::ChecksumVerdict::kUnknown && LoadBe16(udp + kUdpChecksumOffset) != 0 &&
        !UdpChecksumHolds(ip, udp, udpLength)) {
        return FrameKind::kBadChecksum;
    }
    // `out` is filled only on success. Its payload points into `frame`, so it is valid only as
    // long as that buffer.
    out.sourceAddress = LoadBe32(ip + kSourceOffset);
    out.destinationPort = LoadBe16(udp + kDestinationPortOffset);
    out.payload = udp + kUdpHeader;
    out.payloadSize = udpLength - kUdpHeader;
    return FrameKind::kUdp;
}

}  // namespace rook::firmware
