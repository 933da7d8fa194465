// rook-stat's forms for scripts and monitoring: JSON, and the Prometheus text
// exposition format (one metric family per counter).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "StatSources.h"

namespace rook::stat {

nlohmann::json StatJson(const SSample& sample);
std::string StatPrometheus(const SSample& sample);

// The metric name of a receive-path counter: rook_<name>_total.
std::string CounterMetric(const char* name);

}  // namespace rook::stat
