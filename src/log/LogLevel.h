// Log levels, one bit each, so that a level mask selects any combination.
#pragma once

#include <cstdint>

namespace Rook_U50 {

enum ELOGLEVEL : int32_t {
    LOG_ERROR = 1,
    LOG_WARNING = 2,
    LOG_INFO = 4,
    LOG_DEBUG = 8,
    LOG_DEBUG_EX = 16,
};

// Everything but LOG_DEBUG_EX.
inline constexpr int32_t kDefaultLogMask = LOG_ERROR | LOG_WARNING | LOG_INFO | LOG_DEBUG;
inline constexpr int32_t kAllLogLevels = kDefaultLogMask | LOG_DEBUG_EX;

}  // namespace Rook_U50
