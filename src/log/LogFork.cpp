// A process that forks after the logger started (a daemon that detaches once
// its receivers are up, say) gets a child without the writer thread. Left as
// it is, the child's lines would wait in a queue that no one writes and its
// exit would wait for a thread it does not have. The fork is taken with the
// logger's mutex held and no batch being written, so that the child's copy of
// the state is whole; the child then writes its own lines on the calling
// thread, leaves what the parent had queued (and its counts) to the parent,
// and never joins the writer.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <new>
#include <thread>

#include "log/CommonLog.h"
#include "log/LogBatch.h"

namespace Rook_U50 {
namespace {

// The logger the handlers act on; null once it is gone (the handlers cannot
// be taken back, and a fork may still happen during exit).
std::atomic<CCommonLog*> g_forkLog{nullptr};
// In a child: the parent's writer, which must be neither joined nor destroyed
// (a joinable thread's destructor ends the process); kept here, not leaked.
std::thread* g_parentWriter = nullptr;

}  // namespace

void CCommonLog::_InstallForkHandlers(CCommonLog* log) {
    static const bool installed = [] {
        return pthread_atfork(&CCommonLog::_ForkPrepare, &CCommonLog::_ForkParent,
                              &CCommonLog::_ForkChild) == 0;
    }();
    (void)installed;
    g_forkLog.store(log, std::memory_order_release);
}

void CCommonLog::_RemoveForkHandlers() {
    g_forkLog.store(nullptr, std::memory_order_release);
}

void CCommonLog::_ForkPrepare() {
    if (CCommonLog* log = g_forkLog.load(std::memory_order_acquire)) {
        std::unique_lock<std::mutex> lock(log->m_mutexLog);
        log->m_drainDone.wait(
            lock, [log] { return log->m_drainer.load(std::memory_order_acquire) == 0; });
        lock.release();  // held across the fork; unlocked on both sides
    }
}

void CCommonLog::_ForkParent() {
    if (CCommonLog* log = g_forkLog.load(std::memory_order_acquire)) {
        log->m_mutexLog.unlock();
    }
}

void CCommonLog::_ForkChild() {
    CCommonLog* log = g_forkLog.load(std::memory_order_acquire);
    if (log == nullptr) {
        return;
    }
    const std::size_t count = std::min(log->m_ringCount.load(std::memory_order_acquire), kMaxRings);
    uint64_t refused = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (CLogRing* ring = log->m_rings[i].load(std::memory_order_acquire)) {
            // The parent writes these, and reports what its rings refused.
            while (ring->Consumed() < ring->Published()) {
                ring->Pop();
            }
            ring->TakeRefused();
            refused += ring->RefusedTotal();
        }
    }
    log->m_refusedBefore = refused;
    log->m_consoleDropped.store(0, std::memory_order_relaxed);
    log->m_fileLinesLost.store(0, std::memory_order_relaxed);
    log->m_consoleDropsUnreported = 0;
    log->m_batch->console.Forget();
    // The thread object describes the parent's writer: set aside, never joined.
    g_parentWriter = log->m_writer.release();
    // The copies of the condition variables still count the parent's
    // threads as waiting, and destroying them at exit would wait for those
    // waiters for ever: made anew in place, the copies are dropped without
    // their destructors.
    new (&log->m_writerWake) std::condition_variable();
    new (&log->m_drainDone) std::condition_variable();
    log->m_writerRunning.store(false, std::memory_order_release);
    log->m_mutexLog.unlock();
}

}  // namespace Rook_U50
