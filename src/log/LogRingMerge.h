// What the threads' rings hold when the merge is made, taken oldest first
// across rings: the writer's drain and a fatal signal's handler write lines
// in the same order. No allocation, no lock: the handler uses it too.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "log/LogQueue.h"

namespace Rook_U50 {

template <std::size_t kMaxRings>
class CLogRingMerge {
  public:
    CLogRingMerge(const std::atomic<CLogRing*> (&rings)[kMaxRings], std::size_t count) noexcept {
        for (std::size_t i = 0; i < count && i < kMaxRings; ++i) {
            CLogRing* ring = rings[i].load(std::memory_order_acquire);
            if (ring != nullptr && ring->Consumed() < ring->Published()) {
                m_rings[m_active] = ring;
                m_limits[m_active] = ring->Published();
                ++m_active;
            }
        }
    }

    bool Empty() const noexcept { return m_active == 0; }

    // The oldest first entry among the rings; only while not Empty().
    const SLogEntry& Oldest() noexcept {
        m_oldest = 0;
        for (std::size_t i = 1; i < m_active; ++i) {
            if (m_rings[i]->Front().order < m_rings[m_oldest]->Front().order) {
                m_oldest = i;
            }
        }
        return m_rings[m_oldest]->Front();
    }

    // Gives back the entry Oldest() returned.
    void PopOldest() noexcept {
        m_rings[m_oldest]->Pop();
        if (m_rings[m_oldest]->Consumed() == m_limits[m_oldest]) {
            --m_active;
            m_rings[m_oldest] = m_rings[m_active];
            m_limits[m_oldest] = m_limits[m_active];
        }
    }

  private:
    CLogRing* m_rings[kMaxRings] = {};
    uint64_t m_limits[kMaxRings] = {};
    std::size_t m_active = 0;
    std::size_t m_oldest = 0;
};

}  // namespace Rook_U50
