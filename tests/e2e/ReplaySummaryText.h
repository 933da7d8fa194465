// rook-replay's summary read back: the capture's census and what each
// receiver counted, as the summary prints them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rook::e2e {

struct SummaryCensus {
    uint64_t frames = 0;
    uint64_t datagrams = 0;
    uint64_t first_seqno = 0;
    uint64_t last_seqno = 0;
    uint64_t repeats = 0;
    uint64_t gaps = 0;
    uint64_t missing = 0;
    uint64_t late = 0;
};

struct SummaryChannel {
    uint32_t channel = 0;
    uint64_t records = 0;
    uint64_t trusted = 0;
    std::string work_mode;
    // The counted line's values by name (last_seqno, then the counters file's
    // names); a counter the line leaves out is zero.
    std::map<std::string, uint64_t> counted;

    uint64_t Counted(const std::string& name) const {
        const auto at = counted.find(name);
        return at == counted.end() ? 0 : at->second;
    }
};

struct ParsedSummary {
    SummaryCensus census;
    std::vector<SummaryChannel> channels;
};

ParsedSummary ParseReplaySummary(const std::string& summary);

}  // namespace rook::e2e
