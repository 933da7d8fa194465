// Whether the log disturbs a pinned receive thread. A receiver on the
// simulated board is started with `cpucore`, so that its thread is bound and
// the log's writer moves off that core by the placement rule. The thread then
// polls the board, one frame due every few microseconds, and each RookRecv
// that delivers a frame is timed. Another thread, on a CPU of its own, makes a
// call 100 000 times a second: WriteLog through the process's logger while
// logging, an empty function with the same arguments while quiet. The tail
// while logging must stay within kTailTarget of the quiet one. A third phase
// moves the writer onto the receive core, to show what the rule spares it. A
// second row times the mask test alone, where a shared cache line shows first.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <x86intrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchEnv.h"
#include "Compare.h"
#include "SteadyLogger.h"
#include "base/ByteOrder.h"
#include "board_sim/SimBoard.h"
#include "feed/DfUdp.h"
#include "log/CommonLog.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace rook::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A repetition runs its phases in turn, kBlocks times over in a rotating
// order, so that the drift of a shared machine falls on all of them alike.
constexpr std::size_t kFramesPerBlock = 25000;
constexpr std::size_t kBlocks = 4;
constexpr std::size_t kFramesPerPhase = kFramesPerBlock * kBlocks;
constexpr std::chrono::microseconds kFrameGap{3};
constexpr int kRepetitions = 11;
constexpr double kTailTarget = 1.05;
// Long enough for the writer to have written the last block's lines and gone
// back to its idle poll before the next block is timed.
constexpr std::chrono::milliseconds kSettle{10};
constexpr int32_t kFrameInstrument = 17;

struct STail {
    double p99 = 0.0;
    double p999 = 0.0;
};

double Percentile(std::vector<uint32_t>& ns, double percent) {
    const auto rank =
        static_cast<std::size_t>(percent / 100.0 * static_cast<double>(ns.size() - 1));
    std::nth_element(ns.begin(), ns.begin() + static_cast<std::ptrdiff_t>(rank), ns.end());
    return ns[rank];
}

STail TailOf(std::vector<uint32_t>& ns) {
    return {Percentile(ns, 99.0), Percentile(ns, 99.9)};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The writer thread's id, found by its name; 0 when it is not running.
pid_t WriterThread() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return 0;
    }
    pid_t found = 0;
    while (const dirent* task = ::readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == Rook_U50::CCommonLog::kWriterThreadName) {
            found = static_cast<pid_t>(std::atoi(task->d_name));
            break;
        }
    }
    ::closedir(tasks);
    return found;
}

// One frame every kFrameGap, polled on the calling (pinned) thread with empty
// polls between, as a feed arrives: what other threads wrote meanwhile is
// then out of this core's cache, as it is live (back-to-back frames would
// hide it). A sample is the RookRecv that delivers the frame. Not from the
// frame's due time: the receive core is not set apart on a shared machine,
// and other processes' time slices on it would swamp the log's share.
void TimePolls(CBenchReceiver& receiver, const Bytes& frame, uint32_t seqno, uint32_t* ns,
               std::size_t count) {
    CRookCffexMdApiImpl& impl = receiver.Impl();
    Clock::time_point due = Clock::now();
    for (uint32_t* sample = ns; sample != ns + count; ++sample) {
        due += kFrameGap;
        while (Clock::now() < due) {
            receiver.Api().RookRecv();
        }
        rook::sim::QueueMessage(0, 0, frame.data(), frame.size());
        Peer::CurUdpNo(impl) = seqno - 1;
        const Clock::time_point start = Clock::now();
        receiver.Api().RookRecv();
        const Clock::time_point end = Clock::now();
        *sample = static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
    }
}

// The phases of a repetition. The last shows what the placement rule spares
// the receive thread: the writer moved onto its core, against the rule.
enum EPhase : std::size_t { kQuiet, kLogging, kWriterOnCore, kPhases };

struct SPhaseTails {
    std::vector<double> p99[kPhases];
    std::vector<double> p999[kPhases];
    std::vector<double> ratio99;
    std::vector<double> ratio999;
};

