// Extension point for the board's own feed decoding: while the decode switch
// is 0, every frame handed to the board's feed input goes to the installed
// decoder instead of up the DMA streams.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board_sim/FirmwareRegisters.h"
#include "board_sim/SimExport.h"

namespace rook::sim {

using ContractRow = std::array<uint8_t, reg::kContractRowBytes>;

// What the feed input already knows of a frame's checksums: the kernel's
// verdict for a frame read from a network interface; nothing for a frame fed
// through the control interface.
enum class ChecksumVerdict : uint8_t {
    kUnknown,   // the reader checks them
    kValid,     // the interface verified them
    kNotReady,  // sent by this host: the UDP checksum is not filled in yet
};

// What a decoder refused or lost of the frames given to it, since the board
// was made.
struct DecoderCounters {
    uint64_t checksumErrors = 0;    // IPv4 header or UDP checksum wrong: dropped
    uint64_t fragments = 0;         // IPv4 fragments: dropped
    uint64_t malformed = 0;         // IPv4/UDP headers that state impossible lengths
    uint64_t channelOverflows = 0;  // messages a full channel ring could not take
    uint64_t channelLosses = 0;     // loss events for such a channel once it had room
};

// The board as a decoder sees it. Valid only during OnFrame, which runs under
// the board's lock: the programming cannot change meanwhile.
class ROOK_SIM_API IBoardContext {
  public:
    virtual uint32_t Register(uint32_t number) const = 0;
    virtual const std::vector<ContractRow>& Rows() const = 0;
    virtual bool TableComplete() const = 0;
    virtual bool IsChannelOpen(uint32_t channel) const = 0;
    // Queues a message on the channel's card-to-host stream; false when the
    // channel does not exist, its ring is full or the message exceeds a slot.
    virtual bool Emit(uint32_t channel, const void* data, std::size_t size) = 0;
    // The frame being decoded, as the feed input saw it.
    virtual ChecksumVerdict FrameChecksum() const { return ChecksumVerdict::kUnknown; }
    // The lanes (bit n: line n) the frame's port carries; a frame is decoded
    // as a frame of those lanes only.
    virtual uint32_t FrameLanes() const { return ~0U; }

  protected:
    ~IBoardContext() = default;
};

class ROOK_SIM_API IBoardDecoder {
  public:
    virtual ~IBoardDecoder() = default;
    // Runs on the thread that fed the frame.
    virtual void OnFrame(const uint8_t* frame, std::size_t size, IBoardContext& board) = 0;
    // The host reset the board: what the decoder took from the programming is
    // gone. Runs under the board's lock.
    virtual void OnProgrammingCleared() {}
    // Runs under the board's lock.
    virtual DecoderCounters Counters() const { return {}; }
    // The feed input has been quiet for a while: a decoder may send up what
    // it still owes a channel (a loss event waiting for room). Runs under
    // the board's lock, on the board's reader.
    virtual void OnQuiet(IBoardContext& /*board*/) {}
};

}  // namespace rook::sim
