// The field handler: decodes each compact field (decrypting it first where the
// datagram says so), turns encoded prices into prices, and writes the values
// into the current instrument's book; and the conversion of a book into the
// application's record.
#include <bit>
#include <cmath>
#include <cstring>

#include "feed/BookConvert.h"
#include "feed/FieldCodec.h"
#include "receiver/RookCffexMdApiImpl.h"

using Rook_U50::LOG_DEBUG;
using Rook_U50::LOG_DEBUG_EX;
using Rook_U50::LOG_ERROR;

namespace {

// Trust bits, one per depth field; all five set means every level is current.
constexpr int32_t kTrustBest = 1;
constexpr int32_t kTrustBid23 = 2;
constexpr int32_t kTrustAsk23 = 4;
constexpr int32_t kTrustBid45 = 8;
constexpr int32_t kTrustAsk45 = 16;
constexpr int32_t kTrustAll = 31;

// The encoded price by which the feed says "no price".
constexpr int64_t kAbsentEncodedPrice = 4294967295;
// Decoded values smaller than this in magnitude are noise and become 0.
constexpr double PRECISION = 1e-11;
// After the first refused decryption, one line per this many refusals.
constexpr uint64_t kDecryptRefusalLogInterval = 10000;

// An integer member of a decoded record, which the codec stores as int64 bits
// even where the record declares a double.
int64_t IntOf(double member) {
    return std::bit_cast<int64_t>(member);
}

int32_t Low32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// The price an encoded integer stands for (not the absent marker).
double PriceOf(int64_t encoded, const ins_price_encode_info_field& encoding) {
    const double step = encoding.price_tick * static_cast<double>(encoded);
    return encoding.base_price + step;
}

class FieldHandler {
  public:
    FieldHandler(const encrypt_code_segment_field& segment, CRookCffexMdApiImpl& impl)
        : m_segment(segment), m_impl(impl), m_log(impl.m_logServer) {}

    void Handle();

  private:
    // Decodes the field body into `record`; false when the field is dropped
    // because its decryption was refused.
    template <class T>
    bool Decode(const FieldDescribe& desc, T& record, bool encryptable);
    void LogRefusal();

    // get_price with the current instrument's encoding, then cleaned.
    double Price(double member) {
        const int64_t encoded = IntOf(member);
        double price = encoded == kAbsentEncodedPrice
                           ? kAbsentPriceMarker
                           : PriceOf(encoded, m_impl._CurrentPriceEncoding());
        CRookCffexMdApiImpl::check_adjust_price(price);
        return price;
    }
    static double Clean(double v) {
        CRookCffexMdApiImpl::check_adjust_price(v);
        return v;
    }
    depth_market_data_field& Book() { return m_impl._CurrentBook(); }
    void Trust(int32_t bit) { m_impl._CurrentTrustFlag() |= bit; }
    bool Debug() const { return m_log.IsEnabled(LOG_DEBUG_EX); }
    int Channel() const { return m_impl.m_u50ConfigInfo.channel_id; }

    void Static();
    void LastMatch();
    void Best();
    void Bid23();
    void Ask23();
    void Bid45();
    void Ask45();
    void UpdateTime();
    void Banding();

