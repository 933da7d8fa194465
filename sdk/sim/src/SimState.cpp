/*
 * Keeps the simulator's boards, live handles, call counts and planned outcomes behind one
 * process-wide object. A simulated call reports itself through Enter, which counts it and counts
 * down the plans that Plan queued for that call, returning an outcome when one comes due. Handles
 * stay owned by the registry until Release or Reset drops them. Enter and Plan take the mutex
 * themselves, so a thread already holding it must not call them; Reset, Release and the lookups
 * expect the caller to hold it.
 */
#include "SimState.h"

#include <algorithm>
#include <cerrno>

namespace rook::sim {

SimState::SimState() {
    AddBoard(0);
}

SimState::~SimState() {
    // The boards' readers take the lock and use the streams' channels: they
    // stop, outside the lock, before anything else goes.
    std::vector<std::unique_ptr<LiveFeed>> stopping;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [index, board] : m_boards) {
            board->SilenceFeed();
            // Ownership moves into the outer vector, which is destroyed when the destructor body
            // ends: after the lock is released, but before the boards are.
            stopping.push_back(board->DetachInterface());
        }
    }
}

SimState& State() {
    static SimState state;
    return state;
}

Outcome SimState::Enter(Call call) {
    const auto slot = static_cast<std::size_t>(call);
    m_calls[slot].fetch_add(1, std::memory_order_relaxed);
    if (m_pendingPlans[slot].load(std::memory_order_acquire) == 0) {
        return {};
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    Outcome fired;
    for (auto it = m_plans.begin(); it != m_plans.end();) {
        // The kind test comes first, so other calls' plans are not counted down. A plan made with
        // nth = 3 lets two calls through and fires on the third after planning, whatever the call
        // count was before.
        if (it->call == call && --it->remaining == 0) {
            fired = it->outcome;
            it = m_plans.erase(it);
            m_pendingPlans[slot].fetch_sub(1, std::memory_order_release);
        } else {
            ++it;
        }
    }
    return fired;
}

bool SimState::Plan(Call call, uint32_t nth, const Outcome& outcome) {
    // Failure fits any plannable call, a count only those marked for it. An nth of zero is refused
    // because the countdown decrements before it tests.
    const Plannable plannable = kCalls[static_cast<std::size_t>(call)].plannable;
    const bool allowed =
        (outcome.kind == Outcome::Kind::kFail && plannable != Plannable::kNone) ||
        (outcome.kind == Outcome::Kind::kCount && plannable == Plannable::kCanCount);
    if (!allowed || nth == 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_plans.push_back({call, nth, outcome});
    m_pendingPlans[static_cast<std::size_t>(call)].fetch_add(1, std::memory_order_release);
    return true;
}

void SimState::Reset() {
    // Same order as member destruction: handles go while their boards still exist. Board 0 is then
    // made anew, so earlier Board pointers are stale.
    m_handles.clear();
    m_liveCores.clear();
    m_boards.clear();
    AddBoard(0);
    m_invalidReleases = 0;
    m_plans.clear();
    for (auto& pending : m_pendingPlans) {
        pending.store(0, std::memory_order_relaxed);
    }
    for (auto& calls : m_calls) {
        calls.store(0, std::memory_order_relaxed);
    }
}

Board* SimState::FindBoard(uint32_t index) {
    auto it = m_boards.find(index);
    return it != m_boards.end() ? it->second.get() : nullptr;
}

bool SimState::AddBoard(uint32_t index) {
    return m_boards.emplace(index, std::make_unique<Board>(index)).second;
}

void SimState::Release(const void* p, HandleKind kind) {
    if (p == nullptr) {
        return;
    }
    auto it = m_handles.find(p);
    // A wrong kind leaves the object registered and alive.
    if (it == m_handles.end() || it->second->kind != kind) {
        ++m_invalidReleases;
        return;
    }
    m_handles.erase(it);
}

std::size_t SimState::LiveCount(HandleKind kind) const {
    return static_cast<std::size_t>(
        std::count_if(m_handles.begin(), m_handles.end(),
                      [kind](const auto& entry) { return entry.second->kind == kind; }));
}

void SimState::AddCores(const enyx_hw_core_tree& tree) {
    // These are addresses inside the tree, so they must be removed before the tree's memory goes.
    m_liveCores.insert(&tree.root);
    m_liveCores.insert(&tree.registerCore);
}

void SimState::RemoveCores(const enyx_hw_core_tree& tree) {
    m_liveCores.erase(&tree.root);
    m_liveCores.erase(&tree.registerCore);
}

}  // namespace rook::sim
