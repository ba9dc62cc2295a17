#pragma once
// The one line every scripted run writes when its state machine moves: the run's name, then the
// state it leaves and the state it enters, by name, under the "scenario-state" category. A run
// keeps its own lines under its own category, so the tools that read those see no new line.

#include "drav_host_api/log.h"

#include <string>
#include <string_view>

namespace drav_scenarios {

inline constexpr std::string_view kStateCategory = "scenario-state";

// "[scenario-state] scenario=<run> from=<old> to=<new>".
std::string state_line(std::string_view run, std::string_view from, std::string_view to);

// Writes the state line at level 1; false when the log refuses it.
bool write_state_line(drav_host_api::LogSink& log, std::string_view run, std::string_view from,
                      std::string_view to);

}  // namespace drav_scenarios
