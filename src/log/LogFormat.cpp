/*
 * Splits printf in two: CaptureArgs copies the arguments of a call into a byte buffer, and
 * FormatCaptured later makes the text from the format and those bytes. The bytes carry no type
 * tags, so both sides must walk the same format and take the values in the same order: width star,
 * precision star, then the value. Capturing looks the format up in a small per-thread table of
 * parsed recipes, while formatting parses it again. Whatever cannot be captured, or does not fit,
 * yields kNotCaptured for the whole call.
 */
#include "log/LogFormat.h"

#include "log/LogDirective.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Rook_U50 {
namespace {

// Marks a null string argument in place of its length.
constexpr uint16_t kNullString = UINT16_MAX;

// Packs values back to back without padding. They may therefore lie unaligned, which is why both
// this class and CArgReader go through memcpy.
class CArgWriter {
  public:
    CArgWriter(unsigned char* out, std::size_t room) noexcept : m_out(out), m_room(room) {}
    template <typename T>
    bool Put(const T& value) noexcept {
        return PutBytes(&value, sizeof value);
    }
    bool PutBytes(const void* bytes, std::size_t size) noexcept {
        // m_used never exceeds m_room, so the subtraction cannot wrap; a value that does not fit
        // is not written in part.
        if (m_room - m_used < size) return false;
        std::memcpy(m_out + m_used, bytes, size);
        m_used += size;
        return true;
    }
    std::size_t Used() const noexcept { return m_used; }

  private:
    unsigned char* m_out;
    std::size_t m_room;
    std::size_t m_used = 0;
};

// Stores a two-byte length, the text and a terminator: "abc" takes 2 + 3 + 1 = 6 bytes, a null
// pointer just the two-byte marker. The text is copied because the caller's string may be gone by
// the time the line is made.
bool CaptureString(const char* text, int precision, CArgWriter& writer) noexcept {
    if (text == nullptr) return writer.Put(kNullString);
    // A precision bounds what printf reads: the text need not be terminated.
    const std::size_t length =
        precision >= 0 ? ::strnlen(text, static_cast<std::size_t>(precision)) : std::strlen(text);
    // 65535 is the null marker, so 65534 bytes is the longest text that can be captured.
    if (length >= kNullString) return false;
    const char terminator = '\0';
    return writer.Put(static_cast<uint16_t>(length)) && writer.PutBytes(text, length) &&
           writer.Put(terminator);
}

// Each va_arg type must match what the caller passed, or the arguments after it are misread too.
// There is no case for char, short or float because variadic calls promote them to int and double.
bool CaptureValue(EArgKind kind, int precision, va_list* list, CArgWriter& writer) noexcept {
    va_list& args = *list;
    switch (kind) {
        case EArgKind::kInt:
            return writer.Put(va_arg(args, int));
        case EArgKind::kLong:
            return writer.Put(va_arg(args, long));
        case EArgKind::kLongLong:
            return writer.Put(va_arg(args, long long));
        case EArgKind::kIntMax:
            return writer.Put(va_arg(args, intmax_t));
        case EArgKind::kSize:
            return writer.Put(va_arg(args, std::size_t));
        case EArgKind::kPtrdiff:
            return writer.Put(va_arg(args, ptrdiff_t));
        case EArgKind::kDouble:
            return writer.Put(va_arg(args, double));
        case EArgKind::kLongDouble:
            return writer.Put(va_arg(args, long double));
        case EArgKind::kPointer:
            return writer.Put(va_arg(args, void*));
        case EArgKind::kString:
            return CaptureString(va_arg(args, const char*), precision, writer);
        case EArgKind::kLiteralPercent:
        case EArgKind::kUnsupported:
            break;
    }
    return false;
}

// Has no bounds check: it relies on Get being called with the types and in the order that
// CaptureArg used.
class CArgReader {
  public:
    explicit CArgReader(const unsigned char* in) noexcept : m_in(in) {}
    template <typename T>
    T Get() noexcept {
        T value;
        std::memcpy(&value, m_in, sizeof value);
        m_in += sizeof value;
        return value;
    }
    // The pointer returned points into the captured bytes and lasts only as long as they do.
    const char* GetString() noexcept {
        const uint16_t length = Get<uint16_t>();
        if (length == kNullString) return nullptr;
        const char* text = reinterpret_cast<const char*>(m_in);
        // The extra byte is the terminator that CaptureString added.
        m_in += length + 1u;
        return text;
    }

