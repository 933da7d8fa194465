// The log file: one per process, named by the time of its first line, never
// over another process's file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "log/CommonLog.h"

namespace Rook_U50 {
namespace {

// When the name of the second is taken, at most this many numbered variants are tried.
constexpr int kMaxNameAttempts = 1000;
constexpr mode_t kLogFileMode = 0666;  // narrowed by the umask, as for fopen
constexpr std::size_t kStampBufferSize = 32;

// Formats into a fixed buffer; false when the text did not fit.
template <std::size_t N>
bool FormatName(char (&buffer)[N], const char* format, auto... args) noexcept {
    const int written = std::snprintf(buffer, N, format, args...);
    return written >= 0 && static_cast<std::size_t>(written) < N;
}

}  // namespace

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

}  // namespace Rook_U50
