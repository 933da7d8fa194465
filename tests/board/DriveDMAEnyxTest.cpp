/*
 * Runs the DMA channel class against the simulated board, covering opening by name, ownership,
 * sending and polling. Init finds a channel's streams by name, Send and RecvOnce then work on
 * them, and the destructor closes them. The simulator counts SDK calls, open streams and releases,
 * so the tests can check what reached the SDK as well as what was returned. BoardFixture resets
 * the board between tests, while counters and queues keep growing within one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "board/DriveDMAEnyx.h"
#include "board/DriveRegEnyx.h"
#include "board/FpgaRegister.h"

namespace Rook_U50 {
namespace {

using rook::sim::HandleKind;

// What a poll handed over.
struct Received {
    std::vector<std::vector<uint8_t>> messages;
};

// Copies the bytes, so a message can be checked after the poll has ended. A zero length still adds
// an empty entry, which keeps the number of messages right.
void Collect(const unsigned char* msg, unsigned int len, void* user) {
    static_cast<Received*>(user)->messages.emplace_back(msg, msg + len);
}

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes) {
    return bytes;
}

class DmaChannelTest : public BoardFixture {};

TEST_F(DmaChannelTest, OpensBeforeRegisterInitAndSharesTheBoard) {
    {
        // The inner scope ends the channel's life before the final checks, which expect its
        // destructor to have closed both streams.
        CDrvDMAEnyx dma;
        ASSERT_EQ(dma.Init(0, ChannelName(0)), 0);
        EXPECT_TRUE(Log().Contains("[Init] ["));
        EXPECT_TRUE(Log().Contains("Init DMA success! DMAName:CUSTOM_CHAN0_DATA"));
        EXPECT_EQ(dma.GetA2cMtu(), rook::sim::kA2cMtu);
        EXPECT_EQ(dma.GetC2aMtu(), rook::sim::kC2aMtu);
        // One stream for each direction, card to host and host to card.
        EXPECT_EQ(rook::sim::OpenStreams(), 2u);
        EXPECT_EQ(rook::sim::CallCount("enyx_hw_mmio_create"), 0u);
        ExpectNoTransientLeft();

        ASSERT_EQ(Reg().Init(0, CORE_ID), 0);
        // Still one enumeration after both Init calls: the register side reuses the accelerator
        // that the DMA side already found.
        EXPECT_EQ(rook::sim::CallCount("enyx_hw_enumerate_accelerators"), 1u);
    }
    EXPECT_EQ(rook::sim::OpenStreams(), 0u);
    EXPECT_EQ(rook::sim::InvalidReleases(), 0u);
}

TEST_F(DmaChannelTest, NameMatchingNoStreamFails) {
    // The match is exact: a channel number the board lacks, another letter case and a mere prefix
    // of a real name each fail.
    for (const char* name : {"CUSTOM_CHAN16_DATA", "custom_chan0_data", "CUSTOM_CHAN0", ""}) {
        SCOPED_TRACE(name);
        // Drops the previous name's lines, which would otherwise satisfy the log checks below.
        Log().Clear();
        CFPGADMANameType dmaName;
        dmaName.UnSafeCopyFrom(name);
        CDrvDMAEnyx dma;
        EXPECT_EQ(dma.Init(0, dmaName), -1);
        EXPECT_TRUE(Log().Contains("Could not find a2c stream. err:"));
        EXPECT_TRUE(Log().Contains("Init DMA failed!"));
        EXPECT_EQ(rook::sim::OpenStreams(), 0u);
        ExpectNoTransientLeft();
    }
}

TEST_F(DmaChannelTest, ChannelHasOneOwnerAtATime) {
    // Held by pointer so that the owner can be destroyed in the middle of the test, which frees
    // channel 3 for a new one.
    auto first = std::make_unique<CDrvDMAEnyx>();
    ASSERT_EQ(first->Init(0, ChannelName(3)), 0);
    {
        CDrvDMAEnyx second;
        EXPECT_EQ(second.Init(0, ChannelName(3)), -1);
        EXPECT_TRUE(Log().Contains("Could not create a2c stream. " + ErrText(EBUSY)));
    }
    CDrvDMAEnyx other;
    EXPECT_EQ(other.Init(0, ChannelName(4)), 0) << "other channels are free";
    first.reset();
    CDrvDMAEnyx again;
    EXPECT_EQ(again.Init(0, ChannelName(3)), 0) << "closed with its owner";
    ExpectNoTransientLeft();
}

TEST_F(DmaChannelTest, SendIsBoundedByTheC2aMtu) {
    CDrvDMAEnyx dma;
    ASSERT_EQ(dma.Init(0, ChannelName(2)), 0);
    // One byte over the limit, so the buffer covers even the largest size passed to Send.
    const std::vector<uint8_t> payload(rook::sim::kC2aMtu + 1, 0x5a);
    struct Case {
        uint32_t size;
        bool sdkFails;
        int32_t expected;
        const char* message;
        uint64_t sendCalls;
    };
    // The limit itself is allowed: 1024 goes out, while 1025 is refused before the SDK is called,
    // hence 0 calls. In the last case the size is fine and the SDK call itself fails.
    const std::vector<Case> cases = {
        {rook::sim::kC2aMtu, false, 0, nullptr, 1},
        {rook::sim::kC2aMtu + 1, false, -1, "send error, exceed c2amtu, sendsize:1025, mtu:1024",
         0},
        {16, true, -1, "send error, enyx_hw_c2a_stream_send failed, sendsize:16, mtu:1024", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Log().Clear();
        // Counts from earlier cases remain, so each case compares against the values taken just
        // before its own send.
        const uint64_t callsBefore = rook::sim::CallCount("enyx_hw_c2a_stream_send");
        const std::size_t sentBefore = rook::sim::SentMessages(kBoard, 2).size();
        if (c.sdkFails) {
            ASSERT_TRUE(rook::sim::FailCall("enyx_hw_c2a_stream_send", 1, EIO));
        }
        EXPECT_EQ(dma.Send(payload.data(), c.size), c.expected);
        EXPECT_EQ(rook::sim::CallCount("enyx_hw_c2a_stream_send") - callsBefore, c.sendCalls);
        if (c.message != nullptr) {
            EXPECT_EQ(Log().LinesAt(LOG_ERROR).size(), 1u);
            EXPECT_TRUE(Log().Contains(c.message));
        } else {
            const auto sent = rook::sim::SentMessages(kBoard, 2);
            ASSERT_EQ(sent.size(), sentBefore + 1);
            EXPECT_EQ(sent.back().size(), c.size);
        }
    }
}

TEST_F(DmaChannelTest, RecvOnceHandsOverOneBatchInOrder) {
    CDrvDMAEnyx dma;
    ASSERT_EQ(dma.Init(0, ChannelName(5)), 0);
    // The empty message in the middle must be delivered and counted like the others, giving 3.
    const std::vector<std::vector<uint8_t>> sent = {Bytes({1}), Bytes({}), Bytes({2, 3, 4})};
    for (const auto& message : sent) {
        ASSERT_TRUE(rook::sim::QueueMessage(kBoard, 5, message.data(), message.size()));
    }
    ASSERT_TRUE(rook::sim::QueueMessage(kBoard, 6, "x", 1)) << "another channel's message";

    Received received;
    EXPECT_EQ(dma.RecvOnce(&Collect, &received), 3);
    EXPECT_EQ(received.messages, sent);
    // An open channel with nothing waiting returns 0, which is distinct from the -1 of a channel
    // that was not opened.
    EXPECT_EQ(dma.RecvOnce(&Collect, &received), 0);
    EXPECT_EQ(received.messages.size(), 3u);

    // A poll takes at most one batch; the rest waits for the next.
    const uint8_t byte = 0;
    // One message more than a batch holds, so the first poll returns a full batch and the second
    // returns the 1 left over.
    for (uint32_t i = 0; i < rook::sim::kPollBatch + 1; ++i) {
        ASSERT_TRUE(rook::sim::QueueMessage(kBoard, 5, &byte, 1));
    }
    EXPECT_EQ(dma.RecvOnce(&Collect, &received), static_cast<int32_t>(rook::sim::kPollBatch));
    EXPECT_EQ(dma.RecvOnce(&Collect, &received), 1);
    EXPECT_TRUE(Log().LinesAt(LOG_DEBUG_EX).empty()) << "polling logs nothing";
}

TEST_F(DmaChannelTest, RecvOnceOfAnUnopenedChannelPollsNothing) {
    CDrvDMAEnyx dma;
    Received received;
    EXPECT_EQ(dma.RecvOnce(&Collect, &received), -1);
    // The refusal comes before the SDK, so no poll is made on a stream that does not exist.
    EXPECT_EQ(rook::sim::CallCount("enyx_hw_a2c_stream_poll_once"), 0u);
}

}  // namespace
}  // namespace Rook_U50
