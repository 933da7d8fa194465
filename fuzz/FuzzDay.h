// The small trading day the receiver-based fuzz targets start from, shared by
// the targets and the seed generator so that seeds match the receiver.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "feedlib/Frame.h"
#include "feedlib/Snapshot.h"

namespace rook::fuzz {

inline constexpr uint32_t kSnapshotSeqno = 1000;
inline constexpr uint8_t kXorKey = 0x5A;

// Instruments: a future, an option whose id fills all 30 characters (no NUL),
// one with a price tick of 0 at the top of the contract table's range, and
// one numbered above the filter's bitmap.
inline constexpr int32_t kFuture = 7;
inline constexpr int32_t kWideOption = 8;
inline constexpr int32_t kZeroTick = 2047;
inline constexpr int32_t kHighNumber = 70000;

feed::SnapshotContent FuzzSnapshot();
// Frame addressing of feed line 'A' or 'B' as the snapshot lists them.
feed::FrameAddr LineAddress(char line);

// 5 March 2024, noon, local time: the day of the snapshot's file name.
std::time_t FuzzClock();

// The configuration text of a receiver on channel 0 that reads its snapshot
// from `dir`; with `keyTable` the board knows the segment (card decode).
std::string FuzzConfig(const std::string& dir, const std::string& keyTable);
// A key table whose row 0 is the snapshot's code segment.
std::vector<uint8_t> FuzzKeyTable();

// A datagram with all nine compact fields for `inst`.
std::vector<uint8_t> FullDatagram(uint32_t seqno, int32_t inst, bool encrypted);
// A datagram with an update-time and a best field.
std::vector<uint8_t> ShortDatagram(uint32_t seqno, int32_t inst, bool encrypted);

}  // namespace rook::fuzz
