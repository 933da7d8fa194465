// A printf call taken apart so that its text can be made later, on another
// thread: the arguments are read by the kinds the format's directives name
// and kept by value (the bytes of every string, never its address), and the
// text is made from them with the same directives, one at a time, so that it
// is exactly what vsnprintf would have made at the call.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace Rook_U50 {

// Returned by CaptureArgs for a call that must be formatted where it is made.
inline constexpr std::size_t kNotCaptured = SIZE_MAX;

// Reads from `args` every argument that `format` names into `out`, at most
// `room` bytes, and returns the bytes used. kNotCaptured when they do not fit,
// or when the format names something whose text depends on more than the
// argument's value at the call: %n, %m (errno), wide characters and strings,
// positional arguments, a conversion this code does not know. `args` is
// consumed.
std::size_t CaptureArgs(const char* format, va_list args, unsigned char* out,
                        std::size_t room) noexcept;

// Makes the text of `format` with arguments captured by CaptureArgs into
// `out` (`room` > 0 bytes, always terminated), cut where vsnprintf would cut
// it. Returns the length written, or -1 when a conversion failed.
int FormatCaptured(char* out, std::size_t room, const char* format,
                   const unsigned char* args) noexcept;

}  // namespace Rook_U50
