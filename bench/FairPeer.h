// The whole job done the standard way, from the feed's wire description: the
// reference the receive path's frame rows are measured against.
//
// One frame in: Ethernet (up to two VLAN tags) and IPv4 read, the IPv4 header
// checksum checked, the feed line matched by source address and port, the UDP
// checksum checked (unless the sender gave none), each
// datagram sequenced (a repeat skipped, a gap taken at once: every trust word
// cleared, no reorder cache), every field read with libprotobuf's
// CodedInputStream (zig-zag varints, big-endian doubles), prices turned into
// thousandths of the instrument's encoding, the instrument's record kept in a
// std::unordered_map and handed to the callback after the datagram's last
// field. Encrypted fields are not decrypted: the peer runs days in the clear,
// and drops them as a receiver without the code segment does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "feedlib/Snapshot.h"
#include "rook/RookCffexMdApi.h"

namespace rook::bench {

class CFairPeer {
  public:
    explicit CFairPeer(const feed::SnapshotContent& day);

    // One frame as the board hands it over; delivers at most one record per
    // datagram.
    void OnFrame(const uint8_t* frame, size_t size, CRookCffexMdSpi& spi);

    struct SCounts {
        uint64_t datagrams = 0;
        uint64_t repeats = 0;
        uint64_t gaps = 0;
        uint64_t noLine = 0;
        uint64_t refused = 0;  // not IPv4/UDP, cut short, or a checksum that does not hold
    };
    const SCounts& Counts() const { return m_counts; }
    uint32_t LastSeqno() const { return m_last; }

  private:
    struct SLine {
        uint32_t source = 0;  // host order
        uint16_t port = 0;
    };
    struct SEncoding {
        double base = 0;
        double tick = 0;
    };
    struct SBook {
        RookCffexMdType record{};
        int32_t trust = 0;
    };

    void OnDatagrams(const uint8_t* data, size_t size, CRookCffexMdSpi& spi);
    void OnField(uint16_t id, const uint8_t* body, uint16_t len, bool encrypted);
    void UpdateTime(const uint8_t* body, uint16_t len);
    void Levels(uint16_t id, const uint8_t* body, uint16_t len);
    void LastMatch(const uint8_t* body, uint16_t len);
    void Static(const uint8_t* body, uint16_t len);
    int64_t Thousandths(int64_t encoded) const;

    SLine m_lines[2];
    uint32_t m_last = 0;
    std::unordered_map<int32_t, SBook> m_books;
    std::unordered_map<int32_t, SEncoding> m_encodings;
    // The instrument the last update-time field named, for the fields after it.
    SBook* m_book = nullptr;
    const SEncoding* m_encoding = nullptr;
    SCounts m_counts;
};

}  // namespace rook::bench
