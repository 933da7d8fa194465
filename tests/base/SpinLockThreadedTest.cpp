#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "base/ListEx.h"
#include "base/SpinLock.h"

namespace Rook_U50 {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 20000;

TEST(SpinLockThreadedTest, ExcludesOtherThreads) {
    CSpinLock lock;
    long counter = 0;  // plain on purpose: the sanitizer sees any unguarded access
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                std::lock_guard<CSpinLock> guard(lock);
                ++counter;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, long{kThreads} * kRounds);
}

TEST(SpinLockThreadedTest, ListOperationsKeepCountsUnderConcurrentUse) {
    CListExImpl<sU50Recv> list;
    ASSERT_EQ(list.Init(kThreads, kThreads * 2), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds / 10; ++i) {
                sU50Recv* node = list.GetFree();
                if (node != nullptr) {
                    list.Push(node);
                }
                if (sU50Recv* popped = list.Pop()) {
                    list.Recycle(popped);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    while (sU50Recv* node = list.Pop()) {
        list.Recycle(node);
    }
    EXPECT_EQ(list.GetQueueCount(), 0);
    EXPECT_EQ(list.GetIdleCount(), list.GetTotalCount());
    EXPECT_LE(list.GetTotalCount(), kThreads * 2);
}

}  // namespace
}  // namespace Rook_U50
