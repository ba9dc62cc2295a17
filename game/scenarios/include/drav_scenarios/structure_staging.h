#pragma once
// The records of the strategic structure staging: a power-grid structure written into the match in
// an exact state for the damage-warning and deployable visual runs, as the hosted half stages it
// and the picture half checks it.

#include <cstdint>

#include "drav_runtime/deployable_control.h"
#include "drav_simulation/power_grid/types.h"

namespace drav_scenarios::structure_staging {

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
    drav_runtime::DeployablePlacementProposal proposal{};
    std::uint8_t player = 0;
    friend bool operator==(const DeployableVisualStaging&,
                           const DeployableVisualStaging&) = default;
};

}  // namespace drav_scenarios::structure_staging
