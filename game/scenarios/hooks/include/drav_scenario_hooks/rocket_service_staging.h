#pragma once
// The rocket visual run's service staging: a relay commissioned beside the player's hangar so
// that its ordnance cells recharge there, with the ship's strategic position moved onto the
// service point.

#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "drav_simulation/power_grid/fleet.h"
#include "drav_simulation/power_grid/network.h"

namespace drav_gameplay {
struct PlayerId;
}
namespace drav_runtime {
class DravRuntime;
}

namespace drav_scenario_hooks::rocket_visual {

// Where the ship is put for its rocket service: `position` lies on the line from the relay's
// socket towards the hangar root, half the construction range from the socket, at the height
// asked for.
struct RocketServiceStaging {
    std::array<float, 3> position{};
    std::uint16_t socket = 0;
    // A relay that stood there already and was kept; the staging always commissions a new one.
    bool reused_tower = false;
    friend bool operator==(const RocketServiceStaging&, const RocketServiceStaging&) = default;
};

enum class RocketServiceAcceptanceErrorKind : std::uint8_t {
    MissingPlayer = 0,
    MissingMatch = 1,
    MissingTopology = 2,
    MissingCompatibleTower = 3,
    InvalidPosition = 4,
    TowerNotPowered = 5,
    Network = 6,
    Fleet = 7,
};

// Only the field of the kind is meaningful.
struct RocketServiceAcceptanceError {
    RocketServiceAcceptanceErrorKind kind = RocketServiceAcceptanceErrorKind::MissingPlayer;
    drav_simulation::power_grid::NetworkMutationError network =
        drav_simulation::power_grid::NetworkMutationError::SocketMissing;
    drav_simulation::power_grid::FleetMutationError fleet{};

    static RocketServiceAcceptanceError of(RocketServiceAcceptanceErrorKind kind) {
        RocketServiceAcceptanceError error;
        error.kind = kind;
        return error;
    }
    friend bool operator==(const RocketServiceAcceptanceError&,
                           const RocketServiceAcceptanceError&) = default;
};

// "MissingPlayer", "Network(SocketOccupied)", "Fleet(ActorInactive)", ...
std::string debug_text(const RocketServiceAcceptanceError& error);

// A powered relay of the player's team commissioned on the lowest non-root neighbour of its
// hangar root, and the player's strategic position moved to the service point beside it at
// `height`. MissingPlayer unless the player's slot is driven by its own control frames.
std::expected<RocketServiceStaging, RocketServiceAcceptanceError> stage_rocket_service_acceptance(
    drav_runtime::DravRuntime& runtime, drav_gameplay::PlayerId player, float height);

}  // namespace drav_scenario_hooks::rocket_visual
