// What the board keeps per instrument: where its records go, its price
// encoding and its record itself, kept current field by field in the record
// layout, so that a delivery is a copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RecordLayout.h"
#include "board_sim/BoardDecoder.h"

namespace rook::firmware {

// Trust bits, one per depth field; all five set means every level is current.
inline constexpr uint32_t kTrustBest = 1;
inline constexpr uint32_t kTrustBid23 = 2;
inline constexpr uint32_t kTrustAsk23 = 4;
inline constexpr uint32_t kTrustBid45 = 8;
inline constexpr uint32_t kTrustAsk45 = 16;
inline constexpr uint32_t kTrustAll = 31;

// The board's DMA channels, each of which can lose messages on its own.
inline constexpr std::size_t kChannelCount = 16;

struct Instrument {
    bool loaded = false;
    uint32_t channelMask = 0;  // bit c: channel c receives the instrument
    int64_t basePrice = 0;     // thousandths
    int64_t priceTick = 0;     // thousandths
    uint32_t trust = 0;        // depth fields since the last loss the board accepted
    // Depth fields since the last loss of each channel's own (its ring was
    // full): a record's trust flag needs both words whole.
    std::array<uint8_t, kChannelCount> channelTrust{};
    // The record as delivered, but for its trust flag, which is set at delivery.
    std::array<uint8_t, record::kSize> record{};
};

// One slot per instrument number the table can hold, made once.
class InstrumentTable {
  public:
    InstrumentTable();

    // Forgets everything, then takes each row marked done whose instrument
    // fits; a later row of the same instrument replaces the earlier one.
    // Returns the number of instruments held.
    std::size_t Load(const std::vector<sim::ContractRow>& rows);
    void Clear();
    // Null for a number outside the table or without a row.
    Instrument* Find(int32_t inst);
    void ClearTrust();
    void ClearChannelTrust(std::size_t channel);

  private:
    std::vector<Instrument> m_slots;
};

}  // namespace rook::firmware
