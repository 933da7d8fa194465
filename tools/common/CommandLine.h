// What every tool does with its command line: unknown arguments named before a
// missing one, --version, numbers read one way, and the exit code for bad
// arguments.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

namespace rook::tools {

inline constexpr int kBadArguments = 2;

// "<tool> <package version> (commit <id>)": the library's version and the
// commit the build was made from.
std::string VersionText(const std::string& tool);

// Adds --version to `app`.
void AddVersionFlag(CLI::App& app, const std::string& tool);

// The one reading of a number on every tool's command line: the whole text is
// the number, and it lies from `min` to `max`. An integer type takes plain
// decimal only: no base prefix, no sign on an unsigned type, no spaces (CLI11
// alone takes "-1" for an unsigned option as its largest value, "010" as eight,
// and wraps what does not fit). A floating type takes a finite decimal number
// with an optional exponent. Empty with `value` set on success, otherwise
// "expected <what is taken>, got <text>" and `value` unchanged. Defined for
// int32_t, int64_t, uint8_t, uint16_t, uint32_t, uint64_t and double.
template <typename T>
std::string ParseNumber(const std::string& text, T min, T max, T& value);

// Adds an option whose value only ParseNumber reads.
template <typename T>
CLI::Option* AddNumberOption(CLI::App& app, const std::string& name, T& value, T min, T max,
                             const std::string& description) {
    CLI::Option* option = app.add_option_function<std::string>(
        name,
        [name, &value, min, max](const std::string& text) {
            if (std::string error = ParseNumber(text, min, max, value); !error.empty()) {
                throw CLI::ValidationError(name, error);
            }
        },
        description);
    option->type_name(std::is_floating_point_v<T> ? "NUMBER" : "INT");
    return option;
}

// Parses the command line. An argument no option takes is reported by name
// first; then an option of `required` that was not given (CLI11's own check
// would name the missing option even when the user only misspelt it). -1 when
// the tool should go on, otherwise the code to exit with (0 after --help or
// --version, kBadArguments after an error, which is printed).
int ParseCommandLine(CLI::App& app, int argc, char** argv,
                     std::initializer_list<const CLI::Option*> required);

}  // namespace rook::tools
