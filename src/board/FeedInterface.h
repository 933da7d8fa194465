// A standard network interface as the board's feed input, for hosts without
// the card: our board (the interface board, or the simulated one) reads the
// interface's frames instead of the card's ports. The vendor's SDK has nothing of the kind.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace Rook_U50 {

class CDrvRegEnyx;

// The feed lines of an interface, or of a message's frame: bit n for line n.
inline constexpr uint32_t kFeedLineA = 1;
inline constexpr uint32_t kFeedLineB = 2;
inline constexpr uint32_t kEveryFeedLine = kFeedLineA | kFeedLineB;

// Called once the board's decode switch is programmed: line A's frames come
// in on `lineA`, line B's on `lineB` (the same name: one interface, read
// once). 0, or -1 after one log line naming the interface and the system's
// reason, with nothing left open. Frames the kernel drops later, and frames
// longer than a ring slot, are logged at LOG_WARNING, at most once a second
// per ring (and what is still untold when the ring closes); the interface
// going down (LOG_ERROR) and up again (LOG_INFO) are logged as they are seen.
int32_t AttachFeedInterfaces(CDrvRegEnyx& board, uint16_t busId, const std::string& lineA,
                             const std::string& lineB);

// Inside a DMA message handler: the feed lines the message's frame may be
// of, those of the interface it came in on; every line for the card's ports
// and for frames handed over another way.
uint32_t MessageFeedLines();

// Where a receiver counts the kernel's drops on the board's feed interfaces:
// over all of them, and on line A's and line B's (an interface of both lines
// counts in both).
struct SFeedDropCounters {
    std::atomic<uint64_t>* total = nullptr;
    std::atomic<uint64_t>* lineA = nullptr;
    std::atomic<uint64_t>* lineB = nullptr;
};

// For a receiver's life: the drops its channel's rings on the board's feed
// interfaces are told of, and while the board decodes, those of the board's
// own rings, which every channel's records come through, are added to its
// counters as they are logged. Counted on the thread that reads the ring.
class CFeedDropCount {
  public:
    CFeedDropCount() = default;
    ~CFeedDropCount();
    CFeedDropCount(const CFeedDropCount&) = delete;
    CFeedDropCount& operator=(const CFeedDropCount&) = delete;

    // Replaces what an earlier Start counted for.
    void Start(uint16_t busId, int32_t channel, const SFeedDropCounters& counters);
    void Stop();
};

// Inside a DMA message handler, and after it until the next message: when
// the message's frame was received (wall clock, ns since the epoch).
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
