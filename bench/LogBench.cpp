// The logger's cost on the calling thread. A per-field debug line of the
// receive path, below the mask, must cost no more than the mask test; a line
// above the mask, such as the one the sequencing writes for a datagram ahead
// of its turn, is queued for the writer thread. Both stand next to a floor of
// one call of an empty function that takes the same arguments; the line above
// the mask also next to what writing it costs, as the writer does it. A new
// thread's first queue of lines stands next to the same thread's next queue:
// its first lines must take no page fault and cost no more at the tail.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Compare.h"
#include "log/CommonLog.h"
#include "log/LogConsole.h"
#include "support/AllocCounter.h"
#include "support/ScratchDir.h"

namespace rook::bench {
namespace {

constexpr int kCallsPerBatch = 1024;

__attribute__((noinline, format(printf, 2, 3))) void EmptySink(int32_t level, const char* fmt,
                                                               ...) {
    benchmark::DoNotOptimize(level);
    benchmark::DoNotOptimize(fmt);
}

void BM_WriteLogBelowMask(benchmark::State& state) {
    Rook_U50::CCommonLog& log = Rook_U50::CCommonLog::GetInstance();
    log.SetLogLevel(static_cast<Rook_U50::ELOGLEVEL>(Rook_U50::kDefaultLogMask));
    double price = 3500.2;
    int64_t volume = 7;
    auto subject = [&] {
        for (int i = 0; i < kCallsPerBatch; ++i) {
            log.WriteLog(
                Rook_U50::LOG_DEBUG_EX,
                "[%s:%d] [%s] channel[%d], vint_market_data_best_field, bid1_price is [%f], "
                "bid1_volume is [%ld]",
                __FILE__, __LINE__, __func__, i, price, volume);
            benchmark::ClobberMemory();
        }
    };
    auto floor = [&] {
        for (int i = 0; i < kCallsPerBatch; ++i) {
            EmptySink(Rook_U50::LOG_DEBUG_EX,
                      "[%s:%d] [%s] channel[%d], vint_market_data_best_field, bid1_price is [%f], "
                      "bid1_volume is [%ld]",
                      __FILE__, __LINE__, __func__, i, price, volume);
            benchmark::ClobberMemory();
        }
    };
    RunCompared(state, kCallsPerBatch, subject, {{"empty call, same arguments", floor}});
}
BENCHMARK(BM_WriteLogBelowMask)->Name("WriteLog/below_mask")->UseManualTime();

// The console goes to /dev/null, the file to a scratch directory. The writing reference empties the
// queue once per round, so the subject always finds room and never measures
// a dropped line.
void BM_WriteLogAboveMask(benchmark::State& state) {
    static_assert(2 * kCallsPerBatch <= Rook_U50::CCommonLog::kQueueCapacity);
    Rook_U50::CCommonLog& log = Rook_U50::CCommonLog::GetInstance();
    const Rook_U50::test::CScratchDir dir;
    FILE* discard = std::fopen("/dev/null", "w");
    log.ResetForTest();
    log.SetConsoleForTest(discard);
    log.SetLogPath(dir.Path());
    log.SetLogLevel(static_cast<Rook_U50::ELOGLEVEL>(Rook_U50::kDefaultLogMask));
    log.HoldWriterForTest(true);
    const char* channel = "CUSTOM_CHAN0_DATA";
    uint32_t seqno = 1000;
    auto subject = [&] {
        for (int i = 0; i < kCallsPerBatch; ++i) {
            log.WriteLog(Rook_U50::LOG_INFO,
                         "[%s:%d] [%s] %s, udp_no is [%u] ahead of its turn, expected [%u], "
                         "cached",
                         __FILE__, __LINE__, __func__, channel, seqno + 2, seqno);
            benchmark::ClobberMemory();
        }
    };
    auto floor = [&] {
        for (int i = 0; i < kCallsPerBatch; ++i) {
            EmptySink(Rook_U50::LOG_INFO,
                      "[%s:%d] [%s] %s, udp_no is [%u] ahead of its turn, expected [%u], "
                      "cached",
                      __FILE__, __LINE__, __func__, channel, seqno + 2, seqno);
            benchmark::ClobberMemory();
        }
    };
    // Only a round's subject batch is queued when this runs: it writes those lines.
    auto writing = [&] { log.Flush(); };
    RunCompared(state, kCallsPerBatch, subject,
                {{"empty call, same arguments", floor},
                 {"writing the line (writer thread's work)", writing}});
    log.HoldWriterForTest(false);
    log.ResetForTest();
    log.SetConsoleForTest(nullptr);
    std::fclose(discard);
}
BENCHMARK(BM_WriteLogAboveMask)->Name("WriteLog/above_mask")->UseManualTime();

// Maps the calling thread's stack this far below the caller's frame: a new
// thread's own first deep calls fault on their stack pages, which is not the
// logger's cost. (Without it, a thread that logs first thing takes one fault,
// where the logger's frames, under half a page in all, first cross into the
// stack's second page.)
__attribute__((noinline)) void TouchStackBelow() {
    constexpr std::size_t kDepth = 64 * 1024;
    constexpr std::size_t kPage = 4096;
    volatile unsigned char* stack = static_cast<unsigned char*>(__builtin_alloca(kDepth));
    for (std::size_t at = 0; at < kDepth; at += kPage) {
        stack[at] = 0;
    }
    stack[kDepth - 1] = 0;
}

// A thread on a stack mapped for it alone. The C library keeps the stacks of
// ended threads and gives them to new ones, whose stack and thread-local
// pages are then touched already: a new stack shows what a thread's first
// touches of them cost.
class CFreshThread {
  public:
    explicit CFreshThread(std::function<void()> body) : m_body(std::move(body)) {
        m_stack = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        pthread_attr_t attr;
        ::pthread_attr_init(&attr);
        ::pthread_attr_setstack(&attr, m_stack, kStackSize);
        m_started = m_stack != MAP_FAILED && ::pthread_create(&m_thread, &attr, &Run, this) == 0;
        ::pthread_attr_destroy(&attr);
    }
    ~CFreshThread() {
        Join();
        if (m_stack != MAP_FAILED) {
            ::munmap(m_stack, kStackSize);
        }
    }
    CFreshThread(const CFreshThread&) = delete;
    CFreshThread& operator=(const CFreshThread&) = delete;
    bool Started() const { return m_started; }
    void Join() {
        if (m_started) {
            ::pthread_join(m_thread, nullptr);
            m_started = false;
        }
    }

