// The benchmark binary's entry: Google Benchmark's flags, console output and,
// at the end, one summary table.
#include <benchmark/benchmark.h>

#include "TableReporter.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    rook::bench::TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
