#pragma once
// The strategic structure staging of the damage-warning and deployable visual runs over the hosted
// runtime: a relay or power core put straight into the match, powered or cut off, at full health
// or at the warning fraction, its destruction on request, and a placement proposal beside it.

#include <cstdint>
#include <expected>
#include <string>

#include "drav_gameplay/player_control.h"
#include "drav_scenarios/structure_staging.h"
#include "drav_simulation/power_grid/network.h"

namespace drav_runtime {
class DravRuntime;
}

namespace drav_scenario_hooks::structure_staging {

using drav_scenarios::structure_staging::DamageWarningProfile;
using drav_scenarios::structure_staging::DamageWarningStaging;
using drav_scenarios::structure_staging::DamageWarningStagingVariant;
using drav_scenarios::structure_staging::DeployableVisualStaging;

enum class AcceptanceStagingErrorKind : std::uint8_t {
    Network = 0,
    PlayerMissing = 1,
    MatchMissing = 2,
    TopologyInvalid = 3,
    NoCandidate = 4,
    NotPowered = 5,
    StateMismatch = 6,
    WorldMissing = 7,
    ShipMissing = 8,
    ShipInactive = 9,
    PlacementUnavailable = 10,
};

// A network refusal passed through unchanged (kind Network), or one of the staging's own.
struct AcceptanceStagingError {
    AcceptanceStagingErrorKind kind = AcceptanceStagingErrorKind::PlayerMissing;
    drav_simulation::power_grid::NetworkMutationError network =
        drav_simulation::power_grid::NetworkMutationError::SocketMissing;

    static AcceptanceStagingError of(AcceptanceStagingErrorKind kind) { return {kind, {}}; }
    static AcceptanceStagingError from(drav_simulation::power_grid::NetworkMutationError error) {
        return {AcceptanceStagingErrorKind::Network, error};
    }
    friend bool operator==(const AcceptanceStagingError&, const AcceptanceStagingError&) = default;
};

// "Network(SocketOccupied)", "NoCandidate", ...
std::string to_debug_string(const AcceptanceStagingError& error);

// A completed relay of the player's team on the lowest non-root neighbour of its hangar root,
// powered, at full health (Healthy) or at the warning fraction. Disconnected has no default
// target (NoCandidate).
std::expected<DamageWarningStaging, AcceptanceStagingError> stage_damage_warning_visual_acceptance(
    drav_runtime::DravRuntime& runtime, drav_gameplay::PlayerId player,
    DamageWarningProfile profile);
// The nearest socket of `kind`'s role at least two edges from `team`'s hangar root, its supply
// path built as relays; Disconnected then destroys the support next to the root. Team 2 names no
// target and runs the default-target staging.
std::expected<DamageWarningStaging, AcceptanceStagingError>
stage_damage_warning_visual_target_acceptance(
    drav_runtime::DravRuntime& runtime, drav_gameplay::PlayerId player,
    DamageWarningProfile profile, std::uint8_t team,
    drav_simulation::power_grid::PowerGridStructureKind kind);
// Destroys the staged structure, which must still stand as it was staged.
std::expected<void, AcceptanceStagingError> destroy_damage_warning_visual_acceptance(
    drav_runtime::DravRuntime& runtime, const DamageWarningStaging& staging);
// A healthy default relay and a placement proposal for the player's ship beside it.
std::expected<DeployableVisualStaging, AcceptanceStagingError> stage_deployable_visual_acceptance(
    drav_runtime::DravRuntime& runtime, drav_gameplay::PlayerId player);

}  // namespace drav_scenario_hooks::structure_staging
