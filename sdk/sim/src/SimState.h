// The simulator's process-wide state: its boards, the registry of SDK objects
// the host holds, call counters and planned outcomes.
#pragma once

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Board.h"
#include "Handles.h"
#include "SdkCalls.h"

namespace rook::sim {

class SimState {
  public:
    SimState();
    // At the process's end: the feed inputs tell the host nothing more, since
    // the host's own objects may be gone by then.
    ~SimState();

    // Counts the call and returns its planned outcome. Takes the lock only
    // when a plan for the call is pending, so the poll stays lock-free.
    Outcome Enter(Call call);
    // False when the call cannot take this kind of outcome.
    bool Plan(Call call, uint32_t nth, const Outcome& outcome);
    uint64_t Calls(Call call) const {
        return m_calls[static_cast<std::size_t>(call)].load(std::memory_order_relaxed);
    }

    // The members below need the lock held.
    std::mutex& Mutex() noexcept { return m_mutex; }
    void Reset();
    Board* FindBoard(uint32_t index);
    bool AddBoard(uint32_t index);
    std::map<uint32_t, std::unique_ptr<Board>>& Boards() noexcept { return m_boards; }

    template <class T>
    T* Adopt(std::unique_ptr<T> handle) {
        T* raw = handle.get();
        m_handles.emplace(raw, std::move(handle));
        return raw;
    }
    // The live object of this kind at p, or null.
    template <class T>
    T* Live(const void* p, HandleKind kind) {
        auto it = m_handles.find(p);
        return it != m_handles.end() && it->second->kind == kind ? static_cast<T*>(it->second.get())
                                                                 : nullptr;
    }
    // Frees a live object of this kind; anything else counts as an invalid
    // release. A null pointer is no release at all.
    void Release(const void* p, HandleKind kind);
    std::size_t LiveCount(HandleKind kind) const;
    std::size_t LiveCount() const { return m_handles.size(); }
    uint64_t InvalidReleases() const noexcept { return m_invalidReleases; }

    void AddCores(const enyx_hw_core_tree& tree);
    void RemoveCores(const enyx_hw_core_tree& tree);
    bool IsLiveCore(const enyx_hw_core* core) const { return m_liveCores.count(core) != 0; }

  private:
    static constexpr std::size_t kStateLine = 64;

    struct PendingPlan {
        Call call;
        uint32_t remaining;
        Outcome outcome;
    };

    // On a cache line of its own: the decoding reader takes the lock for
    // every frame, and a line it shared with anything a poll reads (the
    // call counts, or State()'s initialisation guard beside the object)
    // would be pulled away from the reader once a poll.
    alignas(kStateLine) std::mutex m_mutex;
    // Boards before handles: handles refer to their boards and go first.
    alignas(kStateLine) std::map<uint32_t, std::unique_ptr<Board>> m_boards;
    std::unordered_map<const void*, std::unique_ptr<HandleBase>> m_handles;
    std::unordered_set<const enyx_hw_core*> m_liveCores;
    uint64_t m_invalidReleases = 0;
    std::vector<PendingPlan> m_plans;
    std::array<std::atomic<uint64_t>, kCallCount> m_calls{};
    std::array<std::atomic<uint32_t>, kCallCount> m_pendingPlans{};
};

SimState& State();

inline bool Failed(const Outcome& outcome) {
    return outcome.kind == Outcome::Kind::kFail;
}

// Sets errno from a failing outcome and returns the call's failure value.
template <class T>
T FailWith(const Outcome& outcome, T failure) {
    errno = outcome.error;
    return failure;
}

}  // namespace rook::sim
