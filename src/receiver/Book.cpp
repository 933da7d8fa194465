// The field handler: decodes each compact field (decrypting it first where the
// datagram says so), turns encoded prices into prices, and writes the values
// into the current instrument's book (looked up once per datagram).
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "feed/FieldDescribe.h"
#include "feed/FieldRecords.h"
#include "feed/UpdateTimeText.h"
#include "receiver/BookStore.h"
#include "receiver/BookValues.h"
#include "receiver/LevelsFields.h"
#include "receiver/ReceiverLog.h"

using book_values::kAbsentEncodedPrice;
using book_values::kLevelsFields;
using book_values::kLevelsMembers;
using book_values::kPriceA;
using book_values::kPriceB;
using book_values::kVolumeA;
using book_values::kVolumeB;
using book_values::PriceOf;
using book_values::SLevelsField;
using Rook_U50::LOG_DEBUG;
using Rook_U50::LOG_DEBUG_EX;
using Rook_U50::LOG_ERROR;

namespace {

// The operation the field handler's lines name.
constexpr const char* kFieldName = "processCompleteField";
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

void CleanInPlace(double& d) {
    // One comparison, no branch: a NaN is not at least PRECISION in magnitude
    // either.
    d = std::fabs(d) >= PRECISION ? d : 0.0;
}

}  // namespace

// When the update-time field names the instrument, its price encoding and
// trust word are found (not inserted) once for the datagram's fields; one
// that does not exist yet is inserted where a field first needs it.
void CBookStore::FindCurrentEntries() {
    SCurrentInstrument& current = Current();
    auto find = [inst = current.inst_id](auto& map, auto*& slot) {
        if (slot == nullptr) {
            slot = map.Find(inst);
        }
    };
    find(m_prices, current.price);
    find(m_trust, current.trust);
}

class CBookStore::CFieldHandler {
  public:
    CFieldHandler(CBookStore& store, uint16_t fieldId, uint32_t encryptFlags,
                  const unsigned char* body, uint32_t len, uint32_t readable)
        : m_store(store),
          m_fieldId(fieldId),
          m_encryptFlags(encryptFlags),
          m_body(body),
          m_len(len),
          m_readable(readable),
          m_log(store.m_log),
          m_traced(m_log.IsEnabled(LOG_DEBUG_EX)) {}

    void Handle();

  private:
    // Decodes the field body into `record`, which is zero; false when the
    // field is dropped because its decryption was refused.
    template <class T>
    bool Decode(const FieldDescribe& desc, T& record, bool encryptable);
    // The body to decode: where it lies, or decrypted in a copy when the
    // datagram says so; null when its decryption was refused.
    const unsigned char* Readable(const FieldDescribe& desc, bool encryptable);
    const unsigned char* Decrypted(const FieldDescribe& desc);
    void LogRefusal();

    // The encoded price in the current instrument's encoding, then cleaned.
    static double Price(double member, const ins_price_encode_info_field& encoding) {
        return Price(IntOf(member), encoding);
    }
    static double Price(int64_t encoded, const ins_price_encode_info_field& encoding) {
        double price =
            encoded == kAbsentEncodedPrice ? kAbsentPriceMarker : PriceOf(encoded, encoding);
        CleanInPlace(price);
        return price;
    }
    static double Clean(double v) {
        CleanInPlace(v);
        return v;
    }
    ins_price_encode_info_field& Encoding() {
        return m_store.CurrentEntry(m_store.m_prices, m_store.Current().price);
    }
    depth_market_data_field& Book() { return m_store.CurrentBook(); }
    int32_t& TrustWord() { return m_store.CurrentEntry(m_store.m_trust, m_store.Current().trust); }
    int Channel() const { return m_store.m_channel; }

    void Static();
    void LastMatch();
    void Levels(const SLevelsField& field);
    void UpdateTime();
    void Banding();

    CBookStore& m_store;
    uint16_t m_fieldId;
    uint32_t m_encryptFlags;
    const unsigned char* m_body;
    uint32_t m_len;
    // Bytes that may be loaded from the body being decoded: the rest of the
    // chunk, or the body alone once decrypted in the field buffer.
    size_t m_readable;
    Rook_U50::CCommonLog& m_log;
    // The mask is tested once per field, not once per line.
    bool m_traced;
};

template <class T>
bool CBookStore::CFieldHandler::Decode(const FieldDescribe& desc, T& record, bool encryptable) {
    const unsigned char* body = Readable(desc, encryptable);
    if (body == nullptr) {
        return false;
    }
    desc.decode_into(body, m_len, m_readable, record);
    return true;
}

