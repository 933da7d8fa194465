// The decoding board's reader of the test's own loopback interface, through
// the board's calls: told to poll it never sleeps, unless its interface is
// down, otherwise it sleeps in the kernel; either way it runs where it is
// placed, frames flow and it goes with the last stream. A board without a reader, or a set the
// system refuses, is said. Every ring tells where its receive times come from: the kernel's on lo
// and veth, which have no hardware stamps.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LoopbackSend.h"
#include "Namespace.h"
#include "ReaderThread.h"
#include "board_sdk.h"
#include "board_sim/SimBoard.h"
#include "sdk/SimFixture.h"

namespace rook::live {
namespace {

using namespace std::chrono_literals;

// What the feed input told, in order: "interface:count" per event.
class Notices {
  public:
    static void Record(void* context, const char* interfaceName, unsigned /*lines*/,
                       int /*channel*/, int event, uint64_t count) {
        auto* self = static_cast<Notices*>(context);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_told.push_back({event, std::string(interfaceName) + ":" + std::to_string(count)});
    }
    std::vector<std::string> Told(int event) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> told;
        for (const auto& [kind, text] : m_told) {
            if (kind == event) told.push_back(text);
        }
        return told;
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> m_told;
};

// Where the tests place the reader: every CPU the test may use but its first
// (when it has more), so that the placement shows and a neighbour's busy
// thread on one CPU cannot hold the reader off.
std::set<int> ReaderCpus() {
    std::set<int> cpus = Rook_U50::CallingThreadCpus();
    if (cpus.size() > 1) cpus.erase(cpus.begin());
    return cpus;
}

cpu_set_t MaskOf(const std::set<int>& cpus) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (const int cpu : cpus) CPU_SET(cpu, &mask);
    return mask;
}

class FeedReaderTest : public sim::SimFixture {
  protected:
    void SetUp() override {
        if (const std::string& why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
        SimFixture::SetUp();
        m_accelerator = OpenBoard(kBoard);
    }

    void Attach(const char* interfaceName, bool decoding) {
        ASSERT_TRUE(sim::PresetRegister(kBoard, sim::reg::kSoftHwSw, decoding ? 0 : 1));
        ASSERT_EQ(rook_board_attach_feed_interfaces(m_accelerator, interfaceName, interfaceName,
                                                    &Notices::Record, &m_notices),
                  0)
            << std::strerror(errno);
    }

    enyx_hw_accelerator* m_accelerator = nullptr;
    Notices m_notices;
};

struct WaitCase {
    const char* name;
    bool busyPoll;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

// A quiet while, and what it tells a reader that sleeps between its 50 ms
// looks (12 sleeps) from one that polls (none, or a few by chance).
constexpr auto kQuietWhile = 600ms;
constexpr uint64_t kFewestSleepsOfASleeper = 6;
constexpr uint64_t kMostSleepsOfAPoller = 2;
// Under ThreadSanitizer its runtime makes a polling thread give its CPU up
// too, so a poller's sleeps say nothing of the reader there.
#if defined(__SANITIZE_THREAD__)
constexpr bool kPollerSleepsAreTheReaders = false;
#else
constexpr bool kPollerSleepsAreTheReaders = true;
#endif

class ReaderWait : public FeedReaderTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(ReaderWait, RunsWherePlacedWaitsAsToldAndGoesWithTheLastStream) {
    const WaitCase& c = GetParam();
    const std::set<int> cpus = ReaderCpus();
    Attach("lo", true);
    enyx_hw_a2c_stream* stream = OpenA2c(m_accelerator, 0);
    const cpu_set_t mask = MaskOf(cpus);
    ASSERT_EQ(rook_board_place_feed_reader(m_accelerator, sizeof mask, &mask, c.busyPoll ? 1 : 0),
              0)
        << std::strerror(errno);

    const ReaderThread before = FindReaderThread();
    ASSERT_TRUE(before.found);
    EXPECT_EQ(before.cpus, cpus);
    // A quiet feed: the sleeping reader wakes every 50 ms to look after its
    // ring; the polling one gives its CPU up only by chance (a lock its
    // housekeeping shares, a sanitizer's own).
    std::this_thread::sleep_for(kQuietWhile);
    const uint64_t sleeps = FindReaderThread().sleeps - before.sleeps;
    if (c.busyPoll) {
        if (kPollerSleepsAreTheReaders) {
            EXPECT_LE(sleeps, kMostSleepsOfAPoller);
        }
    } else {
        EXPECT_GE(sleeps, kFewestSleepsOfASleeper);
    }

