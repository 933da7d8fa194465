// The receiver's times are nanoseconds of the library's wall clock
// (Rook_U50::WallClockNs, or a frame's receive time on the same scale).
#pragma once

#include <cstdint>

inline constexpr uint64_t kNanosPerMicro = 1000;
inline constexpr uint64_t kNanosPerSecond = 1000000000;
