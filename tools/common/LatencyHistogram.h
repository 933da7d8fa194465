// Latency percentiles without keeping every sample: a log-linear histogram.
// Values below 2 * kSubBuckets are counted exactly; above that each power of
// two is split into kSubBuckets equal buckets, so a reported percentile is at
// most 1/kSubBuckets above the true sample (under 0.8 %). The buckets are
// allocated once, so recording never allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rook::tools {

class LatencyHistogram {
  public:
    static constexpr uint32_t kSubBucketBits = 7;
    static constexpr uint64_t kSubBuckets = uint64_t{1} << kSubBucketBits;

    LatencyHistogram();

    void Record(uint64_t value);
    void Merge(const LatencyHistogram& other);

    uint64_t Count() const { return count_; }
    uint64_t Min() const { return count_ == 0 ? 0 : min_; }
    uint64_t Max() const { return max_; }
    // The smallest bucket bound that at least `percent` % of the samples do not
    // exceed, never above Max(); 0 when nothing was recorded.
    uint64_t Percentile(double percent) const;

  private:
    static size_t BucketOf(uint64_t value);
    static uint64_t HighestValueIn(size_t bucket);

    std::vector<uint64_t> buckets_;
    uint64_t count_ = 0;
    uint64_t min_ = UINT64_MAX;
    uint64_t max_ = 0;
};

}  // namespace rook::tools