    ASSERT_TRUE(SendUdp(3));
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (sim::FeedStats(kBoard).frames < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(sim::FeedStats(kBoard).frames, 3U);

    enyx_hw_a2c_stream_destroy(stream);
    EXPECT_FALSE(sim::FeedStats(kBoard).attached);
    EXPECT_FALSE(FindReaderThread().found);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReaderWait,
                         ::testing::Values(WaitCase{"PollsWithoutSleeping", true},
                                           WaitCase{"SleepsInTheKernel", false}),
                         [](const ::testing::TestParamInfo<WaitCase>& info) {
                             return std::string(info.param.name);
                         });

// Sleeps of the reader over a quiet while.
uint64_t SleepsOverAWhile() {
    const uint64_t before = FindReaderThread().sleeps;
    std::this_thread::sleep_for(kQuietWhile);
    return FindReaderThread().sleeps - before;
}

TEST_F(FeedReaderTest, APollingReaderTellsDownAndUpAndWaitsInTheKernelWhileDown) {
    Attach("lo", true);
    enyx_hw_a2c_stream* stream = OpenA2c(m_accelerator, 0);
    const cpu_set_t mask = MaskOf(ReaderCpus());
    ASSERT_EQ(rook_board_place_feed_reader(m_accelerator, sizeof mask, &mask, 1), 0);
    const auto await = [this](int event) {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (m_notices.Told(event).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        return m_notices.Told(event) == std::vector<std::string>{"lo:0"};
    };
    ASSERT_TRUE(SetLoopbackUp(false));
    EXPECT_TRUE(await(ROOK_BOARD_FEED_DOWN));
    EXPECT_GE(SleepsOverAWhile(), kFewestSleepsOfASleeper)
        << "it spins on an interface that is down";
    ASSERT_TRUE(SetLoopbackUp(true));
    EXPECT_TRUE(await(ROOK_BOARD_FEED_UP));
    const uint64_t sleepsOnceUp = SleepsOverAWhile();
    if (kPollerSleepsAreTheReaders) {
        EXPECT_LE(sleepsOnceUp, kMostSleepsOfAPoller) << "it sleeps once the interface is up";
    }
    enyx_hw_a2c_stream_destroy(stream);
}

TEST_F(FeedReaderTest, APlacementWithoutAReaderOrOfNoCpuIsRefused) {
    cpu_set_t none;
    CPU_ZERO(&none);
    const cpu_set_t some = MaskOf(Rook_U50::CallingThreadCpus());
    struct Refusal {
        const char* name;
        bool attach;
        bool decoding;
        enyx_hw_accelerator* accelerator;
        const cpu_set_t* cpus;
        size_t size;
        int error;
    };
    const std::vector<Refusal> cases = {
        {"nothing attached", false, true, m_accelerator, &some, sizeof some, ESRCH},
        {"the board passes frames through", true, false, m_accelerator, &some, sizeof some, ESRCH},
        {"no CPU at all", true, true, m_accelerator, &none, sizeof none, EINVAL},
        {"a set shorter than the system's", true, true, m_accelerator, &some, 1, EINVAL},
        {"no board", false, true, nullptr, &some, sizeof some, EINVAL},
        {"no set", false, true, m_accelerator, nullptr, sizeof some, EINVAL},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.attach) Attach("lo", c.decoding);
        errno = 0;
        EXPECT_EQ(rook_board_place_feed_reader(c.accelerator, c.size, c.cpus, 1), -1);
        EXPECT_EQ(errno, c.error);
    }
}

// A veth pair of the test's namespace, without addresses and with IPv6 off
// before it is up, so that the kernel sends nothing on it by itself.
bool MakeVethPair() {
    for (const char* path : {"/proc/sys/net/ipv6/conf/all/disable_ipv6",
                             "/proc/sys/net/ipv6/conf/default/disable_ipv6"}) {
        std::ofstream(path) << "1\n";
    }
    return std::system(
               "ip link add rkfeed0 type veth peer name rkfeed1 2>/dev/null && "
               "ip link set rkfeed0 up && ip link set rkfeed1 up") == 0;
}

struct SourceCase {
    const char* name;
    const char* interfaceName;
    bool decoding;
    uint32_t streams;
};

void PrintTo(const SourceCase& c, std::ostream* os) {
    *os << c.name;
}

class TimeSource : public FeedReaderTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(TimeSource, EachRingTellsTheKernelsTimeWhereTheInterfaceHasNoStamps) {
    const SourceCase& c = GetParam();
    if (std::string(c.interfaceName) != "lo" && !MakeVethPair()) {
        GTEST_SKIP() << "no veth pair in the namespace (ip link)";
    }
    std::vector<enyx_hw_a2c_stream*> streams;
    for (uint32_t channel = 0; channel < c.streams; ++channel) {
        streams.push_back(OpenA2c(m_accelerator, channel));
    }
    Attach(c.interfaceName, c.decoding);
    // Passing through, a ring per open stream; decoding, the board's one.
    const uint32_t rings = c.decoding ? 1 : c.streams;
    const std::string kernel =
        std::string(c.interfaceName) + ":" + std::to_string(ROOK_BOARD_TIME_KERNEL);
    EXPECT_EQ(m_notices.Told(ROOK_BOARD_FEED_TIME_SOURCE), std::vector<std::string>(rings, kernel));
    for (enyx_hw_a2c_stream* stream : streams) enyx_hw_a2c_stream_destroy(stream);
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, TimeSource,
    ::testing::Values(SourceCase{"LoPassedThroughToTwoStreams", "lo", false, 2},
                      SourceCase{"LoDecodedByTheBoard", "lo", true, 2},
                      SourceCase{"VethDecodedByTheBoard", "rkfeed1", true, 1},
                      SourceCase{"VethPassedThrough", "rkfeed1", false, 1}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rook::live
