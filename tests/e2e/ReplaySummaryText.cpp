/*
 * Turns the text of a replay summary back into numbers. Each line is tried against four whole-line
 * patterns in turn; the first match fills its part of the result, and a line that matches none is
 * skipped. The channel list carries state between lines: a counted line goes to the channel line
 * read last before it, so their order matters.
 */
#include "ReplaySummaryText.h"

#include <regex>
#include <sstream>

namespace rook::e2e {

namespace {

uint64_t Number(const std::ssub_match& match) {
    // The patterns hand over digits alone, so stoull fails just for a value too large for its
    // type, by throwing std::out_of_range.
    return std::stoull(match.str());
}

}  // namespace

ParsedSummary ParseReplaySummary(const std::string& summary) {
    static const std::regex kFrames(
        R"(^frames +\d+ fed of (\d+), \d+ with feed datagrams \((\d+) datagrams\)$)");
    static const std::regex kFeed(
        R"(^feed +seqno (\d+) to (\d+): (\d+) repeats, (\d+) gaps \((\d+) missing\), (\d+) late$)");
    static const std::regex kChannel(R"(^channel (\d+) +(\d+) records, (\d+) trusted; (.*)$)");
    static const std::regex kCounted(R"(^  counted (.*)$)");
    static const std::regex kPair(R"(([a-z_0-9]+) (\d+))");
    ParsedSummary parsed;
    std::istringstream lines(summary);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, kFrames)) {
            parsed.census.frames = Number(m[1]);
            parsed.census.datagrams = Number(m[2]);
        } else if (std::regex_match(line, m, kFeed)) {
            parsed.census.first_seqno = Number(m[1]);
            parsed.census.last_seqno = Number(m[2]);
            parsed.census.repeats = Number(m[3]);
            parsed.census.gaps = Number(m[4]);
            parsed.census.missing = Number(m[5]);
            parsed.census.late = Number(m[6]);
        } else if (std::regex_match(line, m, kChannel)) {
            parsed.channels.push_back(
                {static_cast<uint32_t>(Number(m[1])), Number(m[2]), Number(m[3]), m[4].str(), {}});
        } else if (std::regex_match(line, m, kCounted) && !parsed.channels.empty()) {
            const std::string pairs = m[1].str();
            // Picks out each name and number wherever they stand, so separators do not matter:
            // "repeats 3, gaps 2" sets repeats to 3 and gaps to 2. A repeated name keeps its last
            // value.
            for (std::sregex_iterator p(pairs.begin(), pairs.end(), kPair), end; p != end; ++p) {
                parsed.channels.back().counted[(*p)[1].str()] = std::stoull((*p)[2].str());
            }
        }
    }
    return parsed;
}

}  // namespace rook::e2e
