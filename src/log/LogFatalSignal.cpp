// A signal that ends the process must not take the queued messages with it:
// they are often the ones that say why. The handler writes what is queued,
// puts back the handling that was there before and lets the signal take its
// course.
//
// It takes no lock: the thread that drains (the writer, most often, in the
// middle of a batch) sees that a signal came, writes the lines it has made and
// hands the rings over; one that does not (this very thread, interrupted, or a
// stuck one) loses them after a bound. The handler then makes each line on its
// own stack and writes it with write(2), the console without waiting. Making a
// line is not async-signal-safe (snprintf); it is a last effort.
//
// The handler runs on the application's alternate signal stack when it has
// one, so that a stack overflow still reaches the application's own handler
// there; it leaves that stack alone when too little of it is left.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <iterator>

#include "log/CommonLog.h"
#include "log/LogBatch.h"
#include "log/LogConsole.h"
#include "log/LogFormat.h"
#include "log/LogLine.h"
#include "log/LogRingMerge.h"

namespace Rook_U50 {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[std::size(kFatalSignals)];
std::atomic<CCommonLog*> g_log{nullptr};
// One handler drains; a second signal on another thread only passes on.
std::atomic<bool> g_signalDraining{false};

// How long the handler waits for the drainer to hand the rings over: a second
// in all, which only a stuck drainer uses up.
constexpr int kHandOverPolls = 1000;
constexpr long kHandOverPollNanoseconds = 1000 * 1000;
// What making and writing the lines takes of a signal stack (about 6 KiB,
// 11 KiB with the address sanitizer), with room to spare.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kDrainStackBytes = 24 * 1024;
#else
constexpr std::size_t kDrainStackBytes = 16 * 1024;
#endif

bool EnoughStackToDrain() noexcept {
    stack_t stack{};
    if (::sigaltstack(nullptr, &stack) != 0 || (stack.ss_flags & SS_ONSTACK) == 0) {
        return true;  // the thread's own stack, which has not overflowed
    }
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const auto base = reinterpret_cast<uintptr_t>(stack.ss_sp);
    return here > base && here - base >= kDrainStackBytes;
}

long ThreadId() noexcept {
    return static_cast<long>(::syscall(SYS_gettid));
}

}  // namespace

void CCommonLog::_InstallFatalSignalHandlers(CCommonLog* log) {
    g_log.store(log, std::memory_order_release);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        struct sigaction ours {};
        ours.sa_sigaction = &CCommonLog::_OnFatalSignal;
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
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
    CCommonLog* log = g_log.load(std::memory_order_acquire);
    if (log != nullptr && EnoughStackToDrain() &&
        !g_signalDraining.exchange(true, std::memory_order_acq_rel)) {
        log->_DrainOnSignal();
        g_signalDraining.store(false, std::memory_order_release);
    }
    // The application's own handling, with its own flags and stack.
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
    const long self = ThreadId();
    m_dying.store(true, std::memory_order_release);
    long holder = 0;
    bool tookOver = false;
    for (int poll = 0; !m_drainer.compare_exchange_strong(holder, self, std::memory_order_acquire);
         ++poll) {
        if (holder == self || poll == kHandOverPolls) {
            m_drainer.store(self, std::memory_order_relaxed);
            tookOver = true;
            break;
        }
        const timespec pause{0, kHandOverPollNanoseconds};
        ::nanosleep(&pause, nullptr);
        holder = 0;
    }
    // Lines a drainer made and did not get to write.
    if (tookOver && !m_batchWriting.load(std::memory_order_acquire)) {
        _WriteBatch();
    }
    m_batch->Clear();

    CLogRingMerge<kMaxRings> merge(m_rings, m_ringCount.load(std::memory_order_acquire));
    int fd = m_logFd.load(std::memory_order_relaxed);
    if (!merge.Empty() && fd < 0 && !m_fileFixed) {
        char name[kFileNameBufferSize];
        fd = _OpenLogFd(LocalTimeInSignal(_Now()), name);
        m_logFd.store(fd, std::memory_order_relaxed);
    }
    const int consoleFd = m_consoleFd.load(std::memory_order_relaxed);
    const bool socket = IsSocket(consoleFd);
    bool consoleTakes = true;
    while (!merge.Empty()) {
        const SLogEntry& entry = merge.Oldest();
        char line[kLineBufferSize];
        const std::size_t length =
            ComposeLine(line, entry.level, LocalTimeInSignal(entry.time), entry.threadId,
                        [&](char* out, std::size_t room) {
                            return FormatCaptured(out, room, entry.format, entry.args);
                        });
        for (std::size_t done = 0; fd >= 0 && done < length;) {
            const ssize_t written = ::write(fd, line + done, length - done);
            if (written <= 0) {
                break;
            }
            done += static_cast<std::size_t>(written);
        }
        consoleTakes = consoleTakes && WriteWithoutWaiting(consoleFd, socket, line, length) ==
                                           static_cast<long>(length);
        merge.PopOldest();
    }
    // An application's handler may let the process go on: the logger goes on too.
    m_dying.store(false, std::memory_order_release);
    m_drainer.store(0, std::memory_order_release);
}

}  // namespace Rook_U50
