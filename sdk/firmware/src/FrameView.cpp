#include "FrameView.h"

#include <algorithm>

#include "Wire.h"

namespace rook::firmware {

namespace {

constexpr std::size_t kEthernetHeader = 14;
constexpr std::size_t kEthertypeOffset = 12;
constexpr uint16_t kEthertypeIpv4 = 0x0800;
constexpr std::size_t kMinIpHeader = 20;
constexpr uint8_t kIpv4 = 4;
constexpr std::size_t kIhlUnit = 4;
constexpr std::size_t kTotalLengthOffset = 2;
constexpr std::size_t kProtocolOffset = 9;
constexpr uint8_t kProtocolUdp = 17;
constexpr std::size_t kSourceOffset = 12;
constexpr std::size_t kUdpHeader = 8;
constexpr std::size_t kDestinationPortOffset = 2;

}  // namespace

bool ReadUdpFrame(const uint8_t* frame, std::size_t size, UdpFrame& out) {
    if (frame == nullptr || size < kEthernetHeader + kMinIpHeader ||
        LoadBe16(frame + kEthertypeOffset) != kEthertypeIpv4) {
        return false;
    }
    const uint8_t* ip = frame + kEthernetHeader;
    const std::size_t ipHeader = (ip[0] & 0x0F) * kIhlUnit;
    if (ip[0] >> 4 != kIpv4 || ipHeader < kMinIpHeader || ip[kProtocolOffset] != kProtocolUdp ||
        size < kEthernetHeader + ipHeader + kUdpHeader) {
        return false;
    }
    const std::size_t totalLength = LoadBe16(ip + kTotalLengthOffset);
    if (totalLength < ipHeader + kUdpHeader) {
        return false;
    }
    const uint8_t* udp = ip + ipHeader;
    const std::size_t payloadStart = kEthernetHeader + ipHeader + kUdpHeader;
    const std::size_t payloadEnd = std::min(size, kEthernetHeader + totalLength);
    out.sourceAddress = LoadBe32(ip + kSourceOffset);
    out.destinationPort = LoadBe16(udp + kDestinationPortOffset);
    out.payload = frame + payloadStart;
    out.payloadSize = payloadEnd - payloadStart;
    return true;
}

}  // namespace rook::firmware
