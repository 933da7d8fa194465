/*
 * Renders a sample as a table for people, one block per process with its receivers below. Each
 * receiver is looked up in the previous sample, and the differences in records and drops over the
 * elapsed time become its rates. Nothing is kept between calls; the caller holds on to the
 * previous sample.
 */
#include "StatText.h"

#include <cstdarg>
#include <cstdio>

namespace rook::stat {

namespace {

using Rook_Stats::SProcessSample;
using Rook_Stats::SReceiverSample;
using ull = unsigned long long;

constexpr double kNanosPerSecond = 1e9;

void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends at most 511 characters per call. vsnprintf returns the length the full text would have
// had, so a result of 600 is cut back to the 511 that are in the buffer; a negative result appends
// nothing.
void Append(std::string& out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) out.append(line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
}

// Frames the frame entry turned away: every counter but the refused polls.
uint64_t Drops(const SReceiverSample& r) {
    uint64_t total = 0;
    for (std::size_t c = 0; c < r.counters.size(); ++c) {
        if (c != Rook_Stats::kCounter_pollsRefused) total += r.counters[c];
    }
    return total;
}

// Finds the same receiver in the previous sample. The start time must match as well as the path,
// and the generation as well as the slot, so counts of a restarted process or a reused slot are
// never subtracted from each other. sampledNs is written only on a match, and the result points
// into *before.
const SReceiverSample* Earlier(const SSample* before, const SProcessSample& p,
                               const SReceiverSample& r, uint64_t& sampledNs) {
    if (before == nullptr) return nullptr;
    for (const SProcessSample& q : before->processes) {
        if (q.path != p.path || q.startNs != p.startNs) continue;
        for (const SReceiverSample& e : q.receivers) {
            if (e.slot == r.slot && e.generation == r.generation) {
                sampledNs = q.sampledNs;
                return &e;
            }
        }
    }
    return nullptr;
}

// Going from 1000 to 1500 in 2e9 ns gives 250 per second. The guard comes first because the
// unsigned differences would wrap to huge values if a count or the time ran backwards.
double Rate(uint64_t now, uint64_t then, uint64_t nowNs, uint64_t thenNs) {
    if (nowNs <= thenNs || now < then) return 0;
    return static_cast<double>(now - then) * kNanosPerSecond / static_cast<double>(nowNs - thenNs);
}

const char* ModeName(int32_t mode) {
    return mode == 1 ? "host" : mode == 2 ? "card" : "-";
}

// Gives 0 when the times are out of order, where the unsigned difference would wrap.
double SecondsBetween(uint64_t earlier, uint64_t later) {
    return later > earlier ? static_cast<double>(later - earlier) / kNanosPerSecond : 0;
}

}  // namespace

std::string StatText(const SSample& now, const SSample* before) {
    std::string s;
    for (const SFileError& e : now.errors) Append(s, "%s\n", e.error.c_str());
    if (now.processes.empty() && now.errors.empty()) s += "no counters file found\n";
    for (const SProcessSample& p : now.processes) {
        Append(s, "pid %llu  %s  up %.0f s  heartbeat %.1f s ago  %s\n", ull{p.pid},
               p.alive ? "running" : "STALE (process gone)", SecondsBetween(p.startNs, p.sampledNs),
               SecondsBetween(p.heartbeatNs, p.sampledNs), p.path.c_str());
        Append(s, "  %-3s %-6s %-4s %-9s %12s %10s %9s %-5s %10s %8s %8s %8s %9s %9s\n", "CH",
               "IFACE", "MODE", "STATE", "RECORDS", "REC/S", "UNTRUSTED", "TRUST", "SEQNO",
               "SEQ AGE", "DROPS", "DROP/S", "P50 NS", "P99 NS");
        for (const SReceiverSample& r : p.receivers) {
            // Start value for a receiver without an earlier sample: its rate is then the whole
            // count averaged over the time since the process started.
            uint64_t thenNs = p.startNs;
            const SReceiverSample* e = Earlier(before, p, r, thenNs);
            const double recordRate = Rate(r.records, e ? e->records : 0, p.sampledNs, thenNs);
            const double dropRate = Rate(Drops(r), e ? Drops(*e) : 0, p.sampledNs, thenNs);
            char age[32] = "-";
            if (r.lastSeqnoNs != 0) {
                std::snprintf(age, sizeof age, "%.1fs", SecondsBetween(r.lastSeqnoNs, p.sampledNs));
            }
            // TRUST shows a dash until the first record, so a receiver that has delivered nothing
            // isn't shown as LOST. The braces in ull{} fit the values to %llu and reject a
            // narrowing conversion at compile time.
            Append(s,
                   "  %-3u %-6s %-4s %-9s %12llu %10.1f %9llu %-5s %10llu %8s %8llu %8.1f %9llu "
                   "%9llu\n",
                   r.channel, r.interfaceName.empty() ? "-" : r.interfaceName.c_str(),
                   ModeName(r.workMode), Rook_Stats::StateName(r.state), ull{r.records}, recordRate,
                   ull{r.untrusted}, r.records == 0 ? "-" : (r.lastTrusted ? "yes" : "LOST"),
                   ull{r.lastSeqno}, age, ull{Drops(r)}, dropRate,
                   ull{Rook_Stats::LatencyPercentileNs(r, 50)},
                   ull{Rook_Stats::LatencyPercentileNs(r, 99)});
            std::string detail;
            // Lists nonzero counters by name, including the refused polls that DROPS leaves out,
            // so these numbers can add up to more than that column.
            for (std::size_t c = 0; c < r.counters.size() && c < Rook_Stats::kCounterCount; ++c) {
                if (r.counters[c] != 0) {
                    Append(detail, "  %s %llu", Rook_Stats::kCounterNames[c].name,
                           ull{r.counters[c]});
                }
            }
            if (!detail.empty()) Append(s, "     %s\n", detail.c_str());
        }
    }
    return s;
}

}  // namespace rook::stat
