// Counts of a generated day, for people and for scripts.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "DayWriter.h"
#include "GeneratedDay.h"

namespace rook::feedgen {

nlohmann::json SummaryJson(const DayCounts& day, const WrittenFiles& files);
std::string SummaryText(const DayCounts& day, const WrittenFiles& files);

}  // namespace rook::feedgen
