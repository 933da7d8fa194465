/*
 * Sorts values into buckets by their highest bits and reads percentiles back from the counts.
 * BucketOf and HighestValueIn are two directions of one mapping and must change together. Record
 * and Merge keep the buckets, the count and the extremes in step, which Percentile relies on.
 */
#include "LatencyHistogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace rook::tools {

namespace {

constexpr uint64_t kLinearLimit = 2 * LatencyHistogram::kSubBuckets;
// Octaves above the linear range: the highest bit of a value is at most 63.
constexpr uint32_t kOctaves = 64 - (LatencyHistogram::kSubBucketBits + 1);
// 256 exact buckets and 56 octaves of 128 make 7424.
constexpr size_t kBucketCount = kLinearLimit + kOctaves * LatencyHistogram::kSubBuckets;
constexpr double kRankSlack = 1e-9;

}  // namespace

LatencyHistogram::LatencyHistogram() : buckets_(kBucketCount, 0) {}

size_t LatencyHistogram::BucketOf(uint64_t value) {
    if (value < kLinearLimit) return static_cast<size_t>(value);
    // For 1000 the top bit is 9, the shift 2, the mantissa 250 and the octave 1, giving bucket 256
    // + 128 + 122 = 506. HighestValueIn(506) returns 1003, the end of the range 1000 to 1003.
    const uint32_t top_bit = static_cast<uint32_t>(std::bit_width(value)) - 1;
    const uint32_t shift = top_bit - kSubBucketBits;
    const uint64_t mantissa = value >> shift;  // kSubBuckets .. 2 * kSubBuckets - 1
    const uint32_t octave = top_bit - (kSubBucketBits + 1);
    return static_cast<size_t>(kLinearLimit + octave * kSubBuckets + (mantissa - kSubBuckets));
}

uint64_t LatencyHistogram::HighestValueIn(size_t bucket) {
    if (bucket < kLinearLimit) return bucket;
    const uint64_t above = bucket - kLinearLimit;
    const uint32_t octave = static_cast<uint32_t>(above / kSubBuckets);
    const uint64_t mantissa = kSubBuckets + above % kSubBuckets;
    const uint32_t shift = octave + 1;
    // In the last bucket the shift wraps to 0, and subtracting 1 gives UINT64_MAX, the right
    // bound.
    return ((mantissa + 1) << shift) - 1;
}

void LatencyHistogram::Record(uint64_t value) {
    ++buckets_[BucketOf(value)];
    ++count_;
    min_ = std::min(min_, value);
    max_ = std::max(max_, value);
}

void LatencyHistogram::Merge(const LatencyHistogram& other) {
    for (size_t i = 0; i < buckets_.size(); ++i) buckets_[i] += other.buckets_[i];
    count_ += other.count_;
    min_ = std::min(min_, other.min_);
    max_ = std::max(max_, other.max_);
}

uint64_t LatencyHistogram::Percentile(double percent) const {
    if (count_ == 0) return 0;
    const double clamped = std::clamp(percent, 0.0, 100.0);
    // The slack keeps 99.9 % of 1000 samples at rank 999 despite binary fractions.
    const double exact_rank = clamped * static_cast<double>(count_) / 100.0;
    // Rank 1 at least, so that 0 % finds the first filled bucket.
    const uint64_t rank =
        std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(exact_rank - kRankSlack)));
    uint64_t seen = 0;
    for (size_t i = 0; i < buckets_.size(); ++i) {
        seen += buckets_[i];
        // Capped, so that a single sample of 1000 reports 1000 and not 1003.
        if (seen >= rank) return std::min(HighestValueIn(i), max_);
    }
    return max_;
}

}  // namespace rook::tools
