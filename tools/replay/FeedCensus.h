// What a capture holds, counted from the frames themselves: how many carry an
// exchange datagram, from which source, and how the sequence numbers of both
// feed lines together run (repeats, numbers never carried, late arrivals).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rook::replay {

struct FeedCensus {
    uint64_t frames = 0;
    uint64_t datagrams = 0;  // frames holding an IPv4/UDP datagram with a whole feed header
    std::map<std::string, uint64_t> datagrams_by_source;  // "a.b.c.d:port"
    uint32_t first_seqno = 0;  // lowest and highest sequence number carried
    uint32_t last_seqno = 0;
    uint64_t distinct = 0;  // sequence numbers carried at least once
    uint64_t repeats = 0;   // copies of a number carried before
    uint64_t gaps = 0;      // runs of numbers between first and last that no frame carries
    uint64_t missing = 0;   // numbers in those runs
    uint64_t late = 0;      // first copies arriving after a higher number
};

class FeedCensusBuilder {
  public:
    void Add(const uint8_t* frame, size_t size);
    FeedCensus Finish() const;

  private:
    FeedCensus counts_;
    std::vector<uint32_t> all_seqnos_;  // every copy, in arrival order
};

}  // namespace rook::replay
