// The logger's settings for tests: clock, console, line observer, reset.
#include "log/CommonLog.h"
#include "log/LogBatch.h"

namespace Rook_U50 {

void CCommonLog::SetClockForTest(ClockSource clock) {
    m_clock.store(clock, std::memory_order_relaxed);
}

void CCommonLog::SetConsoleForTest(FILE* console) {
    std::unique_lock<std::mutex> lock(m_mutexLog);
    _Drain(lock);
    // The mutex alone does not protect the outputs, since a drainer writes its batch with it
    // released; owning the drain does. If a fatal signal has taken the rings, the console stays
    // unchanged.
    if (!_TakeDrain(lock)) {
        return;
    }
    m_console = console;
    m_consoleFd.store(::fileno(Console()), std::memory_order_relaxed);
    m_batch->console.Forget();
    _ReleaseDrain(lock);
}

void CCommonLog::SetLineObserver(LineObserver observer, void* ctx) {
    std::unique_lock<std::mutex> lock(m_mutexLog);
    _Drain(lock);
    // Observers are called under this mutex, so holding it is enough to change the pair without
    // taking the drain.
    m_observer = observer;
    m_observerCtx = ctx;
}

void CCommonLog::GetLineObserver(LineObserver& observer, void*& ctx) const {
    std::lock_guard<std::mutex> guard(m_mutexLog);
    observer = m_observer;
    ctx = m_observerCtx;
}

void CCommonLog::ResetForTest() {
    std::unique_lock<std::mutex> lock(m_mutexLog);
    _Drain(lock);
    if (!_TakeDrain(lock)) {
        return;
    }
    _CloseLogFile();
    m_fileFixed = false;
    m_stampMemo.valid = false;  // the test may have changed the time zone
    m_consoleDropsUnreported = 0;
    m_batch->consoleTookLines = true;
    m_log_path.clear();
    // SetLogPath ignores its argument while this is set; clearing it lets the next call count.
    m_log_flag = false;
    m_logLevel.store(kDefaultLogMask, std::memory_order_relaxed);
    _ReleaseDrain(lock);
}

void CCommonLog::HoldWriterForTest(bool hold) {
    std::lock_guard<std::mutex> guard(m_mutexLog);
    // _WriterLoop reads this at its next poll; a drain already under way still finishes.
    m_holdWriter = hold;
}

std::string CCommonLog::CurrentFileName() {
    std::unique_lock<std::mutex> lock(m_mutexLog);
    // Batching a line opens the file if needed, so a queued line may be what sets the name.
    _Drain(lock);
    return m_fileName;
}

}  // namespace Rook_U50
