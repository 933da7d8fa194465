// Sixteen receivers on one simulated board, each started and polled on its own
// thread (the manager first, the other fifteen together once it is up), fed by
// a feeder thread at full speed with a generated day whose two lines lose,
// repeat and reorder datagrams; once with the host decoding the frames, once
// with the board decoding them from the key table. Every channel must deliver
// exactly the records of its subscription, and no receiver's reorder pool may
// grow beyond what its cache can hold.
//
// The suite runs a short day (also under ThreadSanitizer). Setting
// ROOK_LONG_DAY_DATAGRAMS runs a long day instead, and then also checks that
// resident memory does not grow once the day has run for a second; see
// docs/reliability.md.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "DayRun.h"
#include "board_sim/SimBoard.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace reliability_test {
namespace {

using rook::feedgen::ChannelOptions;
using rook::feedgen::GeneratedDay;
namespace sim = rook::sim;

constexpr uint32_t kBoard = 0;
constexpr uint32_t kChannels = 16;
constexpr uint32_t kShortDayDatagrams = 1500;
constexpr int32_t kCacheSize = 8;
// A node per cached datagram, and one more for the datagram that makes the
// cache give up (the board's default cache is the larger).
constexpr int32_t kPoolBound = rook::feedgen::kBoardCacheSize + 1;
// More messages than one frame can put on a channel.
constexpr uint64_t kMessagesPerFrame = 16;
// What a long day may add to resident memory after its first second.
constexpr long kResidentSlackBytes = 4L << 20;

// A different subscription on every channel: all, single products, product
// groups, exact series, options only, futures only.
std::vector<ChannelOptions> Subscriptions() {
    return {{0, "all", true},          {1, "IF", false},
            {2, "IC", false},          {3, "IH", false},
            {4, "IM", false},          {5, "T", false},
            {6, "TF,TS", false},       {7, "TL", false},
            {8, "IF,IC,IH,IM", false}, {9, "IO", true},
            {10, "MO", true},          {11, "HO", true},
            {12, "all", false},        {13, "IF2401,T2403", false},
            {14, "IO2401", true},      {15, "T,TF,TS,TL", false}};
}

enum class EDecode { kHost, kBoard };

void PrintTo(EDecode decode, std::ostream* out) {
    *out << (decode == EDecode::kHost ? "host decodes" : "board decodes");
}

GeneratedDay SixteenChannelDay(uint32_t datagrams, EDecode decode) {
    rook::feedgen::DayOptions o;
    o.seed = 1616;
    o.datagrams = datagrams;
    o.option_count = 24;
    o.seqno_start = 0x7FFFFF00u;  // across 2^31 on the way
    // The board matches the host's behaviour only with the cache at its default.
    o.board_segment = decode == EDecode::kBoard;
    o.cache_size = decode == EDecode::kBoard ? rook::feedgen::kBoardCacheSize : kCacheSize;
    o.log_level = 1;
    o.encrypt = 0.2;
    o.line_a.loss = 0.02;
    o.line_b.loss = 0.02;
    o.line_b.duplicate = 0.05;
    o.line_a.reorder = 0.05;
    o.line_a.reorder_window = 3;
    o.channels = Subscriptions();
    return rook::feedgen::GenerateDay(o);
}

long ResidentBytes() {
    long pages = 0;
    long resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm != nullptr) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// What one channel's callback saw: every record kept (a short day), or only
// their number and a digest of their text (a long day, whose memory must stay
// flat).
class CChannelTally final : public CRookCffexMdSpi {
  public:
    CChannelTally(int channel, bool keep) : m_channel(channel), m_keep(keep) {}
    void OnCffexMarketData(const RookCffexMdType* pMarketData) override {
        const std::string line = rook::feedgen::CsvLine(AsExpected(*pMarketData, m_channel));
        ++count;
        digest = digest * 1099511628211ull ^ std::hash<std::string>()(line);
        if (m_keep) {
            lines.push_back(line);
        }
    }
    uint64_t count = 0;
    uint64_t digest = 0;
    std::vector<std::string> lines;

