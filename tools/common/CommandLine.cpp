/*
 * Reads numbers and command lines more strictly than CLI11 does by itself. ParseNumber hands a
 * text to ParseInteger or ParseReal, which return an empty string on success and the complete
 * refusal otherwise, and touch the caller's value only on success. ParseCommandLine lets CLI11
 * parse, then raises the errors for leftover and missing arguments itself and turns the outcome
 * into an exit code. The template's body is in this file, so a number type is usable elsewhere
 * only with an explicit instantiation here.
 */
#include "CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "BuildCommit.h"

namespace rook::tools {

std::string VersionText(const std::string& tool) {
    return tool + " " ROOK_PACKAGE_VERSION " (commit " ROOK_BUILD_COMMIT ")";
}

void AddVersionFlag(CLI::App& app, const std::string& tool) {
    app.set_version_flag("--version", VersionText(tool),
                         "print the version and the build's commit");
}

namespace {

// The value of a plain decimal text, its sign apart; false when it is not one
// or does not fit 64 bits.
bool ParseDecimal(const std::string& text, bool& negative, uint64_t& magnitude) {
    size_t at = 0;
    // Only a minus counts as a sign; a leading plus fails the digit test below.
    negative = !text.empty() && text[0] == '-';
    if (negative) ++at;
    // Refuses the empty text and a lone minus.
    if (at == text.size()) return false;
    magnitude = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, since the product would wrap unnoticed. With
        // 1844674407370955161 read so far, a further 5 gives exactly UINT64_MAX and passes, while
        // a 6 lowers the limit to 1844674407370955160 and is refused.
        if (magnitude > (UINT64_MAX - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    return true;
}

std::string Expected(const std::string& what, const std::string& min, const std::string& max,
                     const std::string& text) {
    return "expected " + what + " from " + min + " to " + max + ", got " + text;
}

template <typename T>
std::string ParseInteger(const std::string& text, T min, T max, T& value) {
    static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(uint64_t));
    // std::to_string promotes a uint8_t to int, so its bounds appear as numbers and not as
    // characters.
    const std::string refused =
        Expected("a whole number", std::to_string(min), std::to_string(max), text);
    bool negative = false;
    uint64_t magnitude = 0;
    if (!ParseDecimal(text, negative, magnitude)) return refused;
    if constexpr (std::is_unsigned_v<T>) {
        // A minus is refused even in "-0", which a signed type accepts as zero.
        if (negative || magnitude < min || magnitude > max) return refused;
        value = static_cast<T>(magnitude);
    } else {
        const auto low = static_cast<int64_t>(min);
        const auto high = static_cast<int64_t>(max);
        // The magnitude of INT64_MIN, one more than INT64_MAX, so the limit depends on the sign.
        constexpr uint64_t kMostNegative = uint64_t{1} << 63;
        if (magnitude > (negative ? kMostNegative : uint64_t{INT64_MAX})) return refused;
        // Two's complement, as C++20 defines the conversion.
        const int64_t v =
            negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
        if (v < low || v > high) return refused;
        value = static_cast<T>(v);
    }
    return {};
}

std::string RealText(double v) {
    char text[32];
    // %g keeps six significant digits, so a bound of 1234567 reads 1.23457e+06. The comparison
    // itself uses the exact bound.
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Digits, one optional sign, point and exponent: strtod alone would also take
// leading spaces, hexadecimal, "nan" and "inf".
bool LooksDecimal(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        const bool allowed =
            (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

std::string ParseReal(const std::string& text, double min, double max, double& value) {
    const std::string refused = Expected("a number", RealText(min), RealText(max), text);
    if (!LooksDecimal(text)) return refused;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    // LooksDecimal checks only which characters occur, so "1-2" gets this far. strtod stops after
    // the 1, and the comparison of end with the text's end refuses it.
    const double v = std::strtod(text.c_str(), &end);
    // ERANGE: too large for a double, or too small to be told from zero.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v) || v < min ||
        v > max) {
        return refused;
    }
    value = v;
    return {};
}

}  // namespace

template <typename T>
std::string ParseNumber(const std::string& text, T min, T max, T& value) {
    if constexpr (std::is_floating_point_v<T>) {
        return ParseReal(text, min, max, value);
    } else {
        return ParseInteger(text, min, max, value);
    }
}

template std::string ParseNumber(const std::string&, int32_t, int32_t, int32_t&);
template std::string ParseNumber(const std::string&, int64_t, int64_t, int64_t&);
template std::string ParseNumber(const std::string&, uint8_t, uint8_t, uint8_t&);
template std::string ParseNumber(const std::string&, uint16_t, uint16_t, uint16_t&);
template std::string ParseNumber(const std::string&, uint32_t, uint32_t, uint32_t&);
template std::string ParseNumber(const std::string&, uint64_t, uint64_t, uint64_t&);
template std::string ParseNumber(const std::string&, double, double, double&);

int ParseCommandLine(CLI::App& app, int argc, char** argv,
                     std::initializer_list<const CLI::Option*> required) {
    // With extras allowed, parse() keeps unknown arguments instead of throwing, which leaves the
    // order of the two checks below to this function.
    app.allow_extras();
    try {
        app.parse(argc, argv);
        const std::vector<std::string> extras = app.remaining();
        if (!extras.empty()) throw CLI::ExtrasError(extras);
        for (const CLI::Option* option : required) {
            if (option->count() == 0) throw CLI::RequiredError(option->get_name());
        }
    } catch (const CLI::ParseError& e) {
        // exit() prints the help, the version or the error. Its code is 0 for the first two, and
        // CLI11's various error codes all become kBadArguments.
        return app.exit(e) == 0 ? 0 : kBadArguments;
    }
    return -1;
}

}  // namespace rook::tools
