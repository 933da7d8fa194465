/*
 * Builds Ethernet frames byte by byte and checks what the packet view reads back from them: header
 * fields, address text, the payload's offset and its extent. MakeFrame lays out a consistent
 * frame, and the tests then change single bytes, the IP length or the frame size to reach the edge
 * cases. The view gets a pointer and a length, so each buffer has to stay alive while its view is
 * used. HeadersFit is the check for whether the headers can be read at all, and the last test
 * compares it with the view's own behaviour on truncated frames.
 */
#include "base/UdpView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Rook_U50 {
namespace {

// An Ethernet frame with an IPv4 header of the given first byte, a UDP header
// and a payload of payloadSize bytes counting up from 0xA0.
std::vector<u_char> MakeFrame(uint8_t versionIhl, std::size_t payloadSize) {
    // The low nibble counts 32-bit words, so 0x45 gives 5 * 4 = 20 bytes and 0x4F gives the
    // maximum of 60.
    const std::size_t ipLength = (versionIhl & 0x0F) * 4u;
    std::vector<u_char> frame(kEthernetHeaderSize + ipLength + kUdpHeaderSize + payloadSize, 0);
    u_char* ip = frame.data() + kEthernetHeaderSize;
    ip[0] = versionIhl;
    // The IP total length covers its own header, the UDP header and the payload but not the
    // Ethernet header: 20 + 8 + 4 = 32 for a payload of 4.
    StoreBe16(ip + 2, static_cast<uint16_t>(ipLength + kUdpHeaderSize + payloadSize));
    const uint8_t source[] = {192, 0, 2, 10};
    const uint8_t dest[] = {239, 3, 255, 0};
    std::memcpy(ip + 12, source, 4);
    std::memcpy(ip + 16, dest, 4);
    u_char* udp = ip + ipLength;
    StoreBe16(udp + 0, 0x1234);
    // Written as single bytes so that the port's wire order does not depend on StoreBe16: 0x90F6
    // is 37110.
    udp[2] = 0x90;
    udp[3] = 0xF6;
    StoreBe16(udp + 4, static_cast<uint16_t>(kUdpHeaderSize + payloadSize));
    StoreBe16(udp + 6, 0xBEEF);
    for (std::size_t i = 0; i < payloadSize; ++i) {
        udp[kUdpHeaderSize + i] = static_cast<u_char>(0xA0 + i);
    }
    return frame;
}

TEST(UdpViewTest, HeaderFieldsInHostOrder) {
    const std::vector<u_char> frame = MakeFrame(0x45, 4);
    CUDPPacket packet(frame.data(), static_cast<uint32_t>(frame.size()));
    const CIPHeader& ip = packet.getIPHeader();
    EXPECT_EQ(ip.getVersion(), 4);
    EXPECT_EQ(ip.getHeaderLength(), 20);
    EXPECT_EQ(ip.getTotalLength(), 32);
    EXPECT_EQ(ip.getSourceAddr(), 0xC000020Au);
    EXPECT_EQ(ip.getDestAddr(), 0xEF03FF00u);
    EXPECT_STREQ(ip.getSourceIP().data(), "192.0.2.10");
    EXPECT_STREQ(ip.getDestIP().data(), "239.3.255.0");

    const CUDPHeader& udp = packet.getUDPHeader();
    EXPECT_EQ(udp.getSourcePort(), 0x1234);
    EXPECT_EQ(udp.getDestPort(), 37110);
    EXPECT_EQ(udp.getHeaderLength(), 8);
    EXPECT_EQ(udp.getLength(), 12);
    EXPECT_EQ(udp.getCheckNumber(), 0xBEEF);
}

TEST(UdpViewTest, AddressTextFitsTheLongestAddress) {
    std::vector<u_char> frame = MakeFrame(0x45, 0);
    // Four octets of 255 give the longest dotted text, 15 characters plus the terminator. The
    // destination is zeroed to show that a zero octet still prints one digit.
    std::memset(frame.data() + kEthernetHeaderSize + 12, 0xFF, 4);
    std::memset(frame.data() + kEthernetHeaderSize + 16, 0, 4);
    CUDPPacket packet(frame.data(), static_cast<uint32_t>(frame.size()));
    EXPECT_STREQ(packet.getIPHeader().getSourceIP().data(), "255.255.255.255");
    EXPECT_STREQ(packet.getIPHeader().getDestIP().data(), "0.0.0.0");
}

TEST(UdpViewTest, PayloadFollowsTheIpHeaderLength) {
    struct Case {
        uint8_t versionIhl;
        std::size_t payloadSize;
        std::size_t frameLength;  // the length given to the view
        uint8_t ipHeaderLength;
        std::size_t payloadOffset;
    };
    // The offset is 14 + IP header + 8, so 42 for 0x45, 46 for 0x46 and 82 for 0x4F. With no byte
    // behind the headers the offset is 0, which stands for no payload.
    const Case cases[] = {
        {0x45, 18, 60, 20, 42}, {0x46, 18, 64, 24, 46},
        {0x45, 0, 42, 20, 0},  // ends right after the headers
        {0x45, 1, 43, 20, 42},  {0x4F, 1, 83, 60, 82},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "first byte 0x" << std::hex << int{c.versionIhl}
                                          << std::dec << " length " << c.frameLength);
        const std::vector<u_char> frame = MakeFrame(c.versionIhl, c.payloadSize);
        ASSERT_EQ(frame.size(), c.frameLength);
        CUDPPacket packet(frame.data(), static_cast<uint32_t>(c.frameLength));
        EXPECT_EQ(packet.getIPHeader().getHeaderLength(), c.ipHeaderLength);
        EXPECT_EQ(packet.getPayloadOffset(), c.payloadOffset);
        EXPECT_EQ(packet.getUDPHeader().getDestPort(), 37110);
    }
}

