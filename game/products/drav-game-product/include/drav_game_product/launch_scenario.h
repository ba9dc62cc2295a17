#pragma once
// The scenario selection of a version 6 launch plan. The host copies the selecting texts into the
// plan as it finds them: the frontend scenario on line 19 and the direct endpoint on line 22.
// What they name, the parameters a scenario reads from the launch variables and the harness smokes
// that stand in for an empty selection are the game's own: `resolve` turns the plan's texts and
// the variables into the scenario line and endpoint text that frontend_scenario::parse reads.

#include "drav_game_product/frontend_scenario.h"

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace drav_game_product::launch_scenario {

// The launch variables by name, as the process environment holds them; unset ones are absent.
using Variables = std::map<std::string, std::string, std::less<>>;

// The endpoint of the direct screens when the plan names none.
inline constexpr std::string_view kDefaultDirectEndpoint = "127.0.0.1:47070";

// Every variable `resolve` reads, from the process environment.
Variables read_environment();

struct Selection {
    std::string line;      // the scenario line, empty for none
    std::string endpoint;  // the direct endpoint text, empty for none
};

// The plan's scenario text and endpoint text with the variables. Refused: a showcase without its
// acceptance switch or with a bad parameter, a harness smoke outside a candidate run, with a
// selection already made, without the local match it needs or with a value other than its own.
// Scenario names this does not know pass unchanged: the parser refuses them.
std::expected<Selection, ScenarioRefused> resolve(std::string_view scenario_line,
                                                  std::string_view endpoint_line, bool local_match,
                                                  const Variables& variables);

}  // namespace drav_game_product::launch_scenario
