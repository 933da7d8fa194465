// A fatal signal while lines are queued: they reach the outputs first, and
// the signal then gets the handling that was there before the logger's.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "log/CommonLog.h"
#include "log/LogTestFixture.h"

namespace Rook_U50 {
namespace {

using LogSignalTest = LogTestFixture;

// The writer is in the middle of a batch, holding the logger's mutex, when
// the signal comes: the handler does not give up, it takes the rings over
// once the writer has written the lines it made.
TEST_F(LogSignalTest, LinesQueuedBehindTheWritersBatchSurviveTheSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr int kQueued = 100;
    EXPECT_EXIT(
        {
            static std::atomic<bool> inBatch{false};
            Log().SetLogPath(m_dir.string());
            Log().WriteLog(LOG_INFO, "opens the file");
            Log().Flush();
            std::filesystem::remove_all(m_dir);  // the child's own; it never tears down
            Log().SetConsoleForTest(stderr);
            Log().SetLineObserver(
                [](int32_t, const char* line, void*) {
                    if (std::strstr(line, "the batch's first") != nullptr) {
                        inBatch.store(true);
                        ::usleep(50 * 1000);  // the writer stays in its batch a while
                    }
                },
                nullptr);
            Log().HoldWriterForTest(true);
            Log().WriteLog(LOG_INFO, "the batch's first");
            for (int i = 0; i < kQueued; ++i) {
                Log().WriteLog(LOG_INFO, "queued %d", i);
            }
            Log().HoldWriterForTest(false);
            while (!inBatch.load()) {
                ::usleep(100);
            }
            ::pthread_kill(::pthread_self(), SIGSEGV);
        },
        KilledByPassedOn(SIGSEGV), "the batch's first.*queued 0\x1b.*queued 99\x1b");
}

// The application's handler runs on its own alternate stack, so that it sees a
// stack overflow; the logger's, installed after it, must run there too and
// then pass the fault on. No fixture: the logger must start after the
// application's handler is in place, in a process of its own.
struct SAlternateStackCase {
    const char* name;
    std::size_t stackBytes;
    const char* output;  // a stack too small for the logger's work gets none of it
};

const SAlternateStackCase kAlternateStackCases[] = {
    {"roomy", 1024 * 1024, "queued before the overflow"},
    {"small", 16 * 1024, ""},
};

void PrintTo(const SAlternateStackCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr int kApplicationsExitCode = 42;

// Never returns: the depth is never negative, which the compiler cannot know.
__attribute__((noinline)) int Deeper(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (frame[0] == 0 && depth < 0) {
        return 0;
    }
    return Deeper(depth + 1) + frame[0];
}

class AlternateStackTest : public ::testing::TestWithParam<SAlternateStackCase> {};

TEST_P(AlternateStackTest, TheApplicationsHandlerStillSeesAStackOverflow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SAlternateStackCase& c = GetParam();
    EXPECT_EXIT(
        {
            stack_t stack{};
            stack.ss_sp = std::malloc(c.stackBytes);
            stack.ss_size = c.stackBytes;
            ::sigaltstack(&stack, nullptr);
            struct sigaction application {};
            application.sa_handler = [](int) { ::_exit(kApplicationsExitCode); };
            application.sa_flags = SA_ONSTACK;
            sigemptyset(&application.sa_mask);
            ::sigaction(SIGSEGV, &application, nullptr);

            CCommonLog& log = CCommonLog::GetInstance();
            log.SetConsoleForTest(stderr);
            log.SetLogPath(std::filesystem::temp_directory_path().string());
            log.WriteLog(LOG_INFO, "opens the file");
            log.Flush();
            std::filesystem::remove(log.CurrentFileName());
            log.HoldWriterForTest(true);
            log.WriteLog(LOG_INFO, "queued before the overflow");
            Deeper(0);
        },
        ::testing::ExitedWithCode(kApplicationsExitCode), c.output);
}

INSTANTIATE_TEST_SUITE_P(Stacks, AlternateStackTest, ::testing::ValuesIn(kAlternateStackCases),
                         [](const ::testing::TestParamInfo<SAlternateStackCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace Rook_U50
