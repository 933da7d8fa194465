/*
 * Plays datagrams through two lossy lines and merges what they carry into one sequence of
 * arrivals. Send draws the losses and Put queues the copies by slot; Settle then fixes the order
 * and time of copies that nothing later can overtake, and Next merges the settled queues of both
 * lines. Send must be called with rising indexes, and Finish after the last one, since the final
 * copies otherwise stay held.
 */
#include "FeedLines.h"

#include <algorithm>
#include <limits>

namespace rook::feedgen {

namespace {

// Each purpose draws from its own random stream under the day's seed, so extra draws for one, such
// as more duplicates on line A, do not shift the results of another.
constexpr uint64_t kLineStreamA = 2;
constexpr uint64_t kLineStreamB = 3;
constexpr uint64_t kBothLostStream = 4;
constexpr uint64_t kFaultStreamA = 6;
constexpr uint64_t kFaultStreamB = 7;

// Datagram i owns slots 4i to 4i + 3: the copy itself, its duplicate, and two places for copies
// held back from earlier datagrams. If datagram 5 is held back by 2 it gets 20 + 8 + 2 = 30,
// behind datagram 7 (28) and its duplicate (29) but ahead of datagram 8 (32).
constexpr uint64_t kSlotsPerDatagram = 4;
constexpr uint64_t kDuplicateOffset = 1;
constexpr uint64_t kHeldBackOffset = 2;
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

}  // namespace

FeedLines::FeedLines(const DayOptions& options)
    : allow_missing_(options.allow_missing),
      a_(options.line_a, Line::kA, Rng(options.seed, kLineStreamA),
         Rng(options.seed, kFaultStreamA)),
      b_(options.line_b, Line::kB, Rng(options.seed, kLineStreamB),
         Rng(options.seed, kFaultStreamB)),
      both_lost_(options.seed, kBothLostStream) {}

int FeedLines::Send(size_t index, uint64_t send_micros) {
    last_send_ = send_micros;
    // Both draws happen whether or not a line is on, so that switching one line
    // off leaves the other's losses as they were.
    const bool lost_a = a_.loss.Chance(a_.options.loss);
    const bool lost_b = b_.loss.Chance(b_.options.loss);
    bool on_a = a_.options.enabled && !lost_a;
    bool on_b = b_.options.enabled && !lost_b;
    // When missing datagrams are not allowed, one that would reach no line is given back to an
    // enabled one, by an even draw if both are on. A line running alone therefore loses nothing in
    // this mode. The loss counters follow this step, so a rescued datagram is not counted as lost.
    if (!on_a && !on_b && !allow_missing_) {
        const bool use_a = a_.options.enabled && (!b_.options.enabled || both_lost_.Chance(0.5));
        (use_a ? on_a : on_b) = true;
    }
    if (a_.options.enabled && !on_a) ++a_.stats.lost;
    if (b_.options.enabled && !on_b) ++b_.stats.lost;
    if (!on_a && !on_b) ++missing_;
    const uint64_t before = a_.made + b_.made;
    if (on_a) Put(a_, index, send_micros);
    if (on_b) Put(b_, index, send_micros);
    // Copies of the next datagram start at slot 4 * (index + 1), so everything below that is final
    // now.
    Settle(a_, index + 1);
    Settle(b_, index + 1);
    return static_cast<int>(a_.made + b_.made - before);
}

void FeedLines::Put(LineState& line, size_t index, uint64_t send_micros) {
    const LineOptions& o = line.options;
    const int count = line.faults.Chance(o.duplicate) ? 2 : 1;
    if (count == 2) ++line.stats.duplicated;
    for (int c = 0; c < count; ++c) {
        uint64_t slot = index * kSlotsPerDatagram + (c == 1 ? kDuplicateOffset : 0);
        // Held back by k places: it lands behind at most k later datagrams.
        if (o.reorder_window > 0 && line.faults.Chance(o.reorder)) {
            const auto k = static_cast<uint64_t>(line.faults.Range(1, o.reorder_window));
            slot += k * kSlotsPerDatagram + kHeldBackOffset;
            ++line.stats.held_back;
        }
        // Every copy draws its own jitter, so a duplicate can have an earlier time than the
        // original. Settle evens this out.
        const auto jitter =
            static_cast<uint64_t>(line.faults.Range(0, static_cast<int64_t>(o.jitter_us)));
        const uint64_t earliest = send_micros + o.delay_us + jitter;
        line.pending.push({slot, line.made++, index, earliest});
        line.pending_earliest.insert(earliest);
    }
}

void FeedLines::Settle(LineState& line, uint64_t next_index) {
    const uint64_t open_slot = next_index * kSlotsPerDatagram;
    while (!line.pending.empty() && (finished_ || line.pending.top().slot < open_slot)) {
        const Copy c = line.pending.top();
        line.pending.pop();
        // Erasing through an iterator removes one entry; erasing by value would drop all copies
        // with the same time and make NextPossible too late.
        line.pending_earliest.erase(line.pending_earliest.find(c.earliest));
        // A line delivers in its own order: a copy never overtakes the one before it.
        line.last = std::max(line.last, c.earliest);
        line.settled.push_back({c.datagram, line.line, line.last});
        ++line.stats.sent;
    }
}

// Gives a lower bound, not a forecast: a settled head is exact, while an unsent datagram is
// assumed to have no jitter. A bound that is too high would let Next release the other line's head
// too early and break the time order.
uint64_t FeedLines::NextPossible(const LineState& line) const {
    if (!line.settled.empty()) return line.settled.front().micros;
    if (!line.options.enabled || (finished_ && line.pending.empty())) return kNever;
    // Copies still held, and datagrams not yet sent, which go no earlier than
    // the last one did.
    uint64_t earliest = finished_ ? kNever : last_send_ + line.options.delay_us;
    if (!line.pending_earliest.empty()) {
        earliest = std::min(earliest, *line.pending_earliest.begin());
    }
    return std::max(line.last, earliest);
}

void FeedLines::Finish() {
    finished_ = true;
    // With finished_ set, Settle empties the queue whatever the index, so 0 is only a placeholder.
    Settle(a_, 0);
    Settle(b_, 0);
}

bool FeedLines::Next(Arrival& arrival) {
    const bool have_a = !a_.settled.empty();
    const bool have_b = !b_.settled.empty();
    if (!have_a && !have_b) return false;
    // Ties keep line A first; a line's head waits while the other line could
    // still deliver something earlier.
    bool take_a;
    if (have_a && have_b) {
        take_a = a_.settled.front().micros <= b_.settled.front().micros;
    } else if (have_a) {
        // The two tests differ because line A wins ties. With A's head at 100 and B possible from
        // 100, A may go; with the roles swapped, B must wait, since A could still deliver at 100.
        if (a_.settled.front().micros > NextPossible(b_)) return false;
        take_a = true;
    } else {
        if (b_.settled.front().micros >= NextPossible(a_)) return false;
        take_a = false;
    }
    std::deque<Arrival>& from = take_a ? a_.settled : b_.settled;
    arrival = from.front();
    from.pop_front();
    return true;
}

LinesResult SimulateLines(const std::vector<FeedDatagram>& datagrams, const DayOptions& options) {
    FeedLines lines(options);
    LinesResult result;
    Arrival a;
    for (size_t i = 0; i < datagrams.size(); ++i) {
        // Draining after every send keeps the queues short. The second loop collects what only
        // Finish could settle.
        lines.Send(i, datagrams[i].send_micros);
        while (lines.Next(a)) result.arrivals.push_back(a);
    }
    lines.Finish();
    while (lines.Next(a)) result.arrivals.push_back(a);
    result.a = lines.StatsA();
    result.b = lines.StatsB();
    result.missing = lines.Missing();
    return result;
}

}  // namespace rook::feedgen
