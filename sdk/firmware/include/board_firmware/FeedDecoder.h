// The board's own decoding of the exchange feed (the decode switch at 0 and
// the contract table complete). Frames from the two feed lines are matched by
// the source addresses and destination ports in the registers, put in sequence
// from the sequence number the host wrote, and decoded against the contract
// table: each instrument starts from its row and is kept in the record layout,
// in thousandths. After every datagram the current instrument's record goes up
// each open channel of the row's channel mask; a gap the board gives up on
// goes up every open channel as a loss event.
//
// Waiting for a missing datagram: the board holds up to kHoldWindow frames that
// come ahead of their turn (every copy counts, from either line). The next one
// ahead of its turn makes it accept the loss: every instrument's trust word is
// cleared and everything held is decoded in order. A datagram that closes the
// gap earlier is decoded, followed by the held run that now follows on. This is
// also what the host does with its reorder cache at its default size, so with
// that setting both decoding modes deliver the same records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "board_sim/BoardDecoder.h"

namespace rook::firmware {

inline constexpr std::size_t kHoldWindow = 10;
// Bytes of exchange datagrams that one held frame may carry; a longer frame
// ahead of its turn is not held (as the host's cache buffers, 2048 bytes).
inline constexpr std::size_t kHeldPayloadMax = 2048;
// The contract table holds instruments 0 to kInstrumentCapacity - 1.
inline constexpr uint32_t kInstrumentCapacity = 2048;

std::shared_ptr<sim::IBoardDecoder> MakeFeedDecoder();

}  // namespace rook::firmware
