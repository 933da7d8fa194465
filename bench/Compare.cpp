/*
 * Runs all timing through one loop, in RunPrepared; RunCompared and RunAlone just shape their
 * arguments for it. The subject sits in slot 0 and reference i in slot i + 1, and nanoseconds add
 * up per slot over all iterations. The counters are worked out from these sums once the loop has
 * ended.
 */
#include "Compare.h"

#include <chrono>

#include "support/AllocCounter.h"

namespace rook::bench {

namespace {

using Clock = std::chrono::steady_clock;

double ElapsedNs(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::nano>(to - from).count();
}

// Times one batch, counting the allocations the calling thread makes in it.
double TimeBatch(const std::function<void()>& batch, uint64_t& allocations) {
    // Opened before the first clock reading and read after the second, so the counting stays out
    // of the measured time.
    const Rook_U50::test::AllocScope scope;
    const Clock::time_point start = Clock::now();
    batch();
    const Clock::time_point end = Clock::now();
    allocations += scope.Count();
    return ElapsedNs(start, end);
}

}  // namespace

std::string RefNsKey(size_t index) {
    return "ref" + std::to_string(index) + "_ns";
}

std::string RefRatioKey(size_t index) {
    return "ref" + std::to_string(index) + "_ratio";
}

void RunCompared(benchmark::State& state, int64_t itemsPerBatch,
                 const std::function<void()>& subject, const std::vector<Reference>& references,
                 double targetRatio) {
    std::vector<PreparedRunner> prepared;
    for (const Reference& reference : references) {
        // The empty prepare function tests false in RunPrepared and is skipped.
        prepared.push_back({reference.name, {}, reference.batch});
    }
    RunPrepared(state, itemsPerBatch, {"", {}, subject}, prepared, targetRatio);
}

void RunPrepared(benchmark::State& state, int64_t itemsPerBatch, const PreparedRunner& subject,
                 const std::vector<PreparedRunner>& references, double targetRatio) {
    const size_t runners = references.size() + 1;  // slot 0 is the subject
    std::vector<double> totalNs(runners, 0.0);
    uint64_t subjectAllocations = 0;
    uint64_t ignoredAllocations = 0;
    size_t rotation = 0;
    for (auto _ : state) {
        double subjectNs = 0.0;
        for (size_t step = 0; step < runners; ++step) {
            // With two references and rotation 1 the order is slots 1, 2, 0; the next iteration
            // runs 2, 0, 1.
            const size_t slot = (rotation + step) % runners;
            const PreparedRunner& runner = slot == 0 ? subject : references[slot - 1];
            // Outside TimeBatch, so neither its time nor its allocations are counted.
            if (runner.prepare) {
                runner.prepare();
            }
            const double ns =
                TimeBatch(runner.batch, slot == 0 ? subjectAllocations : ignoredAllocations);
            totalNs[slot] += ns;
            if (slot == 0) {
                subjectNs = ns;
            }
        }
        rotation = (rotation + 1) % runners;
        // Takes seconds, and counts only for benchmarks registered with UseManualTime.
        state.SetIterationTime(subjectNs * 1e-9);
    }
    // Divisor of the per-item counters, so itemsPerBatch must be above zero.
    const double items =
        static_cast<double>(state.iterations()) * static_cast<double>(itemsPerBatch);
    state.SetItemsProcessed(static_cast<int64_t>(items));
    state.counters[kItemNs] = totalNs[0] / items;
    state.counters[kAllocsPerItem] = static_cast<double>(subjectAllocations) / items;
    std::string label;
    for (size_t i = 0; i < references.size(); ++i) {
        state.counters[RefNsKey(i)] = totalNs[i + 1] / items;
        // Both sums cover the same number of items, so they divide directly: 300 ns against 400 ns
        // gives 0.75. A reference that took no measurable time reports 0.
        state.counters[RefRatioKey(i)] = totalNs[i + 1] > 0.0 ? totalNs[0] / totalNs[i + 1] : 0.0;
        label += (i == 0 ? "" : "|") + references[i].name;
    }
    if (targetRatio != kNoTarget) {
        state.counters[kTargetRatio] = targetRatio;
    }
    state.SetLabel(label);
}

void RunAlone(benchmark::State& state, int64_t itemsPerBatch,
              const std::function<void()>& subject) {
    // With no references the loop has one slot, and neither ref counters nor label names appear.
    RunCompared(state, itemsPerBatch, subject, {});
}

}  // namespace rook::bench
