// The live command's whole shapes that drivers of the game write.

#include "drav_game_product/live_command_shape.h"

#include <gtest/gtest.h>

namespace live_command_shape_test {

namespace {

using namespace drav_game_product;
using drav_gameplay::ControlAxis;

// A command with every control set, so that a reset shows.
LiveCommand busy_command() {
    LiveCommand command;
    command.pilot.flight = {ControlAxis::Negative, ControlAxis::Negative, ControlAxis::Negative,
                            true, true};
    command.pilot.weapons.primary_fire = true;
    command.pilot.weapons.guided_ordnance = true;
    // The pilot frame and the command each hold a target of their own. Setting both lets the test
    // notice a reset that clears just one of them.
    command.pilot.target_player = drav_gameplay::PlayerId{4};
    command.has_target = true;
    command.target = 4;
    command.deployable_state = kDeployablePlace;
    command.deployable.sequence = 3;
    command.team_choice = 1;
    command.has_lobby_extras = true;
    command.lobby_extra_byte = 6;
    command.map_ready = true;
    return command;
}

// Flight and weapons are compared whole with default-built controls. Values behind a flag, such as
// target 4 or extra byte 6, are not compared: the check relies on has_target and has_lobby_extras
// being false.
bool released(const LiveCommand& command) {
    return command.pilot.flight == drav_gameplay::ShipFlightControl{} &&
           command.pilot.weapons == drav_gameplay::ShipWeaponControl{} &&
           !command.pilot.target_player && !command.pilot.deployable_request &&
           !command.has_target && command.deployable_state == kNoDeployableRequest &&
           command.team_choice == kNoTeamChoice && !command.has_lobby_extras;
}

TEST(LiveCommandShape, ReleaseAllKeepsOnlyTheMapState) {
    auto command = busy_command();
    release_all(command);
    EXPECT_TRUE(released(command));
    // released() does not look at map_ready, so it is checked here: busy_command() set it to true
    // and the release must leave it so.
    EXPECT_TRUE(command.map_ready);
}

}  // namespace

}  // namespace live_command_shape_test