    const encrypt_code_segment_field& m_segment;
    CRookCffexMdApiImpl& m_impl;
    Rook_U50::CCommonLog& m_log;
};

template <class T>
bool FieldHandler::Decode(const FieldDescribe& desc, T& record, bool encryptable) {
    const bool encrypted = encryptable && (m_impl.m_UdpHeader.encrypt & kEncryptedFieldsFlag) != 0;
    // A segment that did not pass the start-up check is never run.
    const Rook_U50::CCodeSegmentRunner* runner =
        m_impl.m_codeSegmentTrusted && m_impl.m_codeSegmentRunner.IsMapped()
            ? &m_impl.m_codeSegmentRunner
            : nullptr;
    if (desc.init_from_stream(m_impl.m_FieldData.data(), m_impl.m_FieldData.size(), &record, true,
                              encrypted, runner, m_segment.arg1)) {
        return true;
    }
    LogRefusal();
    return false;
}

void FieldHandler::LogRefusal() {
    const uint64_t refusals = ++m_impl.m_decryptRefusals;
    if (refusals != 1 && refusals % kDecryptRefusalLogInterval != 0) {
        return;
    }
    m_log.WriteLog(LOG_ERROR,
                   "[%s:%d] [%s] channel[%d], encrypted field 0x[%x] dropped: no trusted code "
                   "segment to decrypt it; %lu encrypted fields dropped so far",
                   kReceiverSourceName, __LINE__, "processCompleteField", Channel(),
                   static_cast<unsigned>(m_impl.m_FieldHeader.fieldId),
                   static_cast<unsigned long>(refusals));
}

void FieldHandler::Handle() {
    switch (m_impl.m_FieldHeader.fieldId) {
        case vint_market_data_static:
            return Static();
        case vint_market_data_last_match:
            return LastMatch();
        case vint_market_data_best:
            return Best();
        case vint_market_data_bid23:
            return Bid23();
        case vint_market_data_ask23:
            return Ask23();
        case vint_market_data_bid45:
            return Bid45();
        case vint_market_data_ask45:
            return Ask45();
        case vint_market_data_update_time:
            return UpdateTime();
        case vint_market_data_real_price_banding:
            return Banding();
        default:
            if (m_log.IsEnabled(LOG_DEBUG)) {
                m_log.WriteLog(LOG_DEBUG,
                               "[%s:%d] [%s] channel[%d], Unknown type: 0x[%x], length is [%d]",
                               kReceiverSourceName, __LINE__, "processCompleteField", Channel(),
                               static_cast<unsigned>(m_impl.m_FieldHeader.fieldId),
                               static_cast<int>(m_impl.m_FieldData.size()));
            }
            return;
    }
}

void FieldHandler::Static() {
    vint_market_data_static_field r{};
    if (!Decode(g_vint_market_data_static_field_desc, r, false)) {
        return;
    }
    const double open = Price(r.open_price);
    const double high = Price(r.high_price);
    const double low = Price(r.low_price);
    const double close = Price(r.close_price);
    const double upper = Price(r.upper_limit_price);
    const double lower = Price(r.lower_limit_price);
    const double settlement = Clean(r.settlement_price);
    const double delta = Clean(r.curr_delta);
    if (Debug()) {
        m_log.WriteLog(LOG_DEBUG_EX,
                       "[%s:%d] [%s] channel[%d], vint_market_data_static_field, "
                       "           open_price is [%f], high_price is [%f], "
                       "low_price is [%f], close_price is [%f], "
                       "upper_limit_price is [%f], "
                       "           lower_limit_price is [%f], "
                       "settlement_price is [%f], curr_delta is [%f]",
                       kReceiverSourceName, __LINE__, "processCompleteField", Channel(), open, high,
                       low, close, upper, lower, settlement, delta);
    }
    depth_market_data_field& book = Book();
    book.open_price = open;
    book.high_price = high;
    book.low_price = low;
    book.close_price = close;
    book.upper_limit_price = upper;
    book.lower_limit_price = lower;
    book.settlement_price = settlement;
    book.curr_delta = delta;
}

void FieldHandler::LastMatch() {
    vint_market_data_last_match_field r{};
    if (!Decode(g_vint_market_data_last_match_field_desc, r, true)) {
        return;
    }
    const double last = Price(r.last_price);
    const double turnover = Clean(r.turn_over);
    const double open_interest = Clean(static_cast<double>(IntOf(r.open_interest)));
    if (Debug()) {
        m_log.WriteLog(LOG_DEBUG_EX,
                       "[%s:%d] [%s] channel[%d], "
                       "vint_market_data_last_match_field, "
                       "           last_price is [%f], volume is [%ld], "
                       " turn_over is [%f], open_interest is [%f]",
                       kReceiverSourceName, __LINE__, "processCompleteField", Channel(), last,
                       static_cast<long>(r.volume), turnover, open_interest);
    }
    depth_market_data_field& book = Book();
    book.last_price = last;
    book.volume = Low32(r.volume);
    book.turn_over = turnover;
    book.open_interest = open_interest;
}

void FieldHandler::Best() {
    vint_market_data_best_field r{};
    if (!Decode(g_vint_market_data_best_field_desc, r, true)) {
        return;
    }
    const double bid = Price(r.bid1_price);
    const double ask = Price(r.ask1_price);
    if (Debug()) {
        m_log.WriteLog(LOG_DEBUG_EX,
                       "[%s:%d] [%s] channel[%d], vint_market_data_best_field, "
                       "            bid1_price is [%f], bid1_volume is [%ld], "
                       "ask1_price is [%f], ask1_volume is [%ld]",
                       kReceiverSourceName, __LINE__, "processCompleteField", Channel(), bid,
                       static_cast<long>(r.bid1_volume), ask, static_cast<long>(r.ask1_volume));
    }
    depth_market_data_field& book = Book();
    book.bid1_price = bid;
    book.bid1_volume = Low32(r.bid1_volume);
    book.ask1_price = ask;
    book.ask1_volume = Low32(r.ask1_volume);
    Trust(kTrustBest);
}

void FieldHandler::Bid23() {
    vint_market_data_bid23_field r{};
    if (!Decode(g_vint_market_data_bid23_field_desc, r, true)) {
        return;
    }
    const double p2 = Price(r.bid2_price);
    const double p3 = Price(r.bid3_price);
    if (Debug()) {
        m_log.WriteLog(LOG_DEBUG_EX,
                       "[%s:%d] [%s] channel[%d], vint_market_data_bid23_field, "
                       "            bid2_price is [%f], bid2_volume is [%ld], "
                       "bid3_price is [%f], bid3_volume is [%ld]",
                       kReceiverSourceName, __LINE__, "processCompleteField", Channel(), p2,
                       static_cast<long>(r.bid2_volume), p3, static_cast<long>(r.bid3_volume));
    }
    depth_market_data_field& book = Book();
    book.bid2_price = p2;
    book.bid2_volume = Low32(r.bid2_volume);
    book.bid3_price = p3;
    book.bid3_volume = Low32(r.bid3_volume);
    Trust(kTrustBid23);
}

void FieldHandler::Ask23() {
    vint_market_data_ask23_field r{};
    if (!Decode(g_vint_market_data_ask23_field_desc, r, true)) {
        return;
    }
    const double p2 = Price(r.ask2_price);
    const double p3 = Price(r.ask3_price);
    if (Debug()) {
        m_log.WriteLog(LOG_DEBUG_EX,
                       "[%s:%d] [%s] channel[%d], vint_market_data_ask23_field, "
                       "            ask2_price is [%f], ask2_volume is [%ld], "
                       "ask3_price is [%f], ask3_volume is [%ld]",
                       kReceiverSourceName, __LINE__, "processCompleteField", Channel(), p2,
                       static_cast<long>(r.ask2_volume), p3, static_cast<long>(r.ask3_volume));
    }
    depth_market_data_field& book = Book();
    book.ask2_price = p2;
    book.ask2_volume = Low32(r.ask2_volume);
    book.ask3_price = p3;
    book.ask3_volume = Low32(r.ask3_volume);
    Trust(kTrustAsk23);
}

void FieldHandler::Bid45() {
    vint_market_data_bid45_field r{};
    if (!Decode(g_vint_market_data_bid45_field_desc, r, true)) {
        return;
    }
    const double p4 = Price(r.bid4_price);
    const double p5 = Price(r.bid5_price);
    if (Debug()) {
        m_log.WriteLog(LOG_DEBUG_EX,
                       "[%s:%d] [%s] channel[%d], vint_market_data_bid45_field, "
                       "bid4_price is [%f], bid4_volume is [%ld], "
                       "bid5_price is [%f], bid5_volume is [%ld]",
                       kReceiverSourceName, __LINE__, "processCompleteField", Channel(), p4,
                       static_cast<long>(r.bid4_volume), p5, static_cast<long>(r.bid5_volume));
    }
    depth_market_data_field& book = Book();
    book.bid4_price = p4;
    book.bid4_volume = Low32(r.bid4_volume);
    book.bid5_price = p5;
    book.bid5_volume = Low32(r.bid5_volume);
    Trust(kTrustBid45);
}

void FieldHandler::Ask45() {
    vint_market_data_ask45_field r{};
    if (!Decode(g_vint_market_data_ask45_field_desc, r, true)) {
        return;
    }
    const double p4 = Price(r.ask4_price);
    const double p5 = Price(r.ask5_price);
    if (Debug()) {
        m_log.WriteLog(LOG_DEBUG_EX,
                       "[%s:%d] [%s] channel[%d], vint_market_data_ask45_field, "
                       "                ask4_price is [%f], ask4_volume is [%ld], "
                       "ask5_price is [%f], ask5_volume is [%ld]",
                       kReceiverSourceName, __LINE__, "processCompleteField", Channel(), p4,
                       static_cast<long>(r.ask4_volume), p5, static_cast<long>(r.ask5_volume));
    }
    depth_market_data_field& book = Book();
    book.ask4_price = p4;
    book.ask4_volume = Low32(r.ask4_volume);
    book.ask5_price = p5;
    book.ask5_volume = Low32(r.ask5_volume);
    Trust(kTrustAsk45);
}

void FieldHandler::UpdateTime() {
    vint_market_data_update_time_field r{};
    if (!Decode(g_vint_market_data_update_time_field_desc, r, false)) {
        return;
    }
    m_impl.m_last_inst_id = Low32(r.ins_int_id);
    if (Debug()) {
        m_log.WriteLog(LOG_DEBUG_EX,
                       "[%s:%d] [%s] channel[%d], "
                       "vint_market_data_update_time_field, "
                       "                ins_int_id is [%ld], update_time is [%ld], "
                       "update_msec is [%ld]",
                       kReceiverSourceName, __LINE__, "processCompleteField", Channel(),
                       static_cast<long>(m_impl.m_last_inst_id), static_cast<long>(r.update_time),
                       static_cast<long>(r.update_msec));
    }
    depth_market_data_field& book = Book();
    book.update_msec = Low32(r.update_msec);
    const auto seconds = static_cast<uint32_t>(r.update_time);
    char text[kUpdateTimeTextSize];
    // A time past the end of the day has no text: the book keeps the time it had.
    if (get_update_time(&seconds, text) != nullptr) {
        std::memcpy(book.update_time, text, sizeof book.update_time);
    }
}

void FieldHandler::Banding() {
    vint_market_data_real_price_banding_field r{};
    if (!Decode(g_vint_market_data_real_price_banding_field_desc, r, true)) {
        return;
    }
    const double upper = Price(r.banding_upper_price);
    const double lower = Price(r.banding_lower_price);
    if (Debug()) {
        m_log.WriteLog(LOG_DEBUG_EX,
                       "[%s:%d] [%s] channel[%d], "
                       "vint_market_data_real_price_banding_field, "
                       "banding_upper_price is [%f], banding_lower_price is [%f]",
                       kReceiverSourceName, __LINE__, "processCompleteField", Channel(), upper,
                       lower);
    }
    depth_market_data_field& book = Book();
    book.banding_upper_price = upper;
    book.banding_lower_price = lower;
}

}  // namespace

