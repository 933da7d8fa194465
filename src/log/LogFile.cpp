// The log file: one per process, named by the time of its first line, never
// over another process's file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "log/CommonLog.h"

namespace Rook_U50 {
namespace {

// When the name of the second is taken, at most this many numbered variants are tried.
constexpr int kMaxNameAttempts = 1000;
constexpr mode_t kLogFileMode = 0666;  // narrowed by the umask, as for fopen
constexpr std::size_t kStampBufferSize = 32;
constexpr char kOpenFailedFormat[] = "fopen: %s failed\n";

// Formats into a fixed buffer; false when the text did not fit.
template <std::size_t N>
bool FormatName(char (&buffer)[N], const char* format, auto... args) noexcept {
    const int written = std::snprintf(buffer, N, format, args...);
    return written >= 0 && static_cast<std::size_t>(written) < N;
}

}  // namespace

int CCommonLog::_OpenLogFd(const std::tm& t, char (&name)[kFileNameBufferSize]) const noexcept {
    char stamp[kStampBufferSize];
    FormatName(stamp, "%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
               t.tm_hour, t.tm_min, t.tm_sec);
    const char* directory = m_log_path.c_str();
    const char* separator = m_log_path.empty() ? "" : "/";

    // Never truncate an existing file: another process started in the same
    // second may be writing it. Fall back to the pid, then to a counter.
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
    if (fd < 0) {
        // Report the documented name, not the last variant tried.
        FormatName(name, "%s%srook_u50_%s.log", directory, separator, stamp);
    }
    return fd;
}

bool CCommonLog::_OpenLogFile(const std::tm& t) {
    char name[kFileNameBufferSize];
    const int fd = _OpenLogFd(t, name);
    if (fd < 0) {
        char report[kFileNameBufferSize + sizeof kOpenFailedFormat];
        const int length = std::snprintf(report, sizeof report, kOpenFailedFormat, name);
        if (length > 0) {
            _BatchConsoleLine(report,
                              std::min(static_cast<std::size_t>(length), sizeof report - 1));
        }
        return false;
    }
    m_logFd.store(fd, std::memory_order_relaxed);
    m_fileName = name;
    m_fileFailureSaid = false;
    return true;
}

bool CCommonLog::SetLogFileForTest(const char* path) {
    std::unique_lock<std::mutex> lock(m_mutexLog);
    _Drain(lock);
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 || !_TakeDrain(lock)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    _CloseLogFile();
    m_logFd.store(fd, std::memory_order_relaxed);
    m_fileName = path;
    m_fileFixed = true;
    m_fileFailureSaid = false;
    _ReleaseDrain(lock);
    return true;
}

}  // namespace Rook_U50
