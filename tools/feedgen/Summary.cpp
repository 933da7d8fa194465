/*
 * Turns the counts of a generated day and the paths of its files into two reports. SummaryJson
 * gives the larger set, with one object per feed line from LineJson and one per channel, while
 * SummaryText picks a few of the same numbers for a person to read. Both only read their
 * arguments, so the counts and paths must be filled before either is called.
 */
#include "Summary.h"

namespace rook::feedgen {

namespace {

nlohmann::json LineJson(const LineOptions& options, const LineStats& stats) {
    return {{"enabled", options.enabled},
            {"frames", stats.sent},
            {"lost", stats.lost},
            {"duplicated", stats.duplicated},
            {"held_back", stats.held_back}};
}

}  // namespace

nlohmann::json SummaryJson(const DayCounts& day, const WrittenFiles& files) {
    // Starting from an explicit array makes a day without channels print [] rather than null.
    nlohmann::json channels = nlohmann::json::array();
    for (const ChannelResult& c : day.channels) {
        // The library turns a list of pairs that each start with a string into an object, so each
        // channel becomes one object with named members. An entry that did not start with a string
        // would turn the whole list into an array.
        channels.push_back({{"channel", c.channel.channel},
                            {"insts", c.channel.insts},
                            {"options", c.channel.options ? "recv" : "norecv"},
                            {"records", c.stats.records},
                            {"records_trusted", c.stats.records_trusted},
                            {"datagrams_applied", c.stats.applied},
                            {"repeats", c.stats.repeats},
                            {"gaps", c.stats.gaps},
                            {"losses_accepted", c.stats.losses_accepted},
                            {"fields_dropped", c.stats.fields_dropped},
                            {"cached_at_end", c.cached_at_end}});
    }
    return {{"seed", day.options.seed},
            {"instruments", day.instruments},
            {"datagrams", day.datagrams},
            {"frames", day.frames},
            {"first_seqno", day.options.seqno_start},
            {"last_md_seqno", day.last_md_seqno},
            {"line_a", LineJson(day.options.line_a, day.a)},
            {"line_b", LineJson(day.options.line_b, day.b)},
            {"missing", day.missing},
            {"records", day.records},
            {"channels", channels},
            {"files",
             {{"snapshot", files.snapshot},
              {"dated_snapshot", files.dated_snapshot},
              {"pcap", files.pcap},
              {"expected", files.expected},
              {"key_table", files.key_table},
              {"configs", files.configs}}}};
}

std::string SummaryText(const DayCounts& day, const WrittenFiles& files) {
    std::string t = std::to_string(day.datagrams) + " datagrams, " + std::to_string(day.frames) +
                    " frames (A " + std::to_string(day.a.sent) + ", B " +
                    std::to_string(day.b.sent) + "), " + std::to_string(day.missing) +
                    " missing on both lines\n";
    for (const ChannelResult& c : day.channels) {
        t += "channel " + std::to_string(c.channel.channel) + ": " +
             std::to_string(c.stats.records) + " records expected, " +
             std::to_string(c.stats.losses_accepted) + " losses accepted\n";
    }
    // An empty key table path means that there is none to name, and the line is left out.
    if (!files.key_table.empty()) {
        // Only the last part of the path is shown, as the directory follows in the closing line.
        t += "card decode: every configuration names the key table " +
             std::filesystem::path(files.key_table).filename().string() + "\n";
    }
    // The output directory is taken from the path of the expected records: "out/day/x" gives
    // "out/day".
    t += "written to " + std::filesystem::path(files.expected).parent_path().string() + "\n";
    return t;
}

}  // namespace rook::feedgen
