// When frames are handed to the card, and the progress line a person sees
// while a long capture replays.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace rook::replay {

enum class Pace { kMax, kRecorded };

using SteadyClock = std::chrono::steady_clock;

inline uint64_t SteadyNanos() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch())
            .count());
}

// The wall clock, the receive timestamps' clock.
inline uint64_t WallNanos() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

// With kRecorded, frame i waits until its capture time, relative to the first
// frame's and divided by the speed, has passed since the first hand-over.
class Pacer {
  public:
    Pacer(Pace pace, double speed) : pace_(pace), speed_(speed) {}
    void WaitFor(uint64_t capture_micros);

  private:
    Pace pace_;
    double speed_;
    bool started_ = false;
    uint64_t first_micros_ = 0;
    SteadyClock::time_point start_;
};

// "\r<frames> frames (<share of the capture's bytes>%)" at most a few times a
// second, and a cleared line at the end; silent when disabled.
class ProgressLine {
  public:
    ProgressLine(uint64_t total_bytes, bool enabled, FILE* out = stderr)
        : total_bytes_(total_bytes), enabled_(enabled), out_(out) {}
    void Update(uint64_t frames, uint64_t bytes);
    void Finish();

  private:
    uint64_t total_bytes_;
    bool enabled_;
    FILE* out_;
    bool shown_ = false;
    SteadyClock::time_point next_{};
};

}  // namespace rook::replay
