// What the host may rely on of the simulated SDK calls: counts, errno,
// ownership of streams, release accounting and planned outcomes.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include "SimFixture.h"

namespace rook::sim {
namespace {

class SdkContractTest : public SimFixture {};

// The first case is the last register of the space and the second lies one past it. The others
// start inside a word, cover only part of one, or are wider than one.
TEST_F(SdkContractTest, RegisterDescriptionMustNameAWholeWordOfTheSpace) {
    enyx_hw_core* core = OpenRegisterCore();
    struct Case {
        enyx_hw_register_description description;
        int error;  // 0: accepted
    };
    const std::vector<Case> cases = {
        {{4 * (reg::kRegisterCount - 1), 0, 32}, 0},
        {{4 * reg::kRegisterCount, 0, 32}, ERANGE},
        {{2, 0, 32}, EINVAL},
        {{4, 8, 16}, EINVAL},
        {{4, 0, 64}, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description.byte_offset);
        uint64_t value = 0;
        // Cleared first because an accepted read is expected to leave errno at 0; a value left by
        // the previous case would fail that check.
        errno = 0;
        EXPECT_EQ(enyx_hw_read(core, &c.description, &value), c.error == 0 ? 0 : -1);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(enyx_hw_write(core, &c.description, 1), c.error == 0 ? 0 : -1);
    }
    const enyx_hw_register_description word = Word(1);
    uint64_t value = 0;
    EXPECT_EQ(enyx_hw_read(nullptr, &word, &value), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(SdkContractTest, EnumerationsReportAllMatchesAndFillWhatFits) {
    // Boards 0 and 2 now exist and 1 does not, so the index is matched as a number and not as a
    // position.
    ASSERT_TRUE(CreateBoard(2));
    struct Case {
        const char* name;
        std::optional<uint32_t> index;
        ssize_t matches;
    };
    for (const Case& c :
         {Case{"any board", std::nullopt, 2}, Case{"board 2", 2, 1}, Case{"board 1", 1, 0}}) {
        SCOPED_TRACE(c.name);
        enyx_hw_filter* filter = enyx_hw_filter_create();
        if (c.index) {
            ASSERT_EQ(enyx_hw_filter_set_index(filter, *c.index), 0);
        }
        // Room for one descriptor only. With no index set the call returns 2 but fills one entry,
        // so a caller must not take the result as the number of entries it may read.
        enyx_hw_accelerator_descriptor* descriptors[1] = {};
        EXPECT_EQ(enyx_hw_enumerate_accelerators(filter, descriptors, 1), c.matches);
        EXPECT_EQ(LiveHandles(HandleKind::kAcceleratorDescriptor), c.matches > 0 ? 1u : 0u);
        // When nothing matches the entry is still null. Freeing it must not count as an invalid
        // release, which the last check of the test confirms.
        enyx_hw_free_accelerator_descriptors(descriptors, 1);
        enyx_hw_filter_destroy(filter);
    }

    enyx_hw_accelerator* accelerator = OpenBoard(0);
    enyx_hw_a2c_stream_descriptor* streams[4] = {};
    EXPECT_EQ(enyx_hw_accelerator_enumerate_a2c_streams(accelerator, nullptr, streams, 4),
              static_cast<ssize_t>(kChannelCount));
    EXPECT_EQ(LiveHandles(HandleKind::kA2cDescriptor), 4u);
    enyx_hw_free_a2c_stream_descriptors(streams, 4);
    // The accelerator is still open here, so this total does not include it.
    EXPECT_EQ(LiveHandles(), 0u);
    EXPECT_EQ(InvalidReleases(), 0u);
}

TEST_F(SdkContractTest, StreamHasOneOwnerAtATime) {
    enyx_hw_accelerator* accelerator = OpenBoard(0);
    enyx_hw_a2c_stream* first = OpenA2c(accelerator, 5);
    ASSERT_NE(first, nullptr);
    errno = 0;
    EXPECT_EQ(OpenA2c(accelerator, 5), nullptr);
    // OpenA2c frees its descriptors after the failed create, so this also needs that release to
    // leave errno untouched.
    EXPECT_EQ(errno, EBUSY);
    enyx_hw_a2c_stream_destroy(first);
    enyx_hw_a2c_stream* again = OpenA2c(accelerator, 5);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(OpenStreams(), 1u);
    // A reset releases what the host still holds.
    ResetBoards();
    EXPECT_EQ(OpenStreams(), 0u);
    EXPECT_EQ(LiveHandles(), 0u);
}

TEST_F(SdkContractTest, ReleasesOfObjectsNotLiveAreCounted) {
    enyx_hw_filter* filter = enyx_hw_filter_create();
    // The handle is live but of another kind: the call is counted as invalid and the filter stays
    // live, so the destroy below is still a proper release.
    enyx_hw_mmio_destroy(reinterpret_cast<enyx_hw_mmio*>(filter));
    EXPECT_EQ(InvalidReleases(), 1u) << "wrong kind";
    EXPECT_EQ(LiveHandles(HandleKind::kFilter), 1u);
    enyx_hw_filter_destroy(filter);
    enyx_hw_filter_destroy(filter);
    EXPECT_EQ(InvalidReleases(), 2u) << "released twice";
    enyx_hw_filter_destroy(nullptr);
    EXPECT_EQ(InvalidReleases(), 2u) << "null is no release";
    EXPECT_EQ(enyx_hw_filter_set_index(filter, 0), -1) << "a dead filter is refused";
}

TEST_F(SdkContractTest, PlannedOutcomesCountFromWhenTheyAreMade) {
    // A call made before the plan. It adds to CallCount but not to the plan, so "2" below means
    // the third call overall.
    enyx_hw_filter_destroy(enyx_hw_filter_create());
    ASSERT_TRUE(FailCall("enyx_hw_filter_create", 2, ENOMEM));
    enyx_hw_filter* first = enyx_hw_filter_create();
    errno = 0;
    EXPECT_EQ(enyx_hw_filter_create(), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    enyx_hw_filter* third = enyx_hw_filter_create();
    EXPECT_NE(first, nullptr);
    EXPECT_NE(third, nullptr);
    // One call before the plan and three after it; the call that was made to fail counts too.
    EXPECT_EQ(CallCount("enyx_hw_filter_create"), 4u);
    enyx_hw_filter_destroy(first);
    enyx_hw_filter_destroy(third);

    EXPECT_FALSE(FailCall("enyx_hw_no_such_call", 1, EIO));
    EXPECT_FALSE(FailCall("enyx_hw_filter_destroy", 1, EIO)) << "cannot fail";
    // Planned calls are numbered from 1, so 0 names no call and is refused.
    EXPECT_FALSE(FailCall("enyx_hw_filter_create", 0, EIO));
    EXPECT_FALSE(ForceCount("enyx_hw_filter_create", 1, 2)) << "no enumeration";
    EXPECT_TRUE(ForceCount("enyx_hw_core_enumerate", 1, 0));
}

TEST_F(SdkContractTest, CoreLockRefusesRelockAndForeignUnlock) {
    enyx_hw_core* core = OpenRegisterCore();
    ASSERT_EQ(enyx_hw_core_lock(core), 0);
    errno = 0;
    EXPECT_EQ(enyx_hw_core_lock(core), -1);
    EXPECT_EQ(errno, EDEADLK);
    int foreignResult = 0;
    int foreignErrno = 0;
    // errno belongs to each thread, so the foreign thread has to save its own value before it
    // ends. The join makes both results readable here.
    std::thread([&] {
        foreignResult = enyx_hw_core_unlock(core);
        foreignErrno = errno;
    }).join();
    EXPECT_EQ(foreignResult, -1);
    EXPECT_EQ(foreignErrno, EPERM);
    EXPECT_EQ(enyx_hw_core_unlock(core), 0);
}

TEST_F(SdkContractTest, RingRefusesMessagesWhenFullOrOverASlot) {
    const std::vector<uint8_t> biggest(kA2cMtu, 1);
    // The vector holds just kA2cMtu bytes, so the size has to be refused before the message is
    // read.
    EXPECT_FALSE(QueueMessage(kBoard, 0, biggest.data(), kA2cMtu + 1));
    EXPECT_FALSE(QueueMessage(kBoard, kChannelCount, biggest.data(), 1));
    EXPECT_FALSE(QueueMessage(1, 0, biggest.data(), 1)) << "no board 1";
    for (uint32_t i = 0; i < kA2cRingSlots; ++i) {
        ASSERT_TRUE(QueueMessage(kBoard, 0, biggest.data(), kA2cMtu)) << i;
    }
    EXPECT_FALSE(QueueMessage(kBoard, 0, biggest.data(), 1));
    EXPECT_EQ(Counters(kBoard, 0).queued, kA2cRingSlots);
    // The two drops are the oversized message and the one sent to the full ring. The refusals for
    // a bad channel and a missing board are not charged to channel 0.
    EXPECT_EQ(Counters(kBoard, 0).dropped, 2u);

    // Messages wait in the ring until a stream is opened and polled.
    enyx_hw_a2c_stream* stream = OpenA2c(OpenBoard(0), 0);
    // One poll hands over at most a batch, and the slots it frees let the ring accept messages
    // again.
    EXPECT_EQ(PollOnce(stream).size(), kPollBatch);
    EXPECT_TRUE(QueueMessage(kBoard, 0, biggest.data(), 1));
}

// Messages of every size keep their own bytes and receive times through
// laps of the ring: a full slot does not reach into its neighbour.
TEST_F(SdkContractTest, RingKeepsEachMessageAndItsTimeAcrossLaps) {
    struct Taken {
        std::vector<uint8_t> bytes;
        uint64_t ns;
    };
    const auto pollAll = [](enyx_hw_a2c_stream* stream, std::vector<Taken>& taken) {
        // The callback captures nothing because the SDK takes a plain function pointer; the vector
        // travels through the opaque argument. The receive time is read inside the callback, while
        // it still belongs to the message being handed over.
        enyx_hw_a2c_stream_poll_once(
            stream,
            [](const uint8_t* data, uint32_t size, void* opaque) {
                static_cast<std::vector<Taken>*>(opaque)->push_back(
                    {{data, data + size}, rook_board_message_time_ns()});
            },
            &taken);
    };
    ASSERT_TRUE(PresetRegister(kBoard, reg::kSoftHwSw, 1)) << "frames pass through unchanged";
    enyx_hw_a2c_stream* stream = OpenA2c(OpenBoard(0), 0);
    // Full, empty and one-byte messages sit side by side, so a write past a slot's end would show
    // in its neighbour. The sizes repeat every five messages.
    constexpr std::array<uint32_t, 5> kSizes = {kA2cMtu, 0, 1, kA2cMtu - 1, 280};
    // Three laps and a bit more, so slots are reused and the last message does not end on a lap
    // boundary.
    constexpr uint32_t kMessages = 3 * kA2cRingSlots + 7;
    // Not half a ring exactly, so the polls fall at different slots from lap to lap.
    constexpr uint32_t kPerPoll = kA2cRingSlots / 2 + 3;
    std::vector<Taken> taken;
    for (uint32_t i = 0; i < kMessages; ++i) {
        // The fill byte wraps after 255: message 255 is filled with 0 and message 256 with 1
        // again.
        const std::vector<uint8_t> message(kSizes[i % kSizes.size()], static_cast<uint8_t>(i + 1));
        ASSERT_EQ(FeedFrameAt(kBoard, message.data(), message.size(), 1000 + i), 1u) << i;
        if (i % kPerPoll == kPerPoll - 1) {
            pollAll(stream, taken);
        }
    }
    // One poll may leave messages behind, so it repeats until all are taken. A poll that brings
    // nothing ends the test instead of looping forever.
    while (taken.size() < kMessages) {
        const std::size_t before = taken.size();
        pollAll(stream, taken);
        ASSERT_NE(taken.size(), before) << "the ring lost messages";
    }
    for (uint32_t i = 0; i < kMessages; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(taken[i].bytes,
                  std::vector<uint8_t>(kSizes[i % kSizes.size()], static_cast<uint8_t>(i + 1)));
        EXPECT_EQ(taken[i].ns, 1000 + i);
    }
}

}  // namespace
}  // namespace rook::sim
