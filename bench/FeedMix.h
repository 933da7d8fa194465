// Frames for the receive path's frame rows: datagrams of one or several
// instruments drawn from one of two mixes, on feed line A, and the means to
// renumber a frame in place so that a pool of them can be replayed as a feed
// that never goes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "WireSamples.h"

namespace rook::bench {

enum class EMix : uint8_t {
    kUniform,  // every instrument of the day equally likely
    kDayLike,  // a few futures take most updates, a long tail of options
};

// `count` datagrams of `perDatagram` distinct instruments each (ids 1 to
// `instruments`), numbered from `firstSeqno`.
std::vector<Bytes> MixDatagrams(EMix mix, int32_t perDatagram, size_t count, int32_t instruments,
                                uint32_t firstSeqno);

// Rank weights of the day-like mix: the share of updates rank r takes falls
// as 1 / r^kDayLikeExponent.
inline constexpr double kDayLikeExponent = 1.1;

// Offset of the datagram in a frame that LineFrame made (no VLAN tag, no IP
// options).
inline constexpr size_t kFramePayloadOffset = 42;

// Writes `seqno` into the frame's (first) datagram and mends its UDP checksum.
void Renumber(uint8_t* frame, size_t size, uint32_t seqno);

}  // namespace rook::bench
