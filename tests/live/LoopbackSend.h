// Frames onto the test's own loopback interface, from 127.0.0.2 to
// 127.0.0.1: through a UDP socket (the stack fills in, or leaves to the
// device, the checksums) or as a whole Ethernet frame through a packet
// socket (the frame goes as it was built).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rook::live {

inline constexpr uint16_t kDiscardPort = 9;

// `count` datagrams of `payloadSize` zero bytes; false on a failure.
bool SendUdp(uint32_t count, std::size_t payloadSize = 32);
// One IPv4/UDP frame of `payloadSize` bytes built here, with correct
// checksums, behind VLAN tags of these types (outer first).
bool SendBuiltFrame(std::size_t payloadSize, const std::vector<uint16_t>& vlanTags = {});

// Whole Ethernet frames written as they are onto one interface of the
// test's namespace through a packet socket.
class FrameWriter {
  public:
    explicit FrameWriter(const std::string& interfaceName);
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    bool Ok() const { return m_fd >= 0 && m_ifindex != 0; }
    bool Send(const std::vector<uint8_t>& frame) const;

  private:
    int m_fd = -1;
    int m_ifindex = 0;
};

}  // namespace rook::live
