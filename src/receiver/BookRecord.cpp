// The book as the application receives it, and its hand-over to the callback.
#include <emmintrin.h>

#include <cstddef>
#include <utility>

#include "feed/BookConvert.h"
#include "receiver/BookStore.h"
#include "receiver/BookValues.h"
#include "receiver/ReceiverLog.h"

using book_values::kTrustAll;
using Rook_U50::LOG_DEBUG_EX;
using Rook_U50::LOG_ERROR;

namespace {

// The operation the delivery's lines name.
constexpr const char* kDeliverName = "processFieldData";

// Clears the record after each delivery with 16-byte stores, written out
// rather than looped: a loop of stores, or a memset, of this size becomes a
// string store, whose start-up alone took longer than the rest of the
// delivery (measured).
template <size_t... kAt>
void StoreZeros(unsigned char* bytes, std::index_sequence<kAt...> /*stores*/) {
    const __m128i zero = _mm_setzero_si128();
    (_mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + kAt * sizeof zero), zero), ...);
}

void ClearRecord(RookCffexMdType& record) {
    constexpr size_t kStore = sizeof(__m128i);
    static_assert(sizeof record >= kStore);
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    StoreZeros(bytes, std::make_index_sequence<sizeof record / kStore>{});
    // The last bytes, overlapping the stores before them.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + sizeof record - kStore),
                     _mm_setzero_si128());
}

}  // namespace

int32_t CBookStore::TrustWordOf(int32_t inst) {
    const int32_t* trust = m_trust.Find(inst);
    return trust == nullptr ? 0 : *trust;
}

bool CBookStore::Convert(RookCffexMdType& record, const depth_market_data_field& book) {
    const bool trusted = TrustWordOf(book.inst_id) == kTrustAll;
    FillUserRecord(record, book, trusted);
    return trusted;
}

bool CBookStore::Deliver() {
    depth_market_data_field& book = CurrentBook();
    if (!m_subscription.Has(book.inst_id)) {
        if (m_log.IsEnabled(LOG_DEBUG_EX)) {
            m_log.WriteLog(LOG_DEBUG_EX,
                           "[%s:%d] [%s] channel[%d] does not subscribe the instrument: %.*s",
                           ROOK_RECV_SOURCE, __LINE__, kDeliverName, m_channel,
                           static_cast<int>(sizeof book.instrument_id), book.instrument_id);
        }
        return true;
    }
    const bool trusted = Convert(m_record, book);
    bool has_spi = false;
    CRookCffexMdSpi* spi = m_sink.spi.GetData(has_spi);
    if (!has_spi) {
        m_log.WriteLog(LOG_ERROR, "[%s:%d] [%s] channel[%d], refMdSpi is nullptr", ROOK_RECV_SOURCE,
                       __LINE__, kDeliverName, m_channel);
        ClearRecord(m_record);
        return false;
    }
    spi->OnCffexMarketData(&m_record);
    ++m_counters.recordsDelivered;
    m_counters.recordsUntrusted += trusted ? 0 : 1;
    ClearRecord(m_record);
    m_sink.delivered = true;
    return true;
}
