// The drainer's side of the outputs: lines into the batch under the mutex, the
// batch to the file and the console without it, and what they did not take.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/CommonLog.h"
#include "log/LogBatch.h"
#include "log/LogLine.h"

namespace Rook_U50 {
namespace {

// Returns the bytes that are really in `out`: snprintf reports the length it wanted, so a cut text
// counts N - 1. A failed format gives 0, which _WriteBatch reads as no notice.
template <std::size_t N>
std::size_t FormatNotice(char (&out)[N], const char* format, auto... args) noexcept {
    const int length = std::snprintf(out, N, format, args...);
    return length > 0 ? std::min(static_cast<std::size_t>(length), N - 1) : 0;
}

}  // namespace

void CCommonLog::_BatchLine(int32_t level, const char* line, std::size_t length,
                            const std::tm& localTime) {
    // The open is tried only when no descriptor is held and m_fileFixed is false; once that is
    // set, a missing file stays missing.
    const bool toFile =
        m_logFd.load(std::memory_order_relaxed) >= 0 || (!m_fileFixed && _OpenLogFile(localTime));
    if (!toFile) {
        // Counted in both cases, but only with m_fileFixed set does the line go on to the console
        // and the observer.
        m_fileLinesLost.fetch_add(1, std::memory_order_relaxed);
        if (!m_fileFixed) {
            return;  // no file could be opened: the console said so, not the line
        }
    }
    m_batch->Add(line, length, toFile, true);
    if (m_observer != nullptr) {
        m_observer(level, line, m_observerCtx);
    }
}

void CCommonLog::_BatchConsoleLine(const char* text, std::size_t length) {
    m_batch->Add(text, length, false, true);
}

void CCommonLog::_BatchConsoleDropCount(bool finalDrain) {
    SBatch& batch = *m_batch;
    // The count waits, and keeps growing, until the console has taken a batch whole or this is the
    // last drain. It also needs an open file, the only output this line goes to.
    if (m_consoleDropsUnreported == 0 || !(finalDrain || batch.consoleTookLines) ||
        m_logFd.load(std::memory_order_relaxed) < 0) {
        return;
    }
    const std::tm localTime = LocalTime(_Now());
    char line[kLineBufferSize];
    const std::size_t length = ComposeLine(
        line, LOG_WARNING, localTime, static_cast<unsigned long>(::gettid()),
        [&](char* out, std::size_t room) {
            return std::snprintf(out, room,
                                 "[CCommonLog] the console could not take %llu lines at once: "
                                 "they are only in this file",
                                 static_cast<unsigned long long>(m_consoleDropsUnreported));
        });
    // Cleared only after ComposeLine, whose lambda reads the member while it makes the text.
    m_consoleDropsUnreported = 0;
    batch.Add(line, length, true, false);
    if (m_observer != nullptr) {
        m_observer(LOG_WARNING, line, m_observerCtx);
    }
}

void CCommonLog::_CheckFileRemoved() {
    const int fd = m_logFd.load(std::memory_order_relaxed);
    struct stat status {};
    // A link count of zero means no name leads to the file any more; a renamed file still has one
    // and is kept. A failed fstat changes nothing.
    if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_nlink > 0) {
        return;
    }
    // Its lines would go to a file no one can open: they stay on the console,
    // counted, and no other file is opened in its place.
    SBatch& batch = *m_batch;
    // Made before _CloseLogFile, which clears the name it quotes; _WriteBatch prints it later.
    batch.noticeLength = FormatNotice(batch.notice,
                                      "[CCommonLog] the log file %s was removed: its lines are "
                                      "lost from now on (the console still has them), and "
                                      "counted\n",
                                      m_fileName.c_str());
    _CloseLogFile();
    m_fileFixed = true;
}

void CCommonLog::_WriteBatch() {
    SBatch& batch = *m_batch;
    if (batch.noticeLength > 0) {
        WriteWithoutWaiting(STDERR_FILENO, IsSocket(STDERR_FILENO), batch.notice,
                            batch.noticeLength);
        batch.noticeLength = 0;
    }
    _WriteFileLines();
    const int consoleFd = m_consoleFd.load(std::memory_order_relaxed);
    batch.console.Begin(consoleFd);
    std::size_t consoleLines = 0;
    for (std::size_t i = 0; i < batch.count; ++i) {
        if (batch.lines[i].toConsole) {
            batch.console.Line(batch.bytes + batch.Begin(i), batch.lines[i].end - batch.Begin(i));
            ++consoleLines;
        }
    }
    const std::size_t dropped = batch.console.End();
    // A batch with nothing for the console says nothing about it, so the earlier answer stands.
    if (consoleLines > 0) {
        batch.consoleTookLines = dropped == 0;
    }
    m_consoleDropped.fetch_add(dropped, std::memory_order_relaxed);
    // Kept apart from the running total: this one goes back to zero when _BatchConsoleDropCount
    // reports it.
    m_consoleDropsUnreported += dropped;
}

void CCommonLog::_WriteFileLines() {
    SBatch& batch = *m_batch;
    const int fd = m_logFd.load(std::memory_order_relaxed);
    // Runs of lines for the file, each in as few writes as it takes; after a
    // failed write, the rest of the batch is counted, not tried.
    int failure = 0;
    uint64_t lost = 0;
    for (std::size_t i = 0; i < batch.count;) {
        if (!batch.lines[i].toFile) {
            ++i;
            continue;
        }
        std::size_t last = i;
        while (last + 1 < batch.count && batch.lines[last + 1].toFile) {
            ++last;
        }
        const std::size_t begin = batch.Begin(i);
        std::size_t done = begin;
        while (failure == 0 && fd >= 0 && done < batch.lines[last].end) {
            const ssize_t written = ::write(fd, batch.bytes + done, batch.lines[last].end - done);
            if (written > 0) {
                // A short write goes on from where it stopped, and EINTR tries again. A write of
                // zero bytes is made a failure, or the loop might never end.
                done += static_cast<std::size_t>(written);
            } else if (written < 0 && errno != EINTR) {
                failure = errno;
            } else if (written == 0) {
                failure = EIO;
            }
        }
        // A line is lost unless its last byte was written: with ends at 100, 200 and 300 and done
        // at 250, only the third counts, though half of it is in the file. Runs after a failure
        // keep done at their begin, so their lines all count.
        for (; i <= last; ++i) {
            lost += batch.lines[i].end > done ? 1 : 0;
        }
    }
    if (lost == 0) {
        return;
    }
    m_fileLinesLost.fetch_add(lost, std::memory_order_relaxed);
    // With no file open failure stays 0, so the lines are counted without a notice.
    if (failure != 0 && !m_fileFailureSaid) {
        m_fileFailureSaid = true;
        batch.noticeLength = FormatNotice(batch.notice,
                                          "[CCommonLog] the log file %s could not be written (%s): "
                                          "the lines it does not get are counted\n",
                                          m_fileName.c_str(), std::strerror(failure));
        // Written here because _WriteBatch has already passed its own notice step for this batch.
        WriteWithoutWaiting(STDERR_FILENO, IsSocket(STDERR_FILENO), batch.notice,
                            batch.noticeLength);
        batch.noticeLength = 0;
    }
}

void CCommonLog::_CloseLogFile() {
    // The exchange leaves -1 behind, so a second call closes nothing.
    const int fd = m_logFd.exchange(-1, std::memory_order_relaxed);
    if (fd >= 0) {
        ::close(fd);
    }
    m_fileName.clear();
}

}  // namespace Rook_U50
