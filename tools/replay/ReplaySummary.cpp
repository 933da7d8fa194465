/*
 * Builds the closing text of a replay as one string and leaves the printing to the caller. Feed
 * figures come from the census, frames fed and card queue figures from the outcome, and all else
 * is asked of the receivers, so these must still exist when it runs. Latencies are pooled on the
 * way through the receivers and reported once at the end. Warnings, feed sequence and latency
 * appear only when their counts are not zero, so the number of lines varies from run to run.
 */
#include "ReplaySummary.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>

namespace rook::replay {

namespace {

using ull = unsigned long long;

// The format attribute needs this separate declaration, because GCC does not accept it after the
// declarator of a definition. It has the compiler check the arguments from the third on against
// the format.
void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, not what it stored. A line of
    // 600 characters returns 600 while the buffer holds 511, so the minimum keeps append inside
    // the buffer. A negative result adds nothing.
    if (n > 0) out.append(line, std::min(static_cast<size_t>(n), sizeof line - 1));
}

// The receivers' own numbers: 1 the host decodes, 2 the board does.
constexpr int32_t kHostDecodes = 1;
constexpr int32_t kBoardDecodes = 2;
// Leads each channel's line of counters, under the channel's line.
constexpr char kCountedLabel[] = "  counted";

std::string WorkModeText(const std::optional<ReceiverWorkMode>& mode) {
    if (!mode) return "not started";
    if (mode->work_mode == kHostDecodes) return "host decodes (work mode 1)";
    if (mode->work_mode == kBoardDecodes) {
        return "card decodes (work mode 2, key type " + std::to_string(mode->key_type) + ")";
    }
    return "work mode " + std::to_string(mode->work_mode);
}

// What the receiver counted, by the counters file's names: when the host
// decodes, its last sequence number, when the board does, the losses it
// reported; then every other counter that is not zero, in the file's order.
std::string CountedLine(const ReceiverCounts& counts, const ReceiverWorkMode& mode) {
    const bool board = mode.work_mode == kBoardDecodes;
    std::string line = kCountedLabel;
    if (board) {
        Append(line, " %s %llu", Rook_Stats::kCounterNames[Rook_Stats::kCounter_lossEvents].name,
               ull{counts.Of(Rook_Stats::kCounter_lossEvents)});
    } else {
        Append(line, " last_seqno %u", counts.last_seqno);
    }
    for (std::size_t c = 0; c < counts.counters.size(); ++c) {
        // In board mode the loss counter already leads the line, even at zero, and is not
        // repeated. In host mode it is listed here like the others.
        if (counts.counters[c] != 0 && !(board && c == Rook_Stats::kCounter_lossEvents)) {
            Append(line, ", %s %llu", Rook_Stats::kCounterNames[c].name, ull{counts.counters[c]});
        }
    }
    return line + "\n";
}

}  // namespace

std::string ReplaySummary(const FeedCensus& feed, const ReplayOutcome& outcome,
                          const std::vector<std::unique_ptr<ReplayReceiver>>& receivers,
                          bool threads) {
    std::string s;
    // A live listener has no capture to count and reports its interface itself.
    const bool live = !receivers.empty() && receivers.front()->TimedFromReceipt();
    if (!live) {
        // The braces give %llu exactly the type it expects, whatever the platform's 64-bit type
        // is, and refuse a narrowing conversion at compile time.
        Append(s, "frames     %llu fed of %llu, %llu with feed datagrams (%llu datagrams)\n",
               ull{outcome.frames_fed}, ull{feed.frames}, ull{feed.frames_with_datagrams},
               ull{feed.datagrams});
    }
    if (feed.cut != 0) {
        Append(s,
               "frames     WARNING: %llu cut short by the capture's snap length; the receivers got "
               "only the bytes captured\n",
               ull{feed.cut});
    }
    for (const auto& [source, count] : feed.datagrams_by_source) {
        Append(s, "  from %-21s %llu\n", source.c_str(), ull{count});
    }
    if (feed.distinct != 0) {
        Append(s, "feed       seqno %u to %u: %llu repeats, %llu gaps (%llu missing), %llu late\n",
               feed.first_seqno, feed.last_seqno, ull{feed.repeats}, ull{feed.gaps},
               ull{feed.missing}, ull{feed.late});
    }
    tools::LatencyHistogram latency;
    for (const auto& r : receivers) {
        const ReceiverCounts counts = r->Counts();
        Append(s, "channel %-2u %llu records, %llu trusted; %s\n", r->Channel(),
               ull{counts.records}, ull{counts.records - counts.untrusted},
               WorkModeText(r->WorkMode()).c_str());
        // A receiver that never started has no work mode, so there is nothing to dereference and
        // its counters line is left out.
        if (r->WorkMode()) s += CountedLine(counts, *r->WorkMode());
        // Merging the histograms makes the percentiles cover the records of all channels together;
        // percentiles taken per channel could not be combined afterwards.
        latency.Merge(r->Latency());
    }
    for (const ChannelEnd& c : outcome.channels) {
        if (c.dropped != 0 || c.pending != 0) {
            Append(s, "channel %-2u WARNING: %llu frames dropped by the card, %llu left queued\n",
                   c.channel, ull{c.dropped}, ull{c.pending});
        }
    }
    if (latency.Count() != 0) {
        Append(s, "latency ns p50 %llu  p90 %llu  p99 %llu  p99.9 %llu  max %llu\n",
               ull{latency.Percentile(50)}, ull{latency.Percentile(90)},
               ull{latency.Percentile(99)}, ull{latency.Percentile(99.9)}, ull{latency.Max()});
        // The wording tells where the clock started. Live is tested first, so it decides the text
        // even when threads is set.
        Append(s, "           (%s to callback, %llu records)\n",
               live      ? "kernel receive time"
               : threads ? "oldest frame waiting at the poll"
                         : "frame hand-over",
               ull{latency.Count()});
    }
    return s;
}

}  // namespace rook::replay
