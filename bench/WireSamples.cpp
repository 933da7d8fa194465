/*
 * Makes the benchmarks' inputs from a seeded random source: lists of integers, single field bodies
 * and whole datagrams. Each public function creates its own Draw, so its result depends on its
 * arguments alone and not on which functions ran before. The bodies come from the feed encoder;
 * the datagram functions share AddUpdate, which appends one instrument's fields to a builder that
 * Finish then closes. In those two, `variant` takes the place of the seed and also sets the update
 * time.
 */
#include "WireSamples.h"

#include <limits>
#include <random>

#include "feedlib/Datagram.h"
#include "feedlib/Fields.h"
#include "feedlib/Varint.h"

namespace rook::bench {

namespace {

// Shares of the value kinds in FieldValues, in percent.
constexpr int kSmallVolumeShare = 40;
constexpr int kTickShare = 30;
constexpr int kLargeShare = 15;
constexpr int kNegativeShare = 8;
// The named shares add up to 97, which leaves 3 percent. Raising one takes from that rest, so the
// sum must stay below 100 for 10-byte values to occur at all.
constexpr int kAbsentShare = 4;  // the rest are 10-byte values

// Seconds since midnight: 34200 for 9:30 and 54000 for 15:00.
constexpr int64_t kOpenSeconds = 9 * 3600 + 30 * 60;
constexpr int64_t kCloseSeconds = 15 * 3600;

// One engine behind every value, so the sequence depends on the order of calls: adding or removing
// a draw shifts all that follow. Both ends of Between can occur, and low must not exceed high.
class Draw {
  public:
    explicit Draw(uint32_t seed) : m_engine(seed) {}
    int64_t Between(int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(m_engine);
    }
    double Real(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(m_engine);
    }

  private:
    std::mt19937_64 m_engine;
};

}  // namespace

std::vector<int64_t> FieldValues(size_t count, uint32_t seed) {
    Draw draw(seed);
    std::vector<int64_t> values;
    values.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // The kind is picked by running totals of the shares: 0 to 39 small volume, 40 to 69 tick,
        // 70 to 84 large, 85 to 92 negative, 93 to 96 absent, 97 to 99 the 10-byte rest.
        const int64_t kind = draw.Between(0, 99);
        int64_t value = 0;
        if (kind < kSmallVolumeShare) {
            // Zig-zag doubles a positive value, so 60 becomes 120 and fits the 7 bits of one byte.
            value = draw.Between(1, 60);
        } else if (kind < kSmallVolumeShare + kTickShare) {
            // Up to 8000 either way becomes at most 16000, below the 16384 at which a third byte
            // starts.
            value = draw.Between(64, 8000) * (draw.Between(0, 1) == 0 ? 1 : -1);
        } else if (kind < kSmallVolumeShare + kTickShare + kLargeShare) {
            // 8192 becomes 16384, the first value to need three bytes; 1000000 becomes 2000000,
            // still under the limit of 2097152.
            value = draw.Between(8192, 1000000);
        } else if (kind < kSmallVolumeShare + kTickShare + kLargeShare + kNegativeShare) {
            value = -draw.Between(1, 60);
        } else if (kind <
                   kSmallVolumeShare + kTickShare + kLargeShare + kNegativeShare + kAbsentShare) {
            value = feed::kAbsentPrice;
        } else {
            // Values next to the minimum zig-zag to nearly 2^64, which takes all ten bytes. Only
            // adding to the minimum keeps the sum from overflowing.
            value = std::numeric_limits<int64_t>::min() + draw.Between(0, 1000);
        }
        values.push_back(value);
    }
    return values;
}

Bytes EncodeVarints(const std::vector<int64_t>& values) {
    Bytes out;
    for (const int64_t v : values) {
        // Values follow each other without a count or separator, so a reader must know how many to
        // expect.
        feed::PutVarint(out, v);
    }
    return out;
}

std::vector<Bytes> BestBodies(size_t count, uint32_t seed) {
    Draw draw(seed);
    std::vector<Bytes> bodies;
    for (size_t i = 0; i < count; ++i) {
        // The two prices sit one tick either side of mid, so the first is always the lower.
        const int64_t mid = draw.Between(-300, 300);
        bodies.push_back(
            feed::BestBody(mid - 1, draw.Between(1, 200), mid + 1, draw.Between(1, 200)));
    }
    return bodies;
}

