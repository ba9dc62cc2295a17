/*
 * Builds ready-to-use runtimes and control actions for tests. The server builder loads the
 * packaged ship, then activates the arena, starts the control world and the match, and initializes
 * last. A failed step is reported to the test framework without stopping, so the caller still
 * receives a runtime and the test is marked as failed.
 */
#include "runtime_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "arena_loader.h"
#include "drav_ship_data/prepared_ship.h"
#include "drav_test/temp_dir.h"

namespace drav_runtime_test {

drav_runtime::RuntimeShipProducts packaged_ship_products() {
    // The file is read once per process; each call prepares a new ship from the kept text, because
    // the result is moved out to the caller.
    static const std::string bytes =
        drav_test::read_file(std::filesystem::path(DRAV_PACKAGE_DIR) / "assets" / "models" /
                             "ship" / "vu-r2-zozerarari" / "ship.runtime.json");
    auto ship = drav_ship_data::prepare(bytes);
    if (!ship) {
        ADD_FAILURE() << "the packaged ship is not admitted: " << ship.error().message;
        return {};
    }
    return drav_runtime::RuntimeShipProducts{std::move(*ship)};
}

drav_runtime::DravRuntime server_runtime(std::string_view arena_id, std::uint8_t players_per_team,
                                         std::uint8_t sides_swapped) {
    auto runtime = drav_runtime::DravRuntime::server_defaults(packaged_ship_products(), 7);
    if (auto activated = runtime.activate_arena(load_generated_arena(arena_id)); !activated) {
        ADD_FAILURE() << drav_runtime::to_string(activated.error());
    }
    if (!runtime.start_player_control_world(players_per_team)) {
        ADD_FAILURE() << "the control world did not start";
    }
    // Two teams: 3 players per team start a match for 6.
    auto started = runtime.start_power_grid_match(static_cast<std::uint8_t>(2 * players_per_team),
                                                  sides_swapped);
    if (!started) ADD_FAILURE() << drav_runtime::to_string(started.error());
    if (!runtime.initialize()) ADD_FAILURE() << "the runtime did not initialize";
    return runtime;
}

drav_gameplay::DeployablePlacementAction placement_action(
    const drav_runtime::DeployablePlacementProposal& proposal) {
    drav_gameplay::DeployablePlacementAction action;
    action.position = {proposal.x, proposal.y, proposal.z};
    action.yaw = proposal.yaw;
    action.supporting_node = proposal.supporting_socket;
    // A plain numeric cast, so the weapon kind's values have to line up with the configuration
    // enum.
    action.configuration =
        static_cast<drav_gameplay::DeployableConfiguration>(proposal.weapon_kind);
    return action;
}

}  // namespace drav_runtime_test
