// The contract table of card-decode mode: one row per instrument of the day,
// built from the snapshot's books and price encodings, with the channels that
// subscribe to it, written word by word into the board's table window.
#include <cstring>

#include "base/ByteOrder.h"
#include "board/FpgaRegister.h"
#include "config/EscapedText.h"
#include "feed/BookConvert.h"
#include "feed/UpdateTimeText.h"
#include "filter/CffexMdFilter.h"
#include "receiver/LogLevelBracket.h"
#include "receiver/RookCffexMdApiImpl.h"

namespace {

// Characters of the instrument code the row carries; the byte after them is 0.
constexpr std::size_t kRowInstrumentChars = 29;
constexpr uint32_t kTableEndFlagRaised = 1;
constexpr uint32_t kRowDone = 1;
// The result the host-decode switch reports when it fails.
constexpr int32_t kSoftSwitchFailed = -11;

// The board's prices are in the thousandths of the delivered record, by the
// same rounding.
int64_t Scaled(double value) {
    return PriceToThousandths(value);
}
int64_t Rounded(double value) {
    return RoundHalfUpToInt64(value);
}

uint32_t Bits(int32_t value) {
    return static_cast<uint32_t>(value);
}

SCffexInstTableType BuildRow(int32_t key, uint32_t channelMask, const depth_market_data_field& book,
                             const ins_price_encode_info_field& price) {
    SCffexInstTableType row;
    std::memset(&row, 0, sizeof row);
    row.config = channelMask;
    row.base_price = Scaled(price.base_price);
    row.price_tick = Scaled(price.price_tick);
    row.volume_multiple = price.volume_multiple;
    std::memcpy(row.trading_day, book.trading_day, sizeof row.trading_day);
    std::memcpy(row.settlement_group_id, book.settlement_group_id, sizeof row.settlement_group_id);
    row.settlement_id = book.settlement_id;
    row.pre_settlement_price = Scaled(book.pre_settlement_price);
    row.pre_close_price = Scaled(book.pre_close_price);
    // Unsigned on the board; a negative count keeps its two's-complement bits.
    row.pre_open_interest = static_cast<uint64_t>(Rounded(book.pre_open_interest));
    row.pre_delta = Rounded(book.pre_delta);
    row.inst_id = Bits(key);
    row.update_time = static_cast<uint64_t>(set_update_time(book.update_time));
    row.update_msec = Bits(book.update_msec);
    row.open_price = Scaled(book.open_price);
    row.high_price = Scaled(book.high_price);
    row.low_price = Scaled(book.low_price);
    row.close_price = Scaled(book.close_price);
    row.upper_limit_price = Scaled(book.upper_limit_price);
    row.lower_limit_price = Scaled(book.lower_limit_price);
    row.settlement_price = Scaled(book.settlement_price);
    row.curr_delta = Rounded(book.curr_delta);
    row.last_price = Scaled(book.last_price);
    row.volume = Bits(book.volume);
    row.turn_over = book.turn_over >= kAbsentPriceMarker ? 0.0 : book.turn_over;
    row.open_interest = Rounded(book.open_interest);
    row.bid1_price = Scaled(book.bid1_price);
    row.bid1_volume = Bits(book.bid1_volume);
    row.ask1_price = Scaled(book.ask1_price);
    row.ask1_volume = Bits(book.ask1_volume);
    row.bid2_price = Scaled(book.bid2_price);
    row.bid2_volume = Bits(book.bid2_volume);
    row.bid3_price = Scaled(book.bid3_price);
    row.bid3_volume = Bits(book.bid3_volume);
    row.ask2_price = Scaled(book.ask2_price);
    row.ask2_volume = Bits(book.ask2_volume);
    row.ask3_price = Scaled(book.ask3_price);
    row.ask3_volume = Bits(book.ask3_volume);
    row.bid4_price = Scaled(book.bid4_price);
    row.bid4_volume = Bits(book.bid4_volume);
    row.bid5_price = Scaled(book.bid5_price);
    row.bid5_volume = Bits(book.bid5_volume);
    row.ask4_price = Scaled(book.ask4_price);
    row.ask4_volume = Bits(book.ask4_volume);
    row.ask5_price = Scaled(book.ask5_price);
    row.ask5_volume = Bits(book.ask5_volume);
    if (book.instrument_id[0] != '\0') {
        std::memcpy(row.instrument_id, book.instrument_id, kRowInstrumentChars);
        row.instrument_id[kRowInstrumentChars] = '\0';
    }
    row.table_done = kRowDone;
    return row;
}

}  // namespace

int32_t CRookCffexMdApiImpl::_SubscribeContract() {
    if (m_u50ConfigInfo.channel_id != Rook_U50::MANAGER_CHANNEL) {
        return 0;
    }
    if (m_iWorkMode != kWorkModeFpgaDecode) {
        return ROOK_RECV_STEP_FAILED(m_logServer, _InitSoftUdp(), "InitFpga failed")
                   ? kSoftSwitchFailed
                   : 0;
    }
    if (ROOK_RECV_STEP_FAILED(m_logServer, _InitFpgaUdp(), "_InitFpgaUdp failed") ||
        ROOK_RECV_STEP_FAILED(m_logServer, _MarketToContract(), "marketToContract failed") ||
        ROOK_RECV_STEP_FAILED(m_logServer, _WriteContractTable(m_instTable, CFFEX_MAX_CNT),
                              "ContractMarket failed")) {
        return -1;
    }
    const CLogLevelBracket bracket(m_logServer, m_u50ConfigInfo.log_level);
    m_drvRegEnyx.WriteRegister(Rook_U50::TABLE_END_FLAG, kTableEndFlagRaised);
    return 0;
}

