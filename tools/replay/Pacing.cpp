/*
 * Spaces replayed frames by their capture times and keeps a throttled progress line. WaitFor pairs
 * the first frame's capture time with the steady clock and derives later deadlines from that pair,
 * so sleep errors do not add up. Update and Finish share shown_, so only a line that was drawn
 * gets erased.
 */
#include "Pacing.h"

#include <thread>

namespace rook::replay {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(250);
// Frames between looks at the clock, so that the line costs nothing per frame.
constexpr uint64_t kProgressStride = 256;

}  // namespace

void Pacer::WaitFor(uint64_t capture_micros) {
    if (pace_ != Pace::kRecorded) return;
    if (!started_) {
        started_ = true;
        first_micros_ = capture_micros;
        start_ = SteadyClock::now();
        return;
    }
    // A capture whose clock steps back hands the frame over at once.
    if (capture_micros <= first_micros_) return;
    // At speed 2, a frame captured 3000 us after the first is due 1500 us after the start. If that
    // moment has passed, the sleep returns at once.
    const double offset_us = static_cast<double>(capture_micros - first_micros_) / speed_;
    std::this_thread::sleep_until(start_ +
                                  std::chrono::duration_cast<SteadyClock::duration>(
                                      std::chrono::duration<double, std::micro>(offset_us)));
}

void ProgressLine::Update(uint64_t frames, uint64_t bytes) {
    if (!enabled_ || frames % kProgressStride != 0) return;
    const auto now = SteadyClock::now();
    if (now < next_) return;
    next_ = now + kProgressInterval;
    // An unknown total, or more bytes than it, shows 100. Multiplying first keeps the integer
    // division useful: 50 of 200 gives 25, not 0.
    const unsigned percent = total_bytes_ == 0 || bytes > total_bytes_
                                 ? 100U
                                 : static_cast<unsigned>(bytes * 100 / total_bytes_);
    std::fprintf(out_, "\rreplaying: %llu frames (%u%%)", static_cast<unsigned long long>(frames),
                 percent);
    std::fflush(out_);
    shown_ = true;
}

void ProgressLine::Finish() {
    if (!shown_) return;
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
    shown_ = false;
}

}  // namespace rook::replay
