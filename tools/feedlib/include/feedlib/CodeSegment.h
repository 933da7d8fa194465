// The test code segment that the feed tools ship in snapshots, and the digest by
// which a configuration trusts a segment.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "feedlib/Snapshot.h"

namespace rook::feed {

// x86-64, void(uint8_t* data, int32_t length, char* arg1): XORs every byte of the
// buffer with arg1[0]. Returns at once for a length of 0 or below.
inline constexpr std::array<uint8_t, 17> kXorSegment = {0x85, 0xf6, 0x7e, 0x0c, 0x0f, 0xb6,
                                                        0x02, 0x30, 0x07, 0x48, 0xff, 0xc7,
                                                        0xff, 0xce, 0x75, 0xf7, 0xc3};

// Puts kXorSegment into the segment (rest of the code zero), code_len 17 and
// arg1[0] = key; the other arg1 bytes and demo_data are left as they are.
void FillXorSegment(SnapshotCodeSegment& segment, uint8_t key);

// Lowercase hex SHA-256, as the code_segment_sha256 setting lists digests.
std::string Sha256Hex(const uint8_t* data, size_t size);

// Digest of the segment's first code_len bytes (clamped to the code's size), which
// is what a configuration trusts.
std::string SegmentDigest(const SnapshotCodeSegment& segment);

}  // namespace rook::feed
