// Times a subject next to its references (a peer library, a floor of the
// hardware, another variant of the subject) inside one benchmark loop.
//
// Every iteration runs one batch of the subject and one batch of each
// reference, in an order that rotates from one iteration to the next, and
// times each batch on its own. Drift of a shared machine (clock frequency,
// neighbours, cache state left by the previous batch) therefore falls on all
// of them alike, and the ratios that this reports are taken within one run.
//
// Reported per run: the benchmark's time is the subject's (manual time),
// counters item_ns (subject per item), refN_ns and refN_ratio (each reference
// per item, and subject / reference), allocs_per_item (heap allocations the
// subject made per item) and, when given, target_ratio (the most that
// ref0_ratio may be). The label lists the references' names.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rook::bench {

struct Reference {
    std::string name;
    std::function<void()> batch;
};

// A runner whose batch needs work done before it that is not to be timed
// (filling a DMA ring with the frames the batch then drains).
struct PreparedRunner {
    std::string name;
    std::function<void()> prepare;
    std::function<void()> batch;
};

// No target: the ratio is reported but not judged.
inline constexpr double kNoTarget = 0.0;

void RunCompared(benchmark::State& state, int64_t itemsPerBatch,
                 const std::function<void()>& subject, const std::vector<Reference>& references,
                 double targetRatio = kNoTarget);

// As RunCompared, each runner's `prepare` run untimed right before its batch.
void RunPrepared(benchmark::State& state, int64_t itemsPerBatch, const PreparedRunner& subject,
                 const std::vector<PreparedRunner>& references, double targetRatio = kNoTarget);

// A subject without a reference: time per item and allocations per item.
void RunAlone(benchmark::State& state, int64_t itemsPerBatch, const std::function<void()>& subject);

// Counter keys shared with the table printer.
inline constexpr char kItemNs[] = "item_ns";
inline constexpr char kAllocsPerItem[] = "allocs_per_item";
inline constexpr char kTargetRatio[] = "target_ratio";
// The least that ref0_ratio may be, for a ratio where more is better.
inline constexpr char kTargetMinRatio[] = "target_min_ratio";
// An absolute limit on the subject's time per item, in milliseconds.
inline constexpr char kTargetMs[] = "target_ms";
std::string RefNsKey(size_t index);
std::string RefRatioKey(size_t index);

}  // namespace rook::bench
