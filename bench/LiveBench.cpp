// The receiver on a live interface: datagrams sent to 127.0.0.1 on lo of a
// private network namespace that this process makes for itself, timed from
// the kernel's receive timestamp to the callback. Next to it, in the same
// iterations, two floors (the same packet ring read by a bare loop whose
// handler reads every byte of the frame and then takes the time, and one
// whose handler only takes the time) and the peer most users would write (a
// UDP socket read with recvmmsg, the kernel's timestamp from SO_TIMESTAMPNS).
// All four read every frame; each batch is timed on one of them, in turns.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "BenchEnv.h"
#include "Compare.h"
#include "LatencyHistogram.h"
#include "LiveLoopback.h"
#include "PacketRing.h"
#include "board/DriveRegEnyx.h"
#include "board/FeedInterface.h"
#include "board_sim/SimBoard.h"
#include "support/AllocCounter.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace rook::bench {
namespace {

constexpr auto kBatchDeadline = std::chrono::milliseconds(500);
// Against the floor that reads every byte, as any consumer of the data must:
// at the median, and at the 99th percentile.
constexpr double kFloorTargetP50 = 1.1;
constexpr double kFloorTargetP99 = 1.2;
constexpr int kMedian = 50;
// Frames per second out of a full ring, against that floor's.
constexpr double kBurstRateTarget = 0.9;
constexpr uint32_t kPeerBatch = 64;
constexpr int kPeerBuffer = 1 << 20;
constexpr size_t kDatagramRoom = 2048;
constexpr int32_t kQuietLogMask = Rook_U50::LOG_ERROR | Rook_U50::LOG_WARNING;

// The receiver's callback: the time from the frame's kernel timestamp.
class LatencySpi final : public CRookCffexMdSpi {
  public:
    void OnCffexMarketData(const RookCffexMdType* /*record*/) override {
        if (latency != nullptr) {
            const uint64_t now = Rook_U50::WallClockNs();
            const uint64_t received = sim::MessageTime();
            latency->Record(now > received ? now - received : 0);
        }
        ++count;
    }
    tools::LatencyHistogram* latency = nullptr;  // null: not timed
    uint64_t count = 0;
};

// The peer: a UDP socket on the feed's address, read without blocking.
class PeerSocket {
  public:
    PeerSocket() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        const sockaddr_in at = Address(kFeedAddress, kFeedPort);
        const int on = 1;
        m_ok = m_fd >= 0 && ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0 &&
               ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &kPeerBuffer, sizeof kPeerBuffer) == 0 &&
               ::bind(m_fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
        for (uint32_t i = 0; i < kPeerBatch; ++i) {
            m_iov[i] = {m_data[i].data(), m_data[i].size()};
            m_msgs[i].msg_hdr.msg_iov = &m_iov[i];
            m_msgs[i].msg_hdr.msg_iovlen = 1;
            m_msgs[i].msg_hdr.msg_control = m_control[i].data();
        }
    }
    ~PeerSocket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Ok() const { return m_ok; }

    // One recvmmsg; each datagram's latency to `latency` when given.
    uint32_t Read(tools::LatencyHistogram* latency) {
        for (uint32_t i = 0; i < kPeerBatch; ++i) {
            m_msgs[i].msg_hdr.msg_controllen = m_control[i].size();
        }
        const int n = ::recvmmsg(m_fd, m_msgs.data(), kPeerBatch, MSG_DONTWAIT, nullptr);
        if (n <= 0) return 0;
        const uint64_t now = Rook_U50::WallClockNs();
        for (int i = 0; i < n && latency != nullptr; ++i) {
            for (cmsghdr* c = CMSG_FIRSTHDR(&m_msgs[i].msg_hdr); c != nullptr;
                 c = CMSG_NXTHDR(&m_msgs[i].msg_hdr, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts{};
                    std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    latency->Record(now > Ns(ts) ? now - Ns(ts) : 0);
                }
            }
        }
        return static_cast<uint32_t>(n);
    }

