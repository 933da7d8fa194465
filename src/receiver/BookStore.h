// The books of the software decode: per instrument its book, price encoding
// and trust word, loaded from the snapshot and kept current by the fields of
// every datagram; and the record that a datagram's last field hands to the
// application's callback.
#pragma once

#include <cstdint>

#include "feed/CodeSegmentRunner.h"
#include "feed/DfUdp.h"
#include "filter/ChannelSubscription.h"
#include "log/CommonLog.h"
#include "receiver/FieldBuffer.h"
#include "receiver/InstrumentMap.h"
#include "receiver/RecvCounters.h"
#include "receiver/UstOptional.h"
#include "records/ExchangeRecords.h"
#include "rook/RookCffexMdApi.h"

class CRookCffexMdApiImplTestPeer;

// What decrypts an encrypted field: the snapshot's code segment (its argument
// block), its mapping, and whether start-up trusts it. All outlive the store.
struct SFieldKey {
    const encrypt_code_segment_field& segment;
    const Rook_U50::CCodeSegmentRunner& runner;
    const bool& trusted;
};

// Where records go: the callback start-up holds, and the flag by which the
// poll reports that one reached it. Both outlive the store.
struct SRecordSink {
    const Rook_U50::CUSTOptional<CRookCffexMdSpi>& spi;
    bool& delivered;
};

class CBookStore {
  public:
    // `channel` names the receiver's channel in the store's lines; it, `log`
    // and `counters` outlive the store.
    CBookStore(Rook_U50::CCommonLog& log, const int32_t& channel, SRecvCounters& counters,
               SFieldKey key, SRecordSink sink);

    // ---- what start-up loads and reads
    CInstrumentMap<depth_market_data_field>& Books() { return m_books; }
    CInstrumentMap<ins_price_encode_info_field>& Prices() { return m_prices; }
    CInstrumentMap<int32_t>& TrustWords() { return m_trust; }
    const CInstrumentMap<depth_market_data_field>& Books() const { return m_books; }
    const CInstrumentMap<ins_price_encode_info_field>& Prices() const { return m_prices; }
    const CInstrumentMap<int32_t>& TrustWords() const { return m_trust; }
    // The instruments whose records are delivered; the rest are kept current
    // but never handed over.
    void Subscribe(const CChannelSubscription& subscription) { m_subscription = subscription; }

    // ---- the receive path
    // Forgets the current instrument's entries: entries may be erased or the
    // maps replaced between chunks.
    void BeginChunk() {
        m_current = {};
        m_fieldCopy.clear();
    }
    // Decodes the field `fieldId` into the current instrument's book
    // (decrypting it first when `encryptFlags` of its datagram say so).
    // `body` is read only: an encrypted body is decrypted in a copy.
    // `readable` bytes from `body` (at least `len`: the rest of the chunk)
    // may be loaded, so that the decoder can take whole words.
    void ApplyField(uint16_t fieldId, uint32_t encryptFlags, const unsigned char* body,
                    uint32_t len, uint32_t readable);
    // Fills and hands over the current instrument's record when the channel
    // subscribes it. False when no callback is held, which fails the chunk.
    bool Deliver();

    // The instrument the last update-time field named.
    int32_t CurrentInstrument() const { return m_instrument; }
    // Its book, inserted zeroed on first use like a lookup with operator[],
    // but looked up once per datagram.
    depth_market_data_field& CurrentBook() { return CurrentEntry(m_books, Current().book); }
    // The record as delivered for `book`; whether it is trusted (all five
    // depth groups current).
    bool Convert(RookCffexMdType& record, const depth_market_data_field& book);
    // The record being filled: all zero between deliveries.
    const RookCffexMdType& Record() const { return m_record; }

  private:
    friend class CRookCffexMdApiImplTestPeer;
    class CFieldHandler;

    // Entries of m_instrument in the three per-instrument maps, so that the
    // fields of one datagram share one lookup of each. Emptied at the start of
    // every chunk and whenever the update-time field names another instrument.
    struct SCurrentInstrument {
        int32_t inst_id = 0;
        depth_market_data_field* book = nullptr;
        ins_price_encode_info_field* price = nullptr;
        int32_t* trust = nullptr;
    };
    // The memo, for as long as m_instrument stays the same.
    SCurrentInstrument& Current() {
        if (m_current.inst_id != m_instrument) {
            m_current = {m_instrument};
        }
        return m_current;
    }
    // One entry of the current instrument through its memo slot, inserted
    // zeroed on first use as a lookup with operator[] would.
    template <class Map>
    typename Map::mapped_type& CurrentEntry(Map& map, typename Map::mapped_type*& slot) {
        if (slot == nullptr) {
            slot = &map.Entry(m_instrument);
        }
        return *slot;
    }
    // When the update-time field names the instrument, its price encoding and
    // trust word are found (not inserted) once for the datagram's fields.
    void FindCurrentEntries();
    int32_t TrustWordOf(int32_t inst);

    Rook_U50::CCommonLog& m_log;
    const int32_t& m_channel;
    SRecvCounters& m_counters;
    const SFieldKey m_key;
    const SRecordSink m_sink;
    CInstrumentMap<ins_price_encode_info_field> m_prices;
    CInstrumentMap<depth_market_data_field> m_books;
    CInstrumentMap<int32_t> m_trust;
    CChannelSubscription m_subscription;
    int32_t m_instrument = 0;
    SCurrentInstrument m_current;
    // The copy of the current field's body that decryption works on.
    CFieldBuffer m_fieldCopy;
    RookCffexMdType m_record{};
};
