// Walks the exchange's datagrams and fields in one chunk (the UDP payload of an
// accepted frame, or a cached datagram), drops repeats, advances the sequence
// number and delivers the current instrument after each datagram's last field.
#include <cstring>

#include "base/ByteOrder.h"
#include "filter/CffexMdFilter.h"
#include "receiver/RookCffexMdApiImpl.h"

using Rook_U50::LOG_DEBUG_EX;
using Rook_U50::LOG_ERROR;
using Rook_U50::LOG_INFO;

namespace {

// Fills and hands over the record of the current instrument. False when no
// callback object is held, which fails the chunk.
bool Deliver(CRookCffexMdApiImpl& impl) {
    depth_market_data_field& book = impl._CurrentBook();
    const int channel = impl.m_u50ConfigInfo.channel_id;
    if (!CCffexMdFilter::GetInstance().IsSubscribedInstNo(channel, book.inst_id)) {
        if (impl.m_logServer.IsEnabled(LOG_DEBUG_EX)) {
            impl.m_logServer.WriteLog(
                LOG_DEBUG_EX, "[%s:%d] [%s] channel[%d] does not subscribe the instrument: %.*s",
                kReceiverSourceName, __LINE__, "processFieldData", channel,
                static_cast<int>(sizeof book.instrument_id), book.instrument_id);
        }
        return true;
    }
    CRookCffexMdApiImpl::convert_data(impl.m_CffexMarketdata, book, impl);
    bool has_spi = false;
    CRookCffexMdSpi* spi = impl.m_rookCffexMdSpiOptional.GetData(has_spi);
    if (!has_spi) {
        impl.m_logServer.WriteLog(LOG_ERROR, "[%s:%d] [%s] channel[%d], refMdSpi is nullptr",
                                  kReceiverSourceName, __LINE__, "processFieldData", channel);
        std::memset(&impl.m_CffexMarketdata, 0, sizeof impl.m_CffexMarketdata);
        return false;
    }
    spi->OnCffexMarketData(&impl.m_CffexMarketdata);
    std::memset(&impl.m_CffexMarketdata, 0, sizeof impl.m_CffexMarketdata);
    impl.m_u50UserData.isQuote = true;
    return true;
}

// True when the chunk at `at` starts with a datagram whose body lies wholly in it.
bool StartsWholeDatagram(const unsigned char* at, uint32_t left) {
    return left >= kUdpHeaderWireSize &&
           kUdpHeaderWireSize + Rook_U50::LoadBe16(at + kUdpHeaderBodyLenOffset) <= left;
}

// One datagram that lies wholly in the chunk, walked from its header through
// its fields in one loop. It takes the steps of the stepwise walk (header,
// field header, field body) with the same checks, results and state, except
// for the steps' trace lines: it runs only while they are masked. Returns the
// bytes it took, or -1.
int32_t WalkWholeDatagram(const encrypt_code_segment_field& segment, const unsigned char* at,
                          uint32_t left, CRookCffexMdApiImpl& impl) {
    const int32_t header = CRookCffexMdApiImpl::processHeader(at, left, impl);
    if (impl.m_state == CRookCffexMdApiImpl::HEADER) {
        return header;  // a repeat skipped whole, or a datagram without a body
    }
    // The body lies in the chunk, so checking a field against what is left of
    // the body also checks it against the chunk.
    auto remaining = static_cast<uint32_t>(impl.m_CurUdpPktLen);
    const unsigned char* field = at + kUdpHeaderWireSize;
    for (;;) {
        if (remaining < kFieldHeaderWireSize) {
            return -1;
        }
        remaining -= kFieldHeaderWireSize;
        impl.m_FieldHeader.fieldId = Rook_U50::LoadBe16(field);
        impl.m_FieldHeader.fieldlen = Rook_U50::LoadBe16(field + sizeof(uint16_t));
        field += kFieldHeaderWireSize;
        impl.m_CurUdpPktLen = static_cast<int32_t>(remaining);
        if (remaining == 0) {
            // A field header that ends the body is not followed by a body step.
            impl.m_state = CRookCffexMdApiImpl::HEADER;
            return static_cast<int32_t>(field - at);
        }
        impl.m_state = CRookCffexMdApiImpl::FIELD_DATA;
        const uint16_t fieldlen = impl.m_FieldHeader.fieldlen;
        if (fieldlen > remaining) {
            return -1;
        }
        CRookCffexMdApiImpl::processCompleteField(segment, field, fieldlen, impl);
        remaining -= fieldlen;
        field += fieldlen;
        impl.m_CurUdpPktLen = static_cast<int32_t>(remaining);
        if (remaining == 0) {
            if (!Deliver(impl)) {
                return -1;
            }
            impl.m_state = CRookCffexMdApiImpl::HEADER;
            return static_cast<int32_t>(field - at);
        }
    }
}

}  // namespace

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

    // Whole datagrams take the one-loop walk while the steps' trace lines are
    // masked; the mask is tested once per chunk. Everything else (a datagram
    // cut short by the chunk's end, traced steps) takes the stepwise walk.
    const bool stepwise = impl.m_logServer.IsEnabled(LOG_DEBUG_EX);
    // 64 bits: a datagram skipped as old may step the position past the chunk.
    uint64_t pos = 0;
    while (pos < size) {
        const unsigned char* at = data + pos;
        const auto left = static_cast<uint32_t>(size - pos);
        int32_t step;
        if (!stepwise && impl.m_state == HEADER && StartsWholeDatagram(at, left)) {
            step = WalkWholeDatagram(EncryptCodeSegmentField, at, left, impl);
            if (step == -1) {
                return -1;
            }
            pos += static_cast<uint32_t>(step);
            continue;
        }
        switch (impl.m_state) {
            case HEADER:
                step = processHeader(at, left, impl);
                break;
            case FIELD_HEADER:
                step = processFieldHeader(at, left, impl);
                break;
            case FIELD_DATA:
                step = processFieldData(EncryptCodeSegmentField, at, left, impl);
                break;
            default:
                impl.m_state = HEADER;
                return -1;
        }
        if (step == -1) {
            return -1;
        }
        pos += static_cast<uint32_t>(step);
    }
    return static_cast<int32_t>(pos);
}

