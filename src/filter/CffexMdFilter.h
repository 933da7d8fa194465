// Which instruments each DMA channel delivers, and the process-wide switch of
// the reorder cache. Filled once by the manager receiver during its start-up,
// then only read, without locks, from every receiver thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/UstCharArray.h"
#include "config/IniReader.h"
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
    // Per update on the receive path: no allocation, no lock.
    bool IsSubscribedInstNo(const int& channel, const int& inst_no) const {
        if (channel < 0 || channel >= U50ChannelInfo::CHANNEL_SIZE) {
            return false;
        }
        if (inst_no >= 0 && inst_no < kBitmapInstNoCount) {
            const auto bit = static_cast<uint32_t>(inst_no);
            return (m_lowInstNoBits[channel][bit / 64] >> (bit % 64)) & 1U;
        }
        const auto& rest = s_subscribedInstNoSetArray[channel];
        return !rest.empty() && rest.count(inst_no) != 0;
    }

    // Back to the state of first use: no patterns, empty sets, cache on.
    void ResetForTest();

  private:
    // Instrument numbers below this are kept in a bitmap per channel; the
    // exchange's numbers normally fall there, so the hash set stays empty.
    static constexpr int kBitmapInstNoCount = 2048;
    using LowInstNoBits = std::array<uint64_t, kBitmapInstNoCount / 64>;

    CCffexMdFilter() = default;
    void _AddInstNo(int32_t channel, int32_t inst_no);

    std::map<int32_t, std::vector<PatternType>> s_instMap;
    // Numbers outside the bitmap's range.
    std::array<std::unordered_set<int32_t>, U50ChannelInfo::CHANNEL_SIZE>
        s_subscribedInstNoSetArray;
    std::array<U50ChannelInfo, U50ChannelInfo::CHANNEL_SIZE> s_channelInfo{};
    int32_t s_cacheFlag = Cache;
    std::array<LowInstNoBits, U50ChannelInfo::CHANNEL_SIZE> m_lowInstNoBits{};
};
