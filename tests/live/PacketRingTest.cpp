// The live feed's packet ring on the test's own loopback interface: its
// pages are in place before the kernel writes a frame, so that reading the
// first frames of the day takes no page fault.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "LoopbackSend.h"
#include "Namespace.h"
#include "PacketRing.h"

namespace rook::live {
namespace {

using namespace std::chrono_literals;

uint64_t MinorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return static_cast<uint64_t>(usage.ru_minflt);
}

TEST(PacketRingTest, TheFirstFramesTakeNoPageFault) {
    if (const std::string& why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's shadow of each page faults at the page's first access";
#endif
    sim::PacketRing ring;
    ASSERT_EQ(ring.Open("lo", nullptr, nullptr), 0);
    volatile uint8_t seen = 0;
    const auto read = [&seen](const uint8_t* frame, uint32_t size, uint64_t, sim::ChecksumVerdict) {
        seen = frame[0] ^ frame[size - 1];
    };
    // One frame first, so that the reading code itself has run once.
    ASSERT_TRUE(SendUdp(1));
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(ring.Drain(1, read), 1U);
    // The next frames land in slots, and pages, that nobody has read.
    constexpr uint32_t kFrames = 256;
    ASSERT_LT(kFrames, ring.Slots());
    ASSERT_TRUE(SendUdp(kFrames));
    std::this_thread::sleep_for(50ms);
    const uint64_t before = MinorFaults();
    const uint32_t taken = ring.Drain(kFrames, read);
    const uint64_t faults = MinorFaults() - before;
    EXPECT_EQ(taken, kFrames);
    EXPECT_EQ(faults, 0U);
}

}  // namespace
}  // namespace rook::live
