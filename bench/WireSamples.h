// Realistic inputs for the benchmarks, made with the feed encoder (never with
// the decoders under test) from a fixed seed, so every run sees the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rook::bench {

using Bytes = std::vector<uint8_t>;

// Values as the compact fields carry them: mostly 1 to 3 bytes once encoded
// (price ticks around a base, volumes, some negatives), a few absent-price
// markers (5 bytes) and a few 10-byte values.
std::vector<int64_t> FieldValues(size_t count, uint32_t seed);
// The values as consecutive zig-zag varints.
Bytes EncodeVarints(const std::vector<int64_t>& values);

// Field bodies with varied values, one per entry.
std::vector<Bytes> BestBodies(size_t count, uint32_t seed);
std::vector<Bytes> StaticBodies(size_t count, uint32_t seed);
std::vector<Bytes> UpdateTimeBodies(size_t count, uint32_t seed, int32_t instrumentCount);

// A market-data datagram of eight fields: update time (naming `instrument`),
// best, bid23, ask23, bid45, ask45, last match and static. With `encrypted`,
// the encryptable fields are XORed with `xorKey` and the header says so.
Bytes MarketDatagram(uint32_t seqno, int32_t instrument, uint32_t variant, bool encrypted,
                     uint8_t xorKey);
// The same eight fields for each instrument in turn, in the clear: the
// receiver delivers the last one's record.
Bytes MultiMarketDatagram(uint32_t seqno, const std::vector<int32_t>& instruments,
                          uint32_t variant);

}  // namespace rook::bench
