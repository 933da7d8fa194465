/*
 * Checks how SimulateLines turns one list of sent datagrams into the timed arrivals of lines A and
 * B. The tests build evenly spaced datagrams, set a few faults in DayOptions, and compare the
 * merged arrivals with the counters kept for each line. An arrival points back to its datagram by
 * index, which is how copies, overtaking and delay are measured. Faults are given as
 * probabilities, so the tests assert identities between counters and loose lower bounds rather
 * than exact fault counts.
 */
#include "FeedLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace rook::feedgen {
namespace {

// Sequence numbers start at 1 while send times start at 0, so with the default gap datagram index
// 2 has seqno 3 and is sent at 200 us.
std::vector<FeedDatagram> Datagrams(size_t n, uint64_t gap_us = 100) {
    std::vector<FeedDatagram> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i].seqno = static_cast<uint32_t>(i + 1);
        out[i].send_micros = i * gap_us;
    }
    return out;
}

std::vector<int> CopiesPerDatagram(const LinesResult& r, size_t n) {
    std::vector<int> copies(n, 0);
    for (const Arrival& a : r.arrivals) ++copies[a.datagram];
    return copies;
}

TEST(SimulateLines, LossOnBothLinesLeavesOneCopyUnlessAllowed) {
    const auto datagrams = Datagrams(3000);
    DayOptions o;
    // With 0.6 loss on both lines, about 0.36 * 3000 = 1080 datagrams would lose both copies, so
    // the rule that keeps one copy is exercised many times when missing datagrams are not allowed.
    o.line_a.loss = 0.6;
    o.line_b.loss = 0.6;
    for (const bool allow : {false, true}) {
        SCOPED_TRACE(allow);
        o.allow_missing = allow;
        const LinesResult r = SimulateLines(datagrams, o);
        const std::vector<int> copies = CopiesPerDatagram(r, datagrams.size());
        uint64_t absent = 0;
        for (const int c : copies) absent += c == 0;
        EXPECT_EQ(absent, r.missing);
        EXPECT_EQ(r.missing > 0, allow);
        // Each line still loses its share independently.
        EXPECT_GT(r.a.lost, 1000u);
        EXPECT_GT(r.b.lost, 1000u);
        EXPECT_EQ(r.a.sent + r.b.sent, r.arrivals.size());
    }
}

TEST(SimulateLines, ASingleLineWithLossKeepsEverythingUnlessAllowed) {
    const auto datagrams = Datagrams(500);
    DayOptions o;
    // With line B off there is no second copy to fall back on, so unless missing is allowed all
    // 500 datagrams must arrive on line A despite its loss setting.
    o.line_b.enabled = false;
    o.line_a.loss = 0.3;
    const LinesResult kept = SimulateLines(datagrams, o);
    EXPECT_EQ(kept.arrivals.size(), datagrams.size());
    EXPECT_EQ(kept.b.sent, 0u);
    o.allow_missing = true;
    const LinesResult lossy = SimulateLines(datagrams, o);
    EXPECT_EQ(lossy.arrivals.size() + lossy.missing, datagrams.size());
    EXPECT_GT(lossy.missing, 0u);
}

TEST(SimulateLines, HeldBackCopiesAreOvertakenByAtMostTheWindow) {
    const auto datagrams = Datagrams(3000);
    for (const uint32_t window : {1u, 3u, 8u}) {
        SCOPED_TRACE(window);
        DayOptions o;
        o.line_b.enabled = false;
        o.line_a.reorder = 0.2;
        o.line_a.reorder_window = window;
        o.line_a.duplicate = 0.1;
        const LinesResult r = SimulateLines(datagrams, o);
        ASSERT_EQ(r.arrivals.size(), datagrams.size() + r.a.duplicated);
        EXPECT_GT(r.a.held_back, 0u);
        size_t worst = 0;
        for (size_t j = 0; j < r.arrivals.size(); ++j) {
            if (j > 0) {
                ASSERT_GE(r.arrivals[j].micros, r.arrivals[j - 1].micros);
            }
            // A set is needed because a later datagram may itself be duplicated, and both of its
            // copies can arrive before this one.
            std::set<size_t> overtaken_by;  // later datagrams, not copies
            for (size_t i = 0; i < j; ++i) {
                if (r.arrivals[i].datagram > r.arrivals[j].datagram) {
                    overtaken_by.insert(r.arrivals[i].datagram);
                }
            }
            worst = std::max(worst, overtaken_by.size());
        }
        // Equality shows both that the window is never exceeded and that it is reached. With
        // window 3, the order 2, 3, 4, 1 is the furthest datagram 1 may fall back.
        EXPECT_EQ(worst, window);
    }
}

// The lines run as a stream: an arrival leaves only once nothing sent later
// can come before it, so the merged order is by time, line A first on ties,
// each line's own order kept, whatever the delays and jitter.
TEST(SimulateLines, MergesTheLinesByTimeWithLineAFirstOnTies) {
    const auto datagrams = Datagrams(2000, 3);
    // Datagrams are 3 us apart, so a delay of 5000 us puts line B more than 1600 datagrams behind,
    // and many arrivals of line A must come out first.
    for (const uint64_t delay_b : {0u, 2u, 5000u}) {
        SCOPED_TRACE(delay_b);
        DayOptions o;
        o.line_a.jitter_us = 40;
        o.line_a.reorder = 0.1;
        o.line_b.delay_us = delay_b;
        o.line_b.duplicate = 0.1;
        o.line_b.reorder = 0.1;
        o.line_b.reorder_window = 6;
        const LinesResult r = SimulateLines(datagrams, o);
        EXPECT_EQ(r.arrivals.size(), r.a.sent + r.b.sent);
        EXPECT_EQ(r.b.sent, datagrams.size() + r.b.duplicated);
        size_t ties = 0;
        for (size_t i = 1; i < r.arrivals.size(); ++i) {
            const Arrival& p = r.arrivals[i - 1];
            const Arrival& a = r.arrivals[i];
            ASSERT_LE(p.micros, a.micros) << i;
            // Checking neighbours is enough: if no step inside a run of equal times goes from B to
            // A, all of line A's arrivals in that run come first.
            if (p.micros == a.micros && p.line != a.line) {
                ASSERT_EQ(p.line, Line::kA) << i;
                ++ties;
            }
        }
        if (delay_b == 0) {
            // Makes sure the tie rule was really put to the test in the case without delay.
            EXPECT_GT(ties, 0u);
        }
    }
}

TEST(SimulateLines, DelaysEachLineByItsOwnSettings) {
    const auto datagrams = Datagrams(200);
    DayOptions o;
    o.line_a.delay_us = 5;
    o.line_b.delay_us = 300;
    o.line_b.jitter_us = 50;
    const LinesResult r = SimulateLines(datagrams, o);
    ASSERT_EQ(r.arrivals.size(), 400u);
    for (const Arrival& a : r.arrivals) {
        const uint64_t sent = datagrams[a.datagram].send_micros;
        if (a.line == Line::kA) {
            // Line A has no jitter, so its arrival time is exact; line B's may lie anywhere from
            // 300 to 350 us after sending, both ends included.
            EXPECT_EQ(a.micros, sent + 5);
        } else {
            EXPECT_GE(a.micros, sent + 300);
            EXPECT_LE(a.micros, sent + 350);
        }
    }
    // Line B, three datagrams behind, comes after line A's copy of the same one.
    EXPECT_EQ(r.arrivals.front().line, Line::kA);
    EXPECT_EQ(r.arrivals.back().line, Line::kB);
}

}  // namespace
}  // namespace rook::feedgen