  private:
    const unsigned char* m_in;
};

// One directive with its own arguments, the stars' values first, as printf
// takes them.
template <typename T>
int FormatOne(char* out, std::size_t room, const char* directiveText, const SDirective& d,
              int width, int precision, T value) noexcept {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (d.widthStar && d.precisionStar)
        return std::snprintf(out, room, directiveText, width, precision, value);
    if (d.widthStar) return std::snprintf(out, room, directiveText, width, value);
    if (d.precisionStar) return std::snprintf(out, room, directiveText, precision, value);
    return std::snprintf(out, room, directiveText, value);
#pragma GCC diagnostic pop
}

// What snprintf returns for a text of `length`: it keeps what fits.
int Emit(char* out, std::size_t room, const char* text, std::size_t length) noexcept {
    // room must be at least 1, or room - 1 wraps. The full length is returned even when the text
    // is cut, so callers clamp it.
    const std::size_t kept = std::min(length, room - 1);
    std::memcpy(out, text, kept);
    out[kept] = '\0';
    return static_cast<int>(length);
}

// %d, %i, %u and %x of any kept length, without snprintf's setup: the writer
// spends most of a line in it. The same digits printf makes.
int FormatPlainInteger(char* out, std::size_t room, const SDirective& d,
                       CArgReader& reader) noexcept {
    const bool isInt = d.kind == EArgKind::kInt;
    // Kinds other than kInt are read as eight bytes, the size that long, long long, intmax_t,
    // size_t and ptrdiff_t share on LP64 platforms. A kind of another size must not come this way.
    const int64_t value = isInt ? reader.Get<int>() : reader.Get<int64_t>();
    const bool isSigned = d.conversion == 'd' || d.conversion == 'i';
    // Negating in unsigned arithmetic keeps the most negative value defined: INT64_MIN gives 2^63.
    // For an unsigned conversion of an int, the cast to 32 bits undoes the sign extension, so -1
    // with %u prints 4294967295 and not a 64-bit number.
    uint64_t magnitude =
        isSigned ? (value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value))
        : isInt  ? static_cast<uint32_t>(value)
                 : static_cast<uint64_t>(value);
    // Enough for the 20 digits of the largest uint64_t, or 19 digits and a sign; Emit adds the
    // terminator in the output.
    char digits[24];
    char* const end = digits + sizeof digits;
    char* p = end;
    if (d.conversion == 'x') {
        // The digits are made from the last to the first, and the body runs once even for zero,
        // which gives "0".
        do {
            *--p = "0123456789abcdef"[magnitude & 0xF];
            magnitude >>= 4;
        } while (magnitude != 0);
    } else {
        do {
            *--p = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (isSigned && value < 0) *--p = '-';
    }
    return Emit(out, room, p, static_cast<std::size_t>(end - p));
}

int FormatPlain(char* out, std::size_t room, const SDirective& d, CArgReader& reader) noexcept {
    if (d.conversion == 's') {
        const char* text = reader.GetString();
        if (text == nullptr) text = "(null)";  // as printf writes it
        // strlen is sound even when the caller's text had no terminator, since the captured copy
        // has its own.
        return Emit(out, room, text, std::strlen(text));
    }
    return FormatPlainInteger(out, room, d, reader);
}

// A conversion added here also needs handling in FormatPlainInteger, which treats everything but x
// as decimal. %c, %p, %o, %X and the floating ones go to snprintf.
bool HasPlainForm(const SDirective& d) noexcept {
    return d.plain && (d.conversion == 's' || d.conversion == 'd' || d.conversion == 'i' ||
                       d.conversion == 'u' || d.conversion == 'x');
}

int FormatDirective(char* out, std::size_t room, const SDirective& d, CArgReader& reader) noexcept {
    if (HasPlainForm(d)) return FormatPlain(out, room, d, reader);
    // Large enough because NextDirective marks longer directives kUnsupported, and CaptureArgs
    // refuses a format that has one.
    char directiveText[kMaxDirectiveLength + 1];
    const std::size_t directiveLength = static_cast<std::size_t>(d.end - d.begin);
    std::memcpy(directiveText, d.begin, directiveLength);
    directiveText[directiveLength] = '\0';
    // Read in separate statements, width first, to match the order in which CaptureArg stored
    // them.
    const int width = d.widthStar ? reader.Get<int>() : 0;
    const int precision = d.precisionStar ? reader.Get<int>() : 0;
    switch (d.kind) {
        case EArgKind::kInt:
            return FormatOne(out, room, directiveText, d, width, precision, reader.Get<int>());
        case EArgKind::kLong:
            return FormatOne(out, room, directiveText, d, width, precision, reader.Get<long>());
        case EArgKind::kLongLong:
            return FormatOne(out, room, directiveText, d, width, precision,
                             reader.Get<long long>());
        case EArgKind::kIntMax:
            return FormatOne(out, room, directiveText, d, width, precision, reader.Get<intmax_t>());
        case EArgKind::kSize:
            return FormatOne(out, room, directiveText, d, width, precision,
                             reader.Get<std::size_t>());
        case EArgKind::kPtrdiff:
            return FormatOne(out, room, directiveText, d, width, precision,
                             reader.Get<ptrdiff_t>());
        case EArgKind::kDouble:
            return FormatOne(out, room, directiveText, d, width, precision, reader.Get<double>());
        case EArgKind::kLongDouble:
            return FormatOne(out, room, directiveText, d, width, precision,
                             reader.Get<long double>());
        case EArgKind::kPointer:
            return FormatOne(out, room, directiveText, d, width, precision, reader.Get<void*>());
        case EArgKind::kString:
            // With a precision the copy may already be shortened; snprintf applies the same
            // precision again, which changes nothing.
            return FormatOne(out, room, directiveText, d, width, precision, reader.GetString());
        case EArgKind::kLiteralPercent:
        case EArgKind::kUnsupported:
            break;
    }
    return -1;
}

// What capturing needs of a format, parsed once per thread for each format
// address: formats are literals (the writer reads the format at the same
// address later), so the address names the text.
struct SRecipeArg {
    EArgKind kind;
    bool widthStar;
    bool precisionStar;
    int precision;
};
constexpr std::size_t kRecipeArgs = 12;
constexpr std::size_t kRecipesPerThread = 64;

// A format that cannot be captured is kept as well, with capturable false, so later calls skip the
// parsing.
struct SRecipe {
    const char* format;
    bool capturable;
    uint8_t count;
    SRecipeArg args[kRecipeArgs];
};

// One table per thread needs no lock. It starts zeroed, and a null format marks a slot that holds
// no recipe.
thread_local SRecipe t_recipes[kRecipesPerThread];

// False when the format has more arguments than a recipe holds.
bool BuildRecipe(const char* format, SRecipe& recipe) noexcept {
    // Cleared first and set again at the end, so a slot left half filled by the early return
    // matches no format.
    recipe.format = nullptr;
    recipe.capturable = true;
    recipe.count = 0;
    SDirective d{};
    for (const char* p = format; NextDirective(p, d); p = d.end) {
        if (d.kind == EArgKind::kLiteralPercent) continue;
        if (d.kind == EArgKind::kUnsupported) {
            recipe.capturable = false;
            break;
        }
        if (recipe.count == kRecipeArgs) return false;
        recipe.args[recipe.count++] = {d.kind, d.widthStar, d.precisionStar, d.precision};
    }
    recipe.format = format;
    return true;
}

// The && chain fixes the order in which the arguments are read and stops at the first that does
// not fit. A negative star precision counts as none, as in printf: the raw value is stored for
// snprintf, but the string is then measured to its terminator.
bool CaptureArg(const SRecipeArg& arg, va_list* list, CArgWriter& writer) noexcept {
    int precision = arg.precision;
    return (!arg.widthStar || writer.Put(va_arg(*list, int))) &&
           (!arg.precisionStar || writer.Put(precision = va_arg(*list, int))) &&
           CaptureValue(arg.kind, precision < 0 ? kNoPrecision : precision, list, writer);
}

}  // namespace