std::vector<Bytes> StaticBodies(size_t count, uint32_t seed) {
    Draw draw(seed);
    std::vector<Bytes> bodies;
    for (size_t i = 0; i < count; ++i) {
        const int64_t open = draw.Between(-300, 300);
        // The second value is never below `open` and the third never above it, which keeps the
        // three in a plausible order.
        bodies.push_back(feed::StaticBody(
            open, open + draw.Between(0, 200), open - draw.Between(0, 200), feed::kAbsentPrice,
            draw.Between(1500, 1800), -draw.Between(1500, 1800), std::numeric_limits<double>::max(),
            draw.Real(-1.0, 1.0)));
    }
    return bodies;
}

std::vector<Bytes> UpdateTimeBodies(size_t count, uint32_t seed, int32_t instrumentCount) {
    Draw draw(seed);
    std::vector<Bytes> bodies;
    for (size_t i = 0; i < count; ++i) {
        // instrumentCount must be at least 1, or the range for the instrument number is empty.
        bodies.push_back(feed::UpdateTimeBody(draw.Between(1, instrumentCount),
                                              draw.Between(kOpenSeconds, kCloseSeconds),
                                              draw.Between(0, 1) * 500));
    }
    return bodies;
}

namespace {

// The eight fields of one instrument's update, values drawn from `draw`.
void AddUpdate(feed::DatagramBuilder& builder, Draw& draw, int32_t instrument, uint32_t variant) {
    // One mid anchors all ten depth prices, mid - 5 to mid - 1 and mid + 1 to mid + 5, so the
    // levels never cross or repeat.
    const int64_t mid = draw.Between(-300, 300);
    auto volume = [&draw] { return draw.Between(1, 200); };
    // The 19800 is the session's length, 54000 - 34200, so the time stays before the close for any
    // variant. Variant 19801 gives second 34201 and 500 for the last argument.
    builder
        .AddField(
            feed::kFieldUpdateTime,
            feed::UpdateTimeBody(instrument, kOpenSeconds + variant % 19800, (variant % 2) * 500))
        .AddField(feed::kFieldBest, feed::BestBody(mid - 1, volume(), mid + 1, volume()))
        .AddField(feed::kFieldBid23, feed::DepthBody(mid - 2, volume(), mid - 3, volume()))
        .AddField(feed::kFieldAsk23, feed::DepthBody(mid + 2, volume(), mid + 3, volume()))
        .AddField(feed::kFieldBid45, feed::DepthBody(mid - 4, volume(), mid - 5, volume()))
        .AddField(feed::kFieldAsk45, feed::DepthBody(mid + 4, volume(), mid + 5, volume()))
        .AddField(feed::kFieldLastMatch,
                  feed::LastMatchBody(mid, draw.Between(1000, 90000), draw.Real(1e8, 9e9),
                                      draw.Between(10000, 90000)))
        .AddField(feed::kFieldStatic,
                  feed::StaticBody(mid - 20, mid + 40, mid - 60, feed::kAbsentPrice, 1700, -1700,
                                   std::numeric_limits<double>::max(), 0.0));
}

}  // namespace

Bytes MarketDatagram(uint32_t seqno, int32_t instrument, uint32_t variant, bool encrypted,
                     uint8_t xorKey) {
    // Seeded by the variant alone: datagrams that differ only in seqno, instrument or key carry
    // the same prices and volumes.
    Draw draw(variant);
    feed::DatagramBuilder builder(seqno, encrypted, xorKey);
    AddUpdate(builder, draw, instrument, variant);
    return builder.Finish();
}

Bytes MultiMarketDatagram(uint32_t seqno, const std::vector<int32_t>& instruments,
                          uint32_t variant) {
    // One Draw serves all instruments, so each gets its own prices while the update time, taken
    // from the variant, is the same for all.
    Draw draw(variant);
    feed::DatagramBuilder builder(seqno);
    // Keeps the caller's order, which decides whose record is delivered.
    for (const int32_t instrument : instruments) {
        AddUpdate(builder, draw, instrument, variant);
    }
    return builder.Finish();
}

}  // namespace rook::bench
