// Walks the exchange's datagrams and fields in one chunk (the UDP payload of an
// accepted frame, or a cached datagram), drops repeats, advances the sequence
// number and delivers the current instrument after each datagram's last field.
#include "receiver/DatagramWalker.h"

#include <cstdint>

#include "base/ByteOrder.h"
#include "receiver/ReceiverLog.h"

using Rook_U50::LOG_DEBUG_EX;

namespace {

// The operation names the steps' lines carry.
constexpr const char* kHeaderStepName = "processHeader";
constexpr const char* kFieldHeaderStepName = "processFieldHeader";
constexpr const char* kFieldDataStepName = "processFieldData";

}  // namespace

// Whether a walk writes its steps' trace lines (LOG_DEBUG_EX). There is one
// walk: the mask, read once per chunk, picks the instantiation, so chasing a
// fault with the trace on runs the same steps as production with it off.
enum class CDatagramWalker::ETrace : bool { kOff, kOn };

template <CDatagramWalker::ETrace kTrace>
void CDatagramWalker::TraceField(const char* operation, uint16_t fieldlen) {
    if constexpr (kTrace == ETrace::kOn) {
        if (m_log.IsEnabled(LOG_DEBUG_EX)) {
            m_log.WriteLog(
                LOG_DEBUG_EX,
                "[%s:%d] [%s] channel[%d], Processed fieldheader: id=0x[%x], len is [%d]",
                ROOK_RECV_SOURCE, __LINE__, operation, m_channel,
                static_cast<unsigned>(m_field.fieldId), static_cast<int32_t>(fieldlen));
        }
    }
}

// The HEADER step: 20, 20 + bodylen (a repeat stepped over whole), or -1. A
// datagram is taken only when its whole body lies in the chunk: one cut short
// fails the chunk before it moves the sequence number or reaches a book, so the
// whole copy from the other line is still applied.
template <CDatagramWalker::ETrace kTrace>
int32_t CDatagramWalker::HeaderStep(const unsigned char* data, uint32_t size) {
    if (size < kUdpHeaderWireSize ||
        size - kUdpHeaderWireSize < Rook_U50::LoadBe16(data + kUdpHeaderBodyLenOffset)) {
        return -1;
    }
    df_udp_header& header = m_datagram;
    header.topicid = Rook_U50::LoadBe16(data + kUdpHeaderTopicIdOffset);
    header.trans_id = Rook_U50::LoadBe32(data + kUdpHeaderTransIdOffset);
    header.seqno = Rook_U50::LoadBe32(data + kUdpHeaderSeqnoOffset);
    header.numFields = Rook_U50::LoadBe16(data + kUdpHeaderNumFieldsOffset);
    header.bodylen = Rook_U50::LoadBe16(data + kUdpHeaderBodyLenOffset);
    header.encrypt = Rook_U50::LoadBe32(data + kUdpHeaderEncryptOffset);
    m_bodyLeft = header.bodylen;
    m_state = kFieldHeader;
    ++m_counters.datagrams;

    if (m_sequence.IsRepeat(header.seqno)) {
        // A repeat from the other line, or older than what was applied.
        ++m_counters.repeats;
        m_state = kHeader;
        m_bodyLeft = 0;
        return static_cast<int32_t>(kUdpHeaderWireSize + header.bodylen);
    }
    m_sequence.Take(header.seqno);
    if constexpr (kTrace == ETrace::kOn) {
        if (m_log.IsEnabled(LOG_DEBUG_EX)) {
            m_log.WriteLog(
                LOG_DEBUG_EX,
                "[%s:%d] [%s] channel[%d], Processed header type, bodylen is [%d], seqno is [%d]",
                ROOK_RECV_SOURCE, __LINE__, kHeaderStepName, m_channel,
                static_cast<int32_t>(header.bodylen), static_cast<int32_t>(header.seqno));
        }
    }
    return static_cast<int32_t>(kUdpHeaderWireSize);
}

// Takes the field header at `at`, with `remaining` (at least 4) bytes of the
// datagram's body left there. Returns what is left of the body after it.
template <CDatagramWalker::ETrace kTrace>
uint32_t CDatagramWalker::TakeFieldHeader(const unsigned char* at, uint32_t remaining) {
    remaining -= kFieldHeaderWireSize;
    m_bodyLeft = static_cast<int32_t>(remaining);
    // A field header that ends the body is not followed by a body step.
    m_state = remaining > 0 ? kFieldData : kHeader;
    m_field.fieldId = Rook_U50::LoadBe16(at);
    m_field.fieldlen = Rook_U50::LoadBe16(at + sizeof(uint16_t));
    TraceField<kTrace>(kFieldHeaderStepName, m_field.fieldlen);
    return remaining;
}

// Hands the field body at `at`, with `readable` bytes of the chunk from there,
// to the field handler; its length is no more than the `remaining` bytes of
// the body, checked before, so a field that overruns its datagram's body never
// changes a book. Delivers when the body ends the datagram. Returns what is
// left of the body, or -1 when the delivery fails.
template <CDatagramWalker::ETrace kTrace>
int32_t CDatagramWalker::TakeFieldBody(const unsigned char* at, uint32_t readable,
                                       uint32_t remaining) {
    const uint16_t fieldlen = m_field.fieldlen;
    m_books.ApplyField(m_field.fieldId, m_datagram.encrypt, at, fieldlen, readable);
    remaining -= fieldlen;
    m_bodyLeft = static_cast<int32_t>(remaining);
    if (remaining > 0) {
        m_state = kFieldHeader;
    } else {
        if (!m_books.Deliver()) {
            return -1;
        }
        m_state = kHeader;
    }
    TraceField<kTrace>(kFieldDataStepName, fieldlen);
    return static_cast<int32_t>(remaining);
}

// A datagram header, then its fields while its body lasts. The header step
// takes a datagram only with its whole body in the chunk, so the fields are
// checked against what is left of the body alone.
template <CDatagramWalker::ETrace kTrace>
int32_t CDatagramWalker::WalkChunk(const unsigned char* data, uint32_t size) {
    uint32_t pos = 0;
    while (pos < size) {
        const int32_t header = HeaderStep<kTrace>(data + pos, size - pos);
        if (header == -1) {
            return -1;
        }
        pos += static_cast<uint32_t>(header);
        if (m_state == kHeader) {
            continue;  // a repeat stepped over whole
        }
        // A datagram without a body still expects a field header: it may end
        // the chunk, but bytes after it fail the chunk rather than being read
        // as a datagram of their own.
        auto remaining = static_cast<uint32_t>(m_bodyLeft);
        if (remaining == 0 && pos == size) {
            return static_cast<int32_t>(pos);
        }
        for (;;) {
            if (remaining < kFieldHeaderWireSize) {
                return -1;
            }
            remaining = TakeFieldHeader<kTrace>(data + pos, remaining);
            pos += kFieldHeaderWireSize;
            if (remaining == 0) {
                break;
            }
            const uint16_t fieldlen = m_field.fieldlen;
            if (fieldlen > remaining) {
                ++m_counters.fieldOverruns;
                return -1;
            }
            const int32_t left = TakeFieldBody<kTrace>(data + pos, size - pos, remaining);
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

int32_t CDatagramWalker::Walk(const unsigned char* data, uint32_t size) {
    m_state = kHeader;
    m_datagram = df_udp_header{};
    m_field = field_header{};
    m_bodyLeft = 0;
    m_books.BeginChunk();
    if (m_log.IsEnabled(LOG_DEBUG_EX)) {
        return WalkChunk<ETrace::kOn>(data, size);
    }
    return WalkChunk<ETrace::kOff>(data, size);
}
