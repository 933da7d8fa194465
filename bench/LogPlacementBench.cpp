// Whether the log disturbs a pinned receive thread. A receiver on the
// simulated board is started with `cpucore`, so that its thread is bound and
// the log's writer moves off that core by the placement rule; the thread then
// polls a one-frame ring, frame after frame, and each RookRecv is timed. Every
// repetition has two phases of the same frames, in an order that alternates:
// one while nothing is logged, one while another thread logs 100 000 lines a
// second through the process's logger. The tail of the second must stay
// within kTailTarget of the first.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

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
#include "base/ByteOrder.h"
#include "board_sim/SimBoard.h"
#include "feed/DfUdp.h"
#include "log/CommonLog.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace rook::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFramesPerPhase = 40000;
constexpr std::chrono::microseconds kFrameGap{5};
constexpr int kRepetitions = 9;
constexpr double kLinesPerSecond = 100000.0;
constexpr double kTailTarget = 1.05;
// Long enough for the writer to have written the last phase's lines and gone
// back to its idle poll before the next phase is timed.
constexpr std::chrono::milliseconds kSettle{20};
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

// A thread, pinned to its own CPU, that logs at kLinesPerSecond while asked
// to, as an application's strategy thread might. It spins between lines, so
// that the rate holds without a timer's slack.
class CSteadyLogger {
  public:
    explicit CSteadyLogger(int cpu) : m_thread([this, cpu] { Run(cpu); }) {}
    ~CSteadyLogger() {
        m_stop.store(true, std::memory_order_relaxed);
        m_thread.join();
    }
    void Logging(bool on) { m_logging.store(on, std::memory_order_relaxed); }
    uint64_t Lines() const { return m_lines.load(std::memory_order_relaxed); }

  private:
    void Run(int cpu) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(static_cast<std::size_t>(cpu), &one);
        ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
        Rook_U50::CCommonLog& log = Rook_U50::CCommonLog::GetInstance();
        const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 / kLinesPerSecond));
        const char* channel = "CUSTOM_CHAN1_DATA";
        Clock::time_point next = Clock::now();
        uint32_t seqno = 0;
        while (!m_stop.load(std::memory_order_relaxed)) {
            if (!m_logging.load(std::memory_order_relaxed)) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                next = Clock::now();
                continue;
            }
            while (Clock::now() < next) {
            }
            log.WriteLog(Rook_U50::LOG_INFO,
                         "[%s:%d] [%s] %s, udp_no is [%u] ahead of its turn, expected [%u], "
                         "cached",
                         __FILE__, __LINE__, __func__, channel, seqno + 2, seqno);
            ++seqno;
            m_lines.store(m_lines.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            next += period;
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_logging{false};
    std::atomic<uint64_t> m_lines{0};
    std::thread m_thread;
};

// The writer thread's CPUs, found by its name; false when it is not running.
bool WriterCpus(cpu_set_t& cpus) {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* task = ::readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == Rook_U50::CCommonLog::kWriterThreadName) {
            found = ::sched_getaffinity(std::atoi(task->d_name), sizeof cpus, &cpus) == 0;
            break;
        }
    }
    ::closedir(tasks);
    return found;
}

// One poll of a one-frame ring per sample, on the calling (pinned) thread,
// one frame every kFrameGap with empty polls between, as a feed arrives: what
// other threads wrote meanwhile is then out of this core's cache, as it is
// live. Back-to-back frames would hide it.
void TimePolls(CBenchReceiver& receiver, const Bytes& frame, uint32_t seqno,
               std::vector<uint32_t>& ns) {
    CRookCffexMdApiImpl& impl = receiver.Impl();
    Clock::time_point next = Clock::now();
    for (uint32_t& sample : ns) {
        next += kFrameGap;
        while (Clock::now() < next) {
            receiver.Api().RookRecv();
        }
        rook::sim::QueueMessage(0, 0, frame.data(), frame.size());
        Peer::CurUdpNo(impl) = seqno - 1;
        const Clock::time_point start = Clock::now();
        receiver.Api().RookRecv();
        const Clock::time_point end = Clock::now();
        sample = static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
    }
}