std::size_t CaptureArgs(const char* format, va_list args, unsigned char* out,
                        std::size_t room) noexcept {
    const auto address = reinterpret_cast<uintptr_t>(format);
    // Mixing in higher address bits spreads formats whose low bits agree: 0x1000 goes to slot 32
    // and 0x2000 to slot 0, where the plain remainder would put both in slot 0. Two formats that
    // share a slot replace each other, which costs a new parse but no wrong result.
    SRecipe& recipe = t_recipes[(address ^ (address >> 7)) % kRecipesPerThread];
    SRecipe uncached;
    const SRecipe* use = &recipe;
    // False from BuildRecipe means more than kRecipeArgs arguments. uncached then serves just to
    // pass the capturable test, and the format is parsed during the capture below.
    if (recipe.format != format && !BuildRecipe(format, recipe)) {
        use = &uncached;
        uncached.capturable = true;
        uncached.count = 0;
    }
    if (!use->capturable) return kNotCaptured;

    CArgWriter writer(out, room);
    // Read through a pointer to a copy, so that the helpers' reads carry over.
    va_list list;
    // Reading from a copy leaves the caller's args where they were, still usable when the capture
    // fails.
    va_copy(list, args);
    bool captured = true;
    if (use == &recipe) {
        for (uint8_t i = 0; captured && i < recipe.count; ++i) {
            captured = CaptureArg(recipe.args[i], &list, writer);
        }
    } else {
        SDirective d{};
        for (const char* p = format; captured && NextDirective(p, d); p = d.end) {
            if (d.kind == EArgKind::kLiteralPercent) continue;
            // The kind is tested here because BuildRecipe stopped at the thirteenth argument and
            // may not have seen an unsupported directive further on.
            captured =
                d.kind != EArgKind::kUnsupported &&
                CaptureArg({d.kind, d.widthStar, d.precisionStar, d.precision}, &list, writer);
        }
    }
    va_end(list);
    // After a failure out may hold the first few arguments; they mean nothing without a length.
    return captured ? writer.Used() : kNotCaptured;
}

