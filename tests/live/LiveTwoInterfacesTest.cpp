// Each feed line on an interface of its own, as on a host with one NIC per
// line: line A played onto one veth pair, line B onto another, a day with
// loss on both lines and some datagrams lost on both. Copies of those
// datagrams that come in on the other line's interface are frames of no
// line: taken, they would close gaps the day has. Both work modes deliver
// the expected records on every channel, and the kernel's drops are
// counted and logged by interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "GeneratedDays.h"
#include "LiveRun.h"
#include "LoopbackSend.h"
#include "Namespace.h"
#include "RecordCsv.h"
#include "ToolRunner.h"
#include "board_sim/SimBoard.h"
#include "feedlib/Frame.h"
#include "feedlib/Pcap.h"
#include "log/CommonLog.h"
#include "log/LogLevel.h"
#include "receiver/RookCffexMdApiImpl.h"
#include "rook/RookCffexMdApi.h"
#include "support/LogCapture.h"

namespace rook::live {
namespace {

using namespace std::chrono_literals;

// Line A's pair and line B's: the receivers read the first end of each, the
// test writes on the second.
constexpr const char* kLineAEnd = "rk-a0";
constexpr const char* kLineAPeer = "rk-a1";
constexpr const char* kLineBEnd = "rk-b0";
constexpr const char* kLineBPeer = "rk-b1";
constexpr const char* kInterfaceLines = "feed_interface_a=rk-a0\nfeed_interface_b=rk-b0\n";
// The sources of kLoopbackLines.
constexpr uint32_t kLineASource = feed::Ipv4(127, 0, 0, 2);
constexpr uint32_t kLineBSource = feed::Ipv4(127, 0, 0, 3);
constexpr size_t kSourceOffset = feed::kEthernetHeaderSize + 12;
constexpr size_t kPayloadOffset = feed::kEthernetHeaderSize + 20 + feed::kUdpHeaderSize;
constexpr uint32_t kBoard = 0;
constexpr uint64_t kPaceSpeedUp = 2;

// Loss on both lines, some of it on both at once (the day keeps those gaps).
const std::vector<std::string> kDay = {
    "--datagrams", "1500",      "--seed", "7",         "--reorder-a", "0.1",       "--window-a",
    "3",           "--delay-b", "200",    "--channel", "0:all:recv",  "--channel", "1:IF,IO:recv"};
const std::vector<std::string> kLoss = {"--loss-a", "0.1", "--loss-b", "0.1", "--allow-missing"};

std::vector<std::string> With(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

class CsvSpi final : public CRookCffexMdSpi {
  public:
    explicit CsvSpi(int channel) : m_channel(channel) {}
    void OnCffexMarketData(const RookCffexMdType* record) override {
        char line[tools::kRecordCsvMaxLine];
        const size_t size = tools::FormatRecordCsv(m_channel, *record, line);
        lines.emplace_back(line, size > 0 ? size - 1 : 0);
    }
    std::vector<std::string> lines;

  private:
    int m_channel;
};

uint32_t SourceOf(const std::vector<uint8_t>& frame) {
    uint32_t source = 0;
    for (size_t i = 0; i < 4; ++i) source = source << 8 | frame[kSourceOffset + i];
    return source;
}

// The datagram's bytes, which both lines' copies share.
std::string PayloadOf(const std::vector<uint8_t>& frame) {
    const size_t at = std::min(kPayloadOffset, frame.size());
    return {reinterpret_cast<const char*>(frame.data()) + at, frame.size() - at};
}

// A frame and the peer it is written on, in the order of its time.
struct Played {
    uint64_t micros;
    std::vector<uint8_t> frame;
    bool onLineA;  // written on line A's pair
};

std::vector<feed::PcapPacket> ReadCapture(const std::filesystem::path& path) {
    std::string error;
    int linkType = 0;
    auto packets = feed::ReadPcapFile(path.string(), &linkType, &error);
    EXPECT_TRUE(packets.has_value()) << error;
    return packets.value_or(std::vector<feed::PcapPacket>{});
}

// The day's frames, each on its line's pair, and both lines' copies of every
// datagram the day lost on both, each on the other line's pair, at the time
// it would have come.
struct Schedule {
    std::vector<Played> frames;
    uint64_t misdirectedOnA = 0;
    uint64_t misdirectedOnB = 0;
    uint64_t onA = 0;
    uint64_t onB = 0;
};
Schedule Plan(const std::filesystem::path& lossy, const std::filesystem::path& whole) {
    Schedule plan;
    std::set<std::string> kept;
    for (feed::PcapPacket& p : ReadCapture(lossy)) {
        kept.insert(PayloadOf(p.data));
        const bool lineA = SourceOf(p.data) == kLineASource;
        plan.frames.push_back({p.time.Micros(), std::move(p.data), lineA});
    }
    for (feed::PcapPacket& p : ReadCapture(whole)) {
        if (kept.count(PayloadOf(p.data)) != 0) continue;
        const bool lineA = SourceOf(p.data) == kLineASource;
        EXPECT_TRUE(lineA || SourceOf(p.data) == kLineBSource);
        (lineA ? plan.misdirectedOnB : plan.misdirectedOnA) += 1;
        plan.frames.push_back({p.time.Micros(), std::move(p.data), !lineA});
    }
    std::stable_sort(plan.frames.begin(), plan.frames.end(),
                     [](const Played& x, const Played& y) { return x.micros < y.micros; });
    for (const Played& p : plan.frames) (p.onLineA ? plan.onA : plan.onB) += 1;
    return plan;
}

struct Receivers {
    CsvSpi spi0{0};
    CsvSpi spi1{1};
    CRookCffexMdApi* manager = nullptr;
    CRookCffexMdApi* other = nullptr;

    ~Receivers() {
        if (other != nullptr) CRookCffexMdApi::DestroyRookCffexMdApi(*other);
        if (manager != nullptr) CRookCffexMdApi::DestroyRookCffexMdApi(*manager);
    }
    bool Start(const std::vector<std::string>& configs) {
        manager = &CRookCffexMdApi::CreateRookCffexMdApi();
        if (manager->RookStart(spi0, configs[0].c_str()) != 0) return false;
        other = &CRookCffexMdApi::CreateRookCffexMdApi();
        return other->RookStart(spi1, configs[1].c_str()) == 0;
    }
    void Poll() {
        for (int i = 0; i < 1000; ++i) {
            manager->RookRecv();
            other->RookRecv();
        }
    }
    // Until nothing came for a while.
    void PollUntilQuiet() {
        auto last = std::chrono::steady_clock::now();
        size_t seen = spi0.lines.size() + spi1.lines.size();
        while (std::chrono::steady_clock::now() - last < 300ms) {
            Poll();
            if (const size_t now = spi0.lines.size() + spi1.lines.size(); now != seen) {
                seen = now;
                last = std::chrono::steady_clock::now();
            }
        }
    }
    static const SRecvCounters& CountersOf(CRookCffexMdApi* api) {
        return static_cast<CRookCffexMdApiImpl*>(api)->Counters();
    }
};

class VethPairs : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string& why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
        for (const auto& [end, peer] :
             {std::pair{kLineAEnd, kLineAPeer}, {kLineBEnd, kLineBPeer}}) {
            if (const std::string why = MakeVethPair(end, peer); !why.empty()) GTEST_SKIP() << why;
        }
    }
};
class LiveTwoInterfaces : public VethPairs, public ::testing::WithParamInterface<bool> {};

const sim::LiveInterfaceStats* Port(const sim::LiveFeedStats& stats, const std::string& name) {
    for (const sim::LiveInterfaceStats& port : stats.interfaces) {
        if (port.interfaceName == name) return &port;
    }
    return nullptr;
}

TEST_P(LiveTwoInterfaces, EachLineIsTakenFromItsOwnInterfaceOnly) {
    const bool boardDecodes = GetParam();
    e2e::ScratchDir dir;
    const std::vector<std::string> extra =
        boardDecodes ? std::vector<std::string>{"--board-segment"} : std::vector<std::string>{};
    const std::vector<std::string> configs =
        GenerateLiveDay(dir.Path() / "day", With(With(kDay, kLoss), extra), kInterfaceLines);
    ASSERT_EQ(configs.size(), 2U);
    ASSERT_FALSE(GenerateLiveDay(dir.Path() / "whole", With(kDay, extra)).empty());
    const Schedule plan =
        Plan(dir.Path() / "day" / "feed.pcap", dir.Path() / "whole" / "feed.pcap");
    ASSERT_GT(plan.misdirectedOnA, 0U) << "the day must lose some datagrams on both lines";
    ASSERT_EQ(plan.misdirectedOnA, plan.misdirectedOnB);

    Rook_U50::CLogCapture log;
    // At twice the day's pace, polled meanwhile, as the other live days. A
    // decoding board gives up on a channel whose consumer took nothing for
    // 50 ms, which a loaded machine's scheduler (a sanitizer build beside
    // others) may make of the poller: a run whose channel rings overflowed so
    // is played again, at most twice, and the last one is judged.
    const auto ringDrops = [] {
        return sim::Counters(kBoard, 0).dropped + sim::Counters(kBoard, 1).dropped;
    };
    std::unique_ptr<Receivers> played;
    for (int attempt = 0;; ++attempt) {
        played.reset();
        const uint64_t dropsBefore = ringDrops();
        played = std::make_unique<Receivers>();
        ASSERT_TRUE(played->Start(configs));
        const sim::LiveFeedStats attached = sim::FeedStats(kBoard);
        ASSERT_EQ(attached.decoding, boardDecodes);
        ASSERT_EQ(attached.interfaces.size(), 2U);
        std::atomic<bool> sent{false};
        std::thread sender([&plan, &sent] {
            const FrameWriter lineA(kLineAPeer);
            const FrameWriter lineB(kLineBPeer);
            const auto start = std::chrono::steady_clock::now();
            const uint64_t first = plan.frames.empty() ? 0 : plan.frames.front().micros;
            for (const Played& p : plan.frames) {
                std::this_thread::sleep_until(
                    start + std::chrono::microseconds((p.micros - first) / kPaceSpeedUp));
                EXPECT_TRUE((p.onLineA ? lineA : lineB).Send(p.frame));
            }
            sent.store(true);
        });
        while (!sent.load()) played->Poll();
        sender.join();
        played->PollUntilQuiet();
        if (!boardDecodes || ringDrops() == dropsBefore || attempt == 2) break;
        std::cerr << "a channel's consumer stalled and its ring overflowed; played again\n";
    }
    Receivers& receivers = *played;

    const auto expected = e2e::LinesByChannel(e2e::ReadFile(dir.Path() / "day" / "expected.csv"));
    for (const auto& [channel, spi] : {std::pair{"0", &receivers.spi0}, {"1", &receivers.spi1}}) {
        SCOPED_TRACE(std::string("channel ") + channel);
        ASSERT_EQ(expected.count(channel), 1U) << "the day gives the channel records";
        const std::vector<std::string>& want = expected.at(channel);
        ASSERT_EQ(spi->lines.size(), want.size())
            << "kernel drops " << sim::FeedStats(kBoard, true).kernelDrops
            << ", records the channel's ring could not take "
            << sim::Counters(kBoard, channel[0] - '0').dropped;
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(spi->lines[i], want[i]) << "record " << i + 1;
        }
    }

