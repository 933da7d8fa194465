// The benchmark binary's entry: Google Benchmark's flags, console output and,
// at the end, one summary table. Exits 1 when a benchmark stopped with an
// error, or when the filter matched none.
#include <benchmark/benchmark.h>

#include "TableReporter.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    rook::bench::TableReporter reporter;
    const size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return ran == 0 || reporter.Failures() != 0 ? 1 : 0;
}
