/*
 * Polls a set of receivers until a stop flag or a time limit ends the run, and formats the
 * interface counters as text. RunListen either polls round robin on the calling thread, or gives
 * each receiver a thread and leaves the caller to watch the clock and the flag. In both modes the
 * calling thread alone checks the limit and draws the progress line.
 */
#include "Listen.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "Pacing.h"
#include "board_sim/SimBoard.h"

namespace rook::listen {

namespace {

using ull = unsigned long long;
using std::chrono::milliseconds;

constexpr milliseconds kProgressEvery{250};
// Polls between looks at the clock and the stop flag when polling round robin.
constexpr uint32_t kPollsPerCheck = 1024;
constexpr double kNanosPerSecond = 1e9;

void ShowProgress(uint32_t board) {
    const sim::LiveFeedStats s = sim::FeedStats(board);
    std::fprintf(stderr, "\r%llu frames, %llu kernel drops   ", ull{s.frames}, ull{s.kernelDrops});
    std::fflush(stderr);
}

}  // namespace

void RunListen(std::vector<std::unique_ptr<replay::ReplayReceiver>>& receivers, uint32_t board,
               const ListenOptions& options, const std::atomic<bool>& stop) {
    const uint64_t start = replay::SteadyNanos();
    // Zero stands for no limit; 1.5 s becomes 1500000000 ns.
    const uint64_t limit =
        options.duration_s > 0 ? static_cast<uint64_t>(options.duration_s * kNanosPerSecond) : 0;
    const auto expired = [&] { return limit != 0 && replay::SteadyNanos() - start >= limit; };
    // Due at once, so the first call already draws a line.
    uint64_t nextProgress = start;
    const auto progress = [&] {
        if (!options.progress || replay::SteadyNanos() < nextProgress) return;
        nextProgress = replay::SteadyNanos() +
                       static_cast<uint64_t>(std::chrono::nanoseconds(kProgressEvery).count());
        ShowProgress(board);
    };
    if (options.threads) {
        // Separate from `stop` because the duration can end the run without `stop` being set.
        std::atomic<bool> done{false};
        std::vector<std::thread> pollers;
        for (auto& r : receivers) {
            // Each thread polls one receiver through a raw pointer. The vector keeps ownership, so
            // the receivers must stay alive until the join.
            pollers.emplace_back([&done, receiver = r.get()] {
                while (!done.load(std::memory_order_relaxed)) receiver->Poll();
            });
        }
        while (!stop.load() && !expired()) {
            progress();
            // The caller only supervises here, so it sleeps; a stop is noticed after about 10 ms.
            std::this_thread::sleep_for(milliseconds(10));
        }
        done.store(true);
        // After the joins no thread polls any more and what the pollers wrote is visible to the
        // caller. Destroying an unjoined thread would terminate the program.
        for (auto& t : pollers) t.join();
    } else {
        while (!stop.load(std::memory_order_relaxed) && !expired()) {
            // A stop or the time limit is noticed only between these batches, after up to 1024
            // polls of each receiver.
            for (uint32_t i = 0; i < kPollsPerCheck; ++i) {
                for (auto& r : receivers) r->Poll();
            }
            progress();
        }
    }
    // Returns to the first column and erases the progress line, so that later output does not run
    // into it.
    if (options.progress) std::fputs("\r\033[K", stderr);
}

std::string InterfaceSummary(uint32_t board) {
    const sim::LiveFeedStats s = sim::FeedStats(board, true);
    if (!s.attached) return "interface  none attached (no feed_interface in the manager's file)\n";
    char line[512];
    // Text beyond the buffer is cut, not overrun. The buffer is reused per interface below, after
    // the totals were copied into the summary.
    std::snprintf(line, sizeof line,
                  "interface  %s, %s: %llu frames over %u rings, %llu kernel drops, %llu longer "
                  "than a ring slot\n",
                  s.interfaceName.c_str(),
                  s.decoding ? "decoded by the board" : "passed through to each channel",
                  ull{s.frames}, s.rings, ull{s.kernelDrops}, ull{s.truncated});
    std::string summary = line;
    // With a line on each interface, what each of them did, under the totals.
    if (s.interfaces.size() > 1) {
        for (const sim::LiveInterfaceStats& port : s.interfaces) {
            // The value is a set of bits: both give "lines A and B", A alone gives "line A", and
            // anything else falls through to "line B".
            const char* lines =
                port.lines == (sim::LiveInterfaceStats::kLineA | sim::LiveInterfaceStats::kLineB)
                    ? "lines A and B"
                : port.lines == sim::LiveInterfaceStats::kLineA ? "line A"
                                                                : "line B";
            std::snprintf(line, sizeof line,
                          "           %s (%s): %llu frames over %u rings, %llu kernel drops, %llu "
                          "longer than a ring slot%s\n",
                          port.interfaceName.c_str(), lines, ull{port.frames}, port.rings,
                          ull{port.kernelDrops}, ull{port.truncated},
                          port.interfaceDown ? ", down" : "");
            summary += line;
        }
    }
    return summary;
}

}  // namespace rook::listen
