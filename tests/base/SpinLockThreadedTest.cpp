/*
 * Checks that CSpinLock keeps threads apart: four threads each add 1 to a shared counter 20000
 * times under a lock_guard, and the total must be 80000.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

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
    // All threads are joined before the counter is read, so that read needs no lock.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, long{kThreads} * kRounds);
}

}  // namespace
}  // namespace Rook_U50