  private:
    int m_fd;
    bool m_ok = false;
    std::array<std::array<uint8_t, kDatagramRoom>, kPeerBatch> m_data{};
    // Each buffer a multiple of the header's alignment long, so that every
    // one is aligned for the cmsghdr the kernel writes at its start.
    alignas(cmsghdr)
        std::array<std::array<uint8_t, CMSG_SPACE(sizeof(timespec))>, kPeerBatch> m_control{};
    static_assert(CMSG_SPACE(sizeof(timespec)) % alignof(cmsghdr) == 0);
    std::array<iovec, kPeerBatch> m_iov{};
    std::array<mmsghdr, kPeerBatch> m_msgs{};
};

enum Reader { kSubject, kPayloadFloor, kFloor, kPeer, kReaders };

// Every byte of the frame read once, so that no reader skips the misses on the
// lines the kernel wrote on the sender's CPU.
[[gnu::noinline]] uint64_t SumBytes(const uint8_t* frame, uint32_t size) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < size; ++i) {
        sum += frame[i];
    }
    return sum;
}

// The floors' ring, open only for their own batches.
bool OpenFloor(std::unique_ptr<sim::PacketRing>& floor) {
    floor = std::make_unique<sim::PacketRing>();
    return floor->Open("lo", nullptr, nullptr) == 0;
}

struct LiveRig {
    CBenchReceiver receiver;
    LatencySpi spi;
    // Open only for the floor's own batches: a packet socket is written in
    // turn with every other one on the interface, and the newest goes first,
    // so the floor, when open, is served before the receiver's ring.
    std::unique_ptr<sim::PacketRing> floor;
    PeerSocket peer;
    Sender sender;
    std::array<tools::LatencyHistogram, kReaders> latency;
    uint64_t subjectAllocations = 0;  // on the polling thread, during its batches
    std::string error;

    LiveRig() : receiver(SetupForLive()) {
        CRookCffexMdApiImpl& impl = receiver.Impl();
        if (!receiver.Started()) {
            error = "the receiver did not start";
            return;
        }
        // The benchmark day's lines are not loopback ones: line A is re-aimed
        // at the datagrams this process sends itself.
        Peer::FeedLineMatchers(impl) = {SFeedLineMatch{true, kSourceAddress, kFeedPort}};
        Peer::RookCffexMdSpiOptional(impl) = Rook_U50::CUSTOptional<CRookCffexMdSpi>(spi);
        if (Rook_U50::AttachFeedInterfaces(Rook_U50::CDrvRegEnyx::GetInstance(), 0, "lo", "lo") !=
            0) {
            error = "lo cannot be read";
        } else if (!peer.Ok() || !sender.Ok()) {
            error = "the UDP sockets cannot be set up";
        }
    }

    static SReceiverSetup SetupForLive() {
        SReceiverSetup setup;
        setup.logLevel = kQuietLogMask;
        return setup;
    }

    // Everything waiting in the receiver's ring is taken.
    void DrainReceiver() {
        spi.latency = nullptr;
        for (uint64_t before = ~uint64_t{0}; before != spi.count;) {
            before = spi.count;
            for (int i = 0; i < 64; ++i) receiver.Api().RookRecv();
        }
    }
    // Everything waiting on every reader is taken, untimed.
    void DrainAll() {
        DrainReceiver();
        while (peer.Read(nullptr) != 0) {
        }
    }

