// A process that forks once its receivers are up (a daemon detaching, say)
// has a child without the writer thread. The child's lines are its own to
// write, at the call; its exit must not wait for a writer it does not have;
// what the parent had queued, and what the parent's queues refused, are the
// parent's to write, once.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "log/CommonLog.h"
#include "log/LogTestFixture.h"

namespace Rook_U50 {
namespace {

using LogForkTest = LogTestFixture;

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// The file as it is now, without writing what is queued.
std::string UnflushedText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs `body` in a forked child, which then exits with its result; the
// child's exit status, or -1 when it did not end within ten seconds.
int StatusOfChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << std::strerror(errno);
        return -1;
    }
    if (child == 0) {
        const int code = body();
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's allocator is not fork-safe in a threaded process: its
        // leak check at the child's exit may wait for a lock another thread of
        // the parent held. The logger's own part of exit, then the end.
        CCommonLog::GetInstance().Shutdown();
        std::_Exit(code);
#else
        std::exit(code);
#endif
    }
    constexpr int kPolls = 1000;
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < kPolls && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i) {
        ::usleep(10000);
    }
    if (ended != child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    return status;
}

TEST_F(LogForkTest, AForkedChildWritesItsOwnLinesAtTheCallAndEnds) {
    Log().SetLogPath(m_dir.string());
    Log().WriteLog(LOG_INFO, "opens the file");
    const std::string file = Log().CurrentFileName();
    Log().HoldWriterForTest(true);
    Log().WriteLog(LOG_INFO, "queued by the parent at the fork");
    const int status = StatusOfChild([&] {
        Log().WriteLog(LOG_INFO, "written by the child %d", 1);
        // No writer would ever write it: it is in the file when the call returns.
        return CountOf(UnflushedText(file), "written by the child 1") == 1 ? 0 : 1;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    Log().HoldWriterForTest(false);
    const std::string text = FileText(file);
    EXPECT_EQ(CountOf(text, "queued by the parent at the fork"), 1u) << text;
    EXPECT_EQ(CountOf(text, "written by the child 1"), 1u) << text;
}

TEST_F(LogForkTest, WhatTheParentsQueueRefusedIsReportedOnceByTheParent) {
    constexpr int kRefused = 5;
    Log().SetLogPath(m_dir.string());
    Log().WriteLog(LOG_INFO, "opens the file");
    const std::string file = Log().CurrentFileName();
    const uint64_t refusedBefore = Log().Counts().refusedLines;
    Log().HoldWriterForTest(true);
    // Until the queue has refused kRefused lines: a drain the writer began
    // before the hold may still take some of the first ones.
    for (std::size_t i = 0; Log().Counts().refusedLines - refusedBefore < kRefused &&
                            i < 2 * CCommonLog::kQueueCapacity + kRefused;
         ++i) {
        Log().WriteLog(LOG_INFO, "fills the queue");
    }
    ASSERT_EQ(Log().Counts().refusedLines - refusedBefore, static_cast<uint64_t>(kRefused));
    const int status = StatusOfChild([] {
        Log().WriteLog(LOG_INFO, "written by the child");
        return Log().Counts().refusedLines == 0 ? 0 : 1;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    Log().HoldWriterForTest(false);
    const std::string text = FileText(file);
    EXPECT_EQ(CountOf(text, "the log queue was full: 5 messages were not written"), 1u);
    EXPECT_EQ(Log().Counts().refusedLines - refusedBefore, static_cast<uint64_t>(kRefused));
}

}  // namespace
}  // namespace Rook_U50
