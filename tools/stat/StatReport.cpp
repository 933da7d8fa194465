/*
 * Renders one sample of the counters files either as a JSON document or as Prometheus text.
 * StatJson nests receivers inside their processes, while StatPrometheus goes metric by metric and
 * walks the processes and receivers again for each, since that format keeps the lines of a metric
 * family together. Its per-receiver metrics pass through Family, directly or by way of Gauge, and
 * Family leaves out stopped receivers; the JSON keeps them. The sample is only read, and the only
 * state that outlives a call is the two help texts, each built on first use.
 */
#include "StatReport.h"

#include <cstdio>
#include <functional>

#include "stats/StatsWriter.h"

namespace rook::stat {

namespace {

using Rook_Stats::SProcessSample;
using Rook_Stats::SReceiverSample;

constexpr double kNanosPerSecond = 1e9;
constexpr const char kMetricPrefix[] = "rook_";

// What a sample of the latency histogram is, in the words of the writer's rule.
const std::string& LatencyHelp() {
    // Static, so the reference returned, and the c_str() that StatPrometheus takes from it, stay
    // valid after the call. The number comes from the writer's own constant, so the text follows a
    // change there.
    static const std::string help =
        "From the receive time of the last frame a poll handed over (with card decode, the "
        "card's hand-over of its last message) to the end of that poll, when every record it "
        "took had reached the callback; one in " +
        std::to_string(Rook_Stats::CStatsWriter::kBusyPollsPerSample) +
        " of the polls that took frames is timed, the first of them included";
    return help;
}

// When the values of the receive path reach the file.
const std::string& TrustHelp() {
    static const std::string help =
        "1 when the records delivered since the receiver's previous publish were all trusted "
        "(it publishes once it has polled its ring empty, and every " +
        std::to_string(Rook_Stats::CStatsWriter::kBusyPollsPerSample) +
        " polls while frames keep coming)";
    return help;
}

nlohmann::json ReceiverJson(const SReceiverSample& r) {
    nlohmann::json counters = nlohmann::json::object();
    // Bounded by both sizes, since a sample may hold fewer or more counters than there are names.
    // A counter the sample lacks gets no key here, while the Prometheus output gives it as 0.
    for (std::size_t c = 0; c < r.counters.size() && c < Rook_Stats::kCounterCount; ++c) {
        counters[Rook_Stats::kCounterNames[c].name] = r.counters[c];
    }
    nlohmann::json buckets = nlohmann::json::array();
    for (std::size_t b = 0; b < r.latencyBuckets.size(); ++b) {
        // Empty buckets are left out, so a bucket's place in the array says nothing; below_ns
        // tells which one it is.
        if (r.latencyBuckets[b] == 0) continue;
        // The last bucket takes what lies above the other bounds and has no bound of its own, so
        // its below_ns is null.
        const bool last = b + 1 == r.latencyBuckets.size();
        buckets.push_back({{"below_ns", last ? nlohmann::json()
                                             : nlohmann::json(Rook_Stats::LatencyBucketBound(b))},
                           {"count", r.latencyBuckets[b]}});
    }
    // The latency count here is the sample's own latencySamples, whereas the Prometheus output
    // adds up the buckets.
    return {{"slot", r.slot},
            {"channel", r.channel},
            {"bus", r.bus},
            {"interface", r.interfaceName},
            {"work_mode", r.workMode},
            {"key_type", r.keyType},
            {"state", Rook_Stats::StateName(r.state)},
            {"counters", counters},
            {"records", r.records},
            {"untrusted", r.untrusted},
            {"last_trusted", r.lastTrusted},
            {"lost_trust", LostTrust(r)},
            {"last_seqno", r.lastSeqno},
            {"last_seqno_ns", r.lastSeqnoNs},
            {"last_frame_ns", r.publishedNs},
            {"latency_ns",
             {{"count", r.latencySamples},
              {"sampling", LatencyHelp()},
              {"sum", r.latencySumNs},
              {"p50", Rook_Stats::LatencyPercentileNs(r, 50)},
              {"p99", Rook_Stats::LatencyPercentileNs(r, 99)},
              {"p99.9", Rook_Stats::LatencyPercentileNs(r, 99.9)},
              {"buckets", buckets}}}};
}

// Escapes the three characters that the Prometheus text format requires in a label value:
// backslash, double quote and newline. A bare quote would end the value early, and a bare newline
// would split the sample line.
std::string LabelValue(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string ProcessLabels(const SProcessSample& p) {
    return "pid=\"" + std::to_string(p.pid) + "\"";
}

// Returns the labels without braces, so that callers can append their own, such as state or le.
// The interface name is the one free text among them and is escaped.
std::string ReceiverLabels(const SProcessSample& p, const SReceiverSample& r) {
    return ProcessLabels(p) + ",channel=\"" + std::to_string(r.channel) + "\",interface=\"" +
           LabelValue(r.interfaceName) + "\"";
}

// A time or duration in seconds from nanoseconds, exactly.
std::string Seconds(uint64_t ns) {
    // Whole seconds and the remainder are printed as integers, and the remainder is padded to nine
    // digits: 1500000000 gives 1.500000000 and 5 gives 0.000000005. Without the padding, 5 ns
    // would read as half a second.
    char text[64];
    std::snprintf(text, sizeof text, "%llu.%09llu",
                  static_cast<unsigned long long>(ns / 1000000000),
                  static_cast<unsigned long long>(ns % 1000000000));
    return text;
}

std::string Number(double value) {
    char text[64];
    // Seventeen significant digits are enough to read back the same double. Whole numbers print
    // without a fraction, so a count of 42 is "42".
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// One family: its HELP and TYPE lines, then one sample per receiver.
void Family(std::string& out, const SSample& sample, const std::string& name, const char* type,
            const char* help,
            const std::function<void(std::string&, const SProcessSample&, const SReceiverSample&,
                                     const std::string&)>& each) {
    // Written even when no receiver follows, so the family is announced in a sample without
    // running receivers.
    out += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    for (const SProcessSample& p : sample.processes) {
        for (const SReceiverSample& r : p.receivers) {
            // A stopped receiver's series end; a new one of its channel may follow.
            if (r.state != Rook_Stats::kStopped) each(out, p, r, ReceiverLabels(p, r));
        }
    }
}

// Writes a family with one plain value per receiver. The type is a parameter, so counters go
// through here as well as gauges. The lambda may capture by reference because Family calls it only
// before returning.
void Gauge(std::string& out, const SSample& sample, const std::string& name, const char* type,
           const char* help, const std::function<double(const SReceiverSample&)>& value) {
    Family(out, sample, name, type, help,
           [&](std::string& o, const SProcessSample&, const SReceiverSample& r,
               const std::string& labels) {
               o += name + "{" + labels + "} " + Number(value(r)) + "\n";
           });
}

}  // namespace

// For example, "frames" gives "rook_frames_total"; the _total ending is the Prometheus convention
// for counters.
std::string CounterMetric(const char* name) {
    return std::string(kMetricPrefix) + name + "_total";
}

// Files that could not be sampled are listed under errors beside the processes; the Prometheus
// output does not mention them. The status is what ExitStatusOf gives for the same sample.
nlohmann::json StatJson(const SSample& sample) {
    nlohmann::json processes = nlohmann::json::array();
    for (const SProcessSample& p : sample.processes) {
        nlohmann::json receivers = nlohmann::json::array();
        for (const SReceiverSample& r : p.receivers) receivers.push_back(ReceiverJson(r));
        processes.push_back({{"file", p.path},
                             {"pid", p.pid},
                             {"uid", p.uid},
                             {"alive", p.alive},
                             {"stale", !p.alive},
                             {"start_ns", p.startNs},
                             {"heartbeat_ns", p.heartbeatNs},
                             {"sampled_ns", p.sampledNs},
                             {"receivers", receivers}});
    }
    nlohmann::json errors = nlohmann::json::array();
    for (const SFileError& e : sample.errors) {
        errors.push_back({{"file", e.path}, {"error", e.error}, {"missing", e.missing}});
    }
    return {{"processes", processes}, {"errors", errors}, {"status", ExitStatusOf(sample)}};
}

std::string StatPrometheus(const SSample& sample) {
    std::string out;
    out +=
        "# HELP rook_up Whether the process that writes the counters file runs (0: the file "
        "is stale)\n# TYPE rook_up gauge\n";
    // A process that no longer runs is still listed, with the value 0. Its receivers keep their
    // series below unless their state is stopped, as Family does not look at alive.
    for (const SProcessSample& p : sample.processes) {
        out += "rook_up{" + ProcessLabels(p) + "} " + (p.alive ? "1" : "0") + "\n";
    }
    out +=
        "# HELP rook_heartbeat_timestamp_seconds When a polling receiver of the process last "
        "wrote its heartbeat\n# TYPE rook_heartbeat_timestamp_seconds gauge\n";
    for (const SProcessSample& p : sample.processes) {
        // Goes through Seconds and not Number, which keeps every nanosecond digit.
        out += "rook_heartbeat_timestamp_seconds{" + ProcessLabels(p) + "} " +
               Seconds(p.heartbeatNs) + "\n";
    }
    // Calls Family directly because the state goes into an extra label, while Gauge writes a fixed
    // set of labels and a changing value.
    Family(out, sample, "rook_receiver_state", "gauge",
           "The receiver's state (the state label; the value is 1)",
           [](std::string& o, const SProcessSample&, const SReceiverSample& r,
              const std::string& labels) {
               o += "rook_receiver_state{" + labels + ",state=\"" + Rook_Stats::StateName(r.state) +
                    "\"} 1\n";
           });
    Gauge(out, sample, "rook_work_mode", "gauge", "1: the host decodes, 2: the card decodes",
          [](const SReceiverSample& r) { return r.workMode; });
    for (std::size_t c = 0; c < Rook_Stats::kCounterCount; ++c) {
        Gauge(out, sample, CounterMetric(Rook_Stats::kCounterNames[c].name), "counter",
              Rook_Stats::kCounterNames[c].help, [c](const SReceiverSample& r) {
                  // A counter beyond the end of the sample's list reads as 0, so each receiver
                  // shown has a line in every counter family.
                  return c < r.counters.size() ? static_cast<double>(r.counters[c]) : 0.0;
              });
    }
    Gauge(out, sample, "rook_records_total", "counter", "Records delivered to the callback",
          [](const SReceiverSample& r) { return static_cast<double>(r.records); });
    Gauge(out, sample, "rook_untrusted_records_total", "counter",
          "Records delivered whose book was not trusted",
          [](const SReceiverSample& r) { return static_cast<double>(r.untrusted); });
    Gauge(out, sample, "rook_last_record_trusted", "gauge", TrustHelp().c_str(),
          [](const SReceiverSample& r) { return r.lastTrusted ? 1 : 0; });
    Gauge(out, sample, "rook_last_seqno", "gauge", "The last sequence number applied",
          [](const SReceiverSample& r) { return static_cast<double>(r.lastSeqno); });
    Gauge(out, sample, "rook_last_seqno_timestamp_seconds", "gauge",
          "Receive time of the frame that brought the last sequence number",
          [](const SReceiverSample& r) {
              // Gauge takes a double, so this time is rounded, unlike the heartbeat: around 1.7e18
              // ns neighbouring doubles lie 256 ns apart.
              return static_cast<double>(r.lastSeqnoNs) / kNanosPerSecond;
          });
    Family(out, sample, "rook_latency_seconds", "histogram", LatencyHelp().c_str(),
           [](std::string& o, const SProcessSample&, const SReceiverSample& r,
              const std::string& labels) {
               // Prometheus buckets are cumulative: each counts the samples up to its bound.
               // Buckets of 3, 0, 2 and a last one of 1 give 3, 3, 5 and then 6 for +Inf.
               uint64_t cumulative = 0;
               // Stops before the last bucket, which has no finite bound. Written as b + 1 < size
               // because size() - 1 would wrap around for an empty list; such a receiver gets only
               // +Inf, sum and count, with counts of 0.
               for (std::size_t b = 0; b + 1 < r.latencyBuckets.size(); ++b) {
                   cumulative += r.latencyBuckets[b];
                   o += "rook_latency_seconds_bucket{" + labels + ",le=\"" +
                        Seconds(Rook_Stats::LatencyBucketBound(b)) + "\"} " +
                        std::to_string(cumulative) + "\n";
               }
               // +Inf and _count from the buckets read, so that they agree.
               if (!r.latencyBuckets.empty()) cumulative += r.latencyBuckets.back();
               o += "rook_latency_seconds_bucket{" + labels + ",le=\"+Inf\"} " +
                    std::to_string(cumulative) + "\n";
               // The sum comes from the sample's own total, as the buckets hold counts and not the
               // times themselves.
               o += "rook_latency_seconds_sum{" + labels + "} " + Seconds(r.latencySumNs) + "\n";
               o += "rook_latency_seconds_count{" + labels + "} " + std::to_string(cumulative) +
                    "\n";
           });
    return out;
}

}  // namespace rook::stat