    // One batch timed on `reader`; false when it did not see every frame.
    bool TimedBatch(Reader reader) {
        if ((reader == kFloor || reader == kPayloadFloor) && !OpenFloor(floor)) {
            return false;
        }
        DrainAll();
        tools::LatencyHistogram& h = latency[reader];
        const uint64_t start = h.Count();
        if (reader == kSubject) spi.latency = &h;
        const Rook_U50::test::AllocScope allocations;
        sender.StartBatch();
        const auto deadline = std::chrono::steady_clock::now() + kBatchDeadline;
        while (h.Count() - start < kFramesPerBatch && std::chrono::steady_clock::now() < deadline) {
            switch (reader) {
                case kSubject:
                    receiver.Api().RookRecv();
                    break;
                case kPayloadFloor:
                    floor->Drain(sim::kPacketSlots, [&h](const uint8_t* frame, uint32_t size,
                                                         uint64_t ns, sim::ChecksumVerdict) {
                        benchmark::DoNotOptimize(SumBytes(frame, size));
                        const uint64_t now = Rook_U50::WallClockNs();
                        h.Record(now > ns ? now - ns : 0);
                    });
                    break;
                case kFloor:
                    floor->Drain(sim::kPacketSlots,
                                 [&h](const uint8_t*, uint32_t, uint64_t ns, sim::ChecksumVerdict) {
                                     const uint64_t now = Rook_U50::WallClockNs();
                                     h.Record(now > ns ? now - ns : 0);
                                 });
                    break;
                default:
                    peer.Read(&h);
                    break;
            }
        }
        while (!sender.BatchDone()) {
        }
        spi.latency = nullptr;
        if (reader == kSubject) subjectAllocations += allocations.Count();
        floor.reset();
        return h.Count() - start == kFramesPerBatch;
    }
};

