// Filters, boards, register windows and the core tree.
#include <cerrno>
#include <mutex>
#include <vector>

#include "Enumeration.h"
#include "SimState.h"
#include "board_sdk.h"

using rook::sim::Board;
using rook::sim::Call;
using rook::sim::Failed;
using rook::sim::FailWith;
using rook::sim::HandleKind;
using rook::sim::Outcome;
using rook::sim::SimState;
using rook::sim::State;

namespace {

// Mmio windows of a board: only index 0.
constexpr uint32_t kMmioIndex = 0;

}  // namespace

extern "C" {

// Follows the pattern of the other calls here: Enter runs first, before the mutex is taken, so a
// planned failure ends the call before any state is touched.
enyx_hw_filter* enyx_hw_filter_create(void) {
    SimState& state = State();
    const Outcome outcome = state.Enter(Call::enyx_hw_filter_create);
    if (Failed(outcome)) {
        return FailWith<enyx_hw_filter*>(outcome, nullptr);
    }
    std::lock_guard<std::mutex> lock(state.Mutex());
    // Ownership moves into the simulator's state and the caller gets a plain pointer, which it
    // gives back through enyx_hw_filter_destroy.
    return state.Adopt(std::make_unique<enyx_hw_filter>());
}

int enyx_hw_filter_set_index(enyx_hw_filter* filter, uint32_t index) {
    SimState& state = State();
    const Outcome outcome = state.Enter(Call::enyx_hw_filter_set_index);
    if (Failed(outcome)) {
        return FailWith(outcome, -1);
    }
    std::lock_guard<std::mutex> lock(state.Mutex());
    // Live checks the pointer against the handles of this kind before anything is read through it,
    // so a stale or foreign pointer ends in EINVAL.
    enyx_hw_filter* live = state.Live<enyx_hw_filter>(filter, HandleKind::kFilter);
    if (live == nullptr) {
        errno = EINVAL;
        return -1;
    }
    live->index = index;
    return 0;
}

int enyx_hw_filter_set_name(enyx_hw_filter* filter, const char* name) {
    SimState& state = State();
    const Outcome outcome = state.Enter(Call::enyx_hw_filter_set_name);
    if (Failed(outcome)) {
        return FailWith(outcome, -1);
    }
    std::lock_guard<std::mutex> lock(state.Mutex());
    enyx_hw_filter* live = state.Live<enyx_hw_filter>(filter, HandleKind::kFilter);
    // Both checks come before the store, so a refused call leaves the filter's earlier name in
    // place.
    if (live == nullptr || name == nullptr) {
        errno = EINVAL;
        return -1;
    }
    live->name = name;
    return 0;
}

void enyx_hw_filter_destroy(enyx_hw_filter* filter) {
    SimState& state = State();
    // The outcome is dropped because a void function has no way to report one; the call list marks
    // this function kNone for the same reason. Enter is still needed for the call to be counted.
    state.Enter(Call::enyx_hw_filter_destroy);
    std::lock_guard<std::mutex> lock(state.Mutex());
    state.Release(filter, HandleKind::kFilter);
}

ssize_t enyx_hw_enumerate_accelerators(const enyx_hw_filter* filter,
                                       enyx_hw_accelerator_descriptor** descriptors,
                                       size_t capacity) {
    SimState& state = State();
    const Outcome outcome = state.Enter(Call::enyx_hw_enumerate_accelerators);
    if (Failed(outcome)) {
        return FailWith<ssize_t>(outcome, -1);
    }
    std::lock_guard<std::mutex> lock(state.Mutex());
    const enyx_hw_filter* resolved = nullptr;
    // A filter that does not resolve ends the call with -1, so callers can tell it from a valid
    // filter that matches no board.
    if (!rook::sim::ResolveFilter(state, filter, resolved)) {
        return -1;
    }
    std::vector<Board*> matches;
    for (auto& [index, board] : state.Boards()) {
        // A board offers the filter only its index. It has no name to compare, hence the nullopt.
        if (rook::sim::PassesFilter(resolved, index, std::nullopt)) {
            matches.push_back(board.get());
        }
    }
    // The outcome goes along because a planned count is applied here, not in the failure check
    // above. Descriptors are made by the callback, one for each entry it is asked for, not for
    // each match up front. The raw Board pointers in matches stay good because the mutex is held
    // until the return.
    return rook::sim::FillEnumeration(
        outcome, matches.size(), descriptors, capacity, [&](std::size_t i) {
            return state.Adopt(std::make_unique<enyx_hw_accelerator_descriptor>(matches[i]));
        });
}

void enyx_hw_free_accelerator_descriptors(enyx_hw_accelerator_descriptor** descriptors,
                                          size_t count) {
    // The mutex is not held around FreeDescriptors here, whereas the destroy functions hold it
    // around Release.
    State().Enter(Call::enyx_hw_free_accelerator_descriptors);
    rook::sim::FreeDescriptors(descriptors, count, HandleKind::kAcceleratorDescriptor);
}

enyx_hw_accelerator* enyx_hw_accelerator_get(const enyx_hw_accelerator_descriptor* descriptor) {
    SimState& state = State();
    const Outcome outcome = state.Enter(Call::enyx_hw_accelerator_get);
    if (Failed(outcome)) {
        return FailWith<enyx_hw_accelerator*>(outcome, nullptr);
    }
    std::lock_guard<std::mutex> lock(state.Mutex());
    auto* live =
        state.Live<enyx_hw_accelerator_descriptor>(descriptor, HandleKind::kAcceleratorDescriptor);
    if (live == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // The accelerator belongs to the board and is not adopted as a handle, so the caller has
    // nothing to release. It does not depend on the descriptor, which may be freed afterwards.
    return live->board->Accelerator();
}

ssize_t enyx_hw_accelerator_enumerate_mmios(enyx_hw_accelerator* accelerator,
                                            const enyx_hw_filter* filter,
                                            enyx_hw_mmio_descriptor** descriptors,
                                            size_t capacity) {
    SimState& state = State();
    const Outcome outcome = state.Enter(Call::enyx_hw_accelerator_enumerate_mmios);
    if (Failed(outcome)) {
        return FailWith<ssize_t>(outcome, -1);
    }
    std::lock_guard<std::mutex> lock(state.Mutex());
    const enyx_hw_filter* resolved = nullptr;
    // Accelerators are not registered as handles, so only null is caught. Any other value must
    // have come from enyx_hw_accelerator_get, as its board is read below.
    if (accelerator == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (!rook::sim::ResolveFilter(state, filter, resolved)) {
        return -1;
    }
    // The count is 1 or 0, since a board has a single window. A filter set to index 1 leaves 0
    // matches, which is an empty result and not an error.
    const std::size_t matches = rook::sim::PassesFilter(resolved, kMmioIndex, std::nullopt) ? 1 : 0;
    return rook::sim::FillEnumeration(outcome, matches, descriptors, capacity, [&](std::size_t) {
        return state.Adopt(std::make_unique<enyx_hw_mmio_descriptor>(accelerator->board));
    });
}

void enyx_hw_free_mmio_descriptors(enyx_hw_mmio_descriptor** descriptors, size_t count) {
    State().Enter(Call::enyx_hw_free_mmio_descriptors);
    rook::sim::FreeDescriptors(descriptors, count, HandleKind::kMmioDescriptor);
}

enyx_hw_mmio* enyx_hw_mmio_create(const enyx_hw_mmio_descriptor* descriptor) {
    SimState& state = State();
    const Outcome outcome = state.Enter(Call::enyx_hw_mmio_create);
    if (Failed(outcome)) {
        return FailWith<enyx_hw_mmio*>(outcome, nullptr);
    }
    std::lock_guard<std::mutex> lock(state.Mutex());
    auto* live = state.Live<enyx_hw_mmio_descriptor>(descriptor, HandleKind::kMmioDescriptor);
    if (live == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // Only the board pointer is taken from the descriptor, so the window outlives the descriptor
    // it was made from.
    return state.Adopt(std::make_unique<enyx_hw_mmio>(live->board));
}

void enyx_hw_mmio_destroy(enyx_hw_mmio* mmio) {
    SimState& state = State();
    state.Enter(Call::enyx_hw_mmio_destroy);
    std::lock_guard<std::mutex> lock(state.Mutex());
    state.Release(mmio, HandleKind::kMmio);
}

enyx_hw_core_tree* enyx_hw_enumerate_cores(enyx_hw_mmio* mmio) {
    SimState& state = State();
    const Outcome outcome = state.Enter(Call::enyx_hw_enumerate_cores);
    if (Failed(outcome)) {
        return FailWith<enyx_hw_core_tree*>(outcome, nullptr);
    }
    std::lock_guard<std::mutex> lock(state.Mutex());
    auto* live = state.Live<enyx_hw_mmio>(mmio, HandleKind::kMmio);
    if (live == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // The tree is adopted first, because its cores are part of it and are registered at their
    // final addresses. Both steps run under one hold of the mutex, so no other thread finds a tree
    // whose cores are not yet live.
    enyx_hw_core_tree* tree = state.Adopt(std::make_unique<enyx_hw_core_tree>(live->board));
    state.AddCores(*tree);
    return tree;
}

void enyx_hw_destroy_tree(enyx_hw_core_tree* tree) {
    SimState& state = State();
    state.Enter(Call::enyx_hw_destroy_tree);
    std::lock_guard<std::mutex> lock(state.Mutex());
    // The cores are withdrawn while the tree still exists; after Release they could no longer be
    // reached through it. The liveness test guards that access, but Release gets the pointer even
    // when the tree is not live.
    if (auto* live = state.Live<enyx_hw_core_tree>(tree, HandleKind::kCoreTree)) {
        state.RemoveCores(*live);
    }
    state.Release(tree, HandleKind::kCoreTree);
}

enyx_hw_core* enyx_hw_core_tree_get_root(const enyx_hw_core_tree* tree) {
    SimState& state = State();
    const Outcome outcome = state.Enter(Call::enyx_hw_core_tree_get_root);
    if (Failed(outcome)) {
        return FailWith<enyx_hw_core*>(outcome, nullptr);
    }
    std::lock_guard<std::mutex> lock(state.Mutex());
    auto* live = state.Live<enyx_hw_core_tree>(tree, HandleKind::kCoreTree);
    if (live == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // The root is a member of the tree, so this pointer is valid only until enyx_hw_destroy_tree
    // and is never released by itself.
    return &live->root;
}

int enyx_hw_core_reset(enyx_hw_core* core) {
    SimState& state = State();
    const Outcome outcome = state.Enter(Call::enyx_hw_core_reset);
    if (Failed(outcome)) {
        return FailWith(outcome, -1);
    }
    std::lock_guard<std::mutex> lock(state.Mutex());
    // A core counts as live only while its tree does, so a core kept past enyx_hw_destroy_tree is
    // refused here.
    if (!state.IsLiveCore(core)) {
        errno = EINVAL;
        return -1;
    }
    // Restarts the cores' logic; the register contents are the firmware's and stay.
    return 0;
}

ssize_t enyx_hw_core_enumerate(enyx_hw_core* root, uint16_t hardware_id, enyx_hw_core** cores,
                               size_t capacity) {
    SimState& state = State();
    const Outcome outcome = state.Enter(Call::enyx_hw_core_enumerate);
    if (Failed(outcome)) {
        return FailWith<ssize_t>(outcome, -1);
    }
    std::lock_guard<std::mutex> lock(state.Mutex());
    if (!state.IsLiveCore(root)) {
        errno = EINVAL;
        return -1;
    }
    std::vector<enyx_hw_core*> matches;
    // The cores form a single chain linked by child, and the walk includes its starting point.
    // With a root of id 1 and a child of id 2, asking for 2 gives one match and asking for 1 gives
    // the root itself. Matches keep the order of the chain.
    for (enyx_hw_core* core = root; core != nullptr; core = core->child) {
        if (core->hardwareId == hardware_id) {
            matches.push_back(core);
        }
    }
    // The pointers are handed out without Adopt, as the cores belong to their tree. The caller
    // frees nothing but its own array.
    return rook::sim::FillEnumeration(outcome, matches.size(), cores, capacity,
                                      [&](std::size_t i) { return matches[i]; });
}

}  // extern "C"