  private:
    static constexpr std::size_t kStackSize = 8 << 20;
    static void* Run(void* self) {
        static_cast<CFreshThread*>(self)->m_body();
        return nullptr;
    }
    std::function<void()> m_body;
    void* m_stack = MAP_FAILED;
    pthread_t m_thread{};
    bool m_started = false;
};

long MinorFaultsOfThisThread() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Times each of one queue's worth of calls into `callNs` (touched already),
// counting the page faults and allocations they take.
struct SQueueOfLines {
    long faults = 0;
    uint64_t allocations = 0;
    double ns = 0.0;
};
SQueueOfLines TimeQueueOfLines(Rook_U50::CCommonLog& log, std::vector<uint32_t>& callNs,
                               std::size_t at) {
    using Clock = std::chrono::steady_clock;
    const char* channel = "CUSTOM_CHAN0_DATA";
    const Rook_U50::test::AllocScope allocations;
    const long faultsBefore = MinorFaultsOfThisThread();
    double totalNs = 0.0;
    for (std::size_t i = 0; i < Rook_U50::CCommonLog::kQueueCapacity; ++i) {
        const Clock::time_point start = Clock::now();
        log.WriteLog(Rook_U50::LOG_INFO,
                     "[%s:%d] [%s] %s, udp_no is [%zu] ahead of its turn, expected [%u], cached",
                     __FILE__, __LINE__, __func__, channel, i + 2, 1000u);
        const Clock::time_point end = Clock::now();
        callNs[at + i] = static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
        totalNs += callNs[at + i];
    }
    return {MinorFaultsOfThisThread() - faultsBefore, allocations.Count(), totalNs};
}

double PercentileNs(std::vector<uint32_t>& ns, double percent) {
    if (ns.empty()) {
        return 0.0;
    }
    const auto rank =
        static_cast<std::size_t>(percent / 100.0 * static_cast<double>(ns.size() - 1));
    std::nth_element(ns.begin(), ns.begin() + static_cast<std::ptrdiff_t>(rank), ns.end());
    return ns[rank];
}

// Each iteration starts a thread that logs a full queue of lines (the queue
// it finds ready), then, once the writer has written them, as many again.
// The writer is held while they are queued, so that every line is kept. Each
// thread runs on a stack of its own (see CFreshThread).
void BM_NewThreadFirstLines(benchmark::State& state) {
    constexpr double kPercent = 99.9;
    constexpr std::size_t kLines = Rook_U50::CCommonLog::kQueueCapacity;
    const auto threads = static_cast<std::size_t>(state.max_iterations);
    Rook_U50::CCommonLog& log = Rook_U50::CCommonLog::GetInstance();
    const Rook_U50::test::CScratchDir dir;
    FILE* discard = std::fopen("/dev/null", "w");
    log.ResetForTest();
    log.SetConsoleForTest(discard);
    log.SetLogPath(dir.Path());
    log.SetLogLevel(static_cast<Rook_U50::ELOGLEVEL>(Rook_U50::kDefaultLogMask));
    std::vector<uint32_t> firstNs(threads * kLines, 1);
    std::vector<uint32_t> steadyNs(threads * kLines, 1);
    SQueueOfLines first;
    SQueueOfLines steady;
    long mostFaults = 0;
    std::size_t thread = 0;
    // The first line of the process runs code that nothing has run yet, whose
    // pages fault once in the process's life whichever thread runs it first:
    // a line from this thread takes those faults before the threads start.
    log.WriteLog(Rook_U50::LOG_INFO, "[%s:%d] [%s] %s %zu %u", __FILE__, __LINE__, __func__,
                 "warm-up", std::size_t{0}, 0u);
    log.Flush();
    for (auto _ : state) {
        log.HoldWriterForTest(true);
        double firstBatchNs = 0.0;
        std::atomic<bool> firstQueued{false};
        std::atomic<bool> firstWritten{false};
        CFreshThread logging([&] {
            TouchStackBelow();
            const SQueueOfLines a = TimeQueueOfLines(log, firstNs, thread * kLines);
            firstBatchNs = a.ns;
            firstQueued.store(true, std::memory_order_release);
            while (!firstWritten.load(std::memory_order_acquire)) {
            }
            const SQueueOfLines b = TimeQueueOfLines(log, steadyNs, thread * kLines);
            first.faults += a.faults;
            mostFaults = std::max(mostFaults, a.faults);
            first.allocations += a.allocations;
            steady.faults += b.faults;
            steady.allocations += b.allocations;
        });
        if (!logging.Started()) {
            state.SkipWithError("a thread could not be started");
            break;
        }
        while (!firstQueued.load(std::memory_order_acquire)) {
        }
        // Written on another thread, as the writer does: the next lines find
        // the slots where the writer left them.
        log.Flush();
        firstWritten.store(true, std::memory_order_release);
        logging.Join();
        log.HoldWriterForTest(false);
        log.Flush();
        state.SetIterationTime(firstBatchNs * 1e-9);
        ++thread;
    }
    firstNs.resize(thread * kLines);
    steadyNs.resize(thread * kLines);
    const double firstP = PercentileNs(firstNs, kPercent);
    const double steadyP = PercentileNs(steadyNs, kPercent);
    const double runs = static_cast<double>(std::max<std::size_t>(1, thread));
    state.counters[kItemNs] = firstP;
    state.counters[RefNsKey(0)] = steadyP;
    state.counters[RefRatioKey(0)] = steadyP > 0 ? firstP / steadyP : 0.0;
    state.counters[kAllocsPerItem] =
        static_cast<double>(first.allocations) / (runs * static_cast<double>(kLines));
    state.counters["page_faults_per_thread"] = static_cast<double>(first.faults) / runs;
    state.counters["most_page_faults_of_a_thread"] = static_cast<double>(mostFaults);
    state.counters["steady_page_faults_per_thread"] = static_cast<double>(steady.faults) / runs;
    state.counters["first_max_ns"] = *std::max_element(firstNs.begin(), firstNs.end());
    state.counters["steady_max_ns"] = *std::max_element(steadyNs.begin(), steadyNs.end());
    state.counters["threads"] = runs;
    state.SetLabel("p99.9 of the same thread's next 4096 lines (steady state)");
    log.ResetForTest();
    log.SetConsoleForTest(nullptr);
    std::fclose(discard);
}
BENCHMARK(BM_NewThreadFirstLines)
    ->Name("WriteLog/new_thread_first_4096_p99.9")
    ->Iterations(200)
    ->UseManualTime();

// The writer's console write: a poll of no timeout before each chunk of whole
// lines (the price of never waiting on a console the process shares), next to
// the same chunks written without asking, as the console was written before.
// Both to /dev/null, which always takes them.
void BM_ConsoleWithoutWaiting(benchmark::State& state) {
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::string line(120, 'x');
    line.back() = '\n';
    static Rook_U50::CConsoleWriter writer;
    auto subject = [&] {
        writer.Begin(fd);
        for (int i = 0; i < kCallsPerBatch; ++i) {
            writer.Line(line.data(), line.size());
        }
        benchmark::DoNotOptimize(writer.End());
    };
    auto plain = [&] {
        char chunk[PIPE_BUF];
        std::size_t length = 0;
        for (int i = 0; i < kCallsPerBatch; ++i) {
            if (length + line.size() > sizeof chunk) {
                benchmark::DoNotOptimize(::write(fd, chunk, length));
                length = 0;
            }
            std::memcpy(chunk + length, line.data(), line.size());
            length += line.size();
        }
        benchmark::DoNotOptimize(::write(fd, chunk, length));
    };
    RunCompared(state, kCallsPerBatch, subject,
                {{"the same chunks, written without a poll", plain}});
    ::close(fd);
}
BENCHMARK(BM_ConsoleWithoutWaiting)->Name("LogConsole/lines_without_waiting")->UseManualTime();

}  // namespace
}  // namespace rook::bench