void BM_LiveKernelToCallback(benchmark::State& state) {
    if (const std::string& why = PrivateLoopback(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const double percent = static_cast<double>(state.range(0));
    const RealTimeScope realTime;
    LiveRig rig;
    if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    int first = 0;
    for (auto _ : state) {
        for (int i = 0; i < kReaders; ++i) {
            const auto reader = static_cast<Reader>((first + i) % kReaders);
            if (!rig.TimedBatch(reader)) {
                state.SkipWithError("a reader missed frames of its batch");
                return;
            }
        }
        first = (first + 1) % kReaders;
        state.SetIterationTime(double(rig.latency[kSubject].Percentile(percent)) * 1e-9);
    }
    const auto at = [&](Reader r) { return double(rig.latency[r].Percentile(percent)); };
    state.counters[kItemNs] = at(kSubject);
    state.counters[RefNsKey(0)] = at(kPayloadFloor);
    state.counters[RefRatioKey(0)] = at(kSubject) / at(kPayloadFloor);
    state.counters[RefNsKey(1)] = at(kFloor);
    state.counters[RefRatioKey(1)] = at(kSubject) / at(kFloor);
    state.counters["recvmmsg_ns"] = at(kPeer);
    state.counters["recvmmsg_ratio"] = at(kSubject) / at(kPeer);
    state.counters[kTargetRatio] = state.range(0) == kMedian ? kFloorTargetP50 : kFloorTargetP99;
    state.counters[kAllocsPerItem] = double(rig.subjectAllocations) /
                                     double(std::max<uint64_t>(1, rig.latency[kSubject].Count()));
    state.counters["frames_timed"] = double(rig.latency[kSubject].Count());
    state.counters["real_time_priority"] = realTime.Raised() ? 1 : 0;
    state.SetLabel("bare ring reader, every byte read|bare ring reader");
}

// Frames a ring holds, taken by `drain` as fast as it can; the time it took.
double TimedDrain(const std::function<uint64_t()>& drain, uint64_t& taken) {
    const auto start = std::chrono::steady_clock::now();
    taken += drain();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A burst of a ring's worth of frames while nobody polls: the receiver's ring
// and the floor's (open for the burst) each hold them all; each is then
// drained as fast as its reader takes frames, in turns, and neither may see a
// kernel drop. Frames per second against the floor that reads every byte.
void BM_LiveBurst(benchmark::State& state) {
    if (const std::string& why = PrivateLoopback(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    LiveRig rig;
    if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    // The ring's slots follow the interface's MTU.
    const uint32_t ringSlots = sim::FeedStats(0).slotsPerRing;
    const uint32_t batches = ringSlots / kFramesPerBatch;
    uint64_t taken = 0;
    uint64_t floorTaken = 0;
    uint64_t floorDrops = 0;
    double drainSeconds = 0;
    double floorSeconds = 0;
    bool receiverFirst = true;
    const auto receiverDrain = [&rig] {
        const uint64_t before = rig.spi.count;
        rig.DrainReceiver();
        return rig.spi.count - before;
    };
    for (auto _ : state) {
        rig.DrainAll();
        std::unique_ptr<sim::PacketRing> floor;
        if (!OpenFloor(floor)) {
            state.SkipWithError("lo cannot be read");
            return;
        }
        for (uint32_t b = 0; b < batches; ++b) {
            rig.sender.StartBatch();
            while (!rig.sender.BatchDone()) {
            }
        }
        const auto floorDrain = [&floor] {
            uint64_t frames = 0;
            for (uint32_t n = 1; n != 0;) {
                n = floor->Drain(sim::kPacketSlots, [](const uint8_t* frame, uint32_t size,
                                                       uint64_t, sim::ChecksumVerdict) {
                    benchmark::DoNotOptimize(SumBytes(frame, size));
                });
                frames += n;
            }
            return frames;
        };
        double seconds = 0;
        if (receiverFirst) {
            seconds = TimedDrain(receiverDrain, taken);
            floorSeconds += TimedDrain(floorDrain, floorTaken);
        } else {
            floorSeconds += TimedDrain(floorDrain, floorTaken);
            seconds = TimedDrain(receiverDrain, taken);
        }
        receiverFirst = !receiverFirst;
        floorDrops += floor->FetchRemainingDrops();
        state.SetIterationTime(seconds);
        drainSeconds += seconds;
    }
    const sim::LiveFeedStats stats = sim::FeedStats(0, true);
    const double frames = double(batches) * kFramesPerBatch;
    const double expected = frames * double(state.iterations());
    // What the receiver takes per frame once the burst waits in its ring.
    state.counters[kItemNs] = taken == 0 ? 0 : drainSeconds * 1e9 / double(taken);
    const double floorNs = floorTaken == 0 ? 0 : floorSeconds * 1e9 / double(floorTaken);
    state.counters[RefNsKey(0)] = floorNs;
    // Frames per second, the receiver's over the floor's: the inverse of the
    // times per frame.
    state.counters[RefRatioKey(0)] =
        state.counters[kItemNs] == 0 ? 0 : floorNs / state.counters[kItemNs];
    state.counters[kTargetMinRatio] = kBurstRateTarget;
    state.counters["ring_slots"] = ringSlots;
    state.counters["burst_frames"] = frames;
    state.counters["kernel_drops"] = double(stats.kernelDrops + floorDrops);
    state.counters["frames_per_s"] = drainSeconds == 0 ? 0 : double(taken) / drainSeconds;
    state.SetLabel("bare ring reader, every byte read (ratio: frames/s)");
    if (stats.kernelDrops != 0 || floorDrops != 0 || double(taken) != expected ||
        double(floorTaken) != expected) {
        state.SkipWithError("the burst was not taken whole");
    }
}

// A private network namespace needs root; elsewhere the live benchmarks are
// left out with a note rather than failing the whole run.
[[maybe_unused]] const bool kRegistered = [] {
    if (::geteuid() != 0) {
        std::fprintf(stderr,
                     "live/* benchmarks left out: a private network namespace needs root\n");
        return false;
    }
    benchmark::RegisterBenchmark("live/kernel_to_callback", BM_LiveKernelToCallback)
        ->Arg(50)
        ->Arg(99)
        ->Iterations(30)
        ->UseManualTime();
    benchmark::RegisterBenchmark("live/ring_burst", BM_LiveBurst)->Iterations(3)->UseManualTime();
    return true;
}();

}  // namespace
}  // namespace rook::bench