inline const unsigned char* CBookStore::CFieldHandler::Readable(const FieldDescribe& desc,
                                                                bool encryptable) {
    if (!encryptable || (m_encryptFlags & kEncryptedFieldsFlag) == 0) {
        return m_body;  // read where it lies: nothing writes to it
    }
    return Decrypted(desc);
}

// An encrypted body is decrypted in a copy, never in the receive buffer.
// Inline in the handlers of the encryptable fields: it runs once for each.
[[gnu::always_inline]] inline const unsigned char* CBookStore::CFieldHandler::Decrypted(
    const FieldDescribe& desc) {
    CFieldBuffer& copy = m_store.m_fieldCopy;
    copy.AssignFromChunk(m_body, m_len, m_readable);
    // A segment that did not pass the start-up check is never run.
    const SFieldKey& key = m_store.m_key;
    const Rook_U50::CCodeSegmentRunner* runner =
        key.trusted && key.runner.IsMapped() ? &key.runner : nullptr;
    if (!desc.decrypt_data(copy.data(), copy.size(), runner, key.segment.arg1)) {
        LogRefusal();
        return nullptr;
    }
    // Decoded by the checked path, byte by byte at first: the routine has
    // just stored these bytes, and a wide load over many fresh stores waits
    // for all of them to reach the cache (measured slower than the bytes).
    m_readable = m_len;
    return copy.data();
}

void CBookStore::CFieldHandler::LogRefusal() {
    const uint64_t refusals = ++m_store.m_counters.decryptRefusals;
    if (refusals != 1 && refusals % kDecryptRefusalLogInterval != 0) {
        return;
    }
    m_log.WriteLog(LOG_ERROR,
                   "[%s:%d] [%s] channel[%d], encrypted field 0x[%x] dropped: no trusted code "
                   "segment to decrypt it; %lu encrypted fields dropped so far",
                   ROOK_RECV_SOURCE, __LINE__, kFieldName, Channel(),
                   static_cast<unsigned>(m_fieldId), static_cast<unsigned long>(refusals));
}

void CBookStore::CFieldHandler::Handle() {
    const uint16_t id = m_fieldId;
    // Five of a datagram's usual eight fields are levels, numbered in a run:
    // one range test takes them to their handler. Through the switch's jump
    // table every field went through one indirect jump, whose target follows
    // the feed's field order, and a datagram of four instruments ran 5 to 8 %
    // slower (measured).
    const unsigned level = static_cast<unsigned>(id) - vint_market_data_best;
    if (level < std::size(kLevelsFields)) {
        return Levels(kLevelsFields[level]);
    }
    switch (id) {
        case vint_market_data_static:
            return Static();
        case vint_market_data_last_match:
            return LastMatch();
        case vint_market_data_update_time:
            return UpdateTime();
        case vint_market_data_real_price_banding:
            return Banding();
        default:
            if (m_log.IsEnabled(LOG_DEBUG)) {
                m_log.WriteLog(LOG_DEBUG,
                               "[%s:%d] [%s] channel[%d], Unknown type: 0x[%x], length is [%d]",
                               ROOK_RECV_SOURCE, __LINE__, kFieldName, Channel(),
                               static_cast<unsigned>(id), static_cast<int>(m_len));
            }
            return;
    }
}

