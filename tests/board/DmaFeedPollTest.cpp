// A feeder thread and poller threads on the simulated board's DMA rings.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "BoardFixture.h"
#include "board/DriveDMAEnyx.h"
#include "board/DriveRegEnyx.h"
#include "board/FpgaRegister.h"

namespace Rook_U50 {
namespace {

constexpr uint32_t kMessages = 20000;
constexpr std::size_t kMaxMessageSize = 300;

// Message i carries i and is (i % kMaxMessageSize) + 4 bytes long, each byte
// after the number derived from i, so a torn or reordered message shows.
std::vector<uint8_t> MessageFor(uint32_t i) {
    std::vector<uint8_t> message(sizeof i + i % kMaxMessageSize);
    std::memcpy(message.data(), &i, sizeof i);
    for (std::size_t k = sizeof i; k < message.size(); ++k) {
        message[k] = static_cast<uint8_t>(i + k);
    }
    return message;
}

struct Checker {
    uint32_t next = 0;
    uint32_t faults = 0;
};

void Check(const unsigned char* msg, unsigned int len, void* user) {
    auto* checker = static_cast<Checker*>(user);
    const std::vector<uint8_t> expected = MessageFor(checker->next);
    if (len != expected.size() || std::memcmp(msg, expected.data(), len) != 0) {
        ++checker->faults;
    }
    ++checker->next;
}

// Polls until every message arrived.
void PollAll(CDrvDMAEnyx& dma, Checker& checker) {
    while (checker.next < kMessages) {
        dma.RecvOnce(&Check, &checker);
    }
}

class DmaFeedPollTest : public BoardFixture {};

TEST_F(DmaFeedPollTest, FeederAndPollerOfOneChannel) {
    CDrvDMAEnyx dma;
    ASSERT_EQ(dma.Init(0, ChannelName(0)), 0);
    Checker checker;
    std::thread poller([&] { PollAll(dma, checker); });
    std::thread feeder([] {
        for (uint32_t i = 0; i < kMessages; ++i) {
            const std::vector<uint8_t> message = MessageFor(i);
            while (!rook::sim::QueueMessage(kBoard, 0, message.data(), message.size())) {
                std::this_thread::yield();  // ring full: the poller catches up
            }
        }
    });
    feeder.join();
    poller.join();
    EXPECT_EQ(checker.faults, 0u);
    const rook::sim::ChannelCounters counters = rook::sim::Counters(kBoard, 0);
    EXPECT_EQ(counters.handedOver, kMessages);
    EXPECT_EQ(counters.queued, kMessages);
}

// Frames fed while the host decodes reach every open channel, each polled on
// its own thread.
TEST_F(DmaFeedPollTest, FedFramesReachChannelsPolledOnTheirOwnThreads) {
    ASSERT_EQ(Reg().Init(0, CORE_ID), 0);
    ASSERT_EQ(Reg().WriteRegister(SOFT_HW_SW, 1), 0);
    CDrvDMAEnyx first;
    CDrvDMAEnyx second;
    ASSERT_EQ(first.Init(0, ChannelName(0)), 0);
    ASSERT_EQ(second.Init(0, ChannelName(7)), 0);
    Checker firstChecker;
    Checker secondChecker;
    std::thread firstPoller([&] { PollAll(first, firstChecker); });
    std::thread secondPoller([&] { PollAll(second, secondChecker); });
    std::thread feeder([] {
        for (uint32_t i = 0; i < kMessages;) {
            const std::vector<uint8_t> frame = MessageFor(i);
            // Both rings have room once both pollers took the frame before.
            const rook::sim::ChannelCounters a = rook::sim::Counters(kBoard, 0);
            const rook::sim::ChannelCounters b = rook::sim::Counters(kBoard, 7);
            if (a.queued - a.handedOver >= rook::sim::kA2cRingSlots ||
                b.queued - b.handedOver >= rook::sim::kA2cRingSlots) {
                std::this_thread::yield();
                continue;
            }
            ASSERT_EQ(rook::sim::FeedFrame(kBoard, frame.data(), frame.size()), 2u);
            ++i;
        }
    });
    feeder.join();
    firstPoller.join();
    secondPoller.join();
    EXPECT_EQ(firstChecker.faults, 0u);
    EXPECT_EQ(secondChecker.faults, 0u);
}

}  // namespace
}  // namespace Rook_U50
