// A per-field debug line of the receive path, below the logger's mask: it
// must cost no more than the mask test, next to a floor of one call of an
// empty function that takes the same arguments.
#include <benchmark/benchmark.h>

#include "Compare.h"
#include "log/CommonLog.h"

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

}  // namespace
}  // namespace rook::bench
