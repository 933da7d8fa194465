// A replay of a capture through the receive library on the simulated board,
// as rook-replay runs it without threads (each receiver polled empty after
// every frame, so the records and their order are fixed), with the records
// kept as the library delivered them.
//
// The library's receivers, its instrument filter and the simulated board are
// state of the whole process, made for one start-up per process. So that a
// Python session can replay any number of days, each replay runs in a child
// process of its own, which hands its results back through a memory file.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "rook/RookCffexMdStruct.h"

namespace rook::python {

struct ReplayRequest {
    std::string pcap;
    std::vector<std::string> configs;  // start order; the first is the manager
    std::string snapshot;              // empty: none installed
    bool force = false;                // as rook-replay --force
};

struct ChannelRecords {
    uint32_t channel = 0;
    std::vector<RookCffexMdType> records;  // delivery order
    std::vector<uint64_t> latency_ns;      // per record: frame hand-over to callback
};

struct ReplayResult {
    nlohmann::json summary;                // the counters of rook-replay's summary, by name
    std::vector<ChannelRecords> channels;  // start order
};

// What stopped a replay, in the words of the tools and the library.
class ReplayFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws ReplayFailure.
ReplayResult Replay(const ReplayRequest& request);

}  // namespace rook::python
