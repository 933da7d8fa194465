// Walks the exchange's datagrams and fields in one chunk (the UDP payload of an
// accepted frame, or a cached datagram), drops repeats, advances the sequence
// number and delivers the current instrument after each datagram's last field.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>
#include <utility>

#include "base/ByteOrder.h"
#include "receiver/RookCffexMdApiImpl.h"

using Rook_U50::LOG_DEBUG_EX;
using Rook_U50::LOG_ERROR;
using Rook_U50::LOG_INFO;

namespace {

// The operation names the steps' lines carry.
constexpr const char* kHeaderStepName = "processHeader";
constexpr const char* kFieldHeaderStepName = "processFieldHeader";
constexpr const char* kFieldDataStepName = "processFieldData";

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

// Fills and hands over the record of the current instrument. False when no
// callback object is held, which fails the chunk.
bool CRookCffexMdApiImpl::Deliver(CRookCffexMdApiImpl& impl) {
    depth_market_data_field& book = impl._CurrentBook();
    const int channel = impl.m_u50ConfigInfo.channel_id;
    if (!impl.m_subscription.Has(book.inst_id)) {
        if (impl.m_logServer.IsEnabled(LOG_DEBUG_EX)) {
            impl.m_logServer.WriteLog(
                LOG_DEBUG_EX, "[%s:%d] [%s] channel[%d] does not subscribe the instrument: %.*s",
                ROOK_RECV_SOURCE, __LINE__, "processFieldData", channel,
                static_cast<int>(sizeof book.instrument_id), book.instrument_id);
        }
        return true;
    }
    const bool trusted = CRookCffexMdApiImpl::convert_data(impl.m_CffexMarketdata, book, impl);
    bool has_spi = false;
    CRookCffexMdSpi* spi = impl.m_rookCffexMdSpiOptional.GetData(has_spi);
    if (!has_spi) {
        impl.m_logServer.WriteLog(LOG_ERROR, "[%s:%d] [%s] channel[%d], refMdSpi is nullptr",
                                  ROOK_RECV_SOURCE, __LINE__, "processFieldData", channel);
        ClearRecord(impl.m_CffexMarketdata);
        return false;
    }
    spi->OnCffexMarketData(&impl.m_CffexMarketdata);
    ++impl.m_counters.recordsDelivered;
    impl.m_counters.recordsUntrusted += trusted ? 0 : 1;
    ClearRecord(impl.m_CffexMarketdata);
    impl.m_u50UserData.isQuote = true;
    return true;
}

// Whether a walk writes its steps' trace lines (LOG_DEBUG_EX). There is one
// walk: the mask, read once per chunk, picks the instantiation, so chasing a
// fault with the trace on runs the same steps as production with it off.
enum class CRookCffexMdApiImpl::ETrace : bool { kOff, kOn };

template <CRookCffexMdApiImpl::ETrace kTrace>
void CRookCffexMdApiImpl::TraceField(CRookCffexMdApiImpl& impl, const char* operation,
                                     uint16_t fieldlen) {
    if constexpr (kTrace == ETrace::kOn) {
        if (impl.m_logServer.IsEnabled(LOG_DEBUG_EX)) {
            impl.m_logServer.WriteLog(
                LOG_DEBUG_EX,
                "[%s:%d] [%s] channel[%d], Processed fieldheader: id=0x[%x], len is [%d]",
                ROOK_RECV_SOURCE, __LINE__, operation, impl.m_u50ConfigInfo.channel_id,
                static_cast<unsigned>(impl.m_FieldHeader.fieldId), static_cast<int32_t>(fieldlen));
        }
    }
}

// The HEADER step: 20, 20 + bodylen (a repeat stepped over whole), or -1. A
// datagram is taken only when its whole body lies in the chunk: one cut short
// fails the chunk before it moves the sequence number or reaches a book, so the
// whole copy from the other line is still applied.
template <CRookCffexMdApiImpl::ETrace kTrace>
int32_t CRookCffexMdApiImpl::HeaderStep(const unsigned char* data, uint32_t size,
                                        CRookCffexMdApiImpl& impl) {
    if (size < kUdpHeaderWireSize ||
        size - kUdpHeaderWireSize < Rook_U50::LoadBe16(data + kUdpHeaderBodyLenOffset)) {
        return -1;
    }
    df_udp_header& header = impl.m_UdpHeader;
    header.topicid = Rook_U50::LoadBe16(data + kUdpHeaderTopicIdOffset);
    header.trans_id = Rook_U50::LoadBe32(data + kUdpHeaderTransIdOffset);
    header.seqno = Rook_U50::LoadBe32(data + kUdpHeaderSeqnoOffset);
    header.numFields = Rook_U50::LoadBe16(data + kUdpHeaderNumFieldsOffset);
    header.bodylen = Rook_U50::LoadBe16(data + kUdpHeaderBodyLenOffset);
    header.encrypt = Rook_U50::LoadBe32(data + kUdpHeaderEncryptOffset);
    impl.m_CurUdpPktLen = header.bodylen;
    impl.m_state = CRookCffexMdApiImpl::FIELD_HEADER;
    ++impl.m_counters.datagrams;

    if (impl.m_sequence.IsRepeat(header.seqno)) {
        // A repeat from the other line, or older than what was applied.
        ++impl.m_counters.repeats;
        impl.m_state = CRookCffexMdApiImpl::HEADER;
        impl.m_CurUdpPktLen = 0;
        return static_cast<int32_t>(kUdpHeaderWireSize + header.bodylen);
    }
    impl.m_sequence.Take(header.seqno);
    if constexpr (kTrace == ETrace::kOn) {
        if (impl.m_logServer.IsEnabled(LOG_DEBUG_EX)) {
            impl.m_logServer.WriteLog(
                LOG_DEBUG_EX,
                "[%s:%d] [%s] channel[%d], Processed header type, bodylen is [%d], seqno is [%d]",
                ROOK_RECV_SOURCE, __LINE__, kHeaderStepName, impl.m_u50ConfigInfo.channel_id,
                static_cast<int32_t>(header.bodylen), static_cast<int32_t>(header.seqno));
        }
    }
    return static_cast<int32_t>(kUdpHeaderWireSize);
}

// Takes the field header at `at`, with `remaining` (at least 4) bytes of the
// datagram's body left there. Returns what is left of the body after it.
template <CRookCffexMdApiImpl::ETrace kTrace>
uint32_t CRookCffexMdApiImpl::TakeFieldHeader(const unsigned char* at, uint32_t remaining,
                                              CRookCffexMdApiImpl& impl) {
    remaining -= kFieldHeaderWireSize;
    impl.m_CurUdpPktLen = static_cast<int32_t>(remaining);
    // A field header that ends the body is not followed by a body step.
    impl.m_state = remaining > 0 ? CRookCffexMdApiImpl::FIELD_DATA : CRookCffexMdApiImpl::HEADER;
    impl.m_FieldHeader.fieldId = Rook_U50::LoadBe16(at);
    impl.m_FieldHeader.fieldlen = Rook_U50::LoadBe16(at + sizeof(uint16_t));
    TraceField<kTrace>(impl, kFieldHeaderStepName, impl.m_FieldHeader.fieldlen);
    return remaining;
}

// Hands the field body at `at`, with `readable` bytes of the chunk from there,
// to the field handler; its length is no more than the `remaining` bytes of
// the body, checked before, so a field that overruns its datagram's body never
// changes a book. Delivers when the body ends the datagram. Returns what is
// left of the body, or -1 when the delivery fails.
template <CRookCffexMdApiImpl::ETrace kTrace>
int32_t CRookCffexMdApiImpl::TakeFieldBody(const encrypt_code_segment_field& segment,
                                           const unsigned char* at, uint32_t readable,
                                           uint32_t remaining, CRookCffexMdApiImpl& impl) {
    const uint16_t fieldlen = impl.m_FieldHeader.fieldlen;
    CRookCffexMdApiImpl::processCompleteField(segment, at, fieldlen, readable, impl);
    remaining -= fieldlen;
    impl.m_CurUdpPktLen = static_cast<int32_t>(remaining);
    if (remaining > 0) {
        impl.m_state = CRookCffexMdApiImpl::FIELD_HEADER;
    } else {
        if (!Deliver(impl)) {
            return -1;
        }
        impl.m_state = CRookCffexMdApiImpl::HEADER;
    }
    TraceField<kTrace>(impl, kFieldDataStepName, fieldlen);
    return static_cast<int32_t>(remaining);
}

// A datagram header, then its fields while its body lasts. The header step
// takes a datagram only with its whole body in the chunk, so the fields are
// checked against what is left of the body alone.
template <CRookCffexMdApiImpl::ETrace kTrace>
int32_t CRookCffexMdApiImpl::WalkChunk(const encrypt_code_segment_field& segment,
                                       const unsigned char* data, uint32_t size,
                                       CRookCffexMdApiImpl& impl) {
    uint32_t pos = 0;
    while (pos < size) {
        const int32_t header = HeaderStep<kTrace>(data + pos, size - pos, impl);
        if (header == -1) {
            return -1;
        }
        pos += static_cast<uint32_t>(header);
        if (impl.m_state == CRookCffexMdApiImpl::HEADER) {
            continue;  // a repeat stepped over whole
        }
        // A datagram without a body still expects a field header: it may end
        // the chunk, but bytes after it fail the chunk rather than being read
        // as a datagram of their own.
        auto remaining = static_cast<uint32_t>(impl.m_CurUdpPktLen);
        if (remaining == 0 && pos == size) {
            return static_cast<int32_t>(pos);
        }
        for (;;) {
            if (remaining < kFieldHeaderWireSize) {
                return -1;
            }
            remaining = TakeFieldHeader<kTrace>(data + pos, remaining, impl);
            pos += kFieldHeaderWireSize;
            if (remaining == 0) {
                break;
            }
            const uint16_t fieldlen = impl.m_FieldHeader.fieldlen;
            if (fieldlen > remaining) {
                ++impl.m_counters.fieldOverruns;
                return -1;
            }
            const int32_t left =
                TakeFieldBody<kTrace>(segment, data + pos, size - pos, remaining, impl);
            if (left == -1) {
                return -1;
            }
            pos += fieldlen;
            remaining = static_cast<uint32_t>(left);
            if (remaining == 0) {
                break;
            }
        }
    }
    return static_cast<int32_t>(pos);
}

int32_t CRookCffexMdApiImpl::_processChunk(
    const encrypt_code_segment_field& EncryptCodeSegmentField, const unsigned char* data,
    uint32_t size, CRookCffexMdApiImpl& refCffexMdApiImpl) {
    CRookCffexMdApiImpl& impl = refCffexMdApiImpl;
    impl.m_state = HEADER;
    impl.m_UdpHeader = df_udp_header{};
    impl.m_FieldHeader = field_header{};
    impl.m_FieldData.clear();
    impl.m_CurUdpPktLen = 0;
    impl.m_current = {};
    if (impl.m_logServer.IsEnabled(LOG_DEBUG_EX)) {
        return WalkChunk<ETrace::kOn>(EncryptCodeSegmentField, data, size, impl);
    }
    return WalkChunk<ETrace::kOff>(EncryptCodeSegmentField, data, size, impl);
}
