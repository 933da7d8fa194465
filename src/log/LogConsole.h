// Lines to a descriptor the process shares with others (standard output, a
// terminal, a pipe to another program), without ever waiting for it and
// without changing its flags: O_NONBLOCK would change the open file
// description, so every process and thread that writes it would see EAGAIN.
//
// A socket is sent to with MSG_DONTWAIT. Anything else is asked first, with a
// poll of no timeout, whether it can take a write now. A pipe that says so
// has a free buffer of a page, which takes a write of up to PIPE_BUF bytes
// whole; a terminal says so only while it is not stopped (Ctrl-S) and has
// room; a file always does. So lines go out in chunks of at most PIPE_BUF
// bytes of whole lines, and what the descriptor cannot take at once is
// dropped and counted, the first refusal dropping the rest of the batch. A
// line that went out in part is finished before anything else, so that the
// console never shows two lines run together.
#pragma once

#include <limits.h>

#include <cstddef>

#include "log/CommonLog.h"

namespace Rook_U50 {

// One write of `length` bytes if the descriptor can take it now; the bytes
// written, or -1.
long WriteWithoutWaiting(int fd, bool socket, const char* bytes, std::size_t length) noexcept;
bool IsSocket(int fd) noexcept;

class CConsoleWriter {
  public:
    // Starts a batch to `fd`: finishes a line left in part, if any.
    void Begin(int fd) noexcept;
    void Line(const char* line, std::size_t length) noexcept;
    // Writes what is left of the batch; returns the lines that were dropped.
    std::size_t End() noexcept;
    // A line left in part is not finished: the console changed.
    void Forget() noexcept { m_restLength = 0; }

  private:
    static constexpr std::size_t kChunkBytes = PIPE_BUF;
    static constexpr std::size_t kChunkLines = 256;
    void _WriteChunk() noexcept;

    int m_fd = -1;
    bool m_socket = false;
    bool m_refused = false;
    std::size_t m_dropped = 0;
    char m_chunk[kChunkBytes];
    std::size_t m_chunkLength = 0;
    std::size_t m_chunkEnds[kChunkLines];
    std::size_t m_chunkLines = 0;
    char m_rest[CCommonLog::kLineBufferSize];
    std::size_t m_restLength = 0;
};

}  // namespace Rook_U50
