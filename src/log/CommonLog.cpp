#include "log/CommonLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Rook_U50 {
namespace {

constexpr char kColourReset[] = "\x1b[0m \n";
constexpr std::size_t kColourResetLength = sizeof(kColourReset) - 1;
// When the name of the second is taken, at most this many numbered variants are tried.
constexpr int kMaxNameAttempts = 1000;
constexpr mode_t kLogFileMode = 0666;  // narrowed by the umask, as for fopen
constexpr std::size_t kStampBufferSize = 32;

struct LevelStyle {
    char tag;
    int colour;
};

LevelStyle StyleOf(int32_t level) noexcept {
    switch (level) {
        case LOG_ERROR:
            return {'E', 31};
        case LOG_WARNING:
            return {'W', 33};
        case LOG_INFO:
            return {'I', 32};
        case LOG_DEBUG:
            return {'D', 37};
        case LOG_DEBUG_EX:
            return {'X', 34};
        default:
            return {'N', 34};
    }
}

unsigned long CurrentThreadId() noexcept {
    thread_local const unsigned long tid = static_cast<unsigned long>(::gettid());
    return tid;
}

// Formats into a fixed buffer; false when the text did not fit.
template <std::size_t N>
bool FormatName(char (&buffer)[N], const char* format, auto... args) noexcept {
    const int written = std::snprintf(buffer, N, format, args...);
    return written >= 0 && static_cast<std::size_t>(written) < N;
}

}  // namespace

CCommonLog& CCommonLog::GetInstance() {
    static CCommonLog instance;
    return instance;
}

CCommonLog::~CCommonLog() {
    if (m_logHandler != nullptr) {
        std::fclose(m_logHandler);
    }
}

void CCommonLog::SetLogLevel(ELOGLEVEL level) {
    std::lock_guard<std::mutex> guard(m_mutexLog);
    m_logLevel.store(level, std::memory_order_relaxed);
}

void CCommonLog::SetLogPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_mutexLog);
    if (m_log_flag) {
        return;
    }
    m_log_path = path;
    m_log_flag = true;
}

void CCommonLog::_WriteLog(ELOGLEVEL level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    _WriteLogV(level, fmt, args);
    va_end(args);
}

void CCommonLog::_WriteLogV(ELOGLEVEL level, const char* fmt, va_list args) {
    const ClockSource clock = m_clock.load(std::memory_order_relaxed);
    const std::time_t now = clock != nullptr ? clock() : std::time(nullptr);
    std::tm localTime{};
    ::localtime_r(&now, &localTime);

    // The caller's text is expanded once, into the line itself: nothing of the
    // stamp is ever read as a format, and a long text is cut before the colour
    // reset, which always ends the line.
    char line[kLineBufferSize];
    const LevelStyle style = StyleOf(level);
    const int stampLength = std::snprintf(
        line, sizeof line, "\x1b[%d;1m [%c] [%04d%02d%02d][%02d:%02d:%02d][%lu] ", style.colour,
        style.tag, localTime.tm_year + 1900, localTime.tm_mon + 1, localTime.tm_mday,
        localTime.tm_hour, localTime.tm_min, localTime.tm_sec, CurrentThreadId());
    std::size_t length = stampLength > 0 ? static_cast<std::size_t>(stampLength) : 0;
    const std::size_t textRoom = sizeof line - length - kColourResetLength;
    const int textLength = std::vsnprintf(line + length, textRoom, fmt, args);
    if (textLength > 0) {
        length += std::min(static_cast<std::size_t>(textLength), textRoom - 1);
    }
    std::memcpy(line + length, kColourReset, kColourResetLength + 1);
    length += kColourResetLength;

    std::lock_guard<std::mutex> guard(m_mutexLog);
    if (m_logHandler == nullptr && !_OpenLogFile(localTime)) {
        return;
    }
    FILE* console = Console();
    std::fwrite(line, 1, length, console);
    std::fwrite(line, 1, length, m_logHandler);
    std::fflush(console);
    std::fflush(m_logHandler);
    if (m_observer != nullptr) {
        m_observer(level, line, m_observerCtx);
    }
}

bool CCommonLog::_OpenLogFile(const std::tm& t) {
    char stamp[kStampBufferSize];
    FormatName(stamp, "%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
               t.tm_hour, t.tm_min, t.tm_sec);
    const char* directory = m_log_path.c_str();
    const char* separator = m_log_path.empty() ? "" : "/";

    // Never truncate an existing file: another process started in the same
    // second may be writing it. Fall back to the pid, then to a counter.
    char name[kFileNameBufferSize];
    const long pid = static_cast<long>(::getpid());
    int fd = -1;
    for (int attempt = 0; attempt <= kMaxNameAttempts; ++attempt) {
        const bool fits =
            attempt == 0 ? FormatName(name, "%s%srook_u50_%s.log", directory, separator, stamp)
            : attempt == 1
                ? FormatName(name, "%s%srook_u50_%s_%ld.log", directory, separator, stamp, pid)
                : FormatName(name, "%s%srook_u50_%s_%ld_%d.log", directory, separator, stamp, pid,
                             attempt - 1);
        if (!fits) {
            break;  // never open a cut name
        }
        fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kLogFileMode);
        if (fd >= 0 || errno != EEXIST) {
            break;
        }
    }
    FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (file == nullptr) {
        if (fd >= 0) {
            ::close(fd);
        }
        // Report the documented name, not the last variant tried.
        FormatName(name, "%s%srook_u50_%s.log", directory, separator, stamp);
        FILE* console = Console();
        std::fprintf(console, "fopen: %s failed\n", name);
        std::fflush(console);
        return false;
    }
    m_logHandler = file;
    m_fileName = name;
    return true;
}

void CCommonLog::SetClockForTest(ClockSource clock) {
    m_clock.store(clock, std::memory_order_relaxed);
}

void CCommonLog::SetConsoleForTest(FILE* console) {
    std::lock_guard<std::mutex> guard(m_mutexLog);
    m_console = console;
}

void CCommonLog::SetLineObserver(LineObserver observer, void* ctx) {
    std::lock_guard<std::mutex> guard(m_mutexLog);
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
    if (m_logHandler != nullptr) {
        std::fclose(m_logHandler);
        m_logHandler = nullptr;
    }
    m_fileName.clear();
    m_log_path.clear();
    m_log_flag = false;
    m_logLevel.store(kDefaultLogMask, std::memory_order_relaxed);
}

}  // namespace Rook_U50
