// Console output of Google Benchmark, followed by one summary table in
// Markdown: the machine, then per benchmark (over its repetitions, with
// --benchmark_repetitions) the subject's median time per item, each
// reference's median time per item and the median, least and greatest of its
// ratio, the most allocations per item any run made, and the target, judged
// on the median ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace rook::bench {

class TableReporter : public benchmark::ConsoleReporter {
  public:
    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& reports) override;
    void Finalize() override;

    // Runs that stopped with an error (a subject and its peer disagreeing, a
    // receiver that did not start or did not deliver).
    int Failures() const { return m_failures; }

  private:
    std::string m_machine;
    std::vector<Run> m_runs;
    int m_failures = 0;
};

}  // namespace rook::bench
