#include "CommandLine.h"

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
    negative = !text.empty() && text[0] == '-';
    if (negative) ++at;
    if (at == text.size()) return false;
    magnitude = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<uint64_t>(c - '0');
        if (magnitude > (UINT64_MAX - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    return true;
}

std::string RangeText(const std::string& min, const std::string& max) {
    return "a whole number from " + min + " to " + max;
}

}  // namespace

CLI::Validator UnsignedRange(uint64_t min, uint64_t max) {
    const std::string wanted = RangeText(std::to_string(min), std::to_string(max));
    return CLI::Validator(
        [=](const std::string& text) -> std::string {
            bool negative = false;
            uint64_t v = 0;
            if (!ParseDecimal(text, negative, v) || negative || v < min || v > max) {
                return "expected " + wanted + ", got " + text;
            }
            return {};
        },
        "UINT");
}

CLI::Validator SignedRange(int64_t min, int64_t max) {
    const std::string wanted = RangeText(std::to_string(min), std::to_string(max));
    return CLI::Validator(
        [=](const std::string& text) -> std::string {
            bool negative = false;
            uint64_t m = 0;
            constexpr uint64_t kMostNegative = uint64_t{1} << 63;
            if (!ParseDecimal(text, negative, m) ||
                m > (negative ? kMostNegative : uint64_t{INT64_MAX})) {
                return "expected " + wanted + ", got " + text;
            }
            // Two's complement, as C++20 defines the conversion.
            const int64_t v = negative ? static_cast<int64_t>(0 - m) : static_cast<int64_t>(m);
            if (v < min || v > max) return "expected " + wanted + ", got " + text;
            return {};
        },
        "INT");
}

int ParseCommandLine(CLI::App& app, int argc, char** argv,
                     std::initializer_list<const CLI::Option*> required) {
    app.allow_extras();
    try {
        app.parse(argc, argv);
        const std::vector<std::string> extras = app.remaining();
        if (!extras.empty()) throw CLI::ExtrasError(extras);
        for (const CLI::Option* option : required) {
            if (option->count() == 0) throw CLI::RequiredError(option->get_name());
        }
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kBadArguments;
    }
    return -1;
}

}  // namespace rook::tools