void BM_PinnedReceiveWhileLogging(benchmark::State& state) {
    SCpus cpus;
    if (!PickCpus(cpus)) {
        SkipForCpus(state);
        return;
    }
    SReceiverSetup setup;
    setup.cpuCore = cpus.receive;
    std::vector<uint32_t> ns[kPhases];
    for (std::vector<uint32_t>& phase : ns) {
        phase.resize(kFramesPerPhase);
    }
    SPhaseTails tails;
    // Lines the logging thread's queue had no room for, by phase: the writer
    // could not keep up (on a loaded machine, or on the receive core).
    uint64_t refused[kPhases] = {};
    double linesPerSecond = 0.0;
    int writerCpus = 0;
    {
        CBenchReceiver receiver(setup);
        cpu_set_t bound;
        cpu_set_t writer;
        cpu_set_t receiveCore;
        CPU_ZERO(&receiveCore);
        CPU_SET(static_cast<std::size_t>(cpus.receive), &receiveCore);
        const pid_t writerThread = WriterThread();
        const bool pinned =
            ::sched_getaffinity(0, sizeof bound, &bound) == 0 && CPU_EQUAL(&bound, &receiveCore);
        if (!receiver.Started() || !pinned) {
            state.SkipWithError("the receiver did not start bound to its core");
        } else if (writerThread == 0 ||
                   ::sched_getaffinity(writerThread, sizeof writer, &writer) != 0 ||
                   CPU_ISSET(static_cast<std::size_t>(cpus.receive), &writer)) {
            state.SkipWithError("the log's writer may run on the receive core");
        } else {
            writerCpus = CPU_COUNT(&writer);
            const Bytes datagram =
                MarketDatagram(kSnapshotSeqno + 1, kFrameInstrument, 0, false, kXorKey);
            const Bytes frame = LineFrame(false, datagram);
            const uint32_t seqno = Rook_U50::LoadBe32(datagram.data() + kUdpHeaderSeqnoOffset);
            const uint64_t delivered = receiver.Spi().Count();
            Rook_U50::CCommonLog& log = Rook_U50::CCommonLog::GetInstance();
            CSteadyLogger logger(cpus.logging);
            double loggingSeconds = 0.0;
            uint64_t lines = 0;
            int repetition = 0;
            for (auto _ : state) {
                for (std::size_t block = 0; block < kBlocks; ++block) {
                    for (std::size_t step = 0; step < kPhases; ++step) {
                        const auto phase = static_cast<EPhase>((step + block) % kPhases);
                        const uint64_t refusedBefore = log.Counts().refusedLines;
                        logger.Logging(phase != kQuiet);
                        // Straight to the thread: the logger's placement would refuse it.
                        ::sched_setaffinity(writerThread, sizeof writer,
                                            phase == kWriterOnCore ? &receiveCore : &writer);
                        std::this_thread::sleep_for(kSettle);
                        const uint64_t linesBefore = logger.Lines();
                        const Clock::time_point start = Clock::now();
                        TimePolls(receiver, frame, seqno,
                                  ns[phase].data() + block * kFramesPerBlock, kFramesPerBlock);
                        refused[phase] += log.Counts().refusedLines - refusedBefore;
                        if (phase == kLogging) {
                            loggingSeconds +=
                                std::chrono::duration<double>(Clock::now() - start).count();
                            lines += logger.Lines() - linesBefore;
                        }
                    }
                }
                logger.Logging(false);
                ::sched_setaffinity(writerThread, sizeof writer, &writer);
                double total = 0.0;
                for (uint32_t sample : ns[kLogging]) {
                    total += sample;
                }
                state.SetIterationTime(total * 1e-9);
                for (std::size_t phase = 0; phase < kPhases; ++phase) {
                    const STail tail = TailOf(ns[phase]);
                    tails.p99[phase].push_back(tail.p99);
                    tails.p999[phase].push_back(tail.p999);
                }
                tails.ratio99.push_back(tails.p99[kLogging].back() / tails.p99[kQuiet].back());
                tails.ratio999.push_back(tails.p999[kLogging].back() / tails.p999[kQuiet].back());
                ++repetition;
            }
            log.Flush();
            linesPerSecond = loggingSeconds > 0 ? static_cast<double>(lines) / loggingSeconds : 0;
            const uint64_t expected = static_cast<uint64_t>(repetition) * kPhases * kFramesPerPhase;
            if (receiver.Spi().Count() - delivered != expected) {
                state.SkipWithError("polled frames were not all delivered");
            }
        }
    }
    // The bench's own thread goes back to every CPU the process may use.
    ::sched_setaffinity(0, sizeof cpus.process, &cpus.process);
    if (tails.ratio999.empty()) {
        return;
    }
    state.counters[kItemNs] = Median(tails.p999[kLogging]);
    state.counters[RefNsKey(0)] = Median(tails.p999[kQuiet]);
    state.counters[RefRatioKey(0)] = Median(tails.ratio999);
    state.counters[RefNsKey(1)] = Median(tails.p99[kQuiet]);
    state.counters[RefRatioKey(1)] = Median(tails.ratio99);
    state.counters[kTargetRatio] = kTailTarget;
    state.counters["p99_ns"] = Median(tails.p99[kLogging]);
    state.counters["writer_on_receive_core_p99.9_ns"] = Median(tails.p999[kWriterOnCore]);
    state.counters["writer_on_receive_core_p99_ns"] = Median(tails.p99[kWriterOnCore]);
    state.counters["lines_per_s"] = linesPerSecond;
    state.counters["lines_refused"] = static_cast<double>(refused[kLogging]);
    state.counters["writer_on_receive_core_lines_refused"] =
        static_cast<double>(refused[kWriterOnCore]);
    state.counters["receive_cpu"] = cpus.receive;
    state.counters["writer_cpus"] = writerCpus;
    state.SetLabel("p99.9 of RookRecv, nothing logged|p99 of RookRecv, nothing logged");
}
BENCHMARK(BM_PinnedReceiveWhileLogging)
    ->Name("RookRecv/pinned_p99.9_while_logging_100k_lines_per_s")
    ->Iterations(kRepetitions)
    ->UseManualTime();

