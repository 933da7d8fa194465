// Frames onto the test's own loopback interface, from 127.0.0.2 to
// 127.0.0.1: through a UDP socket (the stack fills in, or leaves to the
// device, the checksums) or as a whole Ethernet frame through a packet
// socket (the frame goes as it was built).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rook::live {

inline constexpr uint16_t kDiscardPort = 9;

// `count` datagrams of `payloadSize` zero bytes; false on a failure.
bool SendUdp(uint32_t count, std::size_t payloadSize = 32);
// One IPv4/UDP frame of `payloadSize` bytes built here, with correct
// checksums, behind VLAN tags of these types (outer first).
bool SendBuiltFrame(std::size_t payloadSize, const std::vector<uint16_t>& vlanTags = {});

}  // namespace rook::live
