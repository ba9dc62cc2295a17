/*
 * Formats a scenario's state change as one line of text and writes it to the log.
 */
#include "drav_scenarios/state_line.h"

namespace drav_scenarios {

std::string state_line(std::string_view run, std::string_view from, std::string_view to) {
    std::string line = "[scenario-state] scenario=";
    line.append(run).append(" from=").append(from).append(" to=").append(to);
    return line;
}

bool write_state_line(drav_host_api::LogSink& log, std::string_view run, std::string_view from,
                      std::string_view to) {
    // Logged at level 1; the result is true when the log call returns a value.
    return drav_host_api::LogSinkExt::log(log, 1, kStateCategory, state_line(run, from, to))
        .has_value();
}

}  // namespace drav_scenarios