void CBookStore::CFieldHandler::Static() {
    vint_market_data_static_field r{};
    if (!Decode(g_vint_market_data_static_field_desc, r, false)) {
        return;
    }
    const ins_price_encode_info_field& encoding = Encoding();
    const double open = Price(r.open_price, encoding);
    const double high = Price(r.high_price, encoding);
    const double low = Price(r.low_price, encoding);
    const double close = Price(r.close_price, encoding);
    const double upper = Price(r.upper_limit_price, encoding);
    const double lower = Price(r.lower_limit_price, encoding);
    const double settlement = Clean(r.settlement_price);
    const double delta = Clean(r.curr_delta);
    if (m_traced) {
        m_log.WriteLog(LOG_DEBUG_EX,
                       "[%s:%d] [%s] channel[%d], vint_market_data_static_field, "
                       "           open_price is [%f], high_price is [%f], "
                       "low_price is [%f], close_price is [%f], "
                       "upper_limit_price is [%f], "
                       "           lower_limit_price is [%f], "
                       "settlement_price is [%f], curr_delta is [%f]",
                       ROOK_RECV_SOURCE, __LINE__, kFieldName, Channel(), open, high, low, close,
                       upper, lower, settlement, delta);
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

void CBookStore::CFieldHandler::LastMatch() {
    vint_market_data_last_match_field r{};
    if (!Decode(g_vint_market_data_last_match_field_desc, r, true)) {
        return;
    }
    const double last = Price(r.last_price, Encoding());
    const double turnover = Clean(r.turn_over);
    const double open_interest = Clean(static_cast<double>(IntOf(r.open_interest)));
    if (m_traced) {
        m_log.WriteLog(LOG_DEBUG_EX,
                       "[%s:%d] [%s] channel[%d], "
                       "vint_market_data_last_match_field, "
                       "           last_price is [%f], volume is [%ld], "
                       " turn_over is [%f], open_interest is [%f]",
                       ROOK_RECV_SOURCE, __LINE__, kFieldName, Channel(), last,
                       static_cast<long>(r.volume), turnover, open_interest);
    }
    depth_market_data_field& book = Book();
    book.last_price = last;
    book.volume = Low32(r.volume);
    book.turn_over = turnover;
    book.open_interest = open_interest;
}

void CBookStore::CFieldHandler::Levels(const SLevelsField& field) {
    const unsigned char* body = Readable(field.desc, true);
    if (body == nullptr) {
        // The level could not be read, so the book can no longer claim it is
        // current; its prices stay as they were.
        TrustWord() &= ~field.trust_bit;
        return;
    }
    int64_t r[kLevelsMembers] = {};
    field.desc.decode_into(body, m_len, m_readable, r);
    const ins_price_encode_info_field& encoding = Encoding();
    const double price_a = Price(r[kPriceA], encoding);
    const double price_b = Price(r[kPriceB], encoding);
    if (m_traced) {
        // The line's format comes from the table, one per field kind.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        m_log.WriteLog(LOG_DEBUG_EX, field.trace, ROOK_RECV_SOURCE, __LINE__, kFieldName, Channel(),
                       price_a, static_cast<long>(r[kVolumeA]), price_b,
                       static_cast<long>(r[kVolumeB]));
#pragma GCC diagnostic pop
    }
    depth_market_data_field& book = Book();
    book.*field.price_a = price_a;
    book.*field.volume_a = Low32(r[kVolumeA]);
    book.*field.price_b = price_b;
    book.*field.volume_b = Low32(r[kVolumeB]);
    TrustWord() |= field.trust_bit;
}

void CBookStore::CFieldHandler::UpdateTime() {
    vint_market_data_update_time_field r{};
    if (!Decode(g_vint_market_data_update_time_field_desc, r, false)) {
        return;
    }
    m_store.m_instrument = Low32(r.ins_int_id);
    m_store.FindCurrentEntries();
    if (m_traced) {
        m_log.WriteLog(LOG_DEBUG_EX,
                       "[%s:%d] [%s] channel[%d], "
                       "vint_market_data_update_time_field, "
                       "                ins_int_id is [%ld], update_time is [%ld], "
                       "update_msec is [%ld]",
                       ROOK_RECV_SOURCE, __LINE__, kFieldName, Channel(),
                       static_cast<long>(m_store.m_instrument), static_cast<long>(r.update_time),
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

void CBookStore::CFieldHandler::Banding() {
    vint_market_data_real_price_banding_field r{};
    if (!Decode(g_vint_market_data_real_price_banding_field_desc, r, true)) {
        return;
    }
    const ins_price_encode_info_field& encoding = Encoding();
    const double upper = Price(r.banding_upper_price, encoding);
    const double lower = Price(r.banding_lower_price, encoding);
    if (m_traced) {
        m_log.WriteLog(LOG_DEBUG_EX,
                       "[%s:%d] [%s] channel[%d], "
                       "vint_market_data_real_price_banding_field, "
                       "banding_upper_price is [%f], banding_lower_price is [%f]",
                       ROOK_RECV_SOURCE, __LINE__, kFieldName, Channel(), upper, lower);
    }
    depth_market_data_field& book = Book();
    book.banding_upper_price = upper;
    book.banding_lower_price = lower;
}

void CBookStore::ApplyField(uint16_t fieldId, uint32_t encryptFlags, const unsigned char* body,
                            uint32_t len, uint32_t readable) {
    CFieldHandler(*this, fieldId, encryptFlags, body, len, readable).Handle();
}