TEST(UdpViewTest, PayloadIsBoundedByIpLengthAndFrame) {
    struct Case {
        const char* name;
        std::size_t payloadSize;
        std::size_t extraFrameBytes;  // Ethernet padding after the datagram
        int ipLengthDelta;            // change to the IP total length field
        std::size_t expectedSize;
    };
    // The unchanged IP length is 20 + 8 + 6 = 34. A delta of -30 leaves 4, less than the 28 bytes
    // of headers, so a plain subtraction would wrap around instead of giving 0.
    const Case cases[] = {
        {"exact", 6, 0, 0, 6},
        {"padding after the datagram is left out", 6, 10, 0, 6},
        {"IP length beyond the frame is cut to the frame", 6, 0, 100, 6},
        {"IP length shorter than its headers gives nothing", 6, 0, -30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u_char> frame = MakeFrame(0x45, c.payloadSize);
        u_char* ip = frame.data() + kEthernetHeaderSize;
        StoreBe16(ip + 2, static_cast<uint16_t>(LoadBe16(ip + 2) + c.ipLengthDelta));
        // The padding is added after the IP length is set, so only that field tells it apart from
        // payload.
        frame.resize(frame.size() + c.extraFrameBytes, 0xCC);
        CUDPPacket packet(frame.data(), static_cast<uint32_t>(frame.size()));
        const std::vector<u_char> payload = packet.getPayload();
        ASSERT_EQ(payload.size(), c.expectedSize);
        for (std::size_t i = 0; i < payload.size(); ++i) {
            EXPECT_EQ(payload[i], 0xA0 + i);
        }
    }
    const std::vector<u_char> headersOnly = MakeFrame(0x45, 0);
    EXPECT_TRUE(CUDPPacket(headersOnly.data(), 42).getPayload().empty());
}

// Every truncation of a frame is given in a buffer of exactly that size, so a
// read past its end is caught by the address sanitizer.
TEST(UdpViewTest, ShortFramesAreRefusedAtEveryLength) {
    for (const uint8_t versionIhl : {0x45, 0x46, 0x4F, 0x44, 0x40}) {
        const uint32_t ihl = versionIhl & 0x0F;
        // Headers shorter than the minimum would overlap; lay out a normal
        // frame and only change its IHL.
        std::vector<u_char> full = MakeFrame(ihl >= 5 ? versionIhl : 0x45, 4);
        full[kEthernetHeaderSize] = versionIhl;
        const std::size_t headers = kEthernetHeaderSize + ihl * 4 + kUdpHeaderSize;
        for (std::size_t length = 0; length <= full.size(); ++length) {
            SCOPED_TRACE(::testing::Message() << "IHL " << ihl << " length " << length);
            const std::unique_ptr<u_char[]> frame(new u_char[length]);
            std::memcpy(frame.get(), full.data(), length);
            // Both conditions matter: with an IHL of 4 the computed header size is only 38 bytes,
            // yet the frame must be refused at lengths above that too.
            const bool expected = ihl >= 5 && length >= headers;
            EXPECT_EQ(CUDPPacket::HeadersFit(frame.get(), static_cast<uint32_t>(length)), expected);

            // Building the view and asking for the payload stays inside the frame.
            CUDPPacket packet(frame.get(), static_cast<uint32_t>(length));
            const std::size_t offset = packet.getPayloadOffset();
            EXPECT_TRUE(offset == 0 || offset < length);
            // The min keeps the unsigned subtraction from wrapping when the offset exceeds the
            // length.
            EXPECT_LE(packet.getPayload().size(), length - std::min(length, offset));
            if (expected) {
                EXPECT_EQ(packet.getUDPHeader().getDestPort(), 37110);
            }
        }
    }
    // A null frame is refused even though 100 bytes would be enough for the headers.
    EXPECT_FALSE(CUDPPacket::HeadersFit(nullptr, 100));
}

}  // namespace
}  // namespace Rook_U50
