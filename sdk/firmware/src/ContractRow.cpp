/*
 * Turns one row of the contract table into an instrument's start-of-day state. A row must be
 * marked done and carry an instrument number within capacity. The channel mask, base price and
 * price tick are then read into members, while the market data is copied byte for byte into the
 * record through a table of offsets. The result is built aside and handed over only when complete.
 */
#include "ContractRow.h"

#include <cstring>

#include "Instrument.h"
#include "Wire.h"
#include "board_firmware/FeedDecoder.h"

namespace rook::firmware {

namespace {

constexpr uint32_t kRowDone = 1;
constexpr std::size_t kDayChars = 8;
// The record keeps 30 characters; the row's 31st and 32nd bytes are never text.
constexpr std::size_t kCodeChars = record::kInstrumentIdSize - 1;
constexpr std::size_t kWord = 4;
constexpr std::size_t kDoubleWord = 8;

// Row fields the record takes as they are: both sides are little-endian, and
// the row already holds what the host would deliver for the instrument at the
// start of the day (prices in thousandths, counts rounded, the time in seconds).
struct FieldCopy {
    // Both offsets are in bytes, from the start of the row and of the record.
    std::size_t from;
    std::size_t to;
    std::size_t size;
};

// Each entry must lie inside both the row and the record, as the copy loop checks no bounds. A
// level takes 12 bytes in the row: bid1's price is at 184, its volume at 184 + 8 = 192, and ask1
// starts at 196. Row fields not listed here, such as the volume multiple, do not reach the record.
constexpr FieldCopy kStartOfDay[] = {
    {row::kInstId, record::kInstNo, kWord},
    {row::kTradingDay, record::kTradingDay, kDayChars},
    {row::kInstrumentId, record::kInstrumentId, kCodeChars},
    {row::kUpdateTime, record::kUpdateTime, kDoubleWord},
    {row::kUpdateMsec, record::kUpdateMsec, kWord},
    {row::kVolume, record::kVolume, kWord},
    {row::kLastPrice, record::kLastPrice, kDoubleWord},
    {row::kTurnOver, record::kTurnOver, kDoubleWord},
    {row::kOpenInterest, record::kOpenInterest, kDoubleWord},
    {row::kBid1Price, record::BidPrice(1), kDoubleWord},
    {row::kAsk1Price, record::AskPrice(1), kDoubleWord},
    {row::kBid2Price, record::BidPrice(2), kDoubleWord},
    {row::kBid3Price, record::BidPrice(3), kDoubleWord},
    {row::kAsk2Price, record::AskPrice(2), kDoubleWord},
    {row::kAsk3Price, record::AskPrice(3), kDoubleWord},
    {row::kBid4Price, record::BidPrice(4), kDoubleWord},
    {row::kBid5Price, record::BidPrice(5), kDoubleWord},
    {row::kAsk4Price, record::AskPrice(4), kDoubleWord},
    {row::kAsk5Price, record::AskPrice(5), kDoubleWord},
    {row::kBid1Price + row::kLevelVolume, record::BidVolume(1), kWord},
    {row::kAsk1Price + row::kLevelVolume, record::AskVolume(1), kWord},
    {row::kBid2Price + row::kLevelVolume, record::BidVolume(2), kWord},
    {row::kBid3Price + row::kLevelVolume, record::BidVolume(3), kWord},
    {row::kAsk2Price + row::kLevelVolume, record::AskVolume(2), kWord},
    {row::kAsk3Price + row::kLevelVolume, record::AskVolume(3), kWord},
    {row::kBid4Price + row::kLevelVolume, record::BidVolume(4), kWord},
    {row::kBid5Price + row::kLevelVolume, record::BidVolume(5), kWord},
    {row::kAsk4Price + row::kLevelVolume, record::AskVolume(4), kWord},
    {row::kAsk5Price + row::kLevelVolume, record::AskVolume(5), kWord},
    {row::kHighPrice, record::kHighPrice, kDoubleWord},
    {row::kLowPrice, record::kLowPrice, kDoubleWord},
    {row::kOpenPrice, record::kOpenPrice, kDoubleWord},
    {row::kClosePrice, record::kClosePrice, kDoubleWord},
    {row::kUpperLimitPrice, record::kUpperLimitPrice, kDoubleWord},
    {row::kLowerLimitPrice, record::kLowerLimitPrice, kDoubleWord},
    {row::kSettlementPrice, record::kSettlementPrice, kDoubleWord},
    {row::kCurrDelta, record::kCurrDelta, kDoubleWord},
};

}  // namespace

// On failure `instId` is left as it was too, so the caller must test the result before using it.
bool ReadContractRow(const sim::ContractRow& row, uint32_t& instId, Instrument& out) {
    const uint8_t* bytes = row.data();
    if (LoadLe32(bytes + row::kTableDone) != kRowDone) {
        return false;
    }
    const uint32_t inst = LoadLe32(bytes + row::kInstId);
    // Valid numbers run from 0 to the capacity less one; a number equal to the capacity is
    // refused.
    if (inst >= kInstrumentCapacity) {
        return false;
    }
    // A fresh instrument, so nothing from an earlier load of the same slot survives in `out`.
    Instrument start;
    start.loaded = true;
    start.channelMask = LoadLe32(bytes + row::kConfig);
    start.basePrice = static_cast<int64_t>(LoadLe64(bytes + row::kBasePrice));
    start.priceTick = static_cast<int64_t>(LoadLe64(bytes + row::kPriceTick));
    // A table fresh from the host means every level of the book is current.
    start.trust = kTrustAll;
    start.channelTrust.fill(kTrustAll);
    for (const FieldCopy& field : kStartOfDay) {
        // Copying bytes avoids alignment trouble: the open price, for one, sits at offset 92,
        // which is not a multiple of 8.
        std::memcpy(start.record.data() + field.to, bytes + field.from, field.size);
    }
    out = start;
    instId = inst;
    return true;
}

}  // namespace rook::firmware
