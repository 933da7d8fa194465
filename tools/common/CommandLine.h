// What every tool does with its command line: unknown arguments named before a
// missing one, --version, and the exit code for bad arguments.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace rook::tools {

inline constexpr int kBadArguments = 2;

// "<tool> <package version> (commit <id>)": the library's version and the
// commit the build was made from.
std::string VersionText(const std::string& tool);

// Adds --version to `app`.
void AddVersionFlag(CLI::App& app, const std::string& tool);

// Plain decimal integers from `min` to `max`: no sign on an unsigned range, no
// base prefix, nothing after the digits (CLI11 alone takes "-1" for an
// unsigned option as its largest value, and "010" as eight).
CLI::Validator UnsignedRange(uint64_t min, uint64_t max);
CLI::Validator SignedRange(int64_t min, int64_t max);

// Parses the command line. An argument no option takes is reported by name
// first; then an option of `required` that was not given (CLI11's own check
// would name the missing option even when the user only misspelt it). -1 when
// the tool should go on, otherwise the code to exit with (0 after --help or
// --version, kBadArguments after an error, which is printed).
int ParseCommandLine(CLI::App& app, int argc, char** argv,
                     std::initializer_list<const CLI::Option*> required);

}  // namespace rook::tools