    // Frames over each interface's rings: one per channel when passing
    // through, the board's one when it decodes.
    const sim::LiveFeedStats stats = sim::FeedStats(kBoard, true);
    const uint64_t rings = boardDecodes ? 1 : 2;
    const sim::LiveInterfaceStats* a = Port(stats, kLineAEnd);
    const sim::LiveInterfaceStats* b = Port(stats, kLineBEnd);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->lines, Rook_U50::kFeedLineA);
    EXPECT_EQ(b->lines, Rook_U50::kFeedLineB);
    EXPECT_EQ(a->rings, rings);
    EXPECT_EQ(a->frames, plan.onA * rings);
    EXPECT_EQ(b->frames, plan.onB * rings);
    EXPECT_EQ(a->kernelDrops, 0U);
    EXPECT_EQ(b->kernelDrops, 0U);
    for (CRookCffexMdApi* api : {receivers.manager, receivers.other}) {
        const SRecvCounters& counted = Receivers::CountersOf(api);
        EXPECT_EQ(counted.kernelDrops.load(), 0U);
        // The host saw the copies that came in on the wrong interface.
        if (!boardDecodes) {
            EXPECT_EQ(counted.noLineFrames, plan.misdirectedOnA + plan.misdirectedOnB);
            EXPECT_EQ(counted.frames, plan.onA + plan.onB);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, LiveTwoInterfaces, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "BoardDecodes" : "HostDecodes");
                         });

