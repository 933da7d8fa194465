/*
 * Works out which records one channel's receiver delivers when frames arrive repeated, late or not
 * at all. OnFrame() decides from the sequence number whether a datagram is parked or goes to
 * Apply(), which drops repeats, writes the fields into the books and has Deliver() queue a record.
 * The current instrument carries over from field to field, and a trust word per instrument tells
 * whether its depth has been complete since the last loss. Records gather until TakeRecords()
 * moves them out, so callers must drain them regularly to keep memory bounded.
 */
#include "ReceiverModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

#include "Subscription.h"
#include "feedlib/Fields.h"

namespace rook::feedgen {

namespace {

constexpr int32_t kMinCacheSize = 1;
constexpr int32_t kMaxCacheSize = 200;
constexpr int32_t kDefaultCacheSize = 10;
constexpr double kAbsentDouble = std::numeric_limits<double>::max();
constexpr double kZeroBelow = 1e-11;
constexpr uint32_t kSecondsPerDay = 86400;

constexpr int32_t kTrustBest = 1;
constexpr int32_t kTrustBid23 = 2;
constexpr int32_t kTrustAsk23 = 4;
constexpr int32_t kTrustBid45 = 8;
constexpr int32_t kTrustAsk45 = 16;
// The sum of the five bits, 1 + 2 + 4 + 8 + 16. A word reaches it again after a loss only when
// each depth group has been applied anew.
constexpr int32_t kTrustAll = 31;

// Drops the upper half, so 2^62 + 300 becomes 300, while -1 stays -1.
int32_t Low32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// Turns NaN and tiny remainders into 0; the absent marker, the largest double, passes through
// unchanged.
double Clean(double d) {
    return (std::isnan(d) || std::fabs(d) < kZeroBelow) ? 0.0 : d;
}

// 34201 gives 09:30:01. The caller passes only values below one day, so the hours stay within two
// digits.
std::string TimeText(uint32_t seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds % 3600 / 60,
                  seconds % 60);
    return text;
}

std::string CodeUpToNul(const std::string& code) {
    const std::string bounded = code.substr(0, feed::kInstrumentIdWidth);
    return bounded.substr(0, bounded.find('\0'));
}

}  // namespace

ReceiverModel::ReceiverModel(const ReceiverSetup& setup)
    : channel_(setup.channel),
      cache_size_(setup.cache_size < kMinCacheSize || setup.cache_size > kMaxCacheSize
                      ? kDefaultCacheSize
                      : setup.cache_size),
      cache_on_(setup.cache_on),
      segment_trusted_(setup.segment_trusted),
      last_seqno_(setup.last_md_seqno) {
    // If a key occurs twice, the later entry replaces the earlier one, for encodings and books
    // alike.
    for (const auto& e : setup.encodings) encodings_[e.key] = e;
    for (const auto& b : setup.books) {
        books_[b.key] = b;
        // The snapshot supplies every depth level, so its books start out trusted.
        trust_[b.key] = kTrustAll;
        // The channel's instrument set holds the keys of the books whose codes match.
        if (IsSubscribed(channel_, CodeUpToNul(b.instrument_id))) subscribed_.insert(b.key);
    }
}

void ReceiverModel::OnFrame(const FeedDatagram& datagram, size_t frame) {
    frame_ = frame;
    ++stats_.frames;
    const uint32_t next = last_seqno_ + 1;  // wraps like the receiver's unsigned arithmetic
    const bool ahead = datagram.seqno > next;
    if (!cache_on_) {
        // Trust goes before the datagram is applied; clearing afterwards would wipe the bits its
        // own depth fields set.
        if (ahead) ClearTrust();
        Apply(datagram);
        return;
    }
    if (ahead) {
        // With a cache of 10 and 5 applied last, 7 to 16 are parked. If 17 comes before 6, the
        // cache is full: 6 is given up and 7 to 17 are applied in order.
        if (static_cast<int32_t>(cache_.size()) < cache_size_) {
            Park(datagram);
            return;
        }
        ClearTrust();
        Park(datagram);
        ApplyAllParked();
        return;
    }
    Apply(datagram);
    ApplyParkedThatFollowOn();
}

