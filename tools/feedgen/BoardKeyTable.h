// The table of code segments the board knows, as a deployment's key_table file
// holds it: one full 400-byte code image per key type, back to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "feedlib/Snapshot.h"

namespace rook::feedgen {

inline constexpr size_t kKeyTableRows = 3;
inline constexpr char kKeyTableFileName[] = "keys.bin";

// Row 0 is the segment's image, so that a receiver whose snapshot carries the
// segment finds it at key type 0 and lets the board decode. The other rows are
// fillers that differ from it and from each other.
std::vector<uint8_t> BoardKeyTable(const feed::SnapshotCodeSegment& segment);

}  // namespace rook::feedgen