int32_t CRookCffexMdApiImpl::processHeader(const unsigned char* data, uint32_t size,
                                           CRookCffexMdApiImpl& refCffexMdApiImpl) {
    CRookCffexMdApiImpl& impl = refCffexMdApiImpl;
    if (size < kUdpHeaderWireSize) {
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
    impl.m_state = FIELD_HEADER;

    if (header.seqno <= impl.m_CurUdpNo) {
        // A repeat from the other line, or older than what was applied.
        impl.m_state = HEADER;
        impl.m_CurUdpPktLen = 0;
        return static_cast<int32_t>(kUdpHeaderWireSize + header.bodylen);
    }
    const int channel = impl.m_u50ConfigInfo.channel_id;
    if (header.seqno != impl.m_CurUdpNo + 1) {
        impl.m_logServer.WriteLog(
            LOG_INFO,
            "[%s:%d] [%s] channel[%d],UdpNo is not seq, m_CurUdpNo is [%d], m_UdpHeader seqno is "
            "[%d]",
            kReceiverSourceName, __LINE__, __func__, channel, static_cast<int32_t>(impl.m_CurUdpNo),
            static_cast<int32_t>(header.seqno));
        // Stepping over the gap accepts the loss, wherever the datagram came
        // from (a cache flush that steps over several gaps, or a later datagram
        // of the same chunk): depth applied before it no longer counts.
        for (auto& [inst, flags] : impl.m_depth_market_trust_flag) {
            flags = 0;
        }
    }
    impl.m_CurUdpNo = header.seqno;
    if (header.bodylen == 0) {
        // Complete at its header: whatever follows in the chunk is the next datagram.
        impl.m_state = HEADER;
    }
    if (impl.m_logServer.IsEnabled(LOG_DEBUG_EX)) {
        impl.m_logServer.WriteLog(
            LOG_DEBUG_EX,
            "[%s:%d] [%s] channel[%d], Processed header type, bodylen is [%d], seqno is [%d]",
            kReceiverSourceName, __LINE__, __func__, channel, static_cast<int32_t>(header.bodylen),
            static_cast<int32_t>(header.seqno));
    }
    return static_cast<int32_t>(kUdpHeaderWireSize);
}

int32_t CRookCffexMdApiImpl::processFieldHeader(const unsigned char* data, uint32_t size,
                                                CRookCffexMdApiImpl& refCffexMdApiImpl) {
    CRookCffexMdApiImpl& impl = refCffexMdApiImpl;
    if (size < kFieldHeaderWireSize ||
        impl.m_CurUdpPktLen < static_cast<int32_t>(kFieldHeaderWireSize)) {
        return -1;
    }
    impl.m_CurUdpPktLen -= static_cast<int32_t>(kFieldHeaderWireSize);
    // A field header that ends the body is not followed by a body step.
    impl.m_state = impl.m_CurUdpPktLen > 0 ? FIELD_DATA : HEADER;
    impl.m_FieldHeader.fieldId = Rook_U50::LoadBe16(data);
    impl.m_FieldHeader.fieldlen = Rook_U50::LoadBe16(data + sizeof(uint16_t));
    if (impl.m_logServer.IsEnabled(LOG_DEBUG_EX)) {
        impl.m_logServer.WriteLog(
            LOG_DEBUG_EX, "[%s:%d] [%s] channel[%d], Processed fieldheader: id=0x[%x], len is [%d]",
            kReceiverSourceName, __LINE__, __func__, impl.m_u50ConfigInfo.channel_id,
            static_cast<unsigned>(impl.m_FieldHeader.fieldId),
            static_cast<int32_t>(impl.m_FieldHeader.fieldlen));
    }
    return static_cast<int32_t>(kFieldHeaderWireSize);
}

int32_t CRookCffexMdApiImpl::processFieldData(
    const encrypt_code_segment_field& EncryptCodeSegmentField, const unsigned char* data,
    uint32_t size, CRookCffexMdApiImpl& refCffexMdApiImpl) {
    CRookCffexMdApiImpl& impl = refCffexMdApiImpl;
    const uint16_t fieldlen = impl.m_FieldHeader.fieldlen;
    if (fieldlen > size) {
        return -1;
    }
    // Checked before the field is handled, so a field that overruns its
    // datagram's body never changes a book.
    if (impl.m_CurUdpPktLen < static_cast<int32_t>(fieldlen)) {
        return -1;
    }
    processCompleteField(EncryptCodeSegmentField, data, fieldlen, impl);

    impl.m_CurUdpPktLen -= static_cast<int32_t>(fieldlen);
    if (impl.m_CurUdpPktLen > 0) {
        impl.m_state = FIELD_HEADER;
    } else {
        if (!Deliver(impl)) {
            return -1;
        }
        impl.m_state = HEADER;
    }
    if (impl.m_logServer.IsEnabled(LOG_DEBUG_EX)) {
        impl.m_logServer.WriteLog(
            LOG_DEBUG_EX, "[%s:%d] [%s] channel[%d], Processed fieldheader: id=0x[%x], len is [%d]",
            kReceiverSourceName, __LINE__, __func__, impl.m_u50ConfigInfo.channel_id,
            static_cast<unsigned>(impl.m_FieldHeader.fieldId), static_cast<int32_t>(fieldlen));
    }
    return fieldlen;
}