int32_t CRookCffexMdApiImpl::_MarketToContract() {
    for (const auto& [key, book] : m_books.Books()) {
        // The board holds numbers 0 to 2047; a negative one would reach it as
        // a huge unsigned number.
        if (key < 0 || key >= CFFEX_MAX_CNT) {
            ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_ERROR, "contract inst_id is %d, error.", key);
            continue;
        }
        const auto price = m_books.Prices().find(key);
        if (price == m_books.Prices().end()) {
            ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_ERROR, "contract inst_id is %d, not found.",
                          key);
            continue;
        }
        const uint32_t mask = _GetChannelCfg(
            book.instrument_id,
            static_cast<uint32_t>(::strnlen(book.instrument_id, sizeof book.instrument_id)));
        m_instTable.push_back(BuildRow(key, mask, book, price->second));
    }
    return 0;
}

uint32_t CRookCffexMdApiImpl::_GetChannelCfg(const char* pInstrumentId, uint32_t instLength) {
    if (m_u50ConfigInfo.channel_id != Rook_U50::MANAGER_CHANNEL) {
        return 0;
    }
    const CCffexMdFilter& filter = CCffexMdFilter::GetInstance();
    uint32_t mask = 0;
    for (int32_t channel = 0; channel < U50ChannelInfo::CHANNEL_SIZE; ++channel) {
        if (filter.IsSubscribedContract(pInstrumentId, instLength, channel)) {
            mask |= 1u << channel;
        }
    }
    return mask;
}

int32_t CRookCffexMdApiImpl::_WriteContractTable(std::vector<SCffexInstTableType>& refInstTable,
                                                 int32_t instMaxCount) {
    uint8_t image[sizeof(SCffexInstTableType)];
    for (const SCffexInstTableType& row : refInstTable) {
        if (static_cast<int32_t>(row.inst_id) >= instMaxCount) {
            continue;
        }
        std::memcpy(image, &row, sizeof image);
        for (uint32_t word = 0; word < static_cast<uint32_t>(CFFEX_BIT_WIDE); ++word) {
            const CLogLevelBracket bracket(m_logServer, m_u50ConfigInfo.log_level);
            m_drvRegEnyx.WriteRegister(Rook_U50::CONTRACT_TABLE_BASE + word,
                                       Rook_U50::LoadLe32(image + 4 * word));
        }
        if (!m_logServer.IsEnabled(Rook_U50::LOG_DEBUG)) {
            continue;
        }
        ROOK_RECV_LOG(
            m_logServer, Rook_U50::LOG_DEBUG,
            "config:%x, base_price:%ld, price_tick:%ld,vol_multiple:%d,trading_day:%s,"
            "settlement_group_id:%s,settlement_id:%d,pre_settlement_price:%ld,pre_close_price:%"
            "ld,pre_open_interest:%lu,pre_delta:%ld, inst_id:%u,update_time:%ld,update_msec:%u,"
            "open_price :%ld,high_price:%ld,low_price:%ld,close_price:%ld,upper_limit_price:%ld,"
            "lower_limit_price:%ld,settlement_price:%ld,curr_delta:%ld, last_price:%ld, "
            "volume:%u,turn_over:%lf, open_interest:%ld,bid1_price:%ld,bid1_volume:%u,"
            "ask1_price:%ld,ask1_volume:%u,bid2_price:%ld,bid2_volume:%u,ask2_price:%ld,"
            "ask2_volume:%u,bid3_price:%ld,bid3_volume:%u,ask3_price:%ld,ask3_volume:%u,"
            "bid4_price:%ld,bid4_volume:%u,ask4_price:%ld,ask4_volume:%u,bid5_price:%ld,"
            "bid5_volume:%u,ask5_price:%ld,ask5_volume:%u,instrument_id:%s,table_done:%u.",
            row.config, row.base_price, row.price_tick, row.volume_multiple,
            Rook_U50::EscapedField(row.trading_day).c_str(),
            Rook_U50::EscapedField(row.settlement_group_id).c_str(), row.settlement_id,
            row.pre_settlement_price, row.pre_close_price, row.pre_open_interest, row.pre_delta,
            row.inst_id, static_cast<int64_t>(row.update_time), row.update_msec, row.open_price,
            row.high_price, row.low_price, row.close_price, row.upper_limit_price,
            row.lower_limit_price, row.settlement_price, row.curr_delta, row.last_price, row.volume,
            row.turn_over, row.open_interest, row.bid1_price, row.bid1_volume, row.ask1_price,
            row.ask1_volume, row.bid2_price, row.bid2_volume, row.ask2_price, row.ask2_volume,
            row.bid3_price, row.bid3_volume, row.ask3_price, row.ask3_volume, row.bid4_price,
            row.bid4_volume, row.ask4_price, row.ask4_volume, row.bid5_price, row.bid5_volume,
            row.ask5_price, row.ask5_volume, Rook_U50::EscapedField(row.instrument_id).c_str(),
            row.table_done);
    }
    return 0;
}
