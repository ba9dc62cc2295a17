#pragma once
// The values of the strategic structure staging: a power-grid structure written into the match
// in an exact state for the damage-warning and deployable visual runs.

#include <cstdint>
#include <string>

#include "drav_runtime/deployable_control.h"
#include "drav_simulation/power_grid/network.h"

namespace drav_runtime {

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

enum class DamageWarningProfile : std::uint8_t {
    Healthy = 0,
    Critical = 1,
    Collapse = 2,
    Disconnected = 3,
};

enum class DamageWarningStagingVariant : std::uint16_t { Staged = 0, Severed = 1 };

struct DamageWarningStaging {
    DamageWarningStagingVariant variant = DamageWarningStagingVariant::Staged;
    // Meaningful for Severed only: the emptied socket that carried the target's supply.
    std::uint16_t severed_support_socket = 0;
    std::uint32_t expected_health = 0;
    std::uint32_t maximum_health = 0;
    std::uint16_t socket = 0;
    drav_simulation::power_grid::PowerGridStructureKind kind =
        drav_simulation::power_grid::PowerGridStructureKind::Relay;
    std::uint8_t team = 0;
    bool powered = false;
    friend bool operator==(const DamageWarningStaging&, const DamageWarningStaging&) = default;
};

struct DeployableVisualStaging {
    DamageWarningStaging relay{};
    DeployablePlacementProposal proposal{};
    std::uint8_t player = 0;
    friend bool operator==(const DeployableVisualStaging&,
                           const DeployableVisualStaging&) = default;
};

}  // namespace drav_runtime
