// A standard network interface as the board's feed input, for hosts without
// the card: the simulated board reads the interface's frames instead of the
// card's ports. The vendor's SDK has nothing of the kind.
#pragma once

#include <cstdint>
#include <string>

namespace Rook_U50 {

class CDrvRegEnyx;

// Called once the board's decode switch is programmed. 0, or -1 after one log
// line naming the interface and the system's reason, with nothing left open.
// Frames the kernel drops later, and frames longer than a ring slot, are
// logged at LOG_WARNING, at most once a second per ring (and what is still
// untold when the ring closes); the interface going down (LOG_ERROR) and up
// again (LOG_INFO) are logged as they are seen.
int32_t AttachFeedInterface(CDrvRegEnyx& board, uint16_t busId, const std::string& interfaceName);

// Inside a DMA message handler: when the message's frame was received (wall
// clock, ns since the epoch).
uint64_t MessageReceivedNs();

// Inside a DMA message handler: what the feed input knows of the frame's
// checksums.
enum class EChecksumState : int32_t {
    kUnknown,   // the reader checks them
    kValid,     // the interface verified them
    kNotReady,  // sent by this host: the UDP checksum is not filled in yet
};
EChecksumState MessageChecksumState();

// The wall clock in the same unit, for comparing with receive times.
uint64_t WallClockNs();

}  // namespace Rook_U50
