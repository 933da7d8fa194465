// The book store's construction.
#include "receiver/BookStore.h"

#include <cstddef>

namespace {

// Bucket hint of the per-instrument maps.
constexpr std::size_t kInstrumentMapBuckets = 10;

}  // namespace

CBookStore::CBookStore(Rook_U50::CCommonLog& log, const int32_t& channel, SRecvCounters& counters,
                       SFieldKey key, SRecordSink sink)
    : m_log(log),
      m_channel(channel),
      m_counters(counters),
      m_key(key),
      m_sink(sink),
      m_prices(kInstrumentMapBuckets),
      m_books(kInstrumentMapBuckets),
      m_trust(kInstrumentMapBuckets) {}
