// A board as the decoder sees it, set up by hand: registers, latched rows,
// open channels, and every message the decoder sent up, per channel.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "board_sim/BoardDecoder.h"
#include "feedlib/Frame.h"

namespace firmware_test {

using rook::sim::ContractRow;

inline constexpr uint32_t kLineASource = rook::feed::Ipv4(10, 1, 1, 1);
inline constexpr uint32_t kLineBSource = rook::feed::Ipv4(10, 1, 1, 2);
inline constexpr uint16_t kLineAPort = 37110;
inline constexpr uint16_t kLineBPort = 37111;
inline constexpr uint32_t kStartSeqno = 100;
inline constexpr uint8_t kXorKey = 0x5A;

enum class Line { kA, kB };

class FakeBoard final : public rook::sim::IBoardContext {
  public:
    // Programmed for board decoding: switch 0, both lines, the start sequence
    // number, key type 0 with kXorKey, table complete; no rows, no channel open.
    FakeBoard();

    uint32_t Register(uint32_t number) const override { return registers.at(number); }
    const std::vector<ContractRow>& Rows() const override { return rows; }
    bool TableComplete() const override { return tableComplete; }
    bool IsChannelOpen(uint32_t channel) const override {
        return channel < open.size() && open.test(channel);
    }
    bool Emit(uint32_t channel, const void* data, std::size_t size) override;
    rook::sim::ChecksumVerdict FrameChecksum() const override { return verdict; }

    // Messages of one type sent up a channel, payloads only.
    std::vector<std::vector<uint8_t>> Payloads(uint32_t channel, uint16_t type) const;
    std::size_t MessageCount() const;

    std::array<uint32_t, rook::sim::reg::kRegisterCount> registers{};
    std::vector<ContractRow> rows;
    bool tableComplete = true;
    std::bitset<16> open;
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> sent;
    // Messages a channel's ring can still take; a channel not named takes all.
    std::map<uint32_t, std::size_t> room;
    rook::sim::ChecksumVerdict verdict = rook::sim::ChecksumVerdict::kUnknown;
};

// A row laid out as the register map lays it out, written at literal byte
// offsets so that the test states the layout on its own.
class RowBuilder {
  public:
    RowBuilder(uint32_t inst, uint32_t channelMask, int64_t basePrice, int64_t priceTick);
    RowBuilder& U32(std::size_t offset, uint32_t value);
    RowBuilder& I64(std::size_t offset, int64_t value);
    RowBuilder& Text(std::size_t offset, const std::string& text);
    ContractRow Build() const { return m_row; }

  private:
    ContractRow m_row{};
};

// Byte offsets of the row fields the tests set by name.
namespace row_at {
inline constexpr std::size_t kConfig = 0;
inline constexpr std::size_t kBasePrice = 4;
inline constexpr std::size_t kPriceTick = 12;
inline constexpr std::size_t kTradingDay = 24;
inline constexpr std::size_t kInstId = 76;
inline constexpr std::size_t kInstrumentId = 304;
inline constexpr std::size_t kTableDone = 336;
}  // namespace row_at

// An Ethernet frame of the line carrying `payload`.
std::vector<uint8_t> FrameOn(Line line, const std::vector<uint8_t>& payload);

// Little-endian reads of a record payload at a record offset.
int64_t RecordI64(const std::vector<uint8_t>& record, std::size_t offset);
int32_t RecordI32(const std::vector<uint8_t>& record, std::size_t offset);
double RecordDouble(const std::vector<uint8_t>& record, std::size_t offset);
std::string RecordText(const std::vector<uint8_t>& record, std::size_t offset, std::size_t size);

}  // namespace firmware_test
