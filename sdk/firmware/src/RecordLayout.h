// Byte offsets of the 276-byte market-data record the board writes into its
// DMA messages: the application reads it in place, so the layout is fixed
// byte for byte. Volumes and prices run bid1, ask1, bid2, ask2 ... ask5.
#pragma once

#include <cstddef>

namespace rook::firmware::record {

inline constexpr std::size_t kInstNo = 0;  // int32
inline constexpr std::size_t kTradingDay = 4;
inline constexpr std::size_t kTradingDaySize = 9;  // eight characters and a NUL
inline constexpr std::size_t kInstrumentId = 13;
inline constexpr std::size_t kInstrumentIdSize = 31;  // at most 30 characters and a NUL
inline constexpr std::size_t kUpdateTime = 44;        // int64, seconds since midnight
inline constexpr std::size_t kUpdateMsec = 52;        // int32
inline constexpr std::size_t kVolume = 56;            // int32
inline constexpr std::size_t kLastPrice = 60;         // int64, thousandths
inline constexpr std::size_t kTurnOver = 68;          // double
inline constexpr std::size_t kOpenInterest = 76;      // int64

inline constexpr std::size_t kFirstVolume = 84;  // int32 each
inline constexpr std::size_t kFirstPrice = 124;  // int64 each, thousandths
inline constexpr std::size_t kVolumeSize = 4;
inline constexpr std::size_t kPriceSize = 8;
inline constexpr int kLevels = 5;

// Level 1 to 5.
constexpr std::size_t BidVolume(int level) {
    return kFirstVolume + 2 * kVolumeSize * static_cast<std::size_t>(level - 1);
}
constexpr std::size_t AskVolume(int level) {
    return BidVolume(level) + kVolumeSize;
}
constexpr std::size_t BidPrice(int level) {
    return kFirstPrice + 2 * kPriceSize * static_cast<std::size_t>(level - 1);
}
constexpr std::size_t AskPrice(int level) {
    return BidPrice(level) + kPriceSize;
}

inline constexpr std::size_t kHighPrice = 204;
inline constexpr std::size_t kLowPrice = 212;
inline constexpr std::size_t kOpenPrice = 220;
inline constexpr std::size_t kClosePrice = 228;
inline constexpr std::size_t kUpperLimitPrice = 236;
inline constexpr std::size_t kLowerLimitPrice = 244;
inline constexpr std::size_t kSettlementPrice = 252;
inline constexpr std::size_t kCurrDelta = 260;  // int64, a count, not scaled
inline constexpr std::size_t kTrustFlag = 268;  // int64, 1 when every depth level is current
inline constexpr std::size_t kSize = 276;

static_assert(AskVolume(kLevels) + kVolumeSize == kFirstPrice);
static_assert(AskPrice(kLevels) + kPriceSize == kHighPrice);
static_assert(kTrustFlag + 8 == kSize);

}  // namespace rook::firmware::record
