#pragma once
// The server-side acceptance fixtures as far as the authority itself reads them: the pair of
// players of the combat-feel run and whether the rocket visual run is armed. The fixtures' own
// steps are armed and advanced by their hooks.

#include "drav_gameplay/player_control.h"

#include <optional>

namespace drav_server::rendered {

struct CombatFeelAcceptance {
    std::optional<drav_gameplay::PlayerId> first;
    std::optional<drav_gameplay::PlayerId> second;
};

struct RocketVisualAcceptance {
    bool armed = false;
};

}  // namespace drav_server::rendered
