// The walk of one chunk (the UDP payload of an accepted frame, or a cached
// datagram): the exchange's datagram headers, each datagram's field headers
// and field bodies. It drops repeats, moves the sequence on, hands each field
// to the book store and has it deliver after each datagram's last field.
#pragma once

#include <cstdint>

#include "feed/DfUdp.h"
#include "log/CommonLog.h"
#include "receiver/BookStore.h"
#include "receiver/RecvCounters.h"
#include "receiver/SequenceTracker.h"

class CDatagramWalker {
  public:
    // Where the walk stands: before a datagram header, a field header or a
    // field body.
    enum EState : int32_t { kHeader = 0, kFieldHeader = 1, kFieldData = 2 };

    // `channel` names the receiver's channel in the walk's lines; it and the
    // other arguments outlive the walker.
    CDatagramWalker(Rook_U50::CCommonLog& log, const int32_t& channel, SRecvCounters& counters,
                    CSequenceTracker& sequence, CBookStore& books)
        : m_log(log),
          m_channel(channel),
          m_counters(counters),
          m_sequence(sequence),
          m_books(books) {}

    // Walks `size` bytes at `data`: the bytes walked, or -1 when the chunk
    // fails (a datagram cut short, a field that overruns its datagram, a
    // delivery without a callback). What the walk applied before the failure
    // stays applied.
    int32_t Walk(const unsigned char* data, uint32_t size);

    // What the last walk left: its state, the last datagram header and field
    // header read, and what was left of the datagram's body.
    EState State() const { return m_state; }
    const df_udp_header& Datagram() const { return m_datagram; }
    const field_header& Field() const { return m_field; }
    int32_t BodyLeft() const { return m_bodyLeft; }

  private:
    // Whether a walk writes its steps' trace lines.
    enum class ETrace : bool;

    template <ETrace kTrace>
    void TraceField(const char* operation, uint16_t fieldlen);
    template <ETrace kTrace>
    int32_t HeaderStep(const unsigned char* data, uint32_t size);
    template <ETrace kTrace>
    uint32_t TakeFieldHeader(const unsigned char* at, uint32_t remaining);
    template <ETrace kTrace>
    int32_t TakeFieldBody(const unsigned char* at, uint32_t readable, uint32_t remaining);
    template <ETrace kTrace>
    int32_t WalkChunk(const unsigned char* data, uint32_t size);

    Rook_U50::CCommonLog& m_log;
    const int32_t& m_channel;
    SRecvCounters& m_counters;
    CSequenceTracker& m_sequence;
    CBookStore& m_books;
    EState m_state = kHeader;
    df_udp_header m_datagram{};
    field_header m_field{};
    int32_t m_bodyLeft = 0;
};
