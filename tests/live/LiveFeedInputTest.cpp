// The simulated board's live feed input on the test's own loopback interface,
// through the SDK calls: the kernel's checksum verdict reaches the handler,
// frames longer than a slot are counted and told, every kernel drop is told
// in the end, the interface going down and up is told without a spinning
// reader, the decoding board's reader and socket go with the last stream,
// and two interfaces, one per feed line, are handed over in arrival order.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackSend.h"
#include "Namespace.h"
#include "board_sdk.h"
#include "board_sim/SimBoard.h"
#include "feedlib/Frame.h"
#include "sdk/SimFixture.h"

namespace rook::live {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the feed input told, in order.
struct Told {
    int event;
    uint64_t count;
};
class Notices {
  public:
    static void Record(void* context, const char* /*interfaceName*/, unsigned /*lines*/,
                       int /*channel*/, int event, uint64_t count) {
        auto* self = static_cast<Notices*>(context);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_told.push_back({event, count});
    }
    uint64_t Sum(int event) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        uint64_t sum = 0;
        for (const Told& t : m_told) sum += t.event == event ? t.count : 0;
        return sum;
    }
    size_t Count(int event) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const Told& t : m_told) n += t.event == event ? 1 : 0;
        return n;
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<Told> m_told;
};

size_t Entries(const fs::path& dir, const std::string& prefix) {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::error_code ec;
        const std::string target =
            prefix.empty() ? "" : fs::read_symlink(entry.path(), ec).string();
        n += prefix.empty() || (!ec && target.rfind(prefix, 0) == 0) ? 1 : 0;
    }
    return n;
}
size_t OpenSockets() {
    return Entries("/proc/self/fd", "socket:");
}
size_t Threads() {
    return Entries("/proc/self/task", "");
}

