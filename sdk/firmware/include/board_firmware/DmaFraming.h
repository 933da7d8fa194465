// How the board frames what it sends up a channel while it decodes the feed
// itself: a 4-byte header (the message type as a little-endian uint16, then two
// bytes the board leaves zero), then the payload of that type. All integers are
// little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rook::firmware::dma {

inline constexpr uint16_t kTypeEvent = 0;   // payload: one loss event
inline constexpr uint16_t kTypeRecord = 1;  // payload: one market-data record

inline constexpr std::size_t kHeaderSize = 4;
inline constexpr std::size_t kRecordSize = 276;

// Loss event: the first sequence number the board gave up waiting for
// (uint32), then the feed line whose datagram came after the gap (uint64:
// 0 line A, 1 line B).
inline constexpr std::size_t kEventLostSeqnoOffset = 0;
inline constexpr std::size_t kEventLaneOffset = 4;
inline constexpr std::size_t kEventSize = 12;

inline constexpr std::size_t kRecordMessageSize = kHeaderSize + kRecordSize;
inline constexpr std::size_t kEventMessageSize = kHeaderSize + kEventSize;

inline constexpr uint64_t kLaneA = 0;
inline constexpr uint64_t kLaneB = 1;

}  // namespace rook::firmware::dma