// upper_bound puts a copy behind those with the same seqno, so the one that arrived first is
// applied and the later ones count as repeats.
void ReceiverModel::Park(const FeedDatagram& datagram) {
    const auto after = std::upper_bound(
        cache_.begin(), cache_.end(), datagram.seqno,
        [](uint32_t seqno, const FeedDatagram& cached) { return seqno < cached.seqno; });
    cache_.insert(after, datagram);
}

void ReceiverModel::TakeRecords(std::vector<ExpectedRecord>& out) {
    out.insert(out.end(), std::make_move_iterator(records_.begin()),
               std::make_move_iterator(records_.end()));
    records_.clear();
}

void ReceiverModel::ApplyAllParked() {
    for (const FeedDatagram& d : cache_) Apply(d);
    cache_.clear();
}

void ReceiverModel::ApplyParkedThatFollowOn() {
    // last_seqno_ moves on inside the loop. With 6 just applied and 7, 7, 8, 10 parked, it applies
    // 7, drops its copy, applies 8 and stops at 10. Testing for equality instead would leave
    // copies stuck at the front.
    size_t n = 0;
    while (n < cache_.size() && cache_[n].seqno <= last_seqno_ + 1) Apply(cache_[n++]);
    cache_.erase(cache_.begin(), cache_.begin() + static_cast<std::ptrdiff_t>(n));
}

// Counts the loss as well, which is why Apply() clears the words itself when it steps over a gap:
// those clears are not counted as accepted losses.
void ReceiverModel::ClearTrust() {
    for (auto& [inst, word] : trust_) word = 0;
    ++stats_.losses_accepted;
}

void ReceiverModel::Apply(const FeedDatagram& datagram) {
    if (datagram.seqno <= last_seqno_) {
        ++stats_.repeats;
        return;
    }
    if (datagram.seqno != last_seqno_ + 1) {
        // Stepping over a gap accepts that loss too, also in a flush of the
        // cache that steps over several: depth from before it stops counting.
        ++stats_.gaps;
        for (auto& [inst, word] : trust_) word = 0;
    }
    last_seqno_ = datagram.seqno;
    ++stats_.applied;
    for (const FeedField& field : datagram.fields) ApplyField(field, datagram.encrypted);
    // A datagram without fields still advances the sequence but delivers nothing. One that updates
    // several instruments delivers only the last.
    if (!datagram.fields.empty()) Deliver();
}

// An unknown instrument gets a default book here instead of an error, so its fields have somewhere
// to go. Price() treats an unknown encoding the same way.
feed::SnapshotBook& ReceiverModel::CurrentBook() {
    return books_[current_];
}

double ReceiverModel::Price(int64_t ticks) {
    if (ticks == feed::kAbsentPrice) return kAbsentDouble;
    const feed::SnapshotPriceEncoding& e = encodings_[current_];
    return e.base_price + e.price_tick * static_cast<double>(ticks);
}

