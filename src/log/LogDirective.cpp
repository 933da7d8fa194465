/*
 * Splits a printf format into directives without touching the arguments. NextDirective steps over
 * flags, width, precision and length in printf's order, then KindOf and IntegerKind turn the
 * length and conversion into the C type to read. A directive that cannot be handled still returns
 * true, with kind kUnsupported, so false means just that no '%' is left.
 */
#include "log/LogDirective.h"

#include <algorithm>
#include <cstring>

namespace Rook_U50 {
namespace {

bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}
bool IsFlag(char c) noexcept {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\'';
}
bool IsLengthModifier(char c) noexcept {
    return c == 'h' || c == 'l' || c == 'L' || c == 'q' || c == 'j' || c == 'z' || c == 't';
}

// Just the first letter is read, except to tell l from ll; NextDirective rejects bad pairs such as
// "lh". h and hh give kInt because variadic calls promote short and char to int.
EArgKind IntegerKind(const char* length, std::size_t lengthSize) noexcept {
    if (lengthSize == 0) return EArgKind::kInt;
    switch (length[0]) {
        case 'h':
            return EArgKind::kInt;
        case 'l':
            return lengthSize == 2 ? EArgKind::kLongLong : EArgKind::kLong;
        case 'q':
            return EArgKind::kLongLong;
        case 'j':
            return EArgKind::kIntMax;
        case 'z':
            return EArgKind::kSize;
        case 't':
            return EArgKind::kPtrdiff;
        default:
            return EArgKind::kUnsupported;  // L with an integer conversion
    }
}

EArgKind KindOf(char conversion, const char* length, std::size_t lengthSize) noexcept {
    switch (conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            return IntegerKind(length, lengthSize);
        case 'c':
            return lengthSize == 0 ? EArgKind::kInt : EArgKind::kUnsupported;
        case 's':
            return lengthSize == 0 ? EArgKind::kString : EArgKind::kUnsupported;
        case 'p':
            return lengthSize == 0 ? EArgKind::kPointer : EArgKind::kUnsupported;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // In printf an l before a floating conversion changes nothing: %lf reads a double, as
            // %f does.
            if (lengthSize == 0 || (lengthSize == 1 && length[0] == 'l')) return EArgKind::kDouble;
            return lengthSize == 1 && length[0] == 'L' ? EArgKind::kLongDouble
                                                       : EArgKind::kUnsupported;
        default:
            return EArgKind::kUnsupported;  // %n, %m, wide forms, unknown
    }
}

}  // namespace

bool NextDirective(const char* p, SDirective& d) noexcept {
    const char* q = std::strchr(p, '%');
    if (q == nullptr) return false;
    // Starts as kUnsupported, so the early returns below need to set just the end.
    d = SDirective{q, q + 1, false, false, kNoPrecision, EArgKind::kUnsupported, '\0', false};
    ++q;
    if (*q == '%') {
        d.end = q + 1;
        d.kind = EArgKind::kLiteralPercent;
        return true;
    }
    while (IsFlag(*q)) ++q;
    if (*q == '*') {
        d.widthStar = true;
        ++q;
    }
    while (IsDigit(*q)) ++q;
    if (*q == '$') {  // positional arguments
        d.end = q + 1;
        return true;
    }
    // A '.' without digits means precision 0, as in printf, and not kNoPrecision.
    if (*q == '.') {
        ++q;
        if (*q == '*') {
            d.precisionStar = true;
            ++q;
        } else {
            long precision = 0;
            for (; IsDigit(*q); ++q) {
                // Clamped at each digit so that the cast to int below keeps the value.
                precision = std::min<long>(precision * 10 + (*q - '0'), INT32_MAX);
            }
            d.precision = static_cast<int>(precision);
        }
    }
    const char* length = q;
    while (IsLengthModifier(*q)) ++q;
    const std::size_t lengthSize = static_cast<std::size_t>(q - length);
    const bool lengthKnown = lengthSize <= 1 || (lengthSize == 2 && length[0] == length[1] &&
                                                 (*length == 'h' || *length == 'l'));
    // The format ends inside the directive: end stays on the terminator, so a search from there
    // finds nothing and does not run past the text.
    if (*q == '\0') {
        d.end = q;
        return true;
    }
    d.end = q + 1;
    d.kind = lengthKnown ? KindOf(*q, length, lengthSize) : EArgKind::kUnsupported;
    d.conversion = *q;
    // The length starting right after '%' proves that no flag, width or precision came between:
    // true for "%ld", false for "%5d".
    d.plain = length == d.begin + 1 && (lengthSize == 0 || length[0] != 'h');
    // The formatter copies a directive into a buffer of kMaxDirectiveLength + 1 bytes, so a longer
    // one must not pass as supported.
    if (static_cast<std::size_t>(d.end - d.begin) > kMaxDirectiveLength) {
        d.kind = EArgKind::kUnsupported;
    }
    return true;
}

}  // namespace Rook_U50
