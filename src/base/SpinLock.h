// A busy-wait lock on one atomic flag: no system call, usable with
// std::lock_guard. Meant for sections of a few instructions that in practice
// never contend.
#pragma once

#include <atomic>

namespace Rook_U50 {

class CSpinLock {
  public:
    CSpinLock() noexcept = default;
    CSpinLock(const CSpinLock&) = delete;
    CSpinLock& operator=(const CSpinLock&) = delete;

    void lock() noexcept {
        while (m_szLock.test_and_set(std::memory_order_seq_cst)) {
            // Spin on a plain read so waiting does not keep stealing the cache line.
            while (m_szLock.test(std::memory_order_relaxed)) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
        }
    }

    void unlock() noexcept {
        m_szLock.clear(std::memory_order_seq_cst);
    }

  private:
    std::atomic_flag m_szLock;  // clear when free (C++20 value-initialises it clear)
};

}  // namespace Rook_U50
