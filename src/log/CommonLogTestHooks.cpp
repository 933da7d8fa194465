// The logger's settings for tests: clock, console, line observer, reset.
#include "log/CommonLog.h"

namespace Rook_U50 {

void CCommonLog::SetClockForTest(ClockSource clock) {
    m_clock.store(clock, std::memory_order_relaxed);
}

void CCommonLog::SetConsoleForTest(FILE* console) {
    std::lock_guard<std::mutex> guard(m_mutexLog);
    _DrainLocked();
    m_console = console;
}

void CCommonLog::SetLineObserver(LineObserver observer, void* ctx) {
    std::lock_guard<std::mutex> guard(m_mutexLog);
    _DrainLocked();
    m_observer = observer;
    m_observerCtx = ctx;
}

void CCommonLog::GetLineObserver(LineObserver& observer, void*& ctx) const {
    std::lock_guard<std::mutex> guard(m_mutexLog);
    observer = m_observer;
    ctx = m_observerCtx;
}

void CCommonLog::ResetForTest() {
    std::lock_guard<std::mutex> guard(m_mutexLog);
    _DrainLocked();
    if (m_logHandler != nullptr) {
        std::fclose(m_logHandler);
        m_logHandler = nullptr;
    }
    m_fileName.clear();
    m_stampMemo.valid = false;  // the test may have changed the time zone
    m_log_path.clear();
    m_log_flag = false;
    m_logLevel.store(kDefaultLogMask, std::memory_order_relaxed);
}

void CCommonLog::HoldWriterForTest(bool hold) {
    std::lock_guard<std::mutex> guard(m_mutexLog);
    m_holdWriter = hold;
}

std::string CCommonLog::CurrentFileName() {
    std::lock_guard<std::mutex> guard(m_mutexLog);
    _DrainLocked();
    return m_fileName;
}

}  // namespace Rook_U50
