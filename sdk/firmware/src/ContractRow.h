// A contract-table row as the register map lays it out: 85 little-endian words
// (registers 320 to 404), every field at a fixed byte offset, a 64-bit field
// with its low word first. The board reads rows by these offsets and nothing
// else, so a host that writes its rows differently is caught by what the board
// delivers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board_sim/BoardDecoder.h"

namespace rook::firmware {

struct Instrument;

namespace row {

inline constexpr std::size_t kConfig = 0;  // uint32 channel mask
inline constexpr std::size_t kBasePrice = 4;
inline constexpr std::size_t kPriceTick = 12;
inline constexpr std::size_t kVolumeMultiple = 20;
inline constexpr std::size_t kTradingDay = 24;  // char[8]
inline constexpr std::size_t kSettlementGroupId = 32;
inline constexpr std::size_t kSettlementId = 40;
inline constexpr std::size_t kPreSettlementPrice = 44;
inline constexpr std::size_t kPreClosePrice = 52;
inline constexpr std::size_t kPreOpenInterest = 60;
inline constexpr std::size_t kPreDelta = 68;
inline constexpr std::size_t kInstId = 76;      // uint32
inline constexpr std::size_t kUpdateTime = 80;  // uint64 seconds since midnight
inline constexpr std::size_t kUpdateMsec = 88;
inline constexpr std::size_t kOpenPrice = 92;
inline constexpr std::size_t kHighPrice = 100;
inline constexpr std::size_t kLowPrice = 108;
inline constexpr std::size_t kClosePrice = 116;
inline constexpr std::size_t kUpperLimitPrice = 124;
inline constexpr std::size_t kLowerLimitPrice = 132;
inline constexpr std::size_t kSettlementPrice = 140;
inline constexpr std::size_t kCurrDelta = 148;
inline constexpr std::size_t kLastPrice = 156;
inline constexpr std::size_t kVolume = 164;
inline constexpr std::size_t kTurnOver = 168;  // double
inline constexpr std::size_t kOpenInterest = 176;
// Depth in the book's order: bid1, ask1, bid2, bid3, ask2, ask3, bid4, bid5,
// ask4, ask5; each int64 price followed by its uint32 volume.
inline constexpr std::size_t kBid1Price = 184;
inline constexpr std::size_t kAsk1Price = 196;
inline constexpr std::size_t kBid2Price = 208;
inline constexpr std::size_t kBid3Price = 220;
inline constexpr std::size_t kAsk2Price = 232;
inline constexpr std::size_t kAsk3Price = 244;
inline constexpr std::size_t kBid4Price = 256;
inline constexpr std::size_t kBid5Price = 268;
inline constexpr std::size_t kAsk4Price = 280;
inline constexpr std::size_t kAsk5Price = 292;
inline constexpr std::size_t kLevelVolume = 8;     // from a level's price to its volume
inline constexpr std::size_t kInstrumentId = 304;  // char[32], at most 29 characters
inline constexpr std::size_t kTableDone = 336;     // uint32, 1 in every row

static_assert(kTableDone + 4 == sim::reg::kContractRowBytes);

}  // namespace row

// The row marked done whose instrument fits the table: its number in `instId`
// and its start of day in `out`, which it replaces whole. False otherwise, with
// `out` untouched.
bool ReadContractRow(const sim::ContractRow& row, uint32_t& instId, Instrument& out);

}  // namespace rook::firmware
