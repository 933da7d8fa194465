// The logger's cost on the calling thread. A per-field debug line of the
// receive path, below the mask, must cost no more than the mask test; a line
// above the mask, such as the one the sequencing writes for a datagram ahead
// of its turn, is queued for the writer thread. Both stand next to a floor of
// one call of an empty function that takes the same arguments; the line above
// the mask also next to what writing it costs, as the writer does it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Compare.h"
#include "log/CommonLog.h"
#include "log/LogConsole.h"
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
