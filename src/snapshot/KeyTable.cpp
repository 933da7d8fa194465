#include "snapshot/KeyTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string SystemError(const std::string& what, const std::string& path) {
    return "key table " + path + ": " + what + ": " + std::strerror(errno);
}

// Closes the descriptor on every way out.
class CFileDescriptor {
  public:
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return m_fd; }

  private:
    int m_fd;
};

}  // namespace

bool LoadKeyTable(const std::string& path, SKeyTable& out, std::string& error) {
    if (path.empty()) {
        out = SKeyTable{};
        return true;
    }
    CFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        error = SystemError("cannot open", path);
        return false;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        error = SystemError("cannot examine", path);
        return false;
    }
    if (!S_ISREG(info.st_mode) || static_cast<size_t>(info.st_size) != kKeyTableFileSize) {
        error = "key table " + path + ": expected a regular file of " +
                std::to_string(kKeyTableFileSize) + " bytes, found " +
                (S_ISREG(info.st_mode) ? std::to_string(info.st_size) + " bytes"
                                       : std::string("no regular file"));
        return false;
    }

    SKeyTable table;
    size_t done = 0;
    char* const bytes = table.rows[0].data();
    static_assert(sizeof(table.rows) == kKeyTableFileSize, "rows are stored back to back");
    while (done < kKeyTableFileSize) {
        const ssize_t got = ::read(fd.Get(), bytes + done, kKeyTableFileSize - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = SystemError("cannot read", path);
            return false;
        }
        if (got == 0) {
            error = "key table " + path + ": ended after " + std::to_string(done) + " of " +
                    std::to_string(kKeyTableFileSize) + " bytes";
            return false;
        }
        done += static_cast<size_t>(got);
    }
    table.loaded = true;
    out = table;
    return true;
}
