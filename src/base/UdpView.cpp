/*
 * Places the IPv4 and UDP views on an untagged frame and works out where its payload lies. Call
 * HeadersFit first: the header getters check no lengths, while the payload functions do limit
 * themselves to the frame.
 */
#include "base/UdpView.h"

#include <algorithm>

namespace Rook_U50 {
namespace {

constexpr uint32_t kIhlMask = 0x0F;
constexpr uint32_t kIhlUnit = 4;
constexpr uint32_t kMinIhl = kMinIpHeaderSize / kIhlUnit;

CIPv4TextType DottedDecimal(uint32_t address) noexcept {
    CIPv4TextType text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        text.Append(static_cast<int32_t>((address >> shift) & 0xFF));
        if (shift != 0) {
            text.Append('.');
        }
    }
    return text;
}

// Where the UDP header sits; the IHL byte is read only when it is inside the frame.
uint32_t UdpHeaderOffset(const u_char* frame, uint32_t frameLength) noexcept {
    if (frameLength <= kEthernetHeaderSize) {
        // Without an IHL byte to read, a header without options is assumed, giving 34.
        return kEthernetHeaderSize + kMinIpHeaderSize;
    }
    return kEthernetHeaderSize + (frame[kEthernetHeaderSize] & kIhlMask) * kIhlUnit;
}

}  // namespace

CIPv4TextType CIPHeader::getSourceIP() const noexcept {
    return DottedDecimal(getSourceAddr());
}
CIPv4TextType CIPHeader::getDestIP() const noexcept {
    return DottedDecimal(getDestAddr());
}

CUDPPacket::CUDPPacket(const u_char* frame, uint32_t frameLength) noexcept
    : m_packet_data(frame),
      m_total_length(frameLength),
      m_IPHeader(frame + kEthernetHeaderSize),
      m_UDPHeader(frame + UdpHeaderOffset(frame, frameLength)) {}

bool CUDPPacket::HeadersFit(const u_char* frame, uint32_t frameLength) noexcept {
    if (frame == nullptr || frameLength <= kEthernetHeaderSize) {
        return false;
    }
    const uint32_t ihl = frame[kEthernetHeaderSize] & kIhlMask;
    // IHL 5 needs 42 bytes, IHL 15 needs 82. A smaller IHL would put the UDP header inside the
    // IPv4 one.
    return ihl >= kMinIhl && frameLength >= kEthernetHeaderSize + ihl * kIhlUnit + kUdpHeaderSize;
}

std::size_t CUDPPacket::getPayloadOffset() const noexcept {
    if (m_total_length <= kEthernetHeaderSize) {
        return 0;
    }
    const std::size_t offset =
        std::size_t{m_IPHeader.getHeaderLength()} + kEthernetHeaderSize + kUdpHeaderSize;
    // A frame ending exactly at the offset also gives 0, so getPayload never subtracts below zero.
    return offset < m_total_length ? offset : 0;
}

std::vector<u_char> CUDPPacket::getPayload() const {
    const std::size_t offset = getPayloadOffset();
    if (offset == 0) {
        return {};
    }
    const std::size_t headers = std::size_t{m_IPHeader.getHeaderLength()} + kUdpHeaderSize;
    const std::size_t ipTotal = m_IPHeader.getTotalLength();
    // IP total 32 with IHL 5 declares 4 bytes, so a 60-byte frame's 14 padding bytes are dropped.
    // A total smaller than the headers counts as no payload instead of wrapping.
    const std::size_t declared = ipTotal > headers ? ipTotal - headers : 0;
    const std::size_t count = std::min(declared, m_total_length - offset);
    // The bytes are copied, so the result outlives the frame.
    return std::vector<u_char>(m_packet_data + offset, m_packet_data + offset + count);
}

}  // namespace Rook_U50
