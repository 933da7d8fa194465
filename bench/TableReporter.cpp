#include "TableReporter.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "Compare.h"

namespace rook::bench {

namespace {

constexpr size_t kMaxReferences = 2;

std::string CpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown CPU";
}

const benchmark::Counter* Find(const benchmark::BenchmarkReporter::Run& run,
                               const std::string& key) {
    const auto it = run.counters.find(key);
    return it == run.counters.end() ? nullptr : &it->second;
}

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
    if (ns >= 1e6) {
        return Number(ns * 1e-6) + " ms";
    }
    if (ns >= 1e4) {
        return Number(ns * 1e-3) + " us";
    }
    return Number(ns) + " ns";
}

// Counters that describe the run rather than time it, as "name=value".
std::string Notes(const benchmark::BenchmarkReporter::Run& run) {
    std::string notes;
    for (const auto& [name, counter] : run.counters) {
        if (name == kItemNs || name == kAllocsPerItem || name == kTargetRatio ||
            name == kTargetMs || name == "items_per_second" || name.rfind("ref", 0) == 0) {
            continue;
        }
        notes += (notes.empty() ? "" : ", ") + name + "=" + Number(counter.value);
    }
    return notes;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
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
    if (at != std::string::npos && at + kSuffix.size() == name.size()) {
        name.erase(at);
    }
    return name;
}

std::string Verdict(const benchmark::BenchmarkReporter::Run& run) {
    const benchmark::Counter* ratioTarget = Find(run, kTargetRatio);
    const benchmark::Counter* ratio = Find(run, RefRatioKey(0));
    if (ratioTarget != nullptr && ratio != nullptr) {
        return "<= " + Number(ratioTarget->value) +
               (ratio->value <= ratioTarget->value ? " met" : " MISSED");
    }
    const benchmark::Counter* msTarget = Find(run, kTargetMs);
    const benchmark::Counter* itemNs = Find(run, kItemNs);
    if (msTarget != nullptr && itemNs != nullptr) {
        return "< " + Number(msTarget->value) + " ms" +
               (itemNs->value * 1e-6 < msTarget->value ? " met" : " MISSED");
    }
    return "";
}

}  // namespace

bool TableReporter::ReportContext(const Context& context) {
    m_machine = CpuModel() + ", " + std::to_string(context.cpu_info.num_cpus) + " CPUs at " +
                Number(context.cpu_info.cycles_per_second * 1e-6) + " MHz";
    return ConsoleReporter::ReportContext(context);
}

void TableReporter::ReportRuns(const std::vector<Run>& reports) {
    for (const Run& run : reports) {
        if (run.error_occurred) {
            ++m_failures;
        } else if (run.run_type == Run::RT_Iteration) {
            m_runs.push_back(run);
        }
    }
    ConsoleReporter::ReportRuns(reports);
}

void TableReporter::Finalize() {
    std::ostream& out = GetOutputStream();
    out << "\nMachine: " << m_machine << "\n\n";
    out << "| Benchmark | time/item | reference | its time | ratio | second reference "
           "| its time | ratio | allocs/item | target | notes |\n";
    out << "|---|---:|---|---:|---:|---|---:|---:|---:|---|---|\n";
    for (const Run& run : m_runs) {
        const benchmark::Counter* itemNs = Find(run, kItemNs);
        if (itemNs == nullptr) {
            continue;
        }
        const std::vector<std::string> names = Split(run.report_label, '|');
        out << "| " << TableName(run) << " | " << Duration(itemNs->value) << " |";
        for (size_t i = 0; i < kMaxReferences; ++i) {
            const benchmark::Counter* refNs = Find(run, RefNsKey(i));
            const benchmark::Counter* ratio = Find(run, RefRatioKey(i));
            if (refNs == nullptr || ratio == nullptr || i >= names.size()) {
                out << " | | |";
                continue;
            }
            out << " " << names[i] << " | " << Duration(refNs->value) << " | "
                << Number(ratio->value) << " |";
        }
        const benchmark::Counter* allocs = Find(run, kAllocsPerItem);
        out << " " << (allocs != nullptr ? Number(allocs->value) : "") << " | " << Verdict(run)
            << " | " << Notes(run) << " |\n";
    }
    out.flush();
    ConsoleReporter::Finalize();
}

}  // namespace rook::bench
