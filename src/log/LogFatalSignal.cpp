// A signal that ends the process must not take the queued messages with it:
// they are often the ones that say why. The handler writes what is queued,
// puts back the handling that was there before and lets the signal take its
// course. Writing from a signal handler is not async-signal-safe; it is a last
// effort, skipped when the logger's mutex is held (by the crashing thread
// itself, or by the writer in the middle of a batch).
#include <atomic>
#include <csignal>
#include <iterator>

#include "log/CommonLog.h"

namespace Rook_U50 {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[std::size(kFatalSignals)];
std::atomic<CCommonLog*> g_log{nullptr};

}  // namespace

void CCommonLog::_InstallFatalSignalHandlers(CCommonLog* log) {
    g_log.store(log, std::memory_order_release);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        struct sigaction ours {};
        ours.sa_sigaction = &CCommonLog::_OnFatalSignal;
        ours.sa_flags = SA_SIGINFO;
        sigemptyset(&ours.sa_mask);
        sigaction(kFatalSignals[i], &ours, &g_previous[i]);
    }
}

void CCommonLog::_RestoreFatalSignalHandlers() {
    g_log.store(nullptr, std::memory_order_release);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        struct sigaction current {};
        // Put back only what is still ours: the application may have changed it since.
        if (sigaction(kFatalSignals[i], nullptr, &current) == 0 &&
            (current.sa_flags & SA_SIGINFO) != 0 &&
            current.sa_sigaction == &CCommonLog::_OnFatalSignal) {
            sigaction(kFatalSignals[i], &g_previous[i], nullptr);
        }
    }
}

void CCommonLog::_OnFatalSignal(int signal, siginfo_t* info, void* /*context*/) {
    if (CCommonLog* log = g_log.load(std::memory_order_acquire)) {
        log->_DrainOnSignal();
    }
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        if (kFatalSignals[i] == signal) {
            sigaction(signal, &g_previous[i], nullptr);
        }
    }
    // A fault comes back when the instruction runs again, now to the previous
    // handling; a signal that was sent is sent again (blocked until we return).
    if (info == nullptr || info->si_code <= 0) {
        std::raise(signal);
    }
}

void CCommonLog::_DrainOnSignal() noexcept {
    if (!m_mutexLog.try_lock()) {
        return;
    }
    _DrainLocked();
    m_mutexLog.unlock();
}

}  // namespace Rook_U50