void ReceiverModel::ApplyField(const FeedField& field, bool encrypted) {
    // These two kinds are applied even in an encrypted datagram, so current_ stays right and the
    // bits cleared below belong to the proper instrument.
    const bool is_clear_kind = std::holds_alternative<UpdateTimeField>(field) ||
                               std::holds_alternative<StaticField>(field);
    if (encrypted && !is_clear_kind && !segment_trusted_) {
        ++stats_.fields_dropped;
        // A depth level that could not be read is no longer current.
        if (std::holds_alternative<BestField>(field)) {
            trust_[current_] &= ~kTrustBest;
        } else if (const auto* f = std::get_if<DepthField>(&field)) {
            // Indexed by the group's enum value, so the order here must match that of DepthGroup.
            constexpr int32_t kGroupBits[] = {kTrustBid23, kTrustAsk23, kTrustBid45, kTrustAsk45};
            trust_[current_] &= ~kGroupBits[static_cast<int>(f->group)];
        }
        return;
    }
    const auto price = [this](int64_t ticks) { return Clean(Price(ticks)); };

    if (const auto* f = std::get_if<UpdateTimeField>(&field)) {
        current_ = Low32(f->inst);
        feed::SnapshotBook& b = CurrentBook();
        b.update_msec = Low32(f->msec);
        const auto seconds = static_cast<uint32_t>(f->seconds);
        // A value outside the day keeps the previous time text, although the milliseconds have
        // already been replaced. A negative one becomes a huge unsigned number and is refused too.
        if (seconds < kSecondsPerDay) b.update_time = TimeText(seconds);
    } else if (const auto* f = std::get_if<BestField>(&field)) {
        feed::SnapshotBook& b = CurrentBook();
        b.bid1_price = price(f->bid);
        b.bid1_volume = Low32(f->bid_volume);
        b.ask1_price = price(f->ask);
        b.ask1_volume = Low32(f->ask_volume);
        trust_[current_] |= kTrustBest;
    } else if (const auto* f = std::get_if<DepthField>(&field)) {
        feed::SnapshotBook& b = CurrentBook();
        // Writes both levels of a group and then sets its bit, so the bit stands for the pair as a
        // whole.
        const auto set = [&](double& p1, int32_t& v1, double& p2, int32_t& v2, int32_t bit) {
            p1 = price(f->price1);
            v1 = Low32(f->volume1);
            p2 = price(f->price2);
            v2 = Low32(f->volume2);
            trust_[current_] |= bit;
        };
        switch (f->group) {
            case DepthGroup::kBid23:
                set(b.bid2_price, b.bid2_volume, b.bid3_price, b.bid3_volume, kTrustBid23);
                break;
            case DepthGroup::kAsk23:
                set(b.ask2_price, b.ask2_volume, b.ask3_price, b.ask3_volume, kTrustAsk23);
                break;
            case DepthGroup::kBid45:
                set(b.bid4_price, b.bid4_volume, b.bid5_price, b.bid5_volume, kTrustBid45);
                break;
            case DepthGroup::kAsk45:
                set(b.ask4_price, b.ask4_volume, b.ask5_price, b.ask5_volume, kTrustAsk45);
                break;
        }
    } else if (const auto* f = std::get_if<LastMatchField>(&field)) {
        // Trades, like the static and banding fields below, touch no trust bit: trust speaks only
        // for depth.
        feed::SnapshotBook& b = CurrentBook();
        b.last_price = price(f->last);
        b.volume = Low32(f->volume);
        b.turn_over = Clean(f->turnover);
        b.open_interest = Clean(static_cast<double>(f->open_interest));
    } else if (const auto* f = std::get_if<StaticField>(&field)) {
        feed::SnapshotBook& b = CurrentBook();
        b.open_price = price(f->open);
        b.high_price = price(f->high);
        b.low_price = price(f->low);
        b.close_price = price(f->close);
        b.upper_limit_price = price(f->upper_limit);
        b.lower_limit_price = price(f->lower_limit);
        b.settlement_price = Clean(f->settlement);
        b.curr_delta = Clean(f->delta);
    } else if (const auto* f = std::get_if<BandingField>(&field)) {
        feed::SnapshotBook& b = CurrentBook();
        b.banding_upper_price = price(f->upper);
        b.banding_lower_price = price(f->lower);
    }
}

void ReceiverModel::Deliver() {
    const feed::SnapshotBook& book = CurrentBook();
    // The book's own id decides, which for a book the snapshot never had is 0.
    if (subscribed_.count(book.inst_id) == 0) return;
    const auto word = trust_.find(book.inst_id);
    // A record is still delivered when trust is incomplete; the flag only goes into it and into
    // the statistics.
    const bool trusted = word != trust_.end() && word->second == kTrustAll;
    ExpectedRecord record = RecordFromBook(book, trusted);
    record.channel = channel_.channel;
    // This is the frame that set off the delivery, not the one that brought the datagram: if 7 is
    // parked at frame 1 and 6 comes at frame 2, both records carry frame 2.
    record.frame = frame_;
    records_.push_back(std::move(record));
    ++stats_.records;
    if (trusted) ++stats_.records_trusted;
}

}  // namespace rook::feedgen
