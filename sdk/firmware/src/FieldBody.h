// Reading one field body member by member: compact integers and raw
// big-endian doubles, in the field's wire order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace rook::firmware {

enum class Member : uint8_t { kVarint, kDouble };

inline constexpr std::size_t kMaxMembers = 8;

// Member values in wire order: a compact integer as its int64 bits, a double
// as its bit pattern. A member cut short by the end of the body reads 0 and
// ends the body, so every member after it reads 0 too.
using MemberValues = std::array<uint64_t, kMaxMembers>;

// Every body byte is XORed with `key` before it is read (0 for a clear body).
void DecodeMembers(const uint8_t* body, std::size_t size, uint8_t key,
                   std::span<const Member> layout, MemberValues& out);

}  // namespace rook::firmware
