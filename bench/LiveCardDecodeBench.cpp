// Card decode on a live interface: the board's reader on a CPU of its own
// (board_reader_cpu) polls its ring of lo in a private network namespace,
// decodes each frame and queues the record on the channel's DMA ring, which
// the receiver polls; timed from the kernel's receive timestamp to the
// callback. Beside it, in the same run and on the same paced frames, host
// decode: the receiver reading its own ring of lo. The two take turns, a few
// batches each, since one process holds one manager at a time. Both take the
// same places: given three CPUs or more, the polling thread on the lowest,
// the sender on the next and the board's reader on the highest, so that a
// frame crosses between the same CPUs in either mode (this machine's CPUs
// are not all equally far apart); given two, the polling and sending threads
// share the lower. The last row has no core given: the reader sleeps in the
// kernel between frames, as before, and the polling and sending threads may
// run on any CPU but the highest, so that a waking reader is never stuck
// behind a pinned real-time thread.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchEnv.h"
#include "Compare.h"
#include "LatencyHistogram.h"
#include "LiveLoopback.h"
#include "base/HelperPlacement.h"
#include "board/DriveRegEnyx.h"
#include "board/FeedInterface.h"
#include "board/FeedReaderPlacement.h"
#include "board_sim/SimBoard.h"
#include "support/AllocCounter.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace rook::bench {
namespace {

constexpr auto kBatchDeadline = std::chrono::milliseconds(500);
constexpr double kHostDecodeTarget = 2.0;
constexpr int kBatchesPerTurn = 4;
constexpr int kDrainPolls = 64;
constexpr int32_t kQuietLogMask = Rook_U50::LOG_ERROR | Rook_U50::LOG_WARNING;
constexpr char kReaderThreadName[] = "rook-board-feed";

enum Mode { kCard, kHost, kModes };

// The receiver's callback: the time from the frame's kernel timestamp.
class LatencySpi final : public CRookCffexMdSpi {
  public:
    void OnCffexMarketData(const RookCffexMdType* /*record*/) override {
        const uint64_t now = Rook_U50::WallClockNs();
        const uint64_t received = sim::MessageTime();
        if (latency != nullptr) latency->Record(now > received ? now - received : 0);
        ++count;
    }
    tools::LatencyHistogram* latency = nullptr;  // null: not timed
    uint64_t count = 0;
};

SReceiverSetup SetupFor(Mode mode) {
    SReceiverSetup setup;
    setup.logLevel = kQuietLogMask;
    setup.cardDecode = mode == kCard;
    return setup;
}

// The board's reader at the polling thread's real-time priority, when the
// process may: its CPU stands in for one the host keeps for it alone, which a
// shared machine's other work would otherwise preempt now and then.
bool RaiseReader() {
    sched_param param{};
    if (::sched_getparam(0, &param) != 0 || ::sched_getscheduler(0) != SCHED_FIFO) return false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == kReaderThreadName) {
            const auto tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
            return ::sched_setscheduler(tid, SCHED_FIFO, &param) == 0;
        }
    }
    return false;
}

// One manager on lo, decoding as `mode` says, with its own paced sender.
struct DecodeRig {
    CBenchReceiver receiver;
    LatencySpi spi;
    Sender sender;
    uint64_t allocations = 0;  // on the polling thread, during timed batches
    bool readerRealTime = false;
    std::string error;

    DecodeRig(Mode mode, int readerCpu, int senderCpu)
        : receiver(SetupFor(mode)), sender(senderCpu) {
        CRookCffexMdApiImpl& impl = receiver.Impl();
        if (!receiver.Started() || impl.WorkMode() != (mode == kCard ? 2 : 1)) {
            error = "the receiver did not start in its work mode";
            return;
        }
        // The benchmark day's lines are not loopback ones: line A is re-aimed
        // at the datagrams this process sends itself, on the host's side or
        // in the board's registers.
        Peer::FeedLineMatchers(impl) = {SFeedLineMatch{true, kSourceAddress, kFeedPort}};
        sim::PresetRegister(0, sim::reg::kUdpSrcIpA, kSourceAddress);
        sim::PresetRegister(0, sim::reg::kUdpDstPortA, kFeedPort);
        Peer::RookCffexMdSpiOptional(impl) = Rook_U50::CUSTOptional<CRookCffexMdSpi>(spi);
        Rook_U50::CDrvRegEnyx& board = Rook_U50::CDrvRegEnyx::GetInstance();
        if (Rook_U50::AttachFeedInterfaces(board, 0, "lo", "lo") != 0) {
            error = "lo cannot be read";
            return;
        }
        if (mode == kCard) {
            Rook_U50::PlaceFeedReader(board, 0, readerCpu);
            readerRealTime = readerCpu != Rook_U50::CHelperPlacement::kByRule && RaiseReader();
        }
        if (!sender.Ok()) error = "the UDP socket cannot be set up";
    }

    void DrainAll() {
        spi.latency = nullptr;
        for (uint64_t before = ~uint64_t{0}; before != spi.count;) {
            before = spi.count;
            for (int i = 0; i < kDrainPolls; ++i) receiver.Api().RookRecv();
        }
    }

    // One batch timed into `h`; false when the callback missed frames of it.
    bool TimedBatch(tools::LatencyHistogram& h) {
        DrainAll();
        const uint64_t start = h.Count();
        spi.latency = &h;
        const Rook_U50::test::AllocScope scope;
        sender.StartBatch();
        const auto deadline = std::chrono::steady_clock::now() + kBatchDeadline;
        while (h.Count() - start < kFramesPerBatch && std::chrono::steady_clock::now() < deadline) {
            receiver.Api().RookRecv();
        }
        allocations += scope.Count();
        while (!sender.BatchDone()) {
        }
        spi.latency = nullptr;
        return h.Count() - start == kFramesPerBatch;
    }
};

