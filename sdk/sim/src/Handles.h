// The simulator's SDK objects behind the opaque handle types.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Board.h"
#include "board_sim/SimBoard.h"

namespace rook::sim {

// Every object a host can hold and must release. The simulator's registry owns
// them, so objects still live at a reset or at exit are freed all the same.
struct HandleBase {
    explicit HandleBase(HandleKind handleKind) : kind(handleKind) {}
    virtual ~HandleBase() = default;
    HandleBase(const HandleBase&) = delete;
    HandleBase& operator=(const HandleBase&) = delete;

    const HandleKind kind;
};

}  // namespace rook::sim

struct enyx_hw_filter : rook::sim::HandleBase {
    enyx_hw_filter() : HandleBase(rook::sim::HandleKind::kFilter) {}
    std::optional<uint32_t> index;
    std::optional<std::string> name;
};

// Owned by its board, for the board's life.
struct enyx_hw_accelerator {
    rook::sim::Board* board;
};

struct enyx_hw_accelerator_descriptor : rook::sim::HandleBase {
    explicit enyx_hw_accelerator_descriptor(rook::sim::Board* b)
        : HandleBase(rook::sim::HandleKind::kAcceleratorDescriptor), board(b) {}
    rook::sim::Board* board;
};

struct enyx_hw_mmio_descriptor : rook::sim::HandleBase {
    explicit enyx_hw_mmio_descriptor(rook::sim::Board* b)
        : HandleBase(rook::sim::HandleKind::kMmioDescriptor), board(b) {}
    rook::sim::Board* board;
};

struct enyx_hw_mmio : rook::sim::HandleBase {
    explicit enyx_hw_mmio(rook::sim::Board* b)
        : HandleBase(rook::sim::HandleKind::kMmio), board(b) {}
    rook::sim::Board* board;
};

// Owned by its tree.
struct enyx_hw_core {
    rook::sim::Board* board;
    uint16_t hardwareId;
    bool hasRegisters;
    enyx_hw_core* child;
};

// The tree of one register window: a root with the register core below it.
struct enyx_hw_core_tree : rook::sim::HandleBase {
    // The root's own identifier; no register space.
    static constexpr uint16_t kRootId = 0;

    explicit enyx_hw_core_tree(rook::sim::Board* b)
        : HandleBase(rook::sim::HandleKind::kCoreTree),
          registerCore{b, rook::sim::reg::kRegisterCoreId, true, nullptr},
          root{b, kRootId, false, &registerCore} {}
    enyx_hw_core registerCore;
    enyx_hw_core root;
};

struct enyx_hw_a2c_stream_descriptor : rook::sim::HandleBase {
    enyx_hw_a2c_stream_descriptor(rook::sim::Board* b, uint32_t c)
        : HandleBase(rook::sim::HandleKind::kA2cDescriptor), board(b), channel(c) {}
    rook::sim::Board* board;
    uint32_t channel;
};

struct enyx_hw_c2a_stream_descriptor : rook::sim::HandleBase {
    enyx_hw_c2a_stream_descriptor(rook::sim::Board* b, uint32_t c)
        : HandleBase(rook::sim::HandleKind::kC2aDescriptor), board(b), channel(c) {}
    rook::sim::Board* board;
    uint32_t channel;
};

// Created and released under the simulator's lock; the open flag goes with it.
struct enyx_hw_a2c_stream : rook::sim::HandleBase {
    enyx_hw_a2c_stream(rook::sim::Board* b, uint32_t c)
        : HandleBase(rook::sim::HandleKind::kA2cStream),
          board(b),
          channel(&b->ChannelAt(c)),
          ring(&b->RingOf(c)) {
        channel->a2cOpen = true;
    }
    ~enyx_hw_a2c_stream() override {
        channel->live.reset();
        channel->a2cOpen = false;
    }
    rook::sim::Board* board;
    rook::sim::Channel* channel;
    rook::sim::A2cRing* ring;
};

struct enyx_hw_c2a_stream : rook::sim::HandleBase {
    enyx_hw_c2a_stream(rook::sim::Board* b, uint32_t c)
        : HandleBase(rook::sim::HandleKind::kC2aStream), channel(&b->ChannelAt(c)) {
        channel->c2aOpen = true;
    }
    ~enyx_hw_c2a_stream() override { channel->c2aOpen = false; }
    rook::sim::Channel* channel;
};