// args must come from a successful CaptureArgs on the same format text, and room must be at least
// 1. The result is the length kept, not the length wanted as with snprintf, or -1 when a directive
// fails.
int FormatCaptured(char* out, std::size_t room, const char* format,
                   const unsigned char* args) noexcept {
    CArgReader reader(args);
    std::size_t length = 0;
    const std::size_t limit = room - 1;
    auto literal = [&](const char* from, std::size_t size) {
        const std::size_t n = std::min(size, limit - length);
        std::memcpy(out + length, from, n);
        length += n;
    };
    SDirective d{};
    const char* p = format;
    // Stops once the output is full; the arguments left unread do not matter, as nothing after
    // them is printed.
    for (; length < limit && NextDirective(p, d); p = d.end) {
        literal(p, static_cast<std::size_t>(d.begin - p));
        if (d.kind == EArgKind::kLiteralPercent) {
            literal("%", 1);
            continue;
        }
        if (length == limit) break;
        const int written = FormatDirective(out + length, room - length, d, reader);
        if (written < 0) return -1;
        // Clamps a cut directive to what was stored. With room 8, "n=%d!" and 12345678, the limit
        // is 7: "n=" takes 2, the number reports 8 but keeps 5, and the line ends as "n=12345"
        // without the '!'.
        length += std::min(static_cast<std::size_t>(written), limit - length);
    }
    // p is now past the last directive, so this is the text after it, or the whole format when it
    // has none.
    if (length < limit) literal(p, std::strlen(p));
    out[length] = '\0';
    return static_cast<int>(length);
}

}  // namespace Rook_U50