// Where each thread runs, from the CPUs the process may use (-1: none to
// give). The reader's CPU is never the others'.
struct Places {
    int reader = -1;
    int receiver = -1;  // -1: any but the reader's
    int sender = -1;    // -1: wherever the polling thread may run
};

Places PlacesFor(const cpu_set_t& allowed) {
    Places places;
    int lowest[2] = {-1, -1};
    for (int cpu = 0, found = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        places.reader = cpu;
        if (found < 2) lowest[found++] = cpu;
    }
    if (CPU_COUNT(&allowed) >= 3) {
        places.receiver = lowest[0];
        places.sender = lowest[1];
    }
    return places;
}

// The polling thread (and the sender started from it) on its place, off the
// reader's CPU, while it lives.
class PollingThreadPlace {
  public:
    // Unpinned, the polling and sending threads leave the scheduler room for
    // a reader that sleeps and wakes wherever the rule lets it.
    PollingThreadPlace(Places& places, bool pinned) {
        m_known = ::sched_getaffinity(0, sizeof m_before, &m_before) == 0;
        places = PlacesFor(m_before);
        if (!pinned) {
            places.receiver = -1;
            places.sender = -1;
        }
        cpu_set_t cpus = m_before;
        if (places.receiver >= 0) {
            CPU_ZERO(&cpus);
            CPU_SET(places.receiver, &cpus);
        } else if (places.reader >= 0) {
            CPU_CLR(places.reader, &cpus);
        }
        m_moved =
            m_known && CPU_COUNT(&cpus) > 0 && ::sched_setaffinity(0, sizeof cpus, &cpus) == 0;
    }
    ~PollingThreadPlace() {
        if (m_moved) ::sched_setaffinity(0, sizeof m_before, &m_before);
    }
    PollingThreadPlace(const PollingThreadPlace&) = delete;
    PollingThreadPlace& operator=(const PollingThreadPlace&) = delete;
    bool Moved() const { return m_moved; }

  private:
    cpu_set_t m_before{};
    bool m_known = false;
    bool m_moved = false;
};

void BM_LiveCardDecodeKernelToCallback(benchmark::State& state) {
    if (const std::string& why = PrivateLoopback(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const double percent = static_cast<double>(state.range(0));
    const bool coreGiven = state.range(1) != 0;
    Places places;
    const PollingThreadPlace polling(places, coreGiven);
    const int readerCpu = coreGiven ? places.reader : Rook_U50::CHelperPlacement::kByRule;
    if (!polling.Moved()) {
        state.SkipWithError("needs two CPUs: one for the board's reader");
        return;
    }
    const RealTimeScope realTime;
    std::array<tools::LatencyHistogram, kModes> latency;
    uint64_t cardAllocations = 0;
    bool readerRealTime = false;
    int first = kCard;
    for (auto _ : state) {
        for (int turn = 0; turn < kModes; ++turn) {
            const auto mode = static_cast<Mode>((first + turn) % kModes);
            auto rig = std::make_unique<DecodeRig>(mode, readerCpu, places.sender);
            if (!rig->error.empty()) {
                state.SkipWithError(rig->error.c_str());
                return;
            }
            // Untimed first: the board takes its programming (the book of every
            // instrument) with the first frame, which holds the frames behind it.
            tools::LatencyHistogram warmUp;
            rig->TimedBatch(warmUp);
            for (int batch = 0; batch < kBatchesPerTurn; ++batch) {
                if (!rig->TimedBatch(latency[mode])) {
                    state.SkipWithError("the callback missed frames of a batch");
                    return;
                }
            }
            cardAllocations += mode == kCard ? rig->allocations : 0;
            readerRealTime = readerRealTime || (mode == kCard && rig->readerRealTime);
        }
        first = (first + 1) % kModes;
        state.SetIterationTime(double(latency[kCard].Percentile(percent)) * 1e-9);
    }
    const auto at = [&](Mode m) { return double(latency[m].Percentile(percent)); };
    state.counters[kItemNs] = at(kCard);
    state.counters[RefNsKey(0)] = at(kHost);
    state.counters[RefRatioKey(0)] = at(kCard) / at(kHost);
    if (coreGiven) state.counters[kTargetRatio] = kHostDecodeTarget;
    state.counters[kAllocsPerItem] =
        double(cardAllocations) / double(std::max<uint64_t>(1, latency[kCard].Count()));
    state.counters["frames_timed"] = double(latency[kCard].Count());
    state.counters["reader_cpu"] = readerCpu;          // -1: by the rule, sleeping
    state.counters["receiver_cpu"] = places.receiver;  // -1: any but the reader's
    state.counters["sender_cpu"] = places.sender;      // -1: beside the receiver
    state.counters["real_time_priority"] = realTime.Raised() ? 1 : 0;
    state.counters["reader_real_time"] = readerRealTime ? 1 : 0;
    state.SetLabel("host decode, same frames");
}

// A private network namespace needs root; elsewhere the row is left out with
// a note rather than failing the whole run.
[[maybe_unused]] const bool kRegistered = [] {
    if (::geteuid() != 0) {
        std::fprintf(stderr,
                     "live/card_decode benchmarks left out: a private network namespace needs "
                     "root\n");
        return false;
    }
    benchmark::RegisterBenchmark("live/card_decode_kernel_to_callback",
                                 BM_LiveCardDecodeKernelToCallback)
        ->ArgNames({"percentile", "reader_core"})
        ->Args({50, 1})
        ->Args({99, 1})
        // Without a core of its own the reader sleeps in the kernel between frames.
        ->Args({50, 0})
        ->Iterations(8)
        ->UseManualTime();
    return true;
}();

}  // namespace
}  // namespace rook::bench
