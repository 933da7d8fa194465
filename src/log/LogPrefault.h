// Memory that a thread will write on a path that must not wait is touched
// where it is made: an untouched page costs a page fault at its first store,
// a few microseconds at the worst moment.
#pragma once

#include <cstddef>

namespace Rook_U50 {

// The smallest page there is: touching at this stride reaches every page.
inline constexpr std::size_t kPrefaultStride = 4096;

// Stores each page's first byte back into it, so that every page is mapped
// and writable and the contents stay as they were.
inline void PrefaultPages(void* memory, std::size_t size) noexcept {
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(memory);
    for (std::size_t at = 0; at < size; at += kPrefaultStride) {
        bytes[at] = bytes[at];
    }
    if (size > 0) {
        bytes[size - 1] = bytes[size - 1];
    }
}

}  // namespace Rook_U50
