// A FIFO with no writer where a test expects a file: opening it for reading
// without O_NONBLOCK waits until some writer comes. So that such code fails a
// test instead of hanging it, an alarm opens the write end after a few
// seconds; WaitedForWriter() then tells the test that the code waited.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace Rook_U50::test {

class CFifoAtPath {
  public:
    static constexpr unsigned kReleaseAfterSeconds = 3;

    explicit CFifoAtPath(const std::string& path) {
        ::unlink(path.c_str());
        m_made = ::mkfifo(path.c_str(), 0600) == 0;
        std::strncpy(PathBuffer(), path.c_str(), kPathCapacity - 1);
        WriterFd() = -1;
        struct sigaction release {};
        release.sa_handler = &Release;
        sigemptyset(&release.sa_mask);
        ::sigaction(SIGALRM, &release, &m_previous);
        ::alarm(kReleaseAfterSeconds);
    }
    ~CFifoAtPath() {
        ::alarm(0);
        ::sigaction(SIGALRM, &m_previous, nullptr);
        if (WriterFd() >= 0) {
            ::close(WriterFd());
        }
    }
    CFifoAtPath(const CFifoAtPath&) = delete;
    CFifoAtPath& operator=(const CFifoAtPath&) = delete;

    bool Made() const { return m_made; }
    bool WaitedForWriter() const { return WriterFd() >= 0; }

  private:
    static constexpr std::size_t kPathCapacity = 4096;
    static char* PathBuffer() {
        static char path[kPathCapacity];
        return path;
    }
    static int& WriterFd() {
        static int fd = -1;
        return fd;
    }
    // open() is async-signal-safe; it succeeds only while a reader waits.
    static void Release(int) { WriterFd() = ::open(PathBuffer(), O_WRONLY | O_NONBLOCK); }

    bool m_made = false;
    struct sigaction m_previous {};
};

}  // namespace Rook_U50::test
