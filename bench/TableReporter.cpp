/*
 * Collects benchmark runs while Google Benchmark's console output goes on as usual, then prints a
 * Markdown table once all have finished. ReportContext saves the machine line, ReportRuns keeps
 * the single runs and counts the failed ones, and Finalize groups what was kept by benchmark name.
 * The figures come from counters looked up by key: Values gathers one counter over a group in
 * sorted order, and the helpers for median, spread, verdict and notes turn such lists into cells.
 * An empty list means that a run lacks the counter, so its cell or row is left blank or dropped.
 */
#include "TableReporter.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Compare.h"

namespace rook::bench {

namespace {

// Tied to the table's heading, which spells out three columns for each of two references; change
// both together or the rows no longer line up.
constexpr size_t kMaxReferences = 2;

std::string CpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        // rfind with position 0 is a prefix test. The first processor's entry stands for the whole
        // machine, and colon + 2 steps over the colon and the blank after it.
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown CPU";
}

// The pointer refers into the run's own counters, so it is valid only as long as that run is.
const benchmark::Counter* Find(const benchmark::BenchmarkReporter::Run& run,
                               const std::string& key) {
    const auto it = run.counters.find(key);
    return it == run.counters.end() ? nullptr : &it->second;
}

// Fewer decimals as the value grows: 1.5 gives "1.50", 250 gives "250.0" and 123456 gives
// "123456".
std::string Number(double value) {
    char text[32];
    if (value >= 100000.0) {
        std::snprintf(text, sizeof text, "%.0f", value);
    } else if (value >= 100.0) {
        std::snprintf(text, sizeof text, "%.1f", value);
    } else {
        std::snprintf(text, sizeof text, "%.2f", value);
    }
    return text;
}

// A time in nanoseconds in the unit that keeps it readable.
std::string Duration(double ns) {
    // Microseconds start at 10000 ns, not 1000, so 2500 stays "2500.0 ns" while 12500 becomes
    // "12.50 us".
    if (ns >= 1e6) {
        return Number(ns * 1e-6) + " ms";
    }
    if (ns >= 1e4) {
        return Number(ns * 1e-3) + " us";
    }
    return Number(ns) + " ns";
}

using Runs = std::vector<benchmark::BenchmarkReporter::Run>;

// A counter over the repetitions of one benchmark, sorted; empty when a run
// lacks it.
std::vector<double> Values(const Runs& runs, const std::string& key) {
    std::vector<double> values;
    for (const auto& run : runs) {
        const benchmark::Counter* counter = Find(run, key);
        if (counter == nullptr) {
            // All or nothing: a median over only some of the repetitions would not match the run
            // count printed in the row.
            return {};
        }
        values.push_back(counter->value);
    }
    std::sort(values.begin(), values.end());
    return values;
}

// The median of sorted values (the lower middle one of an even count).
double Median(const std::vector<double>& sorted) {
    // Four values give index 1, five give index 2. The list must not be empty, since size() - 1
    // would wrap around; callers test for that first.
    return sorted[(sorted.size() - 1) / 2];
}

bool IsTiming(const std::string& name) {
    // These have columns of their own or are left out on purpose. The prefix test drops every
    // counter whose name starts with "ref", so a descriptive counter must not be named that way or
    // it vanishes from the notes.
    return name == kItemNs || name == kAllocsPerItem || name == kTargetRatio ||
           name == kTargetMinRatio || name == kTargetMs || name == "items_per_second" ||
           name.rfind("ref", 0) == 0;
}

// Counters that describe the run rather than time it, as "name=median".
std::string Notes(const Runs& runs) {
    std::string notes;
    // The names come from the first run alone; one that a later run lacks yields an empty list and
    // is skipped.
    for (const auto& [name, counter] : runs.front().counters) {
        const std::vector<double> values = Values(runs, name);
        if (IsTiming(name) || values.empty()) {
            continue;
        }
        notes += (notes.empty() ? "" : ", ") + name + "=" + Number(Median(values));
    }
    return notes;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    // Empty text gives no parts, and a separator at the very end adds no empty one.
    while (std::getline(stream, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

// The benchmark's name without the suffix that manual timing adds.
std::string TableName(const benchmark::BenchmarkReporter::Run& run) {
    static const std::string kSuffix = "/manual_time";
    std::string name = run.benchmark_name();
    const size_t at = name.rfind(kSuffix);
    // Cuts only at the very end: "vint_decode/manual_time" becomes "vint_decode", while the same
    // words further forward stay.
    if (at != std::string::npos && at + kSuffix.size() == name.size()) {
        name.erase(at);
    }
    return name;
}

// Judged on the median of the repetitions.
std::string Verdict(const Runs& runs) {
    // The first kind of target that has its counters wins: greatest ratio, then least ratio, then
    // milliseconds. Both ratio targets look at the first reference only. The comparison uses
    // unrounded values, so a median of 1.024 against 1.02 is missed although both print as 1.02.
    const std::vector<double> ratioTarget = Values(runs, kTargetRatio);
    const std::vector<double> ratio = Values(runs, RefRatioKey(0));
    if (!ratioTarget.empty() && !ratio.empty()) {
        return "<= " + Number(ratioTarget.front()) +
               (Median(ratio) <= ratioTarget.front() ? " met" : " MISSED");
    }
    const std::vector<double> minTarget = Values(runs, kTargetMinRatio);
    if (!minTarget.empty() && !ratio.empty()) {
        return ">= " + Number(minTarget.front()) +
               (Median(ratio) >= minTarget.front() ? " met" : " MISSED");
    }
    const std::vector<double> msTarget = Values(runs, kTargetMs);
    const std::vector<double> itemNs = Values(runs, kItemNs);
    if (!msTarget.empty() && !itemNs.empty()) {
        // The item time is in nanoseconds, hence the 1e-6. Unlike the ratio targets, this limit is
        // strict: a median equal to it is missed.
        return "< " + Number(msTarget.front()) + " ms" +
               (Median(itemNs) * 1e-6 < msTarget.front() ? " met" : " MISSED");
    }
    return "";
}

// "median" for one run, "median (min to max)" for several.
std::string Spread(const std::vector<double>& sorted) {
    const std::string median = Number(Median(sorted));
    if (sorted.size() == 1) {
        return median;
    }
    return median + " (" + Number(sorted.front()) + " to " + Number(sorted.back()) + ")";
}

}  // namespace

bool TableReporter::ReportContext(const Context& context) {
    // Kept for Finalize, which is not handed the context.
    m_machine = CpuModel() + ", " + std::to_string(context.cpu_info.num_cpus) + " CPUs at " +
                Number(context.cpu_info.cycles_per_second * 1e-6) + " MHz";
    return ConsoleReporter::ReportContext(context);
}

void TableReporter::ReportRuns(const std::vector<Run>& reports) {
    for (const Run& run : reports) {
        // The error test comes first so that a failed run is counted and never reaches the table;
        // main turns the count into the exit code.
        if (run.error_occurred) {
            // With repetitions the library also reports aggregates such as mean and deviation.
            // Taken as runs, they would distort the medians and the run count.
            ++m_failures;
        } else if (run.run_type == Run::RT_Iteration) {
            m_runs.push_back(run);
        }
    }
    ConsoleReporter::ReportRuns(reports);
}

void TableReporter::Finalize() {
    // The repetitions of each benchmark, in the order they ran.
    std::vector<std::pair<std::string, Runs>> groups;
    for (const Run& run : m_runs) {
        const std::string name = TableName(run);
        // A linear search over a vector keeps the order of first appearance, which a sorted map
        // would lose.
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&name](const auto& group) { return group.first == name; });
        if (it == groups.end()) {
            groups.emplace_back(name, Runs{});
            it = std::prev(groups.end());
        }
        it->second.push_back(run);
    }
    std::ostream& out = GetOutputStream();
    out << "\nMachine: " << m_machine << "\n\n";
    out << "Times are medians of the runs; ratios are the median (min to max) of the runs' "
           "ratios, each taken within one run; a target is judged on the median.\n\n";
    out << "| Benchmark | runs | time/item | reference | its time | ratio | second reference "
           "| its time | ratio | allocs/item | target | notes |\n";
    out << "|---|---:|---:|---|---:|---:|---|---:|---:|---:|---|---|\n";
    for (const auto& [name, runs] : groups) {
        const std::vector<double> itemNs = Values(runs, kItemNs);
        // A benchmark that set no item time gets no row, as when SkipForCpus ran in place of the
        // measurement.
        if (itemNs.empty()) {
            continue;
        }
        // The label holds the references' names joined by '|', so position i must match the index
        // in RefNsKey and RefRatioKey.
        const std::vector<std::string> names = Split(runs.front().report_label, '|');
        out << "| " << name << " | " << runs.size() << " | " << Duration(Median(itemNs)) << " |";
        for (size_t i = 0; i < kMaxReferences; ++i) {
            const std::vector<double> refNs = Values(runs, RefNsKey(i));
            const std::vector<double> ratio = Values(runs, RefRatioKey(i));
            if (refNs.empty() || ratio.empty() || i >= names.size()) {
                // Three empty cells keep the later columns in place when a benchmark has fewer
                // references than the table has room for.
                out << " | | |";
                continue;
            }
            out << " " << names[i] << " | " << Duration(Median(refNs)) << " | " << Spread(ratio)
                << " |";
        }
        const std::vector<double> allocs = Values(runs, kAllocsPerItem);
        // The most any run allocated: a target of zero is judged on it.
        out << " " << (allocs.empty() ? "" : Number(allocs.back())) << " | " << Verdict(runs)
            << " | " << Notes(runs) << " |\n";
    }
    out.flush();
    ConsoleReporter::Finalize();
}

}  // namespace rook::bench
