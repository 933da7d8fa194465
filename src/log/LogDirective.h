// One printf directive taken apart: where it is, whether it reads a width or
// a precision argument, and the C type of its value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rook_U50 {

// The C type that a directive's argument is read and passed as.
enum class EArgKind : uint8_t {
    kLiteralPercent,  // "%%": no argument
    kInt,             // no length, hh or h; %c
    kLong,
    kLongLong,
    kIntMax,
    kSize,
    kPtrdiff,
    kDouble,
    kLongDouble,
    kPointer,
    kString,
    kUnsupported,
};

// Longest directive kept, '%' to conversion; longer ones are formatted at the call.
constexpr std::size_t kMaxDirectiveLength = 31;
constexpr int kNoPrecision = -1;

struct SDirective {
    const char* begin;  // the '%'
    const char* end;    // one past the conversion
    bool widthStar;
    bool precisionStar;
    int precision;  // given as digits; kNoPrecision otherwise
    EArgKind kind;
    char conversion;
    // No flag, width or precision, and no h or hh (which would narrow the value).
    bool plain;
};

// The next directive at or after `p`; false when none is left. The text
// before it is literal.
bool NextDirective(const char* p, SDirective& d) noexcept;

}  // namespace Rook_U50
