// A count of one kind of feed trouble that is told at most once per interval:
// what happens within the interval after a notice waits for the first look
// after it, and nothing counted is ever left untold once the owner takes the
// rest at its end.
#pragma once

#include <cstdint>

namespace rook::sim {

class RateLimitedCount {
  public:
    explicit RateLimitedCount(uint64_t intervalNs) : m_intervalNs(intervalNs) {}

    void Add(uint64_t count) noexcept { m_pending += count; }
    bool Pending() const noexcept { return m_pending != 0; }

    // What to tell at `nowNs` (monotonic), which is then forgotten: 0 when
    // nothing waits or the last notice is too recent.
    uint64_t TakeDue(uint64_t nowNs) noexcept {
        if (m_pending == 0 || (m_told && nowNs - m_lastNs < m_intervalNs)) {
            return 0;
        }
        m_told = true;
        m_lastNs = nowNs;
        return TakeAll();
    }
    // Everything still waiting, whatever the interval: for a last notice.
    uint64_t TakeAll() noexcept {
        const uint64_t pending = m_pending;
        m_pending = 0;
        return pending;
    }

  private:
    const uint64_t m_intervalNs;
    uint64_t m_pending = 0;
    uint64_t m_lastNs = 0;
    bool m_told = false;
};

}  // namespace rook::sim
