// The live ring's slot follows the interface's MTU: a standard Ethernet
// frame with two VLAN tags fits the smallest slot, a longer MTU takes the
// next power of two up to the largest slot, and the ring keeps its slots.
#include <gtest/gtest.h>

#include <cstdint>

#include "PacketRing.h"

namespace rook::sim {
namespace {

TEST(RingGeometry, SlotFollowsTheMtuUpToTheLargestSlot) {
    struct Case {
        uint32_t mtu;
        uint32_t slotSize;
    };
    for (const Case& c :
         {Case{0, 2048}, Case{1500, 2048}, Case{1930, 2048}, Case{1931, 4096}, Case{3132, 4096},
          Case{9000, kPacketSlotMax}, Case{65536, kPacketSlotMax}}) {
        SCOPED_TRACE(c.mtu);
        const RingGeometry geometry = GeometryForMtu(c.mtu);
        EXPECT_EQ(geometry.slotSize, c.slotSize);
        EXPECT_EQ(geometry.slots, kPacketSlots);
        EXPECT_EQ(kPacketBlockSize % geometry.slotSize, 0u) << "slots tile the blocks";
    }
}

}  // namespace
}  // namespace rook::sim
