// The messages the board sends up a channel, in the framing of
// board_firmware/DmaFraming.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Instrument.h"
#include "board_firmware/DmaFraming.h"

namespace rook::firmware {

using RecordMessage = std::array<uint8_t, dma::kRecordMessageSize>;
using EventMessage = std::array<uint8_t, dma::kEventMessageSize>;

// The instrument's record, its trust flag set from its trust word.
void WriteRecordMessage(const Instrument& instrument, RecordMessage& out);
// The trust flag of a record message for one channel: the book's trust and
// the channel's own.
void SetChannelTrust(const Instrument& instrument, std::size_t channel, RecordMessage& out);
void WriteLossEvent(uint32_t firstMissing, uint64_t lane, EventMessage& out);

}  // namespace rook::firmware
