// Tests of the simulated board through its SDK calls, from power-on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board_sdk.h"
#include "board_sim/FirmwareRegisters.h"
#include "board_sim/SimBoard.h"

namespace rook::sim {

// Shared start for tests that drive the board through its SDK. The helpers release the filters and
// descriptors they create, while accelerators, streams and cores stay open for the test and go
// with the next reset.
class SimFixture : public ::testing::Test {
  protected:
    static constexpr uint32_t kBoard = 0;

    // The board's state outlives a single test, so it is reset on both sides: a test neither
    // inherits registers, plans or handles nor leaves them behind.
    void SetUp() override { ResetBoards(); }
    void TearDown() override { ResetBoards(); }

    // Exactly one board must match the index. The descriptor is freed as soon as the accelerator
    // has been taken from it, so only the accelerator is left to the caller.
    static enyx_hw_accelerator* OpenBoard(uint32_t index) {
        enyx_hw_filter* filter = enyx_hw_filter_create();
        EXPECT_EQ(enyx_hw_filter_set_index(filter, index), 0);
        enyx_hw_accelerator_descriptor* descriptors[1] = {};
        EXPECT_EQ(enyx_hw_enumerate_accelerators(filter, descriptors, 1), 1);
        enyx_hw_filter_destroy(filter);
        enyx_hw_accelerator* accelerator = enyx_hw_accelerator_get(descriptors[0]);
        enyx_hw_free_accelerator_descriptors(descriptors, 1);
        return accelerator;
    }

    // The register core of board 0; its window and tree live until the reset.
    static enyx_hw_core* OpenRegisterCore() {
        enyx_hw_accelerator* accelerator = OpenBoard(kBoard);
        enyx_hw_mmio_descriptor* descriptors[1] = {};
        EXPECT_EQ(enyx_hw_accelerator_enumerate_mmios(accelerator, nullptr, descriptors, 1), 1);
        enyx_hw_mmio* mmio = enyx_hw_mmio_create(descriptors[0]);
        enyx_hw_free_mmio_descriptors(descriptors, 1);
        enyx_hw_core_tree* tree = enyx_hw_enumerate_cores(mmio);
        // Stays null if the enumeration finds nothing, so a failed lookup does not return an unset
        // pointer.
        enyx_hw_core* core = nullptr;
        EXPECT_EQ(enyx_hw_core_enumerate(enyx_hw_core_tree_get_root(tree), reg::kRegisterCoreId,
                                         &core, 1),
                  1);
        return core;
    }

    static enyx_hw_a2c_stream* OpenA2c(enyx_hw_accelerator* accelerator, uint32_t channel) {
        enyx_hw_filter* filter = enyx_hw_filter_create();
        EXPECT_EQ(enyx_hw_filter_set_index(filter, channel), 0);
        enyx_hw_a2c_stream_descriptor* descriptors[1] = {};
        EXPECT_EQ(enyx_hw_accelerator_enumerate_a2c_streams(accelerator, filter, descriptors, 1),
                  1);
        enyx_hw_filter_destroy(filter);
        // Null when another stream already owns the channel. That is not reported as a failure
        // here, because some tests expect it and check the result themselves.
        enyx_hw_a2c_stream* stream = enyx_hw_a2c_stream_create(descriptors[0], nullptr);
        enyx_hw_free_a2c_stream_descriptors(descriptors, 1);
        return stream;
    }

    static enyx_hw_register_description Word(uint32_t number) {
        // Registers are 32-bit words, so register 3 starts at byte 12. The number is widened
        // before multiplying, which keeps a large one from wrapping.
        return {static_cast<uint64_t>(number) * 4, 0, 32};
    }

    static void Write(enyx_hw_core* core, uint32_t number, uint32_t value) {
        const enyx_hw_register_description description = Word(number);
        // ASSERT leaves only this helper; the calling test is marked as failed but runs on.
        ASSERT_EQ(enyx_hw_write(core, &description, value), 0);
    }

    static uint32_t Read(enyx_hw_core* core, uint32_t number) {
        const enyx_hw_register_description description = Word(number);
        uint64_t value = 0;
        // EXPECT, because ASSERT cannot be used in a function that returns a value. A failed read
        // is reported and yields the 0 set above.
        EXPECT_EQ(enyx_hw_read(core, &description, &value), 0);
        return static_cast<uint32_t>(value);
    }

    // Everything one poll of the stream hands over.
    static std::vector<std::vector<uint8_t>> PollOnce(enyx_hw_a2c_stream* stream) {
        // Each message is copied in the order it is handed over. An empty message becomes an empty
        // entry, while a poll with nothing waiting returns no entries at all.
        std::vector<std::vector<uint8_t>> messages;
        enyx_hw_a2c_stream_poll_once(
            stream,
            [](const uint8_t* data, uint32_t size, void* opaque) {
                static_cast<std::vector<std::vector<uint8_t>>*>(opaque)->emplace_back(data,
                                                                                      data + size);
            },
            &messages);
        return messages;
    }
};

}  // namespace rook::sim