  private:
    int m_channel;
    bool m_keep;
};

struct SChannelRun {
    std::string config;
    std::unique_ptr<CChannelTally> tally;
    CRookCffexMdApi* api = nullptr;
    int32_t startResult = -1;
    int32_t workMode = 0;
    int32_t poolNodes = 0;
};

class SixteenChannelsThreadedTest : public receiver_test::ReceiverTest,
                                    public testing::WithParamInterface<EDecode> {
  public:
    struct SResult {
        std::vector<SChannelRun> channels;
        long residentAfterFirstSecond = 0;
        long residentAtEnd = 0;
    };

    SResult RunDay(const GeneratedDay& day, bool keep) {
        const std::vector<std::string> configs = WriteDayFiles(m_dir, day);
        const std::vector<std::vector<uint8_t>> frames = ArrivalFrames(day);
        SResult result;
        result.channels.resize(kChannels);
        for (uint32_t c = 0; c < kChannels; ++c) {
            SChannelRun& run = result.channels[c];
            run.config = configs[c];
            run.tally = std::make_unique<CChannelTally>(static_cast<int>(c), keep);
            run.api = &CRookCffexMdApi::CreateRookCffexMdApi();
            Peer::Clock(*static_cast<CRookCffexMdApiImpl*>(run.api)) = &receiver_test::FixedClock;
        }

        std::atomic<bool> managerUp{false};
        std::atomic<uint32_t> started{0};
        std::atomic<bool> stop{false};
        auto receive = [&](SChannelRun& run, bool manager) {
            if (!manager) {
                while (!managerUp.load(std::memory_order_acquire)) {
                    std::this_thread::yield();
                }
            }
            run.startResult = run.api->RookStart(*run.tally, run.config.c_str());
            if (manager) {
                managerUp.store(true, std::memory_order_release);
            }
            started.fetch_add(1, std::memory_order_acq_rel);
            while (run.startResult == 0 && !stop.load(std::memory_order_acquire)) {
                run.api->RookRecv();
                std::this_thread::yield();
            }
            const auto& impl = *static_cast<CRookCffexMdApiImpl*>(run.api);
            run.workMode = impl.WorkMode();
            run.poolNodes = Peer::U50RecvList(impl).GetTotalCount();
        };
        std::vector<std::thread> pollers;
        for (uint32_t c = 0; c < kChannels; ++c) {
            pollers.emplace_back(receive, std::ref(result.channels[c]), c == 0);
        }

        std::thread feeder([&] {
            while (started.load(std::memory_order_acquire) < kChannels) {
                std::this_thread::yield();
            }
            const auto begin = std::chrono::steady_clock::now();
            bool sampled = false;
            for (const std::vector<uint8_t>& frame : frames) {
                WaitForRoomInEveryRing();
                sim::FeedFrame(kBoard, frame.data(), frame.size());
                if (!sampled &&
                    std::chrono::steady_clock::now() - begin >= std::chrono::seconds(1)) {
                    result.residentAfterFirstSecond = ResidentBytes();
                    sampled = true;
                }
            }
        });
        feeder.join();
        WaitUntilEveryRingIsTaken();
        result.residentAtEnd = ResidentBytes();
        stop.store(true, std::memory_order_release);
        for (std::thread& poller : pollers) {
            poller.join();
        }
        for (SChannelRun& run : result.channels) {
            CRookCffexMdApi::DestroyRookCffexMdApi(*run.api);
            run.api = nullptr;
        }
        return result;
    }

  private:
    static uint64_t Backlog(uint32_t channel) {
        const sim::ChannelCounters counters = sim::Counters(kBoard, channel);
        return counters.queued - counters.handedOver;
    }
    // The feeder outruns the pollers at times; a full ring would drop frames.
    // A frame the board decodes can put a message per instrument it updates
    // on a channel, and a loss report, so room is kept for more than one.
    static void WaitForRoomInEveryRing() {
        for (uint32_t c = 0; c < kChannels; ++c) {
            while (Backlog(c) > sim::kA2cRingSlots - kMessagesPerFrame) {
                std::this_thread::yield();
            }
        }
    }
    static void WaitUntilEveryRingIsTaken() {
        for (uint32_t c = 0; c < kChannels; ++c) {
            while (Backlog(c) != 0) {
                std::this_thread::yield();
            }
        }
    }
};

void ExpectEveryChannelsSubscription(const GeneratedDay& day,
                                     const std::vector<SChannelRun>& channels) {
    const int32_t workMode = day.options.board_segment ? kWorkModeFpgaDecode : kWorkModeSoftDecode;
    for (uint32_t c = 0; c < kChannels; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const SChannelRun& run = channels[c];
        EXPECT_EQ(run.startResult, 0);
        EXPECT_EQ(run.workMode, workMode);
        EXPECT_EQ(sim::Counters(kBoard, c).dropped, 0u);
        EXPECT_LE(run.poolNodes, kPoolBound);
        uint64_t count = 0;
        uint64_t digest = 0;
        std::vector<std::string> expected;
        for (const rook::feedgen::ExpectedRecord& record : day.records) {
            if (record.channel == static_cast<int>(c)) {
                const std::string line = rook::feedgen::CsvLine(record);
                ++count;
                digest = digest * 1099511628211ull ^ std::hash<std::string>()(line);
                expected.push_back(line);
            }
        }
        EXPECT_GT(count, 0u) << "every subscription has instruments";
        EXPECT_EQ(run.tally->count, count);
        EXPECT_EQ(run.tally->digest, digest);
        if (!run.tally->lines.empty()) {
            EXPECT_EQ(run.tally->lines, expected);
        }
    }
}

TEST_P(SixteenChannelsThreadedTest, EveryChannelDeliversExactlyItsSubscriptionWhileAllPollAtOnce) {
    const GeneratedDay day = SixteenChannelDay(kShortDayDatagrams, GetParam());
    const SResult result = RunDay(day, true);
    ExpectEveryChannelsSubscription(day, result.channels);
}

TEST_P(SixteenChannelsThreadedTest, LongDayAtFullSpeedKeepsMemoryFlat) {
    const char* datagrams = std::getenv("ROOK_LONG_DAY_DATAGRAMS");
    if (datagrams == nullptr) {
        GTEST_SKIP() << "set ROOK_LONG_DAY_DATAGRAMS to run a long day";
    }
    const GeneratedDay day =
        SixteenChannelDay(static_cast<uint32_t>(std::atol(datagrams)), GetParam());
    const auto begin = std::chrono::steady_clock::now();
    const SResult result = RunDay(day, false);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ExpectEveryChannelsSubscription(day, result.channels);
    ASSERT_GT(result.residentAfterFirstSecond, 0) << "the day must run for more than a second";
    EXPECT_LE(result.residentAtEnd, result.residentAfterFirstSecond + kResidentSlackBytes);
    std::printf(
        "long day: %zu frames to 16 channels in %.1f s; resident %ld KiB after 1 s, "
        "%ld KiB at the end\n",
        day.lines.arrivals.size(), seconds, result.residentAfterFirstSecond / 1024,
        result.residentAtEnd / 1024);
}

INSTANTIATE_TEST_SUITE_P(Decode, SixteenChannelsThreadedTest,
                         testing::Values(EDecode::kHost, EDecode::kBoard),
                         [](const testing::TestParamInfo<EDecode>& info) {
                             return info.param == EDecode::kHost ? "Host" : "Board";
                         });

}  // namespace
}  // namespace reliability_test