double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class LiveFeedInputTest : public sim::SimFixture {
  protected:
    void SetUp() override {
        if (const std::string& why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
        SimFixture::SetUp();
        m_accelerator = OpenBoard(kBoard);
    }

    // Attaches lo while the board passes frames through (or decodes).
    void Attach(bool decoding) {
        ASSERT_TRUE(sim::PresetRegister(kBoard, sim::reg::kSoftHwSw, decoding ? 0 : 1));
        ASSERT_EQ(rook_board_attach_feed_interfaces(m_accelerator, "lo", "lo", &Notices::Record,
                                                    &m_notices),
                  0)
            << std::strerror(errno);
    }

    // Polls until a poll of many finds nothing, then as often again empty,
    // as a receiver spinning on a quiet feed does.
    static void PollUntilQuiet(enyx_hw_a2c_stream* stream) {
        const auto ignore = [](const uint8_t*, uint32_t, void*) {};
        for (int emptyPolls = 0; emptyPolls < 20000;) {
            emptyPolls =
                enyx_hw_a2c_stream_poll_once(stream, ignore, nullptr) == 0 ? emptyPolls + 1 : 0;
        }
    }

    enyx_hw_accelerator* m_accelerator = nullptr;
    Notices m_notices;
};

TEST_F(LiveFeedInputTest, PassThroughHandsOverTheKernelsChecksumVerdict) {
    Attach(false);
    enyx_hw_a2c_stream* stream = OpenA2c(m_accelerator, 0);
    // The stack leaves a locally sent datagram's UDP checksum to the device;
    // a frame sent whole goes as it was built, and nothing vouches for it.
    ASSERT_TRUE(SendUdp(1));
    ASSERT_TRUE(SendBuiltFrame(32));
    const uint8_t queued[] = {1, 2, 3};
    ASSERT_TRUE(sim::QueueMessage(kBoard, 0, queued, sizeof queued));
    std::this_thread::sleep_for(50ms);
    std::vector<int> states;
    enyx_hw_a2c_stream_poll_once(
        stream,
        [](const uint8_t*, uint32_t, void* out) {
            static_cast<std::vector<int>*>(out)->push_back(rook_board_message_checksum_state());
        },
        &states);
    // The queued message first (the DMA ring before the interface), then
    // the two frames; a queued message after a live one knows nothing.
    ASSERT_EQ(states.size(), 3U);
    EXPECT_EQ(states[0], ROOK_BOARD_CSUM_UNKNOWN);
    EXPECT_EQ(states[1], ROOK_BOARD_CSUM_NOT_READY);
    EXPECT_EQ(states[2], ROOK_BOARD_CSUM_UNKNOWN);
    ASSERT_TRUE(sim::QueueMessage(kBoard, 0, queued, sizeof queued));
    states.clear();
    enyx_hw_a2c_stream_poll_once(
        stream,
        [](const uint8_t*, uint32_t, void* out) {
            static_cast<std::vector<int>*>(out)->push_back(rook_board_message_checksum_state());
        },
        &states);
    EXPECT_EQ(states, std::vector<int>{ROOK_BOARD_CSUM_UNKNOWN});
}

// With each line on an interface of its own, a poll hands the frames of
// both rings over in the order they arrived, each with its interface's
// lines, however long the consumer left them waiting.
TEST_F(LiveFeedInputTest, TwoInterfacesAreHandedOverInArrivalOrderWithTheirLines) {
    for (const auto& [end, peer] : {std::pair{"rk-a0", "rk-a1"}, {"rk-b0", "rk-b1"}}) {
        if (const std::string why = MakeVethPair(end, peer); !why.empty()) GTEST_SKIP() << why;
    }
    ASSERT_TRUE(sim::PresetRegister(kBoard, sim::reg::kSoftHwSw, 1));
    ASSERT_EQ(rook_board_attach_feed_interfaces(m_accelerator, "rk-a0", "rk-b0", &Notices::Record,
                                                &m_notices),
              0)
        << std::strerror(errno);
    enyx_hw_a2c_stream* stream = OpenA2c(m_accelerator, 0);
    const FrameWriter lineA("rk-a1");
    const FrameWriter lineB("rk-b1");
    // Line A's ring gets a run of frames, then both alternate.
    const std::string lines = "AAAABABABBAB";
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<uint8_t> frame = feed::BuildFrame(
            {feed::Ipv4(127, 0, 0, 2), feed::Ipv4(127, 0, 0, 1), 40009, kDiscardPort},
            std::vector<uint8_t>(8, static_cast<uint8_t>(i)));
        ASSERT_TRUE((lines[i] == 'A' ? lineA : lineB).Send(frame));
    }
    const uint8_t queued[] = {0xFF};
    ASSERT_TRUE(sim::QueueMessage(kBoard, 0, queued, sizeof queued));
    std::this_thread::sleep_for(50ms);
    struct Seen {
        uint8_t mark;
        unsigned lines;
    };
    std::vector<Seen> seen;
    enyx_hw_a2c_stream_poll_once(
        stream,
        [](const uint8_t* data, uint32_t size, void* out) {
            static_cast<std::vector<Seen>*>(out)->push_back(
                {data[size - 1], rook_board_message_feed_lines()});
        },
        &seen);
    // The queued message first, of any line; then the frames as sent.
    ASSERT_EQ(seen.size(), lines.size() + 1);
    EXPECT_EQ(seen[0].mark, 0xFF);
    EXPECT_EQ(seen[0].lines, unsigned{ROOK_BOARD_LINES_ALL});
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(seen[i + 1].mark, i) << "frame " << i;
        EXPECT_EQ(seen[i + 1].lines,
                  unsigned{lines[i] == 'A' ? ROOK_BOARD_LINE_A : ROOK_BOARD_LINE_B})
            << "frame " << i;
    }
    const sim::LiveFeedStats stats = sim::FeedStats(kBoard);
    ASSERT_EQ(stats.interfaces.size(), 2U);
    EXPECT_EQ(stats.interfaceName, "rk-a0,rk-b0");
    const auto sentOn = [&lines](char line) {
        return static_cast<uint64_t>(std::count(lines.begin(), lines.end(), line));
    };
    EXPECT_EQ(stats.interfaces[0].frames, sentOn('A'));
    EXPECT_EQ(stats.interfaces[1].frames, sentOn('B'));
}

