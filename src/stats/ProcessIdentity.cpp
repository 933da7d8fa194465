/*
 * Identifies a process by its id together with its start time, and reads the wall clock.
 * ProcessAlive asks the kernel about the id first, then compares start times through
 * ProcessStartTicks; whatever cannot be determined counts as alive.
 */
#include "stats/ProcessIdentity.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace Rook_Stats {

namespace {

// The start time's field, counted after the command's closing parenthesis
// (the command may hold blanks and parentheses itself): state is field 3.
constexpr int kStartTimeField = 22;
constexpr int kFirstFieldAfterCommand = 3;

}  // namespace

uint64_t ProcessStartTicks(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char text[1024];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) {
        return 0;
    }
    text[n] = '\0';
    const char* at = std::strrchr(text, ')');
    if (at == nullptr) {
        return 0;
    }
    // Scanning starts right after the last parenthesis, where field 3 comes next; 19 fields are
    // skipped to reach field 22.
    ++at;
    for (int field = kFirstFieldAfterCommand; field <= kStartTimeField; ++field) {
        while (*at == ' ') {
            ++at;
        }
        if (*at == '\0') {
            return 0;
        }
        if (field == kStartTimeField) {
            return std::strtoull(at, nullptr, 10);
        }
        while (*at != ' ' && *at != '\0') {
            ++at;
        }
    }
    return 0;
}

bool ProcessAlive(pid_t pid, uint64_t startTicks) {
    // For kill, zero and negative ids address process groups, not a single process.
    if (pid <= 0) {
        return false;
    }
    // EPERM: it runs, under another user.
    if (kill(pid, 0) != 0 && errno == ESRCH) {
        return false;
    }
    // Without a recorded start, the existence of the id alone decides.
    if (startTicks == 0) {
        return true;
    }
    const uint64_t now = ProcessStartTicks(pid);
    // A zero means that the start could not be read, which does not prove that the process has
    // ended.
    return now == 0 || now == startTicks;
}

uint64_t WallNowNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace Rook_Stats
