// Many short generated days with faults on both feed lines: independent loss
// on A and B (never of the same datagram on both, unless the day allows it),
// duplicates and reordering, copies damaged in flight, sequence numbers on
// both sides of 2^31.
//
// While the reorder cache can wait out every gap, the receiver must deliver
// exactly what it delivers for the same day in order with nothing lost. Once
// the faults go beyond what the cache waits for, losses are accepted; then
// every record's trust flag must say whether all five depth fields of its
// instrument arrived since the last accepted loss, which is worked out here
// from the datagrams that were applied. Either way the receiver must agree
// with the generator's model of it, record by record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "DayRun.h"
#include "GeneratedDay.h"
#include "Rng.h"

namespace reliability_test {
namespace {

using rook::feedgen::DayOptions;
using rook::feedgen::FeedDatagram;
using rook::feedgen::GeneratedDay;

// Days per scenario and sequence-number region in the suite; each takes a few
// milliseconds. ROOK_FAULT_DAYS sets another number, for longer runs.
constexpr uint64_t kDaysPerRegion = 500;
// Seeds of different regions never meet.
constexpr uint64_t kSeedsPerRegion = 1000000000;
constexpr uint32_t kTwoTo31 = 0x80000000u;
constexpr int32_t kAllDepth = 31;

// Where the days' sequence numbers lie. Above 2^31 they are negative when
// read as int32; near the top the next number is close to wrapping.
enum class ERegion { kLow, kAcross2To31, kAbove2To31, kNearTheTop };

std::string RegionName(ERegion region) {
    switch (region) {
        case ERegion::kLow:
            return "Low";
        case ERegion::kAcross2To31:
            return "Across2To31";
        case ERegion::kAbove2To31:
            return "Above2To31";
        default:
            return "NearTheTop";
    }
}

void PrintTo(ERegion region, std::ostream* out) {
    *out << RegionName(region);
}

uint32_t SeqnoStart(ERegion region, rook::feedgen::Rng& rng, uint32_t datagrams) {
    switch (region) {
        case ERegion::kLow:
            return static_cast<uint32_t>(rng.Range(1, 100000));
        case ERegion::kAcross2To31:
            return kTwoTo31 - static_cast<uint32_t>(rng.Range(1, datagrams));
        case ERegion::kAbove2To31:
            return kTwoTo31 + static_cast<uint32_t>(rng.Range(0, 1000000));
        default:
            return 0xFFFFFF00u - datagrams;
    }
}

DayOptions BaseOptions(ERegion region, uint64_t seed) {
    rook::feedgen::Rng rng(seed, 99);
    DayOptions o;
    o.seed = seed;
    o.datagrams = static_cast<uint32_t>(rng.Range(20, 90));
    o.option_count = static_cast<uint32_t>(rng.Range(0, 4));
    o.seqno_start = SeqnoStart(region, rng, o.datagrams);
    o.covered = static_cast<uint32_t>(rng.Range(0, 3));
    o.encrypt = rng.Chance(0.5) ? 0.3 : 0;
    o.rare_encoding = 0.05;
    o.log_level = 1;
    o.channels = {{0, "all", true}};
    for (rook::feedgen::LineOptions* line : {&o.line_a, &o.line_b}) {
        line->loss = rng.Unit() * 0.3;
        line->duplicate = rng.Unit() * 0.3;
        line->reorder = rng.Unit() * 0.4;
    }
    return o;
}

// Faults the reorder cache waits out: reordering a few places deep, a cache
// far larger than the copies that can arrive ahead of a missing datagram.
DayOptions WithinCache(ERegion region, uint64_t seed) {
    rook::feedgen::Rng rng(seed, 98);
    DayOptions o = BaseOptions(region, seed);
    o.line_a.reorder_window = static_cast<uint32_t>(rng.Range(1, 6));
    o.line_b.reorder_window = static_cast<uint32_t>(rng.Range(1, 6));
    o.cache_flag = 1;
    o.cache_size = rng.Chance(0.5) ? 64 : 200;
    return o;
}

// Faults beyond it: deep reordering, small caches or none, and sometimes a
// datagram that neither line carries.
DayOptions BeyondCache(ERegion region, uint64_t seed) {
    rook::feedgen::Rng rng(seed, 97);
    DayOptions o = BaseOptions(region, seed);
    o.line_a.reorder_window = static_cast<uint32_t>(rng.Range(2, 20));
    o.line_b.reorder_window = static_cast<uint32_t>(rng.Range(2, 20));
    o.cache_flag = rng.Chance(0.25) ? 0 : 1;
    o.cache_size = static_cast<int32_t>(rng.Range(1, 4));
    o.allow_missing = rng.Chance(0.5);
    return o;
}

// The trust words as the rules make them, from the datagrams applied in order.
class CTrustModel {
  public:
    explicit CTrustModel(const GeneratedDay& day) {
        for (const rook::feed::SnapshotBook& book : day.snapshot.books) {
            m_words[book.inst_id] = kAllDepth;
        }
    }
    void AcceptLoss() {
        for (auto& [inst, word] : m_words) {
            word = 0;
        }
    }
    void Apply(const FeedDatagram& datagram) {
        for (const rook::feedgen::FeedField& field : datagram.fields) {
            if (const auto* time = std::get_if<rook::feedgen::UpdateTimeField>(&field)) {
                m_current = static_cast<int32_t>(static_cast<uint32_t>(time->inst));
            } else if (std::holds_alternative<rook::feedgen::BestField>(field)) {
                m_words[m_current] |= 1;
            } else if (const auto* depth = std::get_if<rook::feedgen::DepthField>(&field)) {
                m_words[m_current] |= 2 << static_cast<int>(depth->group);
            }
        }
    }
    int32_t Current() const { return m_current; }
    int64_t Flag(int32_t inst) const {
        const auto found = m_words.find(inst);
        return found != m_words.end() && found->second == kAllDepth ? 1 : 0;
    }

