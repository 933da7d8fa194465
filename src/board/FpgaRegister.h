// The board's register map as the host programs it. Register n is the 32-bit
// word at byte offset 4n of the register core's space.
#pragma once

#include <cstdint>

namespace Rook_U50 {

// The core of the board's core tree that carries these registers.
inline constexpr uint16_t CORE_ID = 474;

inline constexpr uint32_t TABLE_END_FLAG = 13;
inline constexpr uint32_t UDP_SRC_IP_A = 14;
inline constexpr uint32_t UDP_SRC_IP_B = 15;
inline constexpr uint32_t UDP_DST_PORT_A = 16;
inline constexpr uint32_t UDP_DST_PORT_B = 17;
// The firmware's own spelling.
inline constexpr uint32_t KEY_TYEP = 18;
inline constexpr uint32_t ARG = 19;
// 1: the host decodes the feed; 0: the board does.
inline constexpr uint32_t SOFT_HW_SW = 20;
inline constexpr uint32_t RESET = 21;
inline constexpr uint32_t INVALID_VALUE_SW = 22;
inline constexpr uint32_t SOFT_VERSION = 23;
inline constexpr uint32_t UDP_SEQNUM = 24;
inline constexpr uint32_t CHECK_SOFT_VERSION_RESULT = 64;
inline constexpr uint32_t COMPILE_DATE = 65;
inline constexpr uint32_t COMPILE_VER = 66;
// First of the 85 registers that take one contract-table row.
inline constexpr uint32_t CONTRACT_TABLE_BASE = 320;

}  // namespace Rook_U50