TEST_F(LiveFeedInputTest, FramesLongerThanASlotAreCountedAndTold) {
    Attach(false);
    enyx_hw_a2c_stream* stream = OpenA2c(m_accelerator, 0);
    const sim::LiveFeedStats before = sim::FeedStats(kBoard);
    // lo's MTU is 64 KiB: the slot is as long as it may be, and a merged
    // frame of three kilobytes fits it.
    ASSERT_EQ(before.slotSize, 4096U);
    ASSERT_TRUE(SendUdp(1, 3132));
    ASSERT_TRUE(SendUdp(1, before.slotSize));
    PollUntilQuiet(stream);
    const sim::LiveFeedStats after = sim::FeedStats(kBoard);
    EXPECT_EQ(after.frames, 1U);
    EXPECT_EQ(after.truncated, 1U);
    EXPECT_EQ(m_notices.Sum(ROOK_BOARD_FEED_CUT), 1U);
}

class TaggedFrames : public LiveFeedInputTest,
                     public ::testing::WithParamInterface<std::vector<uint16_t>> {};

// The kernel takes a received frame's outer tag into the slot's header; an
// inner tag stays in the frame, and the ring's filter must look past it.
TEST_P(TaggedFrames, PassTheRingsFilter) {
    Attach(false);
    enyx_hw_a2c_stream* stream = OpenA2c(m_accelerator, 0);
    ASSERT_TRUE(SendBuiltFrame(32, GetParam()));
    PollUntilQuiet(stream);
    EXPECT_EQ(sim::FeedStats(kBoard).frames, 1U);
}

INSTANTIATE_TEST_SUITE_P(Tags, TaggedFrames,
                         ::testing::Values(std::vector<uint16_t>{}, std::vector<uint16_t>{0x8100},
                                           std::vector<uint16_t>{0x88A8, 0x8100},
                                           std::vector<uint16_t>{0x8100, 0x8100}),
                         [](const ::testing::TestParamInfo<std::vector<uint16_t>>& info) {
                             std::string name = info.param.empty() ? "Untagged" : "";
                             for (uint16_t tag : info.param) name += tag == 0x8100 ? "Q" : "AD";
                             return name;
                         });

enum class Finish { kFrameAfter, kNothingAfter, kSecondBurstThenPause, kSecondBurstThenClose };

struct DropCase {
    const char* name;
    Finish finish;
};

void PrintTo(const DropCase& c, std::ostream* os) {
    *os << c.name;
}

