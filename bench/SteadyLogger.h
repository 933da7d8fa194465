// A thread that logs at a steady rate through the process's logger, as an
// application's strategy thread might, and the CPUs of the benchmarks that
// run one beside a pinned receive thread.
#pragma once

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "log/CommonLog.h"

namespace rook::bench {

inline constexpr double kLinesPerSecond = 100000.0;
// A thread that was held up longer than this does not make up for it.
inline constexpr std::chrono::microseconds kMostBehind{100};

__attribute__((noinline, format(printf, 2, 3))) inline void EmptySink(int32_t level,
                                                                      const char* fmt, ...) {
    benchmark::DoNotOptimize(level);
    benchmark::DoNotOptimize(fmt);
}

// A thread, pinned to its own CPU, that makes a call every 1/kLinesPerSecond,
// as an application's strategy thread might: WriteLog while asked to log,
// else an empty function with the same arguments, so that the phases differ
// by the log alone. It spins between calls, so that the rate holds without a
// timer's slack.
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
        using Clock = std::chrono::steady_clock;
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
            Clock::time_point now = Clock::now();
            while (now < next) {
                now = Clock::now();
            }
            // A thread that was held up does not make up for it in a burst.
            next = std::max(next + period, now - kMostBehind);
            ++seqno;
            if (!m_logging.load(std::memory_order_relaxed)) {
                EmptySink(Rook_U50::LOG_INFO,
                          "[%s:%d] [%s] %s, udp_no is [%u] ahead of its turn, expected [%u], "
                          "cached",
                          __FILE__, __LINE__, __func__, channel, seqno + 2, seqno);
                continue;
            }
            log.WriteLog(Rook_U50::LOG_INFO,
                         "[%s:%d] [%s] %s, udp_no is [%u] ahead of its turn, expected [%u], "
                         "cached",
                         __FILE__, __LINE__, __func__, channel, seqno + 2, seqno);
            m_lines.store(m_lines.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_logging{false};
    std::atomic<uint64_t> m_lines{0};
    std::thread m_thread;
};

// The CPUs this process may use: the receive core at the top of the mask, the
// logging thread at its bottom. False with fewer than two.
struct SCpus {
    cpu_set_t process;
    int receive = -1;
    int logging = -1;
};
inline bool PickCpus(SCpus& cpus) {
    if (::sched_getaffinity(0, sizeof cpus.process, &cpus.process) != 0 ||
        CPU_COUNT(&cpus.process) < 2) {
        return false;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(static_cast<std::size_t>(cpu), &cpus.process)) {
            cpus.logging = cpus.logging < 0 ? cpu : cpus.logging;
            cpus.receive = cpu;
        }
    }
    return true;
}

// Not a failure of the library: the row is left out of the table.
inline void SkipForCpus(benchmark::State& state) {
    for (auto _ : state) {
        state.SetIterationTime(0.0);
    }
    state.SetLabel("skipped: needs two CPUs, one for the receive thread and one for the rest");
}

}  // namespace rook::bench
