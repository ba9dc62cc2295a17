#pragma once
// Runtimes as their owners build them, for tests: the packaged ship product, and a server
// runtime on a generated arena with its control slots and match started.

#include <cstdint>
#include <string_view>

#include "drav_runtime/runtime.h"

namespace drav_runtime_test {

// The package folder's ship.runtime.json, admitted; fails the test when it cannot be.
drav_runtime::RuntimeShipProducts packaged_ship_products();

// The hosted server's order: ship products installed, the arena activated, the control world
// started with `players_per_team`, the match started for twice that (sides as given) and the
// phase Running.
drav_runtime::DravRuntime server_runtime(std::string_view arena_id, std::uint8_t players_per_team,
                                         std::uint8_t sides_swapped = 0);

// The control action that asks for a proposed pose.
drav_gameplay::DeployablePlacementAction placement_action(
    const drav_runtime::DeployablePlacementProposal& proposal);

}  // namespace drav_runtime_test