class KernelDrops : public LiveFeedInputTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(KernelDrops, AreAllToldInTheEnd) {
    constexpr uint32_t kOverflow = 300;
    const DropCase& c = GetParam();
    Attach(false);
    enyx_hw_a2c_stream* stream = OpenA2c(m_accelerator, 0);
    const uint32_t slots = sim::FeedStats(kBoard).slotsPerRing;
    // Nobody polls while the ring fills and overflows.
    ASSERT_TRUE(SendUdp(slots + kOverflow));
    uint64_t sent = kOverflow;
    if (c.finish == Finish::kFrameAfter) {
        // The ring's frames taken, then one more frame, which flags the drops.
        uint32_t taken = 0;
        while (taken < slots) {
            const int handed = enyx_hw_a2c_stream_poll_once(
                stream, [](const uint8_t*, uint32_t, void*) {}, nullptr);
            taken += handed > 0 ? static_cast<uint32_t>(handed) : 0;
        }
        ASSERT_TRUE(SendUdp(1));
    }
    PollUntilQuiet(stream);
    if (c.finish == Finish::kSecondBurstThenPause || c.finish == Finish::kSecondBurstThenClose) {
        // Within a second of the first notice: told later.
        ASSERT_TRUE(SendUdp(slots + kOverflow));
        sent += kOverflow;
        PollUntilQuiet(stream);
    }
    if (c.finish == Finish::kSecondBurstThenPause) {
        std::this_thread::sleep_for(1100ms);
        PollUntilQuiet(stream);
    }
    if (c.finish == Finish::kSecondBurstThenClose) {
        EXPECT_EQ(m_notices.Sum(ROOK_BOARD_FEED_KERNEL_DROPS), kOverflow);
        enyx_hw_a2c_stream_destroy(stream);
    } else {
        EXPECT_EQ(sim::FeedStats(kBoard).kernelDrops, sent);
    }
    EXPECT_EQ(m_notices.Sum(ROOK_BOARD_FEED_KERNEL_DROPS), sent);
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, KernelDrops,
    ::testing::Values(
        DropCase{"FlaggedByTheNextFrame", Finish::kFrameAfter},
        DropCase{"TheBurstIsTheLastThing", Finish::kNothingAfter},
        DropCase{"ASecondBurstWithinASecondAtTheNextLook", Finish::kSecondBurstThenPause},
        DropCase{"ASecondBurstWithinASecondWhenTheStreamCloses", Finish::kSecondBurstThenClose}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

class InterfaceState : public LiveFeedInputTest, public ::testing::WithParamInterface<bool> {
  protected:
    // Polls (passing through) or lets the board's reader run (decoding)
    // until the event is told, for up to three seconds.
    bool AwaitTold(enyx_hw_a2c_stream* stream, int event) {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (m_notices.Count(event) == 0 && std::chrono::steady_clock::now() < deadline) {
            if (GetParam()) {
                std::this_thread::sleep_for(10ms);
            } else {
                enyx_hw_a2c_stream_poll_once(
                    stream, [](const uint8_t*, uint32_t, void*) {}, nullptr);
            }
        }
        return m_notices.Count(event) == 1;
    }
    // The board's reader alone runs: it must sleep, not spin.
    static void ExpectReaderAtRest() {
        const double cpu = ProcessCpuSeconds();
        std::this_thread::sleep_for(400ms);
        EXPECT_LT(ProcessCpuSeconds() - cpu, 0.1) << "the reader spins";
    }
};

TEST_P(InterfaceState, DownAndUpAreToldAndTheReaderWaitsWithoutSpinning) {
    const bool decoding = GetParam();
    Attach(decoding);
    enyx_hw_a2c_stream* stream = OpenA2c(m_accelerator, 0);
    ASSERT_TRUE(SetLoopbackUp(false));
    EXPECT_TRUE(AwaitTold(stream, ROOK_BOARD_FEED_DOWN));
    EXPECT_TRUE(sim::FeedStats(kBoard).interfaceDown);
    if (decoding) ExpectReaderAtRest();
    ASSERT_TRUE(SetLoopbackUp(true));
    EXPECT_TRUE(AwaitTold(stream, ROOK_BOARD_FEED_UP));
    EXPECT_FALSE(sim::FeedStats(kBoard).interfaceDown);
    if (decoding) ExpectReaderAtRest();
    // Frames flow again.
    ASSERT_TRUE(SendUdp(1));
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (sim::FeedStats(kBoard).frames == 0 && std::chrono::steady_clock::now() < deadline) {
        if (!decoding)
            enyx_hw_a2c_stream_poll_once(
                stream, [](const uint8_t*, uint32_t, void*) {}, nullptr);
    }
    EXPECT_EQ(sim::FeedStats(kBoard).frames, 1U);
}

INSTANTIATE_TEST_SUITE_P(Modes, InterfaceState, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "BoardDecodes" : "HostDecodes");
                         });

TEST_F(LiveFeedInputTest, TheDecodingBoardsReaderAndSocketGoWithTheLastStream) {
    const size_t sockets = OpenSockets();
    const size_t threads = Threads();
    Attach(true);
    enyx_hw_a2c_stream* first = OpenA2c(m_accelerator, 0);
    enyx_hw_a2c_stream* second = OpenA2c(m_accelerator, 1);
    EXPECT_EQ(OpenSockets(), sockets + 1);
    // A sanitizer may start a thread of its own with the first one.
    const size_t whileAttached = Threads();
    EXPECT_GT(whileAttached, threads);
    enyx_hw_a2c_stream_destroy(first);
    EXPECT_TRUE(sim::FeedStats(kBoard).attached) << "a stream is still open";
    enyx_hw_a2c_stream_destroy(second);
    EXPECT_FALSE(sim::FeedStats(kBoard).attached);
    EXPECT_EQ(OpenSockets(), sockets);
    EXPECT_EQ(Threads(), whileAttached - 1);
}

}  // namespace
}  // namespace rook::live
