/*
 * Gathers log lines into chunks and writes them to a descriptor that may not take them at once.
 * Begin first sends the tail of a line cut in an earlier batch, Line fills the chunk, and End
 * flushes it and returns how many lines were dropped. A refusal sets m_refused, after which the
 * batch's remaining lines are counted instead of copied.
 */
#include "log/LogConsole.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Rook_U50 {

bool IsSocket(int fd) noexcept {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

long WriteWithoutWaiting(int fd, bool socket, const char* bytes, std::size_t length) noexcept {
    for (;;) {
        long written = -1;
        if (socket) {
            written = ::send(fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        } else {
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0 ||
                // No reader, or no descriptor: a write would raise SIGPIPE or fail.
                (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                return -1;
            }
            written = ::write(fd, bytes, length);
        }
        if (written >= 0 || errno != EINTR) {
            return written;
        }
    }
}

void CConsoleWriter::Begin(int fd) noexcept {
    m_fd = fd;
    m_socket = IsSocket(fd);
    m_refused = false;
    m_dropped = 0;
    m_chunkLength = m_chunkLines = 0;
    if (m_restLength == 0) {
        return;
    }
    const long written = WriteWithoutWaiting(fd, m_socket, m_rest, m_restLength);
    const std::size_t done = written > 0 ? static_cast<std::size_t>(written) : 0;
    std::memmove(m_rest, m_rest + done, m_restLength - done);
    m_restLength -= done;
    // A tail still pending refuses the whole new batch, so m_rest is empty whenever _WriteChunk
    // gets bytes out.
    m_refused = m_restLength > 0;
}

void CConsoleWriter::Line(const char* line, std::size_t length) noexcept {
    if (m_chunkLength + length > kChunkBytes || m_chunkLines == kChunkLines) {
        _WriteChunk();
    }
    // Tested after the flush above, which may itself have set m_refused.
    if (m_refused || length > kChunkBytes) {
        ++m_dropped;
        return;
    }
    std::memcpy(m_chunk + m_chunkLength, line, length);
    m_chunkLength += length;
    m_chunkEnds[m_chunkLines++] = m_chunkLength;
}

std::size_t CConsoleWriter::End() noexcept {
    _WriteChunk();
    return m_dropped;
}

void CConsoleWriter::_WriteChunk() noexcept {
    std::size_t done = 0;
    while (!m_refused && done < m_chunkLength) {
        const long written =
            WriteWithoutWaiting(m_fd, m_socket, m_chunk + done, m_chunkLength - done);
        if (written <= 0) {
            m_refused = true;
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    // The lines not begun are dropped; the one begun is finished later.
    std::size_t begun = 0;
    // Counts the lines with at least one byte written. With ends 10, 25, 40 and done 18, begun
    // becomes 2: the third line is dropped and the second leaves 25 - 18 = 7 bytes in m_rest.
    while (begun < m_chunkLines && (begun == 0 ? 0 : m_chunkEnds[begun - 1]) < done) {
        ++begun;
    }
    m_dropped += m_chunkLines - begun;
    if (begun > 0 && m_chunkEnds[begun - 1] > done) {
        m_restLength = m_chunkEnds[begun - 1] - done;
        std::memcpy(m_rest, m_chunk + done, m_restLength);
    }
    m_chunkLength = m_chunkLines = 0;
}

}  // namespace Rook_U50
