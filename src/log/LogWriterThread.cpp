// Where the writer thread runs, and the queues it keeps ready for threads
// that have not logged yet.
#include <pthread.h>

#include <algorithm>

#include "log/CommonLog.h"

namespace Rook_U50 {

void CCommonLog::SetWriterCpu(int32_t cpu) {
    std::unique_lock<std::mutex> lock(m_mutexLog);
    m_placement.NameCpu(cpu);
    _PlaceWriter(lock);
}

void CCommonLog::AddReceiveCore(int32_t core) {
    std::unique_lock<std::mutex> lock(m_mutexLog);
    m_placement.AddReceiveCore(core);
    _PlaceWriter(lock);
}

void CCommonLog::RemoveReceiveCore(int32_t core) {
    std::unique_lock<std::mutex> lock(m_mutexLog);
    m_placement.RemoveReceiveCore(core);
    _PlaceWriter(lock);
}

void CCommonLog::_PlaceWriter(std::unique_lock<std::mutex>& lock) {
    // Once the writer is stopping (or in a forked child, which has none) the
    // settings are kept and nothing is moved.
    if (m_stopWriter || !m_writerRunning.load(std::memory_order_acquire)) {
        return;
    }
    CWriterPlacement::SNotice notice;
    m_placement.Apply(m_writerHandle, notice);
    lock.unlock();
    if (!notice.Empty()) {
        WriteLog(static_cast<ELOGLEVEL>(notice.level), "%s", notice.text);
    }
}

void CCommonLog::_KeepSpareRings(std::unique_lock<std::mutex>& lock) {
    std::size_t spare = 0;
    const std::size_t count = std::min(m_ringCount.load(std::memory_order_acquire), kMaxRings);
    for (std::size_t i = 0; i < count && spare < kSpareRings; ++i) {
        const CLogRing* ring = m_rings[i].load(std::memory_order_acquire);
        if (ring != nullptr && !ring->Owned() && ring->Drained()) {
            ++spare;
        }
    }
    if (spare >= kSpareRings || count >= kMaxRings) {
        return;
    }
    // Touching a new queue's pages takes a while: Flush need not wait for it.
    lock.unlock();
    _AddSpareRing();
    lock.lock();
}

void CCommonLog::_AddSpareRing() noexcept {
    if (m_ringCount.load(std::memory_order_acquire) >= kMaxRings) {
        return;
    }
    const std::size_t index = m_ringCount.fetch_add(1, std::memory_order_acq_rel);
    if (index >= kMaxRings) {
        return;
    }
    // Unowned: the first thread that logs without a queue adopts it.
    m_rings[index].store(CLogRing::Make(kQueueCapacity), std::memory_order_release);
}

}  // namespace Rook_U50
