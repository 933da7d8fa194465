/*
 * Wraps one file descriptor from opening to closing, and turns system failures into a result code
 * plus a text. Open must succeed before Read and is meant for one call per object, as it
 * overwrites the descriptor that the destructor closes.
 */
#include "snapshot/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

const char* FileKindName(unsigned int mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return "a regular file";
        case S_IFDIR:
            return "a directory";
        case S_IFIFO:
            return "a FIFO";
        case S_IFSOCK:
            return "a socket";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
        default:
            return "a file of unknown kind";
    }
}

CRegularFile::~CRegularFile() {
    // The descriptor may still be open after a failed Open, when fstat failed or the kind was
    // wrong; it is closed here too.
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

CRegularFile::EOpen CRegularFile::Open(const std::string& path) {
    // O_NONBLOCK: open() of a FIFO without a writer would wait for one.
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0) {
        m_reason = std::strerror(errno);
        return kCannotOpen;
    }
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        m_reason = std::strerror(errno);
        return kCannotOpen;
    }
    if (!S_ISREG(info.st_mode)) {
        m_reason = FileKindName(info.st_mode);
        return kNotRegular;
    }
    m_size = static_cast<uint64_t>(info.st_size);
    return kOpened;
}

long long CRegularFile::Read(void* into, size_t size) {
    auto* bytes = static_cast<unsigned char*>(into);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(m_fd, bytes + done, size - done);
        // A signal came before any byte arrived; nothing is lost, so the same range is asked for
        // again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            m_reason = std::strerror(errno);
            return -1;
        }
        // End of file: the count returned is then below `size`, which callers use to detect it.
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<long long>(done);
}