// Times one call of `read`, a mask test, in time-stamp counter ticks: a
// clock read has too coarse a step for a few nanoseconds. The fences keep
// the read between the two stamps.
template <typename Read>
uint64_t TimeRead(Read read) {
    _mm_lfence();
    const uint64_t start = __rdtsc();
    _mm_lfence();
    benchmark::DoNotOptimize(read());
    _mm_lfence();
    const uint64_t end = __rdtsc();
    return end - start;
}

// The receive path tests the log's mask once per datagram and more, for lines
// below it. Here that test alone, on a pinned thread, once every kFrameGap
// while another thread logs 100 000 lines a second, next to the same read of
// a value on a cache line of its own. The writer's own state changes at each
// of its polls: a mask on one of those lines would be fetched back from the
// writer's core at the first test after each poll, and show in the tail.
void BM_MaskTestWhileLogging(benchmark::State& state) {
    constexpr std::size_t kSamples = 40000;
    constexpr double kPercent = 99.9;
    SCpus cpus;
    if (!PickCpus(cpus)) {
        SkipForCpus(state);
        return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<std::size_t>(cpus.receive), &one);
    ::sched_setaffinity(0, sizeof one, &one);
    Rook_U50::CCommonLog& log = Rook_U50::CCommonLog::GetInstance();
    const CScratchDir dir;
    ResetProcessState();
    log.SetLogPath(dir.Path());
    log.AddReceiveCore(cpus.receive);
    struct alignas(Rook_U50::CLogRing::kCacheLine) SAlone {
        std::atomic<int32_t> value{Rook_U50::kDefaultLogMask};
    };
    static SAlone alone;
    auto maskTest = [&log] { return log.IsEnabled(Rook_U50::LOG_DEBUG_EX); };
    auto aloneTest = [] {
        return (alone.value.load(std::memory_order_relaxed) & Rook_U50::LOG_DEBUG_EX) != 0;
    };
    std::vector<uint32_t> maskTicks(kSamples);
    std::vector<uint32_t> aloneTicks(kSamples);
    std::vector<double> maskTail, aloneTail, ratio;
    {
        CSteadyLogger logger(cpus.logging);
        logger.Logging(true);
        for (auto _ : state) {
            const Clock::time_point begin = Clock::now();
            const uint64_t beginTicks = __rdtsc();
            Clock::time_point next = begin;
            uint64_t total = 0;
            for (std::size_t i = 0; i < kSamples; ++i) {
                next += kFrameGap;
                while (Clock::now() < next) {
                }
                // Alternating which goes first, so that neither is always
                // the one to find the line gone.
                if (i % 2 == 0) {
                    maskTicks[i] = static_cast<uint32_t>(TimeRead(maskTest));
                    aloneTicks[i] = static_cast<uint32_t>(TimeRead(aloneTest));
                } else {
                    aloneTicks[i] = static_cast<uint32_t>(TimeRead(aloneTest));
                    maskTicks[i] = static_cast<uint32_t>(TimeRead(maskTest));
                }
                total += maskTicks[i];
            }
            const double ns =
                std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
            const double nsPerTick = ns / static_cast<double>(__rdtsc() - beginTicks);
            state.SetIterationTime(static_cast<double>(total) * nsPerTick * 1e-9);
            maskTail.push_back(Percentile(maskTicks, kPercent) * nsPerTick);
            aloneTail.push_back(Percentile(aloneTicks, kPercent) * nsPerTick);
            ratio.push_back(maskTail.back() / aloneTail.back());
        }
    }
    log.Flush();
    ::sched_setaffinity(0, sizeof cpus.process, &cpus.process);
    state.counters[kItemNs] = Median(maskTail);
    state.counters[RefNsKey(0)] = Median(aloneTail);
    state.counters[RefRatioKey(0)] = Median(ratio);
    state.counters[kTargetRatio] = kTailTarget;
    state.SetLabel("p99.9 of the same read of a value on its own cache line");
}
BENCHMARK(BM_MaskTestWhileLogging)
    ->Name("WriteLog/mask_test_p99.9_while_logging_100k_lines_per_s")
    ->Iterations(kRepetitions)
    ->UseManualTime();

}  // namespace
}  // namespace rook::bench