  private:
    std::unordered_map<int32_t, int32_t> m_words;
    int32_t m_current = 0;
};

class FeedFaultTest : public receiver_test::ReceiverTest,
                      public testing::WithParamInterface<ERegion> {
  public:
    // The region's own seeds, so that every day of the suite differs.
    uint64_t Seed(uint64_t day) const {
        return static_cast<uint64_t>(GetParam()) * kSeedsPerRegion + day;
    }
    static uint64_t Days() {
        const char* days = std::getenv("ROOK_FAULT_DAYS");
        return days != nullptr ? std::strtoull(days, nullptr, 10) : kDaysPerRegion;
    }

    // The day's frames through a receiver started for the day.
    std::vector<SDelivery> Run(const GeneratedDay& day,
                               const std::vector<std::vector<uint8_t>>& frames) {
        ResetBoardState();
        const std::vector<std::string> configs = WriteDayFiles(m_dir, day);
        CStartedReceiver receiver(configs.front());
        EXPECT_EQ(receiver.StartResult(), 0);
        for (const std::vector<uint8_t>& frame : frames) {
            EXPECT_TRUE(FeedAndPoll(receiver, frame));
        }
        return receiver.Deliveries();
    }
};

void ExpectAsTheModelSays(const GeneratedDay& day, const std::vector<SDelivery>& delivered) {
    ASSERT_EQ(delivered.size(), day.records.size());
    for (size_t i = 0; i < delivered.size(); ++i) {
        ASSERT_EQ(rook::feedgen::CsvLine(AsExpected(delivered[i].record, 0)),
                  rook::feedgen::CsvLine(day.records[i]))
            << "record " << i << ", datagram " << delivered[i].seqno;
    }
}

TEST_P(FeedFaultTest, FaultsTheCacheWaitsOutChangeNoRecord) {
    uint64_t faultyDays = 0;
    for (uint64_t n = 1; n <= Days(); ++n) {
        const uint64_t seed = Seed(n);
        SCOPED_TRACE("seed " + std::to_string(seed));
        const GeneratedDay day = rook::feedgen::GenerateDay(WithinCache(GetParam(), seed));
        const std::vector<SDelivery> clean = Run(day, InOrderFrames(day));
        const std::vector<SDelivery> faulty = Run(day, ArrivalFrames(day));

        ASSERT_EQ(clean.size(), day.datagrams.size() - day.options.covered);
        ASSERT_EQ(faulty.size(), clean.size());
        for (size_t i = 0; i < clean.size(); ++i) {
            ASSERT_EQ(faulty[i].seqno, clean[i].seqno) << "record " << i;
            ASSERT_EQ(std::memcmp(&faulty[i].record, &clean[i].record, sizeof(RookCffexMdType)), 0)
                << "record " << i << ", datagram " << clean[i].seqno;
        }
        ExpectAsTheModelSays(day, faulty);
        const rook::feedgen::LinesResult& lines = day.lines;
        faultyDays += lines.a.lost + lines.b.lost + lines.a.held_back + lines.b.held_back > 0;
    }
    EXPECT_GT(faultyDays, Days() * 9 / 10) << "the days must carry faults";
}

TEST_P(FeedFaultTest, AfterAnAcceptedLossNoRecordIsTrustedUntilItsWholeDepthIsCurrentAgain) {
    uint64_t losses = 0;
    uint64_t trustedAfterLoss = 0;
    for (uint64_t n = 1; n <= Days(); ++n) {
        const uint64_t seed = Seed(n);
        SCOPED_TRACE("seed " + std::to_string(seed));
        const GeneratedDay day = rook::feedgen::GenerateDay(BeyondCache(GetParam(), seed));
        const std::vector<SDelivery> delivered = Run(day, ArrivalFrames(day));

        CTrustModel trust(day);
        uint32_t last = day.options.seqno_start - 1 + day.options.covered;
        bool sinceLoss = false;
        for (const SDelivery& d : delivered) {
            // One record per applied datagram: every instrument is subscribed.
            ASSERT_GT(d.seqno, last) << "datagrams are applied in order, each once";
            if (d.seqno != last + 1) {
                trust.AcceptLoss();
                ++losses;
                sinceLoss = true;
            }
            trust.Apply(day.datagrams[d.seqno - day.options.seqno_start]);
            last = d.seqno;
            const int32_t inst = d.record.inst_no;
            const int64_t flag = d.record.trust_flag;
            ASSERT_EQ(inst, trust.Current());
            ASSERT_EQ(flag, trust.Flag(inst)) << "datagram " << d.seqno << ", instrument " << inst;
            trustedAfterLoss += sinceLoss && flag == 1;
        }
        ExpectAsTheModelSays(day, delivered);
    }
    // The days must exercise both: losses, and trust regained after them.
    EXPECT_GT(losses, Days());
    EXPECT_GT(trustedAfterLoss, 0u);
}

// One bit flipped anywhere past the Ethernet header: a copy damaged in flight.
std::vector<uint8_t> Damaged(std::vector<uint8_t> frame, rook::feedgen::Rng& rng) {
    constexpr int64_t kEthernetHeader = 14;
    const auto at =
        static_cast<size_t>(rng.Range(kEthernetHeader, static_cast<int64_t>(frame.size()) - 1));
    frame[at] ^= static_cast<uint8_t>(1u << rng.Range(0, 7));
    return frame;
}

TEST_P(FeedFaultTest, CopiesDamagedInFlightChangeNoRecord) {
    // Each day runs twice; a fifth of the days of the other scenarios.
    constexpr uint64_t kShare = 5;
    uint64_t dropped = 0;
    for (uint64_t n = 1; n <= std::max<uint64_t>(1, Days() / kShare); ++n) {
        const uint64_t seed = Seed(n);
        SCOPED_TRACE("seed " + std::to_string(seed));
        const GeneratedDay day = rook::feedgen::GenerateDay(WithinCache(GetParam(), seed));
        const std::vector<std::vector<uint8_t>> inOrder = InOrderFrames(day);
        const std::vector<SDelivery> clean = Run(day, inOrder);

        // A damaged copy comes first, as from the faster line, then the whole one.
        rook::feedgen::Rng rng(seed, 96);
        std::vector<std::vector<uint8_t>> frames;
        for (const std::vector<uint8_t>& frame : inOrder) {
            if (rng.Chance(0.3)) {
                frames.push_back(Damaged(frame, rng));
            }
            frames.push_back(frame);
        }
        ResetBoardState();
        const std::vector<std::string> configs = WriteDayFiles(m_dir, day);
        CStartedReceiver receiver(configs.front());
        ASSERT_EQ(receiver.StartResult(), 0);
        for (const std::vector<uint8_t>& frame : frames) {
            ASSERT_TRUE(FeedAndPoll(receiver, frame));
        }
        const std::vector<SDelivery>& damaged = receiver.Deliveries();
        ASSERT_EQ(damaged.size(), clean.size());
        for (size_t i = 0; i < clean.size(); ++i) {
            ASSERT_EQ(damaged[i].seqno, clean[i].seqno) << "record " << i;
            ASSERT_EQ(std::memcmp(&damaged[i].record, &clean[i].record, sizeof(RookCffexMdType)), 0)
                << "record " << i << ", datagram " << clean[i].seqno;
        }
        dropped += receiver.Impl().Counters().checksumDrops;
    }
    EXPECT_GT(dropped, 0u);
}

INSTANTIATE_TEST_SUITE_P(SequenceRegions, FeedFaultTest,
                         testing::Values(ERegion::kLow, ERegion::kAcross2To31, ERegion::kAbove2To31,
                                         ERegion::kNearTheTop),
                         [](const testing::TestParamInfo<ERegion>& info) {
                             return RegionName(info.param);
                         });

}  // namespace
}  // namespace reliability_test