void BM_PinnedReceiveWhileLogging(benchmark::State& state) {
    cpu_set_t process;
    if (::sched_getaffinity(0, sizeof process, &process) != 0 || CPU_COUNT(&process) < 2) {
        // Not a failure of the library: the row is left out of the table.
        for (auto _ : state) {
            state.SetIterationTime(0.0);
        }
        state.SetLabel("skipped: needs two CPUs, one for the receive thread and one for the rest");
        return;
    }
    // The receive core at the top of the mask, the logging thread at its bottom.
    int receiveCpu = -1;
    int loggingCpu = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(static_cast<std::size_t>(cpu), &process)) {
            loggingCpu = loggingCpu < 0 ? cpu : loggingCpu;
            receiveCpu = cpu;
        }
    }
    SReceiverSetup setup;
    setup.cpuCore = receiveCpu;
    std::vector<uint32_t> quietNs(kFramesPerPhase);
    std::vector<uint32_t> loggingNs(kFramesPerPhase);
    std::vector<double> quiet99, quiet999, logging99, logging999, ratio99, ratio999;
    uint64_t refused = 0;
    double linesPerSecond = 0.0;
    int writerCpus = 0;
    {
        CBenchReceiver receiver(setup);
        cpu_set_t bound;
        cpu_set_t writer;
        const bool pinned = ::sched_getaffinity(0, sizeof bound, &bound) == 0 &&
                            CPU_COUNT(&bound) == 1 &&
                            CPU_ISSET(static_cast<std::size_t>(receiveCpu), &bound);
        if (!receiver.Started() || !pinned) {
            state.SkipWithError("the receiver did not start bound to its core");
        } else if (!WriterCpus(writer) ||
                   CPU_ISSET(static_cast<std::size_t>(receiveCpu), &writer)) {
            state.SkipWithError("the log's writer may run on the receive core");
        } else {
            writerCpus = CPU_COUNT(&writer);
            const Bytes datagram =
                MarketDatagram(kSnapshotSeqno + 1, kFrameInstrument, 0, false, kXorKey);
            const Bytes frame = LineFrame(false, datagram);
            const uint32_t seqno = Rook_U50::LoadBe32(datagram.data() + kUdpHeaderSeqnoOffset);
            const uint64_t delivered = receiver.Spi().Count();
            const uint64_t refusedBefore =
                Rook_U50::CCommonLog::GetInstance().Counts().refusedLines;
            CSteadyLogger logger(loggingCpu);
            double loggingSeconds = 0.0;
            uint64_t lines = 0;
            int repetition = 0;
            for (auto _ : state) {
                for (int phase = 0; phase < 2; ++phase) {
                    const bool logging = (phase + repetition) % 2 == 1;
                    logger.Logging(logging);
                    std::this_thread::sleep_for(kSettle);
                    const uint64_t linesBefore = logger.Lines();
                    const Clock::time_point start = Clock::now();
                    TimePolls(receiver, frame, seqno, logging ? loggingNs : quietNs);
                    if (logging) {
                        loggingSeconds +=
                            std::chrono::duration<double>(Clock::now() - start).count();
                        lines += logger.Lines() - linesBefore;
                    }
                }
                logger.Logging(false);
                double total = 0.0;
                for (uint32_t ns : loggingNs) {
                    total += ns;
                }
                state.SetIterationTime(total * 1e-9);
                const STail quiet = TailOf(quietNs);
                const STail busy = TailOf(loggingNs);
                quiet99.push_back(quiet.p99);
                quiet999.push_back(quiet.p999);
                logging99.push_back(busy.p99);
                logging999.push_back(busy.p999);
                ratio99.push_back(busy.p99 / quiet.p99);
                ratio999.push_back(busy.p999 / quiet.p999);
                ++repetition;
            }
            Rook_U50::CCommonLog::GetInstance().Flush();
            refused = Rook_U50::CCommonLog::GetInstance().Counts().refusedLines - refusedBefore;
            linesPerSecond = loggingSeconds > 0 ? static_cast<double>(lines) / loggingSeconds : 0;
            const uint64_t expected = static_cast<uint64_t>(repetition) * 2 * kFramesPerPhase;
            if (receiver.Spi().Count() - delivered != expected) {
                state.SkipWithError("polled frames were not all delivered");
            }
        }
    }
    // The bench's own thread goes back to every CPU the process may use.
    ::sched_setaffinity(0, sizeof process, &process);
    if (quiet999.empty()) {
        return;
    }
    state.counters[kItemNs] = Median(logging999);
    state.counters[RefNsKey(0)] = Median(quiet999);
    state.counters[RefRatioKey(0)] = Median(ratio999);
    state.counters[RefNsKey(1)] = Median(quiet99);
    state.counters[RefRatioKey(1)] = Median(ratio99);
    state.counters[kTargetRatio] = kTailTarget;
    state.counters["p99_ns"] = Median(logging99);
    state.counters["lines_per_s"] = linesPerSecond;
    state.counters["lines_refused"] = static_cast<double>(refused);
    state.counters["receive_cpu"] = receiveCpu;
    state.counters["writer_cpus"] = writerCpus;
    state.SetLabel("p99.9 of RookRecv, nothing logged|p99 of RookRecv, nothing logged");
}
BENCHMARK(BM_PinnedReceiveWhileLogging)
    ->Name("RookRecv/pinned_p99.9_while_logging_100k_lines_per_s")
    ->Iterations(kRepetitions)
    ->UseManualTime();

}  // namespace
}  // namespace rook::bench
