#pragma once
// Turns an admitted arena's sockets, power edges and hangars into the power-grid rules'
// topology, refusing what the rules cannot represent before the rules' own validation runs.

#include <cstdint>
#include <expected>
#include <string>

#include "arena_data/arena.h"
#include "drav_simulation/power_grid/rules.h"
#include "drav_simulation/power_grid/topology.h"

namespace drav_runtime {

enum class PowerGridArenaErrorKind : std::uint8_t {
    RulesetMismatch = 0,
    UnsupportedSocket = 1,
    UnsupportedHangarSide = 2,
    SocketIndexOutOfRange = 3,
    NonBinaryPowerLink = 4,
    NonCardinalStagingPad = 5,
    MissingInfrastructureProduct = 6,
    InfrastructureKindMismatch = 7,
    InvalidExclusionEnvelope = 8,
    TopologyAllocation = 9,
    Topology = 10,
};

// Only the fields of the kind are meaningful.
struct PowerGridArenaError {
    PowerGridArenaErrorKind kind = PowerGridArenaErrorKind::RulesetMismatch;
    std::uint64_t socket = 0;  // also the index of SocketIndexOutOfRange
    std::uint64_t product = 0;
    std::uint64_t edge = 0;
    std::uint64_t hangar = 0;
    std::uint64_t pad = 0;
    drav_simulation::power_grid::PowerGridTopologyError topology{};
    friend bool operator==(const PowerGridArenaError&, const PowerGridArenaError&) = default;
};

std::string to_string(const PowerGridArenaError& error);

namespace power_grid_arena {

inline constexpr std::string_view kPowerGridRuleset = "power-grid-v1";
inline constexpr std::string_view kShipExclusionEnvelope = "above-deck-ship-exclusion";

std::expected<drav_simulation::power_grid::PowerGridTopology, PowerGridArenaError>
prepare_power_grid_topology(const arena_data::PreparedArena& arena,
                            const drav_simulation::power_grid::PowerGridRules& rules);

}  // namespace power_grid_arena

}  // namespace drav_runtime
