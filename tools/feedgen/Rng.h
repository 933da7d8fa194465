// A fixed pseudo-random generator (xoshiro256**, seeded through splitmix64), so
// that a seed gives the same day on every machine and library version.
#pragma once

#include <cstdint>

namespace rook::feedgen {

class Rng {
  public:
    // Different streams of one seed are independent of each other, so changing
    // how one part of the day is drawn leaves the others as they were.
    explicit Rng(uint64_t seed, uint64_t stream = 0) {
        uint64_t x = seed ^ (stream * 0xD1B54A32D192ED03ull);
        for (uint64_t& word : s_) word = SplitMix(x);
    }

    uint64_t Next() {
        const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
        const uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = Rotl(s_[3], 45);
        return result;
    }

    // Uniform in [0, n), without modulo bias; 0 for n == 0.
    uint64_t Below(uint64_t n) {
        if (n == 0) return 0;
        const uint64_t limit = -n % n;  // 2^64 mod n: values below it are rejected
        for (;;) {
            const uint64_t r = Next();
            if (r >= limit) return r % n;
        }
    }

    // Uniform in [lo, hi]; lo when hi < lo.
    int64_t Range(int64_t lo, int64_t hi) {
        if (hi <= lo) return lo;
        return lo + static_cast<int64_t>(Below(static_cast<uint64_t>(hi - lo) + 1));
    }

    // Uniform in [0, 1) with 53 bits.
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

    bool Chance(double p) { return p > 0 && Unit() < p; }

  private:
    static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static uint64_t SplitMix(uint64_t& x) {
        uint64_t z = (x += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    uint64_t s_[4];
};

}  // namespace rook::feedgen
