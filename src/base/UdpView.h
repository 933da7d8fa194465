// Read-only views over an Ethernet frame that carries an IPv4/UDP datagram,
// in place and without copying: Ethernet header (14 bytes, skipped),
// IPv4 header (IHL x 4 bytes), UDP header (8 bytes), payload.
//
// The views do not check lengths on access. Pass a frame through
// CUDPPacket::HeadersFit before reading any header field.
//
// They take the frame as untagged. The receive path reads frames with
// ReadUdpFrame (base/UdpFrame.h), which steps over VLAN tags, ends the payload
// at the UDP length and sorts out what is not a whole UDP datagram; CIPHeader
// then serves for a header it found.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/ByteOrder.h"
#include "base/UstCharArray.h"

namespace Rook_U50 {

inline constexpr uint32_t kEthernetHeaderSize = 14;
inline constexpr uint32_t kMinIpHeaderSize = 20;
inline constexpr uint32_t kUdpHeaderSize = 8;

// "255.255.255.255" and its NUL.
using CIPv4TextType = CUstCharArray<16>;

class CIPHeader {
  public:
    explicit CIPHeader(const u_char* header) noexcept : m_header(header) {}

    uint8_t getVersion() const noexcept { return m_header[0] >> 4; }
    // In bytes: IHL x 4.
    uint8_t getHeaderLength() const noexcept {
        return static_cast<uint8_t>((m_header[0] & 0x0F) * 4);
    }
    uint16_t getTotalLength() const noexcept { return LoadBe16(m_header + kTotalLengthOffset); }
    // Host byte order.
    uint32_t getSourceAddr() const noexcept { return LoadBe32(m_header + kSourceAddrOffset); }
    uint32_t getDestAddr() const noexcept { return LoadBe32(m_header + kDestAddrOffset); }
    // Dotted decimal.
    CIPv4TextType getSourceIP() const noexcept;
    CIPv4TextType getDestIP() const noexcept;

  private:
    static constexpr std::size_t kTotalLengthOffset = 2;
    static constexpr std::size_t kSourceAddrOffset = 12;
    static constexpr std::size_t kDestAddrOffset = 16;

    const u_char* m_header;
};

class CUDPHeader {
  public:
    explicit CUDPHeader(const u_char* header) noexcept : m_header(header) {}

    uint16_t getSourcePort() const noexcept { return LoadBe16(m_header + kSourcePortOffset); }
    uint16_t getDestPort() const noexcept { return LoadBe16(m_header + kDestPortOffset); }
    uint8_t getHeaderLength() const noexcept { return kUdpHeaderSize; }
    uint16_t getLength() const noexcept { return LoadBe16(m_header + kLengthOffset); }
    uint16_t getCheckNumber() const noexcept { return LoadBe16(m_header + kChecksumOffset); }

  private:
    static constexpr std::size_t kSourcePortOffset = 0;
    static constexpr std::size_t kDestPortOffset = 2;
    static constexpr std::size_t kLengthOffset = 4;
    static constexpr std::size_t kChecksumOffset = 6;

    const u_char* m_header;
};

class CUDPPacket {
  public:
    // Reads nothing past frameLength, even for a frame too short to hold the
    // headers; such a frame must still be refused with HeadersFit.
    CUDPPacket(const u_char* frame, uint32_t frameLength) noexcept;

    // True when the frame holds its Ethernet, IPv4 (IHL >= 5) and UDP headers
    // whole. Callers must check this before using the views.
    static bool HeadersFit(const u_char* frame, uint32_t frameLength) noexcept;

    const CIPHeader& getIPHeader() const noexcept { return m_IPHeader; }
    const CUDPHeader& getUDPHeader() const noexcept { return m_UDPHeader; }

    // Offset of the UDP payload, or 0 when the frame ends at or before it.
    std::size_t getPayloadOffset() const noexcept;
    // The payload as the IP total length gives it, never past the frame.
    std::vector<u_char> getPayload() const;

  private:
    const u_char* m_packet_data;
    uint32_t m_total_length;
    CIPHeader m_IPHeader;
    CUDPHeader m_UDPHeader;
};

}  // namespace Rook_U50
