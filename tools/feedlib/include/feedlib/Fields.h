// Bodies of the nine compact market-data fields, member by member in wire order.
#pragma once

#include <cstdint>
#include <vector>

namespace rook::feed {

inline constexpr uint16_t kFieldStatic = 17458;
inline constexpr uint16_t kFieldLastMatch = 17459;
inline constexpr uint16_t kFieldBest = 17460;
inline constexpr uint16_t kFieldBid23 = 17461;
inline constexpr uint16_t kFieldAsk23 = 17462;
inline constexpr uint16_t kFieldBid45 = 17463;
inline constexpr uint16_t kFieldAsk45 = 17464;
inline constexpr uint16_t kFieldUpdateTime = 17465;
inline constexpr uint16_t kFieldBanding = 17466;

// The encoded price that stands for "no price".
inline constexpr int64_t kAbsentPrice = 4294967295;

// Fields whose bodies are encrypted in a datagram flagged as encrypted; the static
// and update-time fields never are.
bool IsEncryptable(uint16_t field_id);

// Prices are in ticks of the instrument's price encoding.
std::vector<uint8_t> UpdateTimeBody(int64_t inst, int64_t seconds, int64_t msec);
std::vector<uint8_t> BestBody(int64_t bid_ticks, int64_t bid_vol, int64_t ask_ticks,
                              int64_t ask_vol);
// Two levels of one side: bid23, ask23, bid45 and ask45 share this shape.
std::vector<uint8_t> DepthBody(int64_t p1_ticks, int64_t v1, int64_t p2_ticks, int64_t v2);
std::vector<uint8_t> LastMatchBody(int64_t last_ticks, int64_t volume, double turnover,
                                   int64_t open_interest);
std::vector<uint8_t> StaticBody(int64_t open, int64_t high, int64_t low, int64_t close,
                                int64_t upper, int64_t lower, double settlement, double delta);
std::vector<uint8_t> BandingBody(int64_t upper_ticks, int64_t lower_ticks);

}  // namespace rook::feed