void CRookCffexMdApiImpl::processCompleteField(
    const encrypt_code_segment_field& EncryptCodeSegmentField,
    CRookCffexMdApiImpl& refCffexMdApiImpl) {
    FieldHandler(EncryptCodeSegmentField, refCffexMdApiImpl).Handle();
}

double CRookCffexMdApiImpl::get_price(const int64_t* src_price,
                                      CRookCffexMdApiImpl& refCffexMdApiImpl) {
    const int64_t encoded = *src_price;
    if (encoded == kAbsentEncodedPrice) {
        return kAbsentPriceMarker;
    }
    return PriceOf(encoded, refCffexMdApiImpl.m_ins_price_infos[refCffexMdApiImpl.m_last_inst_id]);
}

depth_market_data_field& CRookCffexMdApiImpl::_CurrentBook() {
    if (m_current.inst_id != m_last_inst_id) {
        m_current = {m_last_inst_id};
    }
    if (m_current.book == nullptr) {
        m_current.book = &m_depth_market_data_infos[m_last_inst_id];
    }
    return *m_current.book;
}

ins_price_encode_info_field& CRookCffexMdApiImpl::_CurrentPriceEncoding() {
    if (m_current.inst_id != m_last_inst_id) {
        m_current = {m_last_inst_id};
    }
    if (m_current.price == nullptr) {
        m_current.price = &m_ins_price_infos[m_last_inst_id];
    }
    return *m_current.price;
}

int32_t& CRookCffexMdApiImpl::_CurrentTrustFlag() {
    if (m_current.inst_id != m_last_inst_id) {
        m_current = {m_last_inst_id};
    }
    if (m_current.trust == nullptr) {
        m_current.trust = &m_depth_market_trust_flag[m_last_inst_id];
    }
    return *m_current.trust;
}

void CRookCffexMdApiImpl::check_adjust_price(double& d) {
    if (std::isnan(d) || std::fabs(d) < PRECISION) {
        d = 0.0;
    }
}

void CRookCffexMdApiImpl::convert_data(RookCffexMdType& updatebuf, depth_market_data_field& refmd,
                                       CRookCffexMdApiImpl& refCffexMdApiImpl) {
    const bool trusted =
        GetTrustFlag(refCffexMdApiImpl.m_depth_market_trust_flag, refmd.inst_id) == kTrustAll;
    FillUserRecord(updatebuf, refmd, trusted);
}

int32_t CRookCffexMdApiImpl::GetTrustFlag(std::unordered_map<int, int>& refTrustFlagMap,
                                          int32_t inst_no) {
    const auto it = refTrustFlagMap.find(inst_no);
    return it == refTrustFlagMap.end() ? 0 : it->second;
}
