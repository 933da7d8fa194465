// Filling an enumeration's descriptor array, shared by the SDK entry points.
#pragma once

#include <sys/types.h>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "SimState.h"

namespace rook::sim {

// Whether an object with this index and name passes the filter; objects
// without a name never pass a name criterion.
inline bool PassesFilter(const enyx_hw_filter* filter, uint32_t index,
                         const std::optional<std::string>& name) {
    if (filter == nullptr) {
        return true;
    }
    if (filter->index && *filter->index != index) {
        return false;
    }
    return !filter->name || (name && *filter->name == *name);
}

// Looks the filter up among the live objects; a null filter stands for none.
// False (errno EINVAL) when it is not a live filter.
inline bool ResolveFilter(SimState& state, const enyx_hw_filter* filter,
                          const enyx_hw_filter*& resolved) {
    resolved = nullptr;
    if (filter == nullptr) {
        return true;
    }
    resolved = state.Live<enyx_hw_filter>(filter, HandleKind::kFilter);
    if (resolved == nullptr) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// Reports `matches` objects (or the planned count) and fills as many entries
// as exist and fit, each made by make(i) for the i-th match. The caller holds
// the lock.
template <class Entry, class Make>
ssize_t FillEnumeration(const Outcome& outcome, std::size_t matches, Entry** entries,
                        std::size_t capacity, Make&& make) {
    if (entries == nullptr && capacity != 0) {
        errno = EINVAL;
        return -1;
    }
    const long reported =
        outcome.kind == Outcome::Kind::kCount ? outcome.count : static_cast<long>(matches);
    const std::size_t filled =
        std::min({static_cast<std::size_t>(std::max(reported, 0L)), capacity, matches});
    for (std::size_t i = 0; i < filled; ++i) {
        entries[i] = make(i);
    }
    return static_cast<ssize_t>(reported);
}

// Frees descriptors an enumeration filled; null entries are skipped.
template <class Entry>
void FreeDescriptors(Entry** entries, std::size_t count, HandleKind kind) {
    if (entries == nullptr) {
        return;
    }
    SimState& state = State();
    std::lock_guard<std::mutex> lock(state.Mutex());
    for (std::size_t i = 0; i < count; ++i) {
        state.Release(entries[i], kind);
    }
}

}  // namespace rook::sim