// Frames the kernel drops on line B's interface while nobody polls: counted
// for that interface alone, in the tools' view and the receiver's counters,
// and logged once naming it.
TEST_F(VethPairs, KernelDropsAreCountedAndLoggedByInterface) {
    e2e::ScratchDir dir;
    const std::vector<std::string> configs =
        GenerateLiveDay(dir.Path(), {"--datagrams", "10"}, kInterfaceLines);
    ASSERT_FALSE(configs.empty());
    Rook_U50::CLogCapture log;
    Receivers receivers;
    receivers.manager = &CRookCffexMdApi::CreateRookCffexMdApi();
    ASSERT_EQ(receivers.manager->RookStart(receivers.spi0, configs.front().c_str()), 0);

    constexpr uint32_t kOverflow = 300;
    const uint32_t slots = sim::FeedStats(kBoard).slotsPerRing;
    ASSERT_GT(slots, 0U);
    const std::vector<uint8_t> frame = feed::BuildFrame(
        {kLineBSource, feed::Ipv4(127, 0, 0, 1), 40009, kDiscardPort}, std::vector<uint8_t>(32));
    const FrameWriter lineB(kLineBPeer);
    for (uint32_t i = 0; i < slots + kOverflow; ++i) ASSERT_TRUE(lineB.Send(frame));
    // The kernel flags its drops on the next frame it writes; the count is
    // told within a second.
    const auto pollFor = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            for (int i = 0; i < 1000; ++i) receivers.manager->RookRecv();
        }
    };
    pollFor([&] { return sim::FeedStats(kBoard).frames == slots; });
    ASSERT_TRUE(lineB.Send(frame));
    const SRecvCounters& counted = Receivers::CountersOf(receivers.manager);
    pollFor([&] { return counted.kernelDrops.load() != 0; });

    EXPECT_EQ(counted.kernelDrops.load(), kOverflow);
    EXPECT_EQ(counted.kernelDropsB.load(), kOverflow);
    EXPECT_EQ(counted.kernelDropsA.load(), 0U);
    const sim::LiveFeedStats stats = sim::FeedStats(kBoard);
    EXPECT_EQ(Port(stats, kLineBEnd)->kernelDrops, kOverflow);
    EXPECT_EQ(Port(stats, kLineAEnd)->kernelDrops, 0U);
    EXPECT_EQ(Port(stats, kLineAEnd)->frames, 0U);
    Rook_U50::CCommonLog::GetInstance().Flush();
    EXPECT_EQ(log.Count("feed interface [rk-b0]: the kernel dropped " + std::to_string(kOverflow) +
                        " frames"),
              1U);
    EXPECT_EQ(log.Count("feed interface [rk-a0]: the kernel dropped"), 0U);
}

// rook-listen's summary gives the totals, then what each line's interface did.
TEST_F(VethPairs, ListenSummarySaysWhatEachInterfaceDid) {
    e2e::ScratchDir dir;
    const std::vector<std::string> configs =
        GenerateLiveDay(dir.Path(), {"--datagrams", "10"}, kInterfaceLines);
    ASSERT_FALSE(configs.empty());
    const e2e::ToolResult run =
        e2e::RunTool(ListenTool(), {"--config", configs.front(), "--duration", "1"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const char* told : {"interface  rk-a0,rk-b0, passed through to each channel: 0 frames",
                             "rk-a0 (line A): 0 frames over 1 rings, 0 kernel drops",
                             "rk-b0 (line B): 0 frames over 1 rings, 0 kernel drops"}) {
        EXPECT_NE(run.err.find(told), std::string::npos) << told << "\n" << run.err;
    }
}

}  // namespace
}  // namespace rook::live
