// The two feed lines: each carries every datagram, with its own loss,
// duplication, reordering and delay. The result is the order and time in which
// copies reach the receiver.
//
// The lines run as a stream: datagrams go in one at a time and arrivals come
// out as soon as nothing sent later can arrive before them. What is held at
// once is bounded by the reorder windows and the lines' delays, not by the
// length of the day.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <queue>
#include <set>
#include <vector>

#include "DayOptions.h"
#include "FeedDatagram.h"
#include "Rng.h"

namespace rook::feedgen {

enum class Line { kA = 0, kB = 1 };

struct Arrival {
    size_t datagram = 0;  // index of the datagram in the day, in send order
    Line line = Line::kA;
    uint64_t micros = 0;  // since the start of the session
};

struct LineStats {
    uint64_t sent = 0;        // copies put on the line, duplicates included
    uint64_t lost = 0;        // datagrams the line never carries
    uint64_t duplicated = 0;  // datagrams the line carries twice
    uint64_t held_back = 0;   // copies that arrive after later datagrams
};

struct LinesResult {
    std::vector<Arrival> arrivals;  // in arrival order; ties keep line A first
    LineStats a, b;
    uint64_t missing = 0;  // datagrams that no line carries
};

class FeedLines {
  public:
    explicit FeedLines(const DayOptions& options);

    // Datagram `index` (0, 1, 2, ... in turn), sent at `send_micros`, which
    // never decreases. Returns the copies the lines will deliver of it.
    int Send(size_t index, uint64_t send_micros);
    // No datagram follows.
    void Finish();
    // The next arrival once its place is settled; false when none is yet (or,
    // after Finish(), when every copy has arrived).
    bool Next(Arrival& arrival);

    const LineStats& StatsA() const { return a_.stats; }
    const LineStats& StatsB() const { return b_.stats; }
    uint64_t Missing() const { return missing_; }

  private:
    // One copy on one line, ordered by `slot`: its place in the line's send
    // order (index * 4), plus an offset for a duplicate or for being held back;
    // `order` keeps copies of one slot in the order they were made.
    struct Copy {
        uint64_t slot;
        uint64_t order;
        size_t datagram;
        uint64_t earliest;  // send time plus delay and jitter
        bool operator>(const Copy& o) const {
            return slot != o.slot ? slot > o.slot : order > o.order;
        }
    };
    struct LineState {
        LineState(const LineOptions& o, Line l, Rng loss_rng, Rng fault_rng)
            : options(o), line(l), loss(loss_rng), faults(fault_rng) {}
        LineOptions options;
        Line line;
        Rng loss;    // one draw per datagram, whether or not the line is on
        Rng faults;  // duplicates, holding back, jitter
        LineStats stats;
        std::priority_queue<Copy, std::vector<Copy>, std::greater<Copy>> pending;
        std::multiset<uint64_t> pending_earliest;
        std::deque<Arrival> settled;  // in the line's arrival order
        uint64_t last = 0;            // arrival time of the last settled copy
        uint64_t made = 0;
    };

    void Put(LineState& line, size_t index, uint64_t send_micros);
    // Settles the copies that no datagram from `next_index` on can overtake.
    void Settle(LineState& line, uint64_t next_index);
    // No copy still to settle arrives before this.
    uint64_t NextPossible(const LineState& line) const;

    bool allow_missing_;
    LineState a_;
    LineState b_;
    Rng both_lost_;
    uint64_t missing_ = 0;
    uint64_t last_send_ = 0;
    bool finished_ = false;
};

// The whole day's arrivals at once, for days small enough to hold.
LinesResult SimulateLines(const std::vector<FeedDatagram>& datagrams, const DayOptions& options);

}  // namespace rook::feedgen
