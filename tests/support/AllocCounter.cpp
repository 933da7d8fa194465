/*
 * Replaces the global operator new and delete with versions built on malloc, posix_memalign and
 * free that count allocations per thread. The forms of new go through one plain or one aligned
 * helper, which does the counting; the throwing forms add a step that turns null into
 * std::bad_alloc, while the nothrow forms hand the null back. Freeing leaves the count alone, so
 * it only grows, and a user compares two readings taken on the same thread.
 */
#include "support/AllocCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// Starts from a constant, so an allocation made during static initialisation or early in a new
// thread already finds it usable.
thread_local uint64_t t_allocations = 0;

void* Allocate(std::size_t size) noexcept {
    // Raised before the outcome is known, so a failed request counts too.
    ++t_allocations;
    // malloc(0) may return null, which AllocateOrThrow would take for exhaustion; asking for one
    // byte avoids that.
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
    ++t_allocations;
    void* p = nullptr;
    // posix_memalign refuses alignments below the size of a pointer, so 4 becomes 8 on a 64-bit
    // system.
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    return ::posix_memalign(&p, align, size == 0 ? 1 : size) == 0 ? p : nullptr;
}

void* AllocateOrThrow(std::size_t size) {
    void* p = Allocate(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* AllocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
    void* p = AllocateAligned(size, alignment);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

namespace Rook_U50::test {
uint64_t ThreadAllocationCount() noexcept {
    return t_allocations;
}
}  // namespace Rook_U50::test

void* operator new(std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return AllocateAlignedOrThrow(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return AllocateAlignedOrThrow(size, a);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, a);
}

// Memory from posix_memalign is also released with free, so the aligned forms below need no
// separate path.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
