// Loads and stores of fixed-width integers at any (unaligned) address, in an
// explicit byte order. Wire data is always read through these, never by
// casting a buffer to a struct.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace Rook_U50 {

static_assert(std::endian::native == std::endian::little,
              "the helpers assume a little-endian host");

namespace detail {
template <class T>
inline T LoadRaw(const void* p) noexcept {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void StoreRaw(void* p, T v) noexcept {
    std::memcpy(p, &v, sizeof v);
}
}  // namespace detail

inline uint16_t LoadLe16(const void* p) noexcept {
    return detail::LoadRaw<uint16_t>(p);
}
inline uint32_t LoadLe32(const void* p) noexcept {
    return detail::LoadRaw<uint32_t>(p);
}
inline uint64_t LoadLe64(const void* p) noexcept {
    return detail::LoadRaw<uint64_t>(p);
}

inline uint16_t LoadBe16(const void* p) noexcept {
    return __builtin_bswap16(detail::LoadRaw<uint16_t>(p));
}
inline uint32_t LoadBe32(const void* p) noexcept {
    return __builtin_bswap32(detail::LoadRaw<uint32_t>(p));
}
inline uint64_t LoadBe64(const void* p) noexcept {
    return __builtin_bswap64(detail::LoadRaw<uint64_t>(p));
}

inline void StoreLe16(void* p, uint16_t v) noexcept {
    detail::StoreRaw(p, v);
}
inline void StoreLe32(void* p, uint32_t v) noexcept {
    detail::StoreRaw(p, v);
}
inline void StoreLe64(void* p, uint64_t v) noexcept {
    detail::StoreRaw(p, v);
}

inline void StoreBe16(void* p, uint16_t v) noexcept {
    detail::StoreRaw(p, __builtin_bswap16(v));
}
inline void StoreBe32(void* p, uint32_t v) noexcept {
    detail::StoreRaw(p, __builtin_bswap32(v));
}
inline void StoreBe64(void* p, uint64_t v) noexcept {
    detail::StoreRaw(p, __builtin_bswap64(v));
}

}  // namespace Rook_U50
