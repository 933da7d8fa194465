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
};

}  // namespace rook::sim
