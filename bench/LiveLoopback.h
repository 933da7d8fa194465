// What the live benchmarks share: a private network namespace for the
// process, with only its own lo; a sender of paced feed datagrams from
// 127.0.0.2 to 127.0.0.1 there; a real-time priority for the timed threads.
#pragma once

#include <netinet/in.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>

namespace rook::bench {

inline constexpr uint32_t kFramesPerBatch = 200;
// Frames far enough apart that each one's time is its own, not a queue's.
inline constexpr auto kFrameGap = std::chrono::microseconds(20);
inline constexpr uint16_t kFeedPort = 40001;
inline constexpr uint32_t kSourceAddress = 0x7f000002;  // 127.0.0.2
inline constexpr uint32_t kFeedAddress = 0x7f000001;    // 127.0.0.1
inline constexpr uint64_t kNanosPerSecond = 1000000000;

inline uint64_t Ns(const timespec& t) {
    return uint64_t(t.tv_sec) * kNanosPerSecond + uint64_t(t.tv_nsec);
}

// Moves the calling thread (the benchmark's: the main thread) into a private
// network namespace once and sets its lo up; threads started later are in it
// too. Empty, or why not.
const std::string& PrivateLoopback();

sockaddr_in Address(uint32_t host, uint16_t port);

// The calling thread at a real-time priority while the scope lives, when the
// process may (root): on a shared machine an ordinary thread is preempted for
// milliseconds now and then, which would be all that a p99 shows.
class RealTimeScope {
  public:
    RealTimeScope();
    ~RealTimeScope();
    RealTimeScope(const RealTimeScope&) = delete;
    RealTimeScope& operator=(const RealTimeScope&) = delete;
    bool Raised() const { return m_raised; }

  private:
    sched_param m_before{};
    int m_policy = SCHED_OTHER;
    bool m_raised = false;
};

// Sends numbered feed datagrams (following on from the benchmark day's
// snapshot) from 127.0.0.2 to 127.0.0.1:kFeedPort, kFrameGap apart, on its own
// thread, kFramesPerBatch at a time; that thread on `cpu` when one is given,
// else wherever the creating thread may run.
class Sender {
  public:
    explicit Sender(int cpu = -1);
    ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    bool Ok() const { return m_ok; }
    void StartBatch() { m_pending.fetch_add(1, std::memory_order_release); }
    bool BatchDone() const { return m_pending.load(std::memory_order_acquire) == 0; }

  private:
    void Run();

    int m_fd;
    int m_cpu;
    bool m_ok = false;
    uint32_t m_seqno;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_pending{0};
    std::thread m_thread;
};

}  // namespace rook::bench
