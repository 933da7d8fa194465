// What one receiver delivers for the frames it is given: a model of the
// receiver's behaviour written from its rules, not from its code.
//
// Sequencing. The receiver remembers the last sequence number it applied (at
// first the snapshot's). A datagram at or below it is a repeat and is dropped;
// the next one is applied. One further ahead means datagrams are missing:
// - without the reorder cache the loss is accepted at once: every instrument's
//   trust word is cleared and the datagram is applied;
// - with the cache it is parked, in sequence order, while the cache holds fewer
//   than cache_size datagrams; when one more comes ahead of its turn with the
//   cache full, the loss is accepted: trust words cleared, the datagram parked
//   and the whole cache applied in order (repeats among it dropped). After any
//   datagram that is not ahead of its turn, the cached datagrams that now follow
//   on are applied from the front. Every copy counts, repeats included.
//   Whenever a datagram is applied past a gap (also inside such a flush), the
//   trust words are cleared again: the lost datagrams may have replaced depth
//   applied before the gap.
//
// Books. An update-time field makes its instrument current; the other fields
// write the current instrument's book with prices base + tick * ticks (the
// absent marker stays absent, values within 1e-11 of zero become 0). Each depth
// field sets its bit in the instrument's trust word (best 1, bid23 2, ask23 4,
// bid45 8, ask45 16). An encrypted field is applied only when the receiver
// trusts the code segment; otherwise it is dropped. After the last field of an
// applied datagram the current instrument's book is delivered, if its channel
// subscribes it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "DayOptions.h"
#include "ExpectedRecord.h"
#include "FeedDatagram.h"
#include "feedlib/Snapshot.h"

namespace rook::feedgen {

struct ReceiverSetup {
    ChannelOptions channel;
    int32_t cache_size = 10;  // as configured; out-of-range values mean 10
    bool cache_on = true;
    bool segment_trusted = false;
    uint32_t last_md_seqno = 0;
    std::vector<feed::SnapshotBook> books;
    std::vector<feed::SnapshotPriceEncoding> encodings;
};

struct ReceiverStats {
    uint64_t frames = 0;
    uint64_t applied = 0;          // datagrams whose fields were applied
    uint64_t repeats = 0;          // datagrams dropped as already applied
    uint64_t gaps = 0;             // applied datagrams that skipped sequence numbers
    uint64_t losses_accepted = 0;  // times the trust words were cleared
    uint64_t fields_dropped = 0;   // encrypted fields the receiver could not decrypt
    uint64_t records = 0;
    uint64_t records_trusted = 0;
};

class ReceiverModel {
  public:
    explicit ReceiverModel(const ReceiverSetup& setup);

    // One frame of either line carrying `datagram`; `frame` numbers it in the
    // capture and is stamped on the records it causes.
    void OnFrame(const FeedDatagram& datagram, size_t frame);

    // The records delivered since the last TakeRecords().
    const std::vector<ExpectedRecord>& Records() const { return records_; }
    // Appends those records to `out` and forgets them, so that a day of any
    // length is modelled in bounded memory.
    void TakeRecords(std::vector<ExpectedRecord>& out);
    const ReceiverStats& Stats() const { return stats_; }
    // Datagrams still parked when the feed ended.
    size_t Cached() const { return cache_.size(); }

  private:
    void Park(const FeedDatagram& datagram);
    void ApplyAllParked();
    void ApplyParkedThatFollowOn();
    void Apply(const FeedDatagram& datagram);
    void ApplyField(const FeedField& field, bool encrypted);
    void ClearTrust();
    void Deliver();

    double Price(int64_t ticks);
    feed::SnapshotBook& CurrentBook();

    ChannelOptions channel_;
    int32_t cache_size_;
    bool cache_on_;
    bool segment_trusted_;
    uint32_t last_seqno_;
    int32_t current_ = 0;
    size_t frame_ = 0;
    std::vector<FeedDatagram> cache_;  // ascending seqno, arrival order among equals
    std::unordered_map<int32_t, feed::SnapshotBook> books_;
    std::unordered_map<int32_t, feed::SnapshotPriceEncoding> encodings_;
    std::unordered_map<int32_t, int32_t> trust_;
    std::unordered_set<int32_t> subscribed_;
    std::vector<ExpectedRecord> records_;
    ReceiverStats stats_;
};

}  // namespace rook::feedgen
