// Which instruments each DMA channel delivers, and the process-wide switch of
// the reorder cache. Filled once by the manager receiver during its start-up,
// then only read, without locks, from every receiver thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "base/UstCharArray.h"
#include "config/IniReader.h"
#include "filter/ChannelSubscription.h"
#include "records/ExchangeRecords.h"

// One channel's configured settings.
struct U50ChannelInfo {
    static constexpr int CHANNEL_SIZE = 16;

    Rook_U50::CInstrumentListType insts;  // the channel's list as configured
    bool options = false;                 // ids longer than 6 characters are delivered
    bool recvall = false;                 // insts is exactly "all"
};

enum CacheFlag : int32_t { NoCache = 0, Cache = 1 };

class CCffexMdFilter {
  public:
    // One pattern of a channel's list, at most 31 characters.
    using PatternType = Rook_U50::CUstCharArray<32>;
    using BookMap = std::unordered_map<int32_t, depth_market_data_field>;

    static CCffexMdFilter& GetInstance();

    CCffexMdFilter(const CCffexMdFilter&) = delete;
    CCffexMdFilter& operator=(const CCffexMdFilter&) = delete;

    // Reads sections channel0..channel15 (keys insts and options). Always 0.
    int32_t SetInstrumentMap(Rook_U50::CIniReader& refIniReader);
    // Stores 0 (NoCache) or 1 (Cache); any other value leaves the flag as it is.
    // Takes an int32 rather than the enumeration: the value comes from a file.
    int32_t SetCacheFlag(int32_t cacheFlag);
    bool IsCache() const { return s_cacheFlag == Cache; }
    // Adds to every channel's set the numbers of the books whose ids it
    // subscribes. Sets only grow. Always 0.
    int32_t SetInstNoSet(const BookMap& refBooks);
    bool IsSubscribedContract(const char* pInstrumentId, uint32_t length, int32_t channel) const;
    bool IsSubscribedInstNo(int32_t channel, int32_t inst_no) const {
        return channel >= 0 && channel < U50ChannelInfo::CHANNEL_SIZE &&
               m_subscriptions[channel].Has(inst_no);
    }
    // A channel's numbers as they stand: a receiver takes its own copy at start.
    // `channel` is 0 to 15.
    const CChannelSubscription& Subscription(int32_t channel) const {
        return m_subscriptions[channel];
    }

    // Back to the state of first use: no patterns, empty sets, cache on.
    void ResetForTest();

  private:
    CCffexMdFilter() = default;

    std::map<int32_t, std::vector<PatternType>> s_instMap;
    std::array<U50ChannelInfo, U50ChannelInfo::CHANNEL_SIZE> s_channelInfo{};
    int32_t s_cacheFlag = Cache;
    std::array<CChannelSubscription, U50ChannelInfo::CHANNEL_SIZE> m_subscriptions{};
};
