// Counts heap allocations made by the current thread. Linking the
// rook_test_alloc library replaces the global operator new and delete for the
// whole test binary; only binaries that link it are affected.
#pragma once

#include <cstdint>

namespace Rook_U50::test {

// Allocations (any form of operator new) made by this thread so far.
uint64_t ThreadAllocationCount() noexcept;

// Counts this thread's allocations from construction on.
class AllocScope {
  public:
    AllocScope() noexcept : m_start(ThreadAllocationCount()) {}
    uint64_t Count() const noexcept { return ThreadAllocationCount() - m_start; }

  private:
    uint64_t m_start;
};

}  // namespace Rook_U50::test
