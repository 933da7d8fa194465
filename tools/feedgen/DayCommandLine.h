// The command-line options that shape a generated day, shared by every tool
// that must make the same day from the same arguments as rook-feedgen.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "DayOptions.h"

namespace rook::feedgen {

// Adds every option that sets a member of `day`; parsing writes them there
// (CheckOptions is left to the caller). `day` must outlive the parse.
void AddDayOptions(CLI::App& app, DayOptions& day);

// Adds an option taking a date YYYYMMDD from 1970 on.
void AddDateOption(CLI::App& app, const std::string& name, int32_t& date,
                   const std::string& description);

}  // namespace rook::feedgen
