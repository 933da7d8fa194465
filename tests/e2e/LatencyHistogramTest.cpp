/*
 * Records known samples in a LatencyHistogram and checks the percentiles, extremes and counts it
 * gives back. Small values must come back exactly, while larger ones may be rounded up within
 * their bucket.
 */
#include "LatencyHistogram.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace rook::tools {
namespace {

TEST(LatencyHistogram, IsExactBelowTheFirstSplitOctave) {
    LatencyHistogram h;
    for (uint64_t v = 0; v < 2 * LatencyHistogram::kSubBuckets; ++v) h.Record(v);
    const uint64_t n = h.Count();
    for (uint64_t rank = 1; rank <= n; ++rank) {
        SCOPED_TRACE(rank);
        // Rank out of n as a percentage asks for the rank-th smallest sample; the samples start at
        // 0, so rank 1 is 0.
        EXPECT_EQ(h.Percentile(100.0 * static_cast<double>(rank) / static_cast<double>(n)),
                  rank - 1);
    }
}

TEST(LatencyHistogram, PercentilesStayWithinOneBucketAboveTheSample) {
    // One sample each of 1..100000 ns: the p-th percentile is p * 1000.
    LatencyHistogram h;
    for (uint64_t v = 1; v <= 100000; ++v) h.Record(v);
    const struct {
        double percent;
        uint64_t exact;
    } cases[] = {{50, 50000}, {90, 90000}, {99, 99000}, {99.9, 99900}, {100, 100000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        const uint64_t reported = h.Percentile(c.percent);
        // Rounding may only go upwards, by at most one part in kSubBuckets of the exact value.
        EXPECT_GE(reported, c.exact);
        EXPECT_LE(reported, c.exact + c.exact / LatencyHistogram::kSubBuckets);
    }
    EXPECT_EQ(h.Max(), 100000u);
    EXPECT_EQ(h.Min(), 1u);
}

TEST(LatencyHistogram, NeverReportsMoreThanTheLargestSample) {
    const std::vector<uint64_t> singles = {0, 255, 256, 257, 1000001, UINT64_MAX / 3, UINT64_MAX};
    for (const uint64_t v : singles) {
        SCOPED_TRACE(v);
        LatencyHistogram h;
        h.Record(v);
        // With a single sample every percentile is that sample, so the upper end of its bucket
        // must not show through.
        for (const double p : {0.0, 50.0, 99.9, 100.0}) EXPECT_EQ(h.Percentile(p), v);
    }
}

TEST(LatencyHistogram, MergeAddsCountsAndExtremes) {
    LatencyHistogram fast;
    LatencyHistogram slow;
    for (int i = 0; i < 900; ++i) fast.Record(100);
    for (int i = 0; i < 100; ++i) slow.Record(5000);
    fast.Merge(slow);
    EXPECT_EQ(fast.Count(), 1000u);
    EXPECT_EQ(fast.Percentile(90), 100u);
    // Of 1000 samples the lowest 900 are 100, so 90 percent still falls on the last of them and
    // 90.1 percent on the first 5000.
    EXPECT_GE(fast.Percentile(90.1), 5000u);
    EXPECT_EQ(fast.Max(), 5000u);

    const LatencyHistogram empty;
    EXPECT_EQ(empty.Percentile(50), 0u);
    EXPECT_EQ(empty.Max(), 0u);
    EXPECT_EQ(empty.Min(), 0u);
}

}  // namespace
}  // namespace rook::tools
