// The messages the board sends up a channel, in the framing of
// board_firmware/DmaFraming.h.
#pragma once

#include <array>
#include <cstdint>

#include "Instrument.h"
#include "board_firmware/DmaFraming.h"

namespace rook::firmware {

using RecordMessage = std::array<uint8_t, dma::kRecordMessageSize>;
using EventMessage = std::array<uint8_t, dma::kEventMessageSize>;

// The instrument's record, its trust flag set from its trust word.
void WriteRecordMessage(const Instrument& instrument, RecordMessage& out);
void WriteLossEvent(uint32_t firstMissing, uint64_t lane, EventMessage& out);

}  // namespace rook::firmware
