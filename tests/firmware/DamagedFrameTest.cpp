// Frames of line A damaged in flight: bits flipped in the UDP payload, so
// that its checksum no longer holds. The board drops such a copy before
// sequencing, and so does the host, so line B's clean copy restores the day
// exactly in both modes.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "GeneratedDay.h"
#include "firmware/ReceiverSet.h"

namespace firmware_test {
namespace {

using Bytes = std::vector<uint8_t>;
using rook::feedgen::DayOptions;
using rook::feedgen::GeneratedDay;
using rook::feedgen::Line;

// Into the first datagram's header and body, past the UDP header.
constexpr std::size_t kDamagedByte = 14 + 20 + 8 + 24;
constexpr std::size_t kEveryNthArrival = 7;

class DamagedFrame : public receiver_test::ReceiverTest {};

TEST_F(DamagedFrame, ALineACopyFailingItsChecksumIsReplacedByLineBsInBothModes) {
    DayOptions o;
    o.seed = 13;
    o.datagrams = 300;
    o.cache_size = 10;
    o.cache_flag = 1;
    o.trust_segment = true;
    const GeneratedDay day = rook::feedgen::GenerateDay(o);
    const std::vector<Bytes> clean = ArrivalFrames(day);
    std::vector<Bytes> damaged = clean;
    std::size_t flipped = 0;
    for (std::size_t i = 0; i < damaged.size(); i += kEveryNthArrival) {
        if (day.lines.arrivals[i].line == Line::kA && damaged[i].size() > kDamagedByte) {
            damaged[i][kDamagedByte] ^= 0x10;
            ++flipped;
        }
    }
    ASSERT_GT(flipped, 10u);
    const Delivered expected = ReplayDay(m_dir, day, kHostDecodes, clean);
    ExpectSameRecords(expected, ReplayDay(m_dir, day, kBoardDecodes, damaged));
    ExpectSameRecords(expected, ReplayDay(m_dir, day, kHostDecodes, damaged));
}

}  // namespace
}  // namespace firmware_test
