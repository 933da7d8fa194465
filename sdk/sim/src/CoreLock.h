// The register core's lock. It blocks like a mutex, but refuses a second lock
// by its holder (EDEADLK) and an unlock by another thread (EPERM) instead of
// hanging or corrupting, so that host mistakes show up as errors in tests.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace rook::sim {

class CoreLock {
  public:
    int Lock();
    int Unlock();
    bool HeldByCaller() const noexcept {
        return m_owner.load(std::memory_order_acquire) == std::this_thread::get_id();
    }

  private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
};

}  // namespace rook::sim
