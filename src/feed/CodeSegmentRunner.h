// Runs the exchange's decryption routine (its code segment) over field bodies.
//
// The segment is mapped once per receiver: anonymous memory is written and then
// made read-and-execute only, so the page is never writable and executable at
// once, and nothing is mapped on the receive path.
#pragma once

#include <cstdint>

namespace Rook_U50 {

class CCodeSegmentRunner {
  public:
    CCodeSegmentRunner() = default;
    ~CCodeSegmentRunner();
    CCodeSegmentRunner(const CCodeSegmentRunner&) = delete;
    CCodeSegmentRunner& operator=(const CCodeSegmentRunner&) = delete;

    // Maps the first `len` bytes of `code` (1 to 400). On a mapping failure
    // prints "mmap failed" to standard output and returns false.
    bool Map(const char* code, int32_t len);
    void Unmap();
    bool IsMapped() const { return m_routine != nullptr; }
    // Start of the mapping (null when unmapped), for checks of its protection.
    const void* Address() const { return m_page; }

    // Transforms `len` bytes at `buf` in place with the argument block `arg1`.
    // Only valid while mapped.
    void Run(uint8_t* buf, int32_t len, char* arg1) const { m_routine(buf, len, arg1); }

  private:
    using Routine = void (*)(uint8_t* data, int32_t length, char* arg1);
    Routine m_routine = nullptr;
    void* m_page = nullptr;
    uint64_t m_pageSize = 0;
};

}  // namespace Rook_U50
