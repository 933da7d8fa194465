// What a capture holds, counted from the frames themselves: how many carry
// exchange datagrams, from which source, and how the sequence numbers of both
// feed lines together run (repeats, numbers never carried, late arrivals).
// Every datagram of a frame counts, not only its first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace rook::replay {

struct FeedCensus {
    uint64_t frames = 0;
    uint64_t frames_with_datagrams = 0;  // IPv4/UDP frames holding at least one feed header
    uint64_t datagrams = 0;              // whole feed headers in those frames
    std::map<std::string, uint64_t> datagrams_by_source;  // "a.b.c.d:port"
    uint32_t first_seqno = 0;  // lowest and highest sequence number carried
    uint32_t last_seqno = 0;
    uint64_t distinct = 0;  // sequence numbers carried at least once
    uint64_t repeats = 0;   // copies of a number carried before
    uint64_t gaps = 0;      // runs of numbers between first and last that no datagram carries
    uint64_t missing = 0;   // numbers in those runs
    uint64_t late = 0;      // first copies arriving after a higher number
    uint64_t cut = 0;       // frames the capture holds shorter than they were on the wire
};

// Keeps the numbers seen as runs, so that its memory grows with the holes in
// the feed, not with its length: a day of any size with few gaps costs little.
class FeedCensusBuilder {
  public:
    // `size` bytes captured of a frame of `wire_size`.
    void Add(const uint8_t* frame, size_t size, size_t wire_size);
    void Add(const uint8_t* frame, size_t size) { Add(frame, size, size); }
    FeedCensus Finish() const;

  private:
    void AddSeqno(uint32_t seqno);

    FeedCensus counts_;
    std::map<uint64_t, uint64_t> runs_;  // first number -> one past the last, disjoint
    uint32_t highest_ = 0;
};

}  // namespace rook::replay
