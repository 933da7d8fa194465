/*
 * Decides which instruments each channel delivers, in two steps that must run in this order.
 * SetInstrumentMap turns each channel's configured list into patterns, then SetInstNoSet tests the
 * id of each book against them through IsSubscribedContract and records the numbers that match.
 * Later lookups go by number and compare no text, so patterns changed afterwards have no effect
 * until SetInstNoSet runs again, and even then numbers already added stay. The cache flag is
 * independent of all this.
 */
#include "filter/CffexMdFilter.h"

#include <cstring>
#include <string>

#include "config/EscapedText.h"
#include "log/CommonLog.h"

namespace {

// Where the filter's log lines say they come from.
constexpr const char* kFilterSourceName = "./src/RookCffexMdFilter.cpp";
constexpr size_t kInstrumentIdWidth = sizeof(depth_market_data_field::instrument_id);
// Ids up to this length are futures; longer ones are options.
constexpr uint32_t kFutureIdMaxLength = 6;
// Pattern lengths that match as a prefix: a product code or a futures series.
constexpr size_t kProductPatternLength = 2;
// Two product letters and four digits, as in IF2403.
constexpr size_t kSeriesPatternLength = 6;

bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

CCffexMdFilter& CCffexMdFilter::GetInstance() {
    static CCffexMdFilter instance;
    return instance;
}

int32_t CCffexMdFilter::SetInstrumentMap(Rook_U50::CIniReader& refIniReader) {
    for (int32_t channel = 0; channel < U50ChannelInfo::CHANNEL_SIZE; ++channel) {
        Rook_U50::CChannelNameType section("channel");
        section.Append(channel);

        U50ChannelInfo& info = s_channelInfo[channel];
        const std::string insts = refIniReader.ReadString(section.data(), "insts", "");
        // The test for "all" and the split below work on this stored copy, so only the text that
        // fits takes part.
        info.insts.UnSafeCopyFrom(insts.c_str());
        if (insts.size() > info.insts.Length()) {
            // The instruments past the cut would silently not be delivered.
            Rook_U50::CCommonLog::GetInstance().WriteLog(
                Rook_U50::LOG_WARNING,
                "[%s:%d] [%s] channel[%d], insts of %zu characters is cut to its first %zu "
                "characters.",
                kFilterSourceName, __LINE__, __func__, channel, insts.size(), info.insts.Length());
        }
        // Only the exact text "recv" turns options on; a missing key or any other spelling leaves
        // them off.
        info.options = refIniReader.ReadString(section.data(), "options", "norecv") == "recv";
        info.recvall = info.insts.Comp("all") == 0;

        std::vector<PatternType> patterns;
        info.insts.SplitByChar(patterns, ',');
        s_instMap[channel] = std::move(patterns);
    }
    return 0;
}

// The result is 0 for an ignored value too, so a caller learns what was stored only from IsCache.
int32_t CCffexMdFilter::SetCacheFlag(int32_t cacheFlag) {
    if (cacheFlag == NoCache || cacheFlag == Cache) {
        s_cacheFlag = cacheFlag;
    }
    return 0;
}

// The id needs no terminating NUL: reads stay within the given length.
bool CCffexMdFilter::IsSubscribedContract(const char* pInstrumentId, uint32_t length,
                                          int32_t channel) const {
    if (pInstrumentId == nullptr || length == 0 || channel < 0 ||
        channel >= U50ChannelInfo::CHANNEL_SIZE) {
        return false;
    }
    const U50ChannelInfo& info = s_channelInfo[channel];
    // A product or series match takes an option only when the channel wants options.
    const bool byPrefix = length <= kFutureIdMaxLength || info.options;
    // With options off, "all" still takes IF2403 (6 characters) but not IO2403-C-3500 (13).
    if (info.recvall) {
        return byPrefix;
    }
    // A channel has no entry before SetInstrumentMap has run, and then subscribes nothing.
    const auto found = s_instMap.find(channel);
    if (found == s_instMap.end()) {
        return false;
    }
    // The first pattern that matches decides, even when its answer is false because the channel
    // takes no options.
    for (const PatternType& pattern : found->second) {
        const size_t patternLength = pattern.Length();
        const char* text = pattern.data();
        if (patternLength == 1) {
            // A one-letter product: T matches T2403 but not TF2403.
            if (pInstrumentId[0] == text[0] && length >= 2 && IsDecimalDigit(pInstrumentId[1])) {
                return byPrefix;
            }
        } else if (patternLength == kProductPatternLength ||
                   patternLength == kSeriesPatternLength) {
            // The length test comes first so that memcmp never reads past a short id.
            if (length >= patternLength && std::memcmp(pInstrumentId, text, patternLength) == 0) {
                return byPrefix;
            }
        } else if (patternLength == length && std::memcmp(pInstrumentId, text, length) == 0) {
            // A full id was asked for by name, so it is delivered whatever the options setting:
            // IO2403-C-3500 passes with options off. An empty pattern never gets here, since
            // length is not 0.
            return true;
        }
    }
    return false;
}

int32_t CCffexMdFilter::SetInstNoSet(const BookMap& refBooks) {
    if (refBooks.empty()) {
        return 0;
    }
    Rook_U50::CCommonLog& log = Rook_U50::CCommonLog::GetInstance();
    for (int32_t channel = 0; channel < U50ChannelInfo::CHANNEL_SIZE; ++channel) {
        for (const auto& [instNo, book] : refBooks) {
            // A 30-character id fills its array and has no NUL.
            const auto length =
                static_cast<uint32_t>(::strnlen(book.instrument_id, kInstrumentIdWidth));
            if (!IsSubscribedContract(book.instrument_id, length, channel)) {
                continue;
            }
            // The number is the map's key, not a field of the book.
            m_subscriptions[channel].Add(instNo);
            // Tested first so that the escaped id is not built for each match when this level is
            // off.
            if (log.IsEnabled(Rook_U50::LOG_DEBUG_EX)) {
                log.WriteLog(Rook_U50::LOG_DEBUG_EX,
                             "[%s:%d] [%s], channel[%d], subscribe the instrument: [%s], the "
                             "inst_id is[%d]",
                             kFilterSourceName, __LINE__, __func__, channel,
                             Rook_U50::EscapedField(book.instrument_id).c_str(), instNo);
            }
        }
    }
    return 0;
}

// Copies of a channel's set taken earlier keep their numbers.
void CCffexMdFilter::ResetForTest() {
    s_instMap.clear();
    s_channelInfo = {};
    s_cacheFlag = Cache;
    m_subscriptions = {};
}
