/*
 * Copies a machine-code routine into memory of its own so that Run can call it through a function
 * pointer. Map must succeed before Run; Unmap, which Map and the destructor also use, releases the
 * memory and nulls the pointer that IsMapped tests.
 */
#include "feed/CodeSegmentRunner.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "records/ExchangeRecords.h"

namespace Rook_U50 {

CCodeSegmentRunner::~CCodeSegmentRunner() {
    Unmap();
}

bool CCodeSegmentRunner::Map(const char* code, int32_t len) {
    // The earlier mapping goes even when the new arguments are then refused, so after a false
    // return nothing is mapped.
    Unmap();
    if (code == nullptr || len < 1 || len > KEYSIZE) {
        return false;
    }
    const long page = sysconf(_SC_PAGESIZE);
    // Without a readable page size, KEYSIZE still has room for the longest code accepted above.
    const uint64_t size = page > 0 ? static_cast<uint64_t>(page) : static_cast<uint64_t>(KEYSIZE);
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
        std::fputs("mmap failed\n", stdout);
        std::fflush(stdout);
        return false;
    }
    std::memcpy(mem, code, static_cast<size_t>(len));
    // Written first, then executable: the page is never writable and executable at once.
    if (mprotect(mem, size, PROT_READ | PROT_EXEC) != 0) {
        std::fputs("mmap failed\n", stdout);
        std::fflush(stdout);
        munmap(mem, size);
        return false;
    }
    m_page = mem;
    m_pageSize = size;
    m_routine = reinterpret_cast<Routine>(mem);
    return true;
}

void CCodeSegmentRunner::Unmap() {
    if (m_page != nullptr) {
        munmap(m_page, m_pageSize);
    }
    m_page = nullptr;
    m_pageSize = 0;
    m_routine = nullptr;
}

}  // namespace Rook_U50
