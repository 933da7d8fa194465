// Start-of-day work: the snapshot of a whole day's instruments parsed from
// memory and loaded by the receiver from its file, and the manager's full
// start-up in both work modes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "BenchEnv.h"
#include "Compare.h"
#include "board_sim/SimBoard.h"
#include "log/CommonLog.h"
#include "snapshot/SnapshotFile.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace rook::bench {
namespace {

constexpr double kSnapshotLoadTargetMs = 20.0;

// The snapshot is encoded once, before any measuring, so the parser works on bytes already in
// memory. The comparison copies the same bytes, which shows how much of the cost is more than
// moving them.
void BM_SnapshotParse(benchmark::State& state) {
    const std::vector<uint8_t> bytes = feed::EncodeSnapshot(DaySnapshot(kDayInstruments));
    std::vector<uint8_t> copy(bytes.size());
    auto parse = [&] {
        // A fresh result for each call, so no parse builds on the one before; creating and
        // destroying it belongs to the measured work.
        SSnapshotContent content;
        std::string error;
        if (!ParseSnapshot(bytes.data(), bytes.size(), content, error)) {
            state.SkipWithError(error.c_str());
        }
        benchmark::DoNotOptimize(content);
    };
    auto copyOnce = [&] {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        // Nothing reads the copy, so without this barrier the compiler could drop the memcpy.
        benchmark::ClobberMemory();
    };
    RunCompared(state, 1, parse, {{"copy of the file's bytes", copyOnce}});
    state.counters["instruments"] = kDayInstruments;
}

void BM_SnapshotLoad(benchmark::State& state) {
    CBenchReceiver receiver({});
    if (!receiver.Started()) {
        state.SkipWithError("the receiver did not start");
        return;
    }
    CRookCffexMdApiImpl& impl = receiver.Impl();
    const std::string path = receiver.Dir().File(SnapshotName());
    auto load = [&] {
        // One started receiver loads again on every pass, so its snapshot parameters are
        // initialised before each load, and that step is measured too.
        Peer::init_snaphot_params(impl);
        if (Peer::LoadSnaphot(impl) != 0) {
            state.SkipWithError("the snapshot did not load");
        }
    };
    auto read = [&] {
        std::vector<uint8_t> bytes;
        std::string error;
        ReadSnapshotFile(path, bytes, error);
        benchmark::DoNotOptimize(bytes);
    };
    RunCompared(state, 1, load, {{"reading the file", read}});
    state.counters["instruments"] = kDayInstruments;
    state.counters[kTargetMs] = kSnapshotLoadTargetMs;
}

// `ctx` must point to a live uint64_t; each logged line adds one to it.
void CountLine(int32_t /*level*/, const char* /*line*/, void* ctx) {
    ++*static_cast<uint64_t*>(ctx);
}

// The manager's RookStart alone is timed; the process state is reset and the
// receiver made and destroyed around it.
void ManagerStartup(benchmark::State& state, bool cardDecode) {
    SReceiverSetup setup;
    setup.cardDecode = cardDecode;
    const CScratchDir dir;
    // The day's files are written once and every iteration starts from the same config.
    const std::string config = WriteDayFiles(dir, setup);
    CCountingSpi spi;
    uint64_t lines = 0;
    uint64_t registerAccesses = 0;
    double totalNs = 0.0;
    for (auto _ : state) {
        ResetProcessState();
        Rook_U50::CCommonLog& log = Rook_U50::CCommonLog::GetInstance();
        log.SetLogPath(dir.Path());
        uint64_t runLines = 0;
        log.SetLineObserver(&CountLine, &runLines);
        CRookCffexMdApi& api = CRookCffexMdApi::CreateRookCffexMdApi();
        auto& impl = static_cast<CRookCffexMdApiImpl&>(api);
        // The clock has to be replaced before RookStart, so that the start already runs on the
        // bench's day.
        Peer::Clock(impl) = &BenchDay;
        const auto start = std::chrono::steady_clock::now();
        const int32_t result = api.RookStart(spi, config.c_str());
        const auto end = std::chrono::steady_clock::now();
        // Card decode expects work mode 2, software decode mode 1. The mode is read here because
        // `impl` refers to the object destroyed on the next line.
        const bool expectedMode = impl.WorkMode() == (cardDecode ? 2 : 1);
        CRookCffexMdApi::DestroyRookCffexMdApi(api);
        // The observer holds a pointer to `runLines`, which ends with this iteration, so it must
        // be detached before then.
        log.SetLineObserver(nullptr, nullptr);
        // Checked only after the clean-up, so a failed start also leaves no receiver or observer
        // behind.
        if (result != 0 || !expectedMode) {
            state.SkipWithError("the manager did not start in the expected work mode");
            break;
        }
        const double ns = std::chrono::duration<double, std::nano>(end - start).count();
        totalNs += ns;
        // Overwritten on each pass: the counters show the last run, while the time below is a
        // mean.
        lines = runLines;
        registerAccesses = rook::sim::RegisterLog(0).size();
        // Manual time is in seconds: 5,000,000 ns is handed over as 0.005.
        state.SetIterationTime(ns * 1e-9);
    }
    // Runs of 2, 3 and 4 million ns give 3 million; with no iterations the result is 0 instead of
    // a division by zero.
    state.counters[kItemNs] =
        state.iterations() > 0 ? totalNs / static_cast<double>(state.iterations()) : 0.0;
    state.counters["instruments"] = kDayInstruments;
    state.counters["log_lines"] = static_cast<double>(lines);
    state.counters["register_accesses"] = static_cast<double>(registerAccesses);
    ResetProcessState();
}

void BM_StartupCardDecode(benchmark::State& state) {
    ManagerStartup(state, true);
}
void BM_StartupSoftwareDecode(benchmark::State& state) {
    ManagerStartup(state, false);
}

BENCHMARK(BM_SnapshotParse)
    ->Name("snapshot/parse_2048")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotLoad)
    ->Name("snapshot/load_2048")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// UseManualTime makes the row report the time set in the loop, leaving out the reset, creation and
// destruction around RookStart. The 2048 in the name is plain text and does not follow
// kDayInstruments.
BENCHMARK(BM_StartupCardDecode)
    ->Name("startup/work_mode_2_2048")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupSoftwareDecode)
    ->Name("startup/work_mode_1_2048")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rook::bench
