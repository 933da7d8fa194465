// Register access of the register core, under its lock.
#include <cerrno>
#include <mutex>

#include "SimState.h"
#include "board_sdk.h"

using rook::sim::Board;
using rook::sim::Call;
using rook::sim::Failed;
using rook::sim::FailWith;
using rook::sim::Outcome;
using rook::sim::SimState;
using rook::sim::State;

namespace {

constexpr uint8_t kWordBits = 32;
constexpr uint64_t kWordBytes = 4;

// The register number a description names, or -1 with errno set: only whole,
// aligned 32-bit words of the register space exist.
int64_t RegisterNumber(const enyx_hw_register_description* description) {
    if (description == nullptr || description->bit_offset != 0 ||
        description->bit_width != kWordBits || description->byte_offset % kWordBytes != 0) {
        errno = EINVAL;
        return -1;
    }
    const uint64_t number = description->byte_offset / kWordBytes;
    if (number >= rook::sim::reg::kRegisterCount) {
        errno = ERANGE;
        return -1;
    }
    return static_cast<int64_t>(number);
}

// The core's board when the core is live and has registers, else null (EINVAL).
Board* RegisterBoard(SimState& state, const enyx_hw_core* core) {
    if (!state.IsLiveCore(core) || !core->hasRegisters) {
        errno = EINVAL;
        return nullptr;
    }
    return core->board;
}

// The live core's board for a lock call, looked up under the simulator's lock
// and returned for use outside it; null with errno set when the call fails.
Board* CoreLockBoard(Call call, const enyx_hw_core* core) {
    SimState& state = State();
    const Outcome outcome = state.Enter(call);
    if (Failed(outcome)) {
        return FailWith<Board*>(outcome, nullptr);
    }
    std::lock_guard<std::mutex> lock(state.Mutex());
    if (!state.IsLiveCore(core)) {
        errno = EINVAL;
        return nullptr;
    }
    return core->board;
}

// Runs `access(board, number)` under the simulator's lock once the call, the
// core and the register have passed their checks; -1 with errno set otherwise.
template <class Access>
int AccessRegister(Call call, const enyx_hw_core* core, const enyx_hw_register_description* reg,
                   Access access) {
    SimState& state = State();
    const Outcome outcome = state.Enter(call);
    if (Failed(outcome)) {
        return FailWith(outcome, -1);
    }
    std::lock_guard<std::mutex> lock(state.Mutex());
    Board* board = RegisterBoard(state, core);
    if (board == nullptr) {
        return -1;
    }
    const int64_t number = RegisterNumber(reg);
    if (number < 0) {
        return -1;
    }
    return access(*board, static_cast<uint32_t>(number));
}

}  // namespace

extern "C" {

int enyx_hw_core_lock(enyx_hw_core* core) {
    Board* board = CoreLockBoard(Call::enyx_hw_core_lock, core);
    // Blocks outside the simulator's lock, as another holder may need it.
    return board == nullptr ? -1 : board->RegisterCoreLock().Lock();
}

int enyx_hw_core_unlock(enyx_hw_core* core) {
    Board* board = CoreLockBoard(Call::enyx_hw_core_unlock, core);
    return board == nullptr ? -1 : board->RegisterCoreLock().Unlock();
}

int enyx_hw_read(enyx_hw_core* core, const enyx_hw_register_description* reg, uint64_t* value) {
    return AccessRegister(Call::enyx_hw_read, core, reg, [value](Board& board, uint32_t number) {
        if (value == nullptr) {
            errno = EINVAL;
            return -1;
        }
        *value = board.HostRead(number);
        return 0;
    });
}

int enyx_hw_write(enyx_hw_core* core, const enyx_hw_register_description* reg, uint64_t value) {
    return AccessRegister(Call::enyx_hw_write, core, reg, [value](Board& board, uint32_t number) {
        // A 32-bit field takes the low word.
        board.HostWrite(number, static_cast<uint32_t>(value));
        return 0;
    });
}

}  // extern "C"
