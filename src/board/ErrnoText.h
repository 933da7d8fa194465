// The system's text for an errno value, safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstring>

namespace Rook_U50 {

// Room for the longest text glibc gives.
inline constexpr std::size_t kErrnoTextSize = 128;

namespace detail {
// strerror_r comes in a GNU form (returns the text) and an XSI form (fills the
// buffer); both are handled.
inline const char* ErrnoTextResult(const char* text, const char*) {
    return text;
}
inline const char* ErrnoTextResult(int rc, const char* buffer) {
    return rc == 0 ? buffer : "Unknown error";
}
}  // namespace detail

inline const char* ErrnoText(int error, char (&buffer)[kErrnoTextSize]) {
    buffer[0] = '\0';
    return detail::ErrnoTextResult(::strerror_r(error, buffer, sizeof buffer), buffer);
}

}  // namespace Rook_U50
