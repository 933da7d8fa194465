// The process-wide logger: printf-style messages with a level, each written as
// one coloured line to the console (standard output) and appended to one log
// file per process, "rook_u50_YYYYMMDD_HHMMSS.log" in the configured directory.
//
// The level mask is the only filter. A message whose level is not in the mask
// costs one relaxed atomic load and a bit test at the call site: nothing is
// formatted, no clock is read, no file is opened. Written lines are serialised
// by a mutex, so lines of different threads never interleave.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "log/LogLevel.h"

namespace Rook_U50 {

class CCommonLog {
  public:
    using LineObserver = void (*)(int32_t level, const char* line, void* ctx);
    using ClockSource = std::time_t (*)();

    // Longest line, colour codes and line end included; longer messages are cut.
    static constexpr std::size_t kLineBufferSize = 2048;
    // Longest log file name, directory included.
    static constexpr std::size_t kFileNameBufferSize = 1024;

    static CCommonLog& GetInstance();

    CCommonLog(const CCommonLog&) = delete;
    CCommonLog& operator=(const CCommonLog&) = delete;

    // Replaces the mask; any value is taken as a set of level bits.
    void SetLogLevel(ELOGLEVEL level);
    // Only the first call in the process counts, an empty path (the current
    // directory) included; a file already open stays where it is.
    void SetLogPath(const std::string& path);

    int32_t GetLogLevel() const noexcept { return m_logLevel.load(std::memory_order_relaxed); }
    bool IsEnabled(int32_t level) const noexcept { return (GetLogLevel() & level) != 0; }

#if defined(__clang__)
    // clang cannot forward variable arguments from an inlined function, so the
    // mask test happens in the callee.
    void WriteLog(ELOGLEVEL level, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
        if (!IsEnabled(level)) {
            return;
        }
        va_list args;
        va_start(args, fmt);
        _WriteLogV(level, fmt, args);
        va_end(args);
    }
#else
    // Always inlined so that the mask test happens at the call site; the
    // arguments are forwarded untouched to the formatting part.
    __attribute__((always_inline)) inline void WriteLog(ELOGLEVEL level, const char* fmt, ...)
        __attribute__((format(printf, 3, 4))) {
        if (!IsEnabled(level)) {
            return;
        }
        _WriteLog(level, fmt, __builtin_va_arg_pack());
    }
#endif

    // --- Test hooks; the library itself never calls them. ---

    // Wall clock source for line stamps and file names; null restores time().
    void SetClockForTest(ClockSource clock);
    // Where the console echo goes; null restores standard output.
    void SetConsoleForTest(FILE* console);
    // Called under the logger's mutex with each written line, as written.
    void SetLineObserver(LineObserver observer, void* ctx);
    void GetLineObserver(LineObserver& observer, void*& ctx) const;
    // Closes the file, forgets the path and whether it was set, restores the
    // default mask. Leaves the other hooks as they are.
    void ResetForTest();
    // Name of the open log file; empty while none is open.
    const std::string& CurrentFileName() const noexcept {
        return m_fileName;
    }

  private:
    CCommonLog() = default;
    ~CCommonLog();

    void _WriteLog(ELOGLEVEL level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void _WriteLogV(ELOGLEVEL level, const char* fmt, va_list args);
    // Under m_mutexLog. False when no file could be opened.
    bool _OpenLogFile(const std::tm& localTime);
    FILE* Console() const noexcept {
        return m_console != nullptr ? m_console : stdout;
    }

    std::atomic<int32_t> m_logLevel{kDefaultLogMask};
    FILE* m_logHandler = nullptr;
    mutable std::mutex m_mutexLog;
    std::string m_log_path;
    bool m_log_flag = false;

    std::string m_fileName;
    std::atomic<ClockSource> m_clock{nullptr};
    FILE* m_console = nullptr;
    LineObserver m_observer = nullptr;
    void* m_observerCtx = nullptr;
};

}  // namespace Rook_U50
