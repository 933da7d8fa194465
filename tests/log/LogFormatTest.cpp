/*
 * Checks that the text of a log call can be made later from captured arguments and still equals
 * what vsnprintf makes at once. Later() runs CaptureArgs and then FormatCaptured with the same
 * format, Now() runs vsnprintf with the same room, and one table of cases compares the two. A
 * second table holds calls that CaptureArgs must turn down. The last case changes a string between
 * capture and formatting.
 */
#include "log/LogFormat.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <utility>

namespace Rook_U50 {
namespace {

constexpr std::size_t kRoom = 256;
constexpr std::size_t kArgsRoom = 200;

// The text made later from the captured arguments; "<not captured>" when the
// call must be formatted where it is made.
std::string LaterV(std::size_t room, const char* format, va_list list) {
    unsigned char args[kArgsRoom];
    const std::size_t used = CaptureArgs(format, list, args, sizeof args);
    if (used == kNotCaptured) return "<not captured>";
    // Filled with '#' so that a missing terminator shows in the check below.
    std::string text(room, '#');
    const int length = FormatCaptured(text.data(), room, format, args);
    if (length < 0) return "<failed>";
    // The returned length is that of the cut text: with room 12, "abc 0123456" gives 11 and the
    // terminator stands at index 11.
    EXPECT_EQ(text[static_cast<std::size_t>(length)], '\0');
    text.resize(static_cast<std::size_t>(length));
    return text;
}

__attribute__((format(printf, 2, 3))) std::string Later(std::size_t room, const char* format, ...) {
    va_list list;
    va_start(list, format);
    std::string text = LaterV(room, format, list);
    va_end(list);
    return text;
}

// For formats that the compiler's format check refuses.
std::string LaterUnchecked(std::size_t room, const char* format, ...) {
    va_list list;
    va_start(list, format);
    std::string text = LaterV(room, format, list);
    va_end(list);
    return text;
}

// What vsnprintf makes at the call, cut the same way.
__attribute__((format(printf, 2, 3))) std::string Now(std::size_t room, const char* format, ...) {
    std::string text(room, '#');
    va_list list;
    va_start(list, format);
    const int length = std::vsnprintf(text.data(), room, format, list);
    va_end(list);
    // vsnprintf returns the uncut length, so it is capped at room - 1; room must be at least 1 or
    // that wraps. A failure gives an empty text here but "<failed>" in LaterV, so the two differ.
    text.resize(std::min(static_cast<std::size_t>(std::max(length, 0)), room - 1));
    return text;
}

struct SSameTextCase {
    const char* name;
    // Both texts of one call: (later, now).
    std::function<std::pair<std::string, std::string>()> texts;
};

// The arguments are expanded twice, so they must have no side effects, and the lambda captures
// nothing, so they cannot use the locals of a function.
#define BOTH_IN(room, ...) \
    [] { return std::pair{Later(room, __VA_ARGS__), Now(room, __VA_ARGS__)}; }
#define BOTH(...) BOTH_IN(kRoom, __VA_ARGS__)

const char kUnterminated[4] = {'a', 'b', 'c', 'd'};
// Null, unknown to the compiler, which would otherwise refuse the call.
const char* volatile g_null = nullptr;

// The cut cases keep room - 1 characters: room 8 leaves "0123456", and room 6 leaves "abcde", full
// before %d is reached.
const SSameTextCase kSameTextCases[] = {
    {"receiver_prefix", BOTH("[%s:%d] [%s] channel[%d], v %ld", "Recv.cpp", 42, "Start", 3, -7L)},
    {"every_integer_length",
     BOTH("%hhd %hd %d %ld %lld %jd %zu %td %u %lu %llu", static_cast<char>(-3),
          static_cast<short>(-300), INT_MIN, LONG_MIN, LLONG_MIN, INTMAX_MAX, SIZE_MAX,
          static_cast<ptrdiff_t>(-9), UINT_MAX, ULONG_MAX, ULLONG_MAX)},
    {"plain_forms_at_their_limits",
     BOTH("%d %i %u %x %ld %lu %lx %lld %llx %zd %zx %jd %td %s|%s", INT_MIN, INT_MAX, 0u, 0u,
          LONG_MAX, 0UL, ULONG_MAX, LLONG_MIN + 1, 0x1234abcdULL, static_cast<ssize_t>(-5),
          SIZE_MAX, INTMAX_MIN, PTRDIFF_MAX, "", "text")},
    {"bases_flags_and_widths", BOTH("%08x|%-6X|%#o|%+5d|% d|%04d", 0xbeefu, 0xabu, 8u, 5, 7, 42)},
    {"floating_point",
     BOTH("%f %lf %.3e %10.2g %a %Lf", 3500.25, -0.5, 1e300, 0.000123, 1.0, 2.5L)},
    {"char_pointer_percent", BOTH("%c%c 100%% %p %p", 'o', 'k', static_cast<void*>(nullptr),
                                  reinterpret_cast<void*>(0x1234))},
    {"null_strings", BOTH("[%s] [%.3s] [%10s] [%.8s]", g_null, g_null, g_null, g_null)},
    // The capture must not look past the precision; the reference gets a
    // terminated copy (the sanitizer's printf check reads to the end).
    {"precision_bounds_an_unterminated_text",
     [] {
         // Both must give "[abc] [abcd] []"; reading a fifth character would leave the array.
         return std::pair{
             Later(kRoom, "[%.*s] [%.4s] [%.0s]", 3, kUnterminated, kUnterminated, kUnterminated),
             Now(kRoom, "[%.*s] [%.4s] [%.0s]", 3, "abcd", "abcd", "abcd")};
     }},
    {"star_width_and_precision",
     BOTH("[%*d] [%-*d] [%*.*f] [%.*s] [%*s]", 6, 1, 4, 2, 9, 3, 2.71828, -1, "negative", -5, "l")},
    {"directive_text_inside_a_string_argument", BOTH("%s and %d", "%n%s%d%%", 5)},
    {"cut_inside_a_directive", BOTH_IN(12, "abc %s %d", "0123456789", 12345)},
    {"cut_inside_the_literal_text", BOTH_IN(8, "0123456789abcdef %d", 1)},
    {"cut_right_after_a_directive", BOTH_IN(6, "%s%d%s", "abcde", 7, "zz")},
    {"no_directive", BOTH("plain text")},
    {"more_arguments_than_a_format_parsed_once_holds",
     BOTH("%d %d %d %d %d %d %d %d %d %d %d %d %s %d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
          "thirteen", 14)},
};

// Names the case in a failure message, where gtest would otherwise print the struct's bytes.
void PrintTo(const SSameTextCase& c, std::ostream* os) {
    *os << c.name;
}

class SameTextTest : public ::testing::TestWithParam<SSameTextCase> {};

TEST_P(SameTextTest, LaterTextEqualsTheTextAtTheCall) {
    const auto [later, now] = GetParam().texts();
    EXPECT_EQ(later, now);
}

INSTANTIATE_TEST_SUITE_P(Formats, SameTextTest, ::testing::ValuesIn(kSameTextCases),
                         [](const ::testing::TestParamInfo<SSameTextCase>& info) {
                             // Becomes part of the test's name, so it must be unique in its table
                             // and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

struct SNotCapturedCase {
    const char* name;
    std::function<std::string()> later;
};

// As long as the argument buffer, 200 characters, so no byte is left to end or measure it. The
// two-string case uses 100 characters twice and reaches the same limit only in the sum.
const std::string kLong(kArgsRoom, 'x');

// Formats whose result or effect belongs to the call, such as %m reading errno and %n storing
// through a pointer, stand beside malformed directives and strings too long for the buffer.
const SNotCapturedCase kNotCapturedCases[] = {
    {"errno_text", [] { return Later(kRoom, "open failed: %m"); }},
    {"wide_string", [] { return Later(kRoom, "%ls", L"wide"); }},
    {"wide_char", [] { return Later(kRoom, "%lc", static_cast<wint_t>(L'w')); }},
    {"positional", [] { return Later(kRoom, "%2$d %1$d", 1, 2); }},
    {"written_count", [] { return LaterUnchecked(kRoom, "abc%n", static_cast<int*>(nullptr)); }},
    {"lone_percent_at_the_end", [] { return LaterUnchecked(kRoom, "100%"); }},
    {"unknown_conversion", [] { return LaterUnchecked(kRoom, "%y", 1); }},
    {"string_longer_than_the_room", [] { return Later(kRoom, "%s", kLong.c_str()); }},
    {"arguments_beyond_the_room",
     [] { return Later(kRoom, "%s %s", kLong.substr(100).c_str(), kLong.substr(100).c_str()); }},
};

void PrintTo(const SNotCapturedCase& c, std::ostream* os) {
    *os << c.name;
}

class NotCapturedTest : public ::testing::TestWithParam<SNotCapturedCase> {};

TEST_P(NotCapturedTest, IsLeftToTheCaller) {
    EXPECT_EQ(GetParam().later(), "<not captured>");
}

INSTANTIATE_TEST_SUITE_P(Formats, NotCapturedTest, ::testing::ValuesIn(kNotCapturedCases),
                         [](const ::testing::TestParamInfo<SNotCapturedCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CaptureArgsTest, StringsAreCopiedNotReferenced) {
    char text[] = "before";
    unsigned char args[kArgsRoom];
    // args outlives the call but the va_list does not, so what FormatCaptured needs must all be in
    // args.
    auto capture = [&](const char* format, ...) {
        va_list list;
        va_start(list, format);
        const std::size_t used = CaptureArgs(format, list, args, sizeof args);
        va_end(list);
        return used;
    };
    ASSERT_NE(capture("[%s]", text), kNotCaptured);
    text[0] = 'X';  // the caller's buffer changes before the line is made
    char line[kRoom];
    // Rules out failure and an empty text before line, which starts uninitialised, is read as a
    // string.
    ASSERT_GT(FormatCaptured(line, sizeof line, "[%s]", args), 0);
    // A kept pointer would give "[Xefore]".
    EXPECT_STREQ(line, "[before]");
}

}  // namespace
}  // namespace Rook_U50
