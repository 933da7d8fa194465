#include "FeedLines.h"

#include <algorithm>

#include "Rng.h"

namespace rook::feedgen {

namespace {

constexpr uint64_t kLineStreamA = 2;
constexpr uint64_t kLineStreamB = 3;
constexpr uint64_t kBothLostStream = 4;

// One copy on one line, ordered by `slot`: its place in the line's send order
// (index * 4), plus an offset for a duplicate or for being held back.
struct Copy {
    size_t datagram;
    uint64_t slot;
};
constexpr uint64_t kSlotsPerDatagram = 4;
constexpr uint64_t kDuplicateOffset = 1;
constexpr uint64_t kHeldBackOffset = 2;

std::vector<Arrival> RunLine(const std::vector<FeedDatagram>& datagrams, const LineOptions& line,
                             Line which, const std::vector<bool>& carried, Rng& rng,
                             LineStats& stats) {
    std::vector<Copy> copies;
    for (size_t n = 0; n < datagrams.size(); ++n) {
        if (!carried[n]) continue;
        const int count = rng.Chance(line.duplicate) ? 2 : 1;
        if (count == 2) ++stats.duplicated;
        for (int c = 0; c < count; ++c) {
            uint64_t slot = n * kSlotsPerDatagram + (c == 1 ? kDuplicateOffset : 0);
            // Held back by k places: it lands behind at most k later datagrams.
            if (line.reorder_window > 0 && rng.Chance(line.reorder)) {
                const auto k = static_cast<uint64_t>(rng.Range(1, line.reorder_window));
                slot += k * kSlotsPerDatagram + kHeldBackOffset;
                ++stats.held_back;
            }
            copies.push_back({n, slot});
        }
    }
    std::stable_sort(copies.begin(), copies.end(),
                     [](const Copy& x, const Copy& y) { return x.slot < y.slot; });

    // A line delivers in its own order: a copy never overtakes the one before it.
    std::vector<Arrival> arrivals;
    uint64_t last = 0;
    for (const Copy& c : copies) {
        const uint64_t jitter =
            static_cast<uint64_t>(rng.Range(0, static_cast<int64_t>(line.jitter_us)));
        last = std::max(last, datagrams[c.datagram].send_micros + line.delay_us + jitter);
        arrivals.push_back({c.datagram, which, last});
    }
    stats.sent = arrivals.size();
    return arrivals;
}

}  // namespace

LinesResult SimulateLines(const std::vector<FeedDatagram>& datagrams, const DayOptions& options) {
    LinesResult result;
    Rng rng_a(options.seed, kLineStreamA);
    Rng rng_b(options.seed, kLineStreamB);
    Rng rng_both(options.seed, kBothLostStream);

    const size_t n = datagrams.size();
    std::vector<bool> on_a(n, false), on_b(n, false);
    for (size_t i = 0; i < n; ++i) {
        // Both draws happen whether or not a line is on, so that switching one line
        // off leaves the other's losses as they were.
        const bool lost_a = rng_a.Chance(options.line_a.loss);
        const bool lost_b = rng_b.Chance(options.line_b.loss);
        on_a[i] = options.line_a.enabled && !lost_a;
        on_b[i] = options.line_b.enabled && !lost_b;
        const bool both_lost = !on_a[i] && !on_b[i];
        if (both_lost && !options.allow_missing) {
            const bool use_a =
                options.line_a.enabled && (!options.line_b.enabled || rng_both.Chance(0.5));
            (use_a ? on_a : on_b)[i] = true;
        }
        if (options.line_a.enabled && !on_a[i]) ++result.a.lost;
        if (options.line_b.enabled && !on_b[i]) ++result.b.lost;
        if (!on_a[i] && !on_b[i]) ++result.missing;
    }

    std::vector<Arrival> a = RunLine(datagrams, options.line_a, Line::kA, on_a, rng_a, result.a);
    std::vector<Arrival> b = RunLine(datagrams, options.line_b, Line::kB, on_b, rng_b, result.b);
    result.arrivals.resize(a.size() + b.size());
    std::merge(a.begin(), a.end(), b.begin(), b.end(), result.arrivals.begin(),
               [](const Arrival& x, const Arrival& y) { return x.micros < y.micros; });
    return result;
}

}  // namespace rook::feedgen
