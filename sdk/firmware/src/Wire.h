// Byte order on the board: the exchange's headers and raw doubles are
// big-endian; the contract table and every message the board sends up are
// little-endian. Built byte by byte, so nothing depends on the host's order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace rook::firmware {

namespace wire_detail {
template <class T>
T LoadBe(const uint8_t* p) noexcept {
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        v = static_cast<T>(v << 8 | p[i]);
    }
    return v;
}
template <class T>
T LoadLe(const uint8_t* p) noexcept {
    T v = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) {
        v = static_cast<T>(v << 8 | p[i]);
    }
    return v;
}
template <class T>
void StoreLe(uint8_t* p, T v) noexcept {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
}  // namespace wire_detail

inline uint16_t LoadBe16(const uint8_t* p) noexcept {
    return wire_detail::LoadBe<uint16_t>(p);
}
inline uint32_t LoadBe32(const uint8_t* p) noexcept {
    return wire_detail::LoadBe<uint32_t>(p);
}
inline uint64_t LoadBe64(const uint8_t* p) noexcept {
    return wire_detail::LoadBe<uint64_t>(p);
}
inline uint32_t LoadLe32(const uint8_t* p) noexcept {
    return wire_detail::LoadLe<uint32_t>(p);
}
inline uint64_t LoadLe64(const uint8_t* p) noexcept {
    return wire_detail::LoadLe<uint64_t>(p);
}

inline void StoreLe16(uint8_t* p, uint16_t v) noexcept {
    wire_detail::StoreLe(p, v);
}
inline void StoreLe32(uint8_t* p, uint32_t v) noexcept {
    wire_detail::StoreLe(p, v);
}
inline void StoreLe64(uint8_t* p, uint64_t v) noexcept {
    wire_detail::StoreLe(p, v);
}
inline void StoreLeI32(uint8_t* p, int32_t v) noexcept {
    StoreLe32(p, static_cast<uint32_t>(v));
}
inline void StoreLeI64(uint8_t* p, int64_t v) noexcept {
    StoreLe64(p, static_cast<uint64_t>(v));
}
inline void StoreLeDouble(uint8_t* p, double v) noexcept {
    StoreLe64(p, std::bit_cast<uint64_t>(v));
}

}  // namespace rook::firmware
