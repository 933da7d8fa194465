// Polls started receivers on a live interface until told to stop, and what
// the board's interface rings saw meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ReplayReceiver.h"

namespace rook::listen {

struct ListenOptions {
    double duration_s = 0;  // 0: until stopped
    bool threads = false;
    bool progress = false;
};

// Polls until `stop` is set or the duration has passed: round robin on this
// thread, or one thread per receiver.
void RunListen(std::vector<std::unique_ptr<replay::ReplayReceiver>>& receivers, uint32_t board,
               const ListenOptions& options, const std::atomic<bool>& stop);

// "interface lo: ..." with the kernel's drop count, for the summary once the
// receivers stopped polling.
std::string InterfaceSummary(uint32_t board);

}  // namespace rook::listen
