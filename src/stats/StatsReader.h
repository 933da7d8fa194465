// Reads a counters file as another process sees it: opened read-only, never
// through a symbolic link, checked against its own layout before a word is
// read, each word read whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stats/StatsLayout.h"

namespace Rook_Stats {

struct SReceiverSample {
    std::size_t slot = 0;
    uint64_t generation = 0;
    EReceiverState state = kFree;
    uint32_t channel = 0;
    uint32_t bus = 0;
    int32_t workMode = 0;
    uint32_t keyType = 0;
    std::string interfaceName;
    std::vector<uint64_t> counters;  // ECounter order, as many as the writer publishes
    uint64_t lastSeqno = 0;
    uint64_t lastSeqnoNs = 0;
    uint64_t publishedNs = 0;
    uint64_t untrusted = 0;
    bool lastTrusted = false;
    uint64_t records = 0;
    uint64_t latencySamples = 0;  // timed polls
    uint64_t latencySumNs = 0;
    std::vector<uint64_t> latencyBuckets;
};

struct SProcessSample {
    std::string path;
    uint64_t pid = 0;
    uint64_t uid = 0;
    uint64_t startNs = 0;
    uint64_t heartbeatNs = 0;
    uint64_t sampledNs = 0;                  // when this sample was taken (wall clock)
    bool alive = false;                      // false: the writer is gone and the file is stale
    std::vector<SReceiverSample> receivers;  // blocks in use or stopped, by slot
};

// False with `error` naming the file and what is wrong with it.
bool ReadStatsFile(const std::string& path, SProcessSample& sample, std::string& error);

// The latency (ns) at or below which `percent` % of the records fall, as the
// bound of the bucket that reaches it; 0 without records.
uint64_t LatencyPercentileNs(const SReceiverSample& receiver, double percent);

const char* StateName(EReceiverState state);

}  // namespace Rook_Stats
