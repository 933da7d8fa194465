// What the writer thread makes ready: a queue for a thread that has not
// logged yet, touched before that thread's first line, so that its first
// lines take no page fault on the calling thread.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <thread>

#include "log/CommonLog.h"
#include "log/FreshLogger.h"

namespace Rook_U50 {
namespace {

// Maps the calling thread's stack this far below the caller's frame: a new
// thread's own first deep calls fault on their stack pages, which is not the
// logger's cost and not its to avoid.
__attribute__((noinline)) void TouchStackBelow() {
    constexpr std::size_t kDepth = 64 * 1024;
    constexpr std::size_t kPage = 4096;
    volatile unsigned char* stack = static_cast<unsigned char*>(__builtin_alloca(kDepth));
    for (std::size_t at = 0; at < kDepth; at += kPage) {
        stack[at] = 0;
    }
    stack[kDepth - 1] = 0;
}

long MinorFaultsOfThisThread() {
    rusage usage{};
    EXPECT_EQ(::getrusage(RUSAGE_THREAD, &usage), 0);
    return usage.ru_minflt;
}

TEST(LogWriterThreadTest, ANewThreadsFirstQueueFullOfLinesTakesNoPageFault) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory takes page faults of its own";
#endif
    ExpectWellInFreshProcess([] {
        CCommonLog& log = CCommonLog::GetInstance();
        QuietLogger();
        // The whole queue, with nothing written meanwhile.
        log.HoldWriterForTest(true);
        std::thread receiver([&] {
            TouchStackBelow();
            const long before = MinorFaultsOfThisThread();
            for (std::size_t i = 0; i < CCommonLog::kQueueCapacity; ++i) {
                log.WriteLog(LOG_INFO, "line %zu of a new thread, price [%f] %s", i, 3500.2,
                             "CUSTOM_CHAN0_DATA");
            }
            const long faults = MinorFaultsOfThisThread() - before;
            EXPECT_EQ(faults, 0);
            EXPECT_EQ(log.Counts().refusedLines, 0u) << "every line was queued";
        });
        receiver.join();
        log.HoldWriterForTest(false);
    });
}

}  // namespace
}  // namespace Rook_U50
