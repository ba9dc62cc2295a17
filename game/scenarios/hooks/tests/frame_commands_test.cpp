// The hooks' frame commands and lines over scripted observations; every line against
// game/scenarios/oracles/acceptance_lines.py.

#include "drav_scenario_hooks/frame_commands.h"
#include "acceptance_oracle.h"
#include "drav_core/bits.h"
#include "drav_game_product/live_controls.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace frame_commands_test {

namespace {

using namespace drav_game_product;
using namespace drav_game_product::acceptance;
using drav_gameplay::ControlAxis;

// A command with every control set, so that a reset shows.
LiveCommand busy_command() {
    LiveCommand command;
    // Every axis starts at Negative, a value no row of the fixture table expects, so a later
    // Positive or Neutral must have been written by the call under test.
    command.pilot.flight = {ControlAxis::Negative, ControlAxis::Negative, ControlAxis::Negative,
                            true, true};
    command.pilot.weapons.primary_fire = true;
    command.pilot.weapons.guided_ordnance = true;
    // The target is set in two places, the pilot's own field and the has_target pair below,
    // because released() checks both for clearing.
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

// Compares the pilot's controls, the presence flags and the "no request" values. Data behind a
// cleared flag, such as target or lobby_extra_byte, is not compared, so a leftover value there
// still counts as released.
bool released(const LiveCommand& command) {
    return command.pilot.flight == drav_gameplay::ShipFlightControl{} &&
           command.pilot.weapons == drav_gameplay::ShipWeaponControl{} &&
           !command.pilot.target_player && !command.pilot.deployable_request &&
           !command.has_target && command.deployable_state == kNoDeployableRequest &&
           command.team_choice == kNoTeamChoice && !command.has_lobby_extras;
}

TEST(AcceptanceSmokeCommand, FixtureInputs) {
    constexpr auto P = ControlAxis::Positive;
    constexpr auto N = ControlAxis::Neutral;
    struct Row {
        SmokeKind kind;
        SmokeFixtureView view;
        ControlAxis forward;
        bool boost;
    };
    // The HoverGlide rows sit on both sides of a limit: a second view field of 299 still thrusts,
    // 300 is neutral. WallImpact boosts only while the third field is 0 and keeps plain thrust
    // once it is 1. For these kinds and TerrainMetalSeam, a false first field means neutral.
    const std::vector<Row> rows{
        {SmokeKind::HoverGlide, {true, 0, 0, 0}, P, false},
        {SmokeKind::HoverGlide, {true, 299, 0, 0}, P, false},
        {SmokeKind::HoverGlide, {true, 300, 0, 0}, N, false},
        {SmokeKind::HoverGlide, {false, 10, 0, 0}, N, false},
        {SmokeKind::WallImpact, {true, 0, 0, 0}, P, true},
        {SmokeKind::WallImpact, {true, 0, 1, 0}, P, false},
        {SmokeKind::WallImpact, {false, 0, 0, 0}, N, false},
        {SmokeKind::TerrainMetalSeam, {true, 0, 0, 0}, P, false},
        {SmokeKind::TerrainMetalSeam, {false, 0, 0, 0}, N, false},
        {SmokeKind::SurfaceAttitude, {false, 0, 0, 0}, N, false},
        {SmokeKind::SurfaceAttitude, {false, 0, 0, 10}, N, false},
        {SmokeKind::SurfaceAttitude, {false, 0, 0, 11}, N, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A fresh busy command for each row, since the call rewrites it in place; one row's reset
        // must not hide a missing reset in the next.
        LiveCommand command = busy_command();
        EXPECT_EQ(prepare_smoke_command(rows[i].kind, true, true, rows[i].view, command),
                  SmokeAnswer::FrameTaken);
        EXPECT_EQ(command.pilot.flight.forward, rows[i].forward) << i;
        EXPECT_EQ(command.pilot.flight.boost, rows[i].boost) << i;
        EXPECT_EQ(command.pilot.flight.strafe, N) << i;
        EXPECT_FALSE(command.pilot.weapons.primary_fire) << i;
        EXPECT_EQ(command.team_choice, kNoTeamChoice) << i;
    }
    // Thrust in the odd route phases only.
    for (std::uint8_t phase = 0; phase <= 12; ++phase) {
        LiveCommand command;
        (void)prepare_smoke_command(SmokeKind::SurfaceAttitude, true, true,
                                    SmokeFixtureView{false, 0, 0, phase}, command);
        // Phases 1, 3, 5, 7 and 9 thrust. Phase 11 is odd but past the upper bound, so it expects
        // Neutral, as do 0 and the even phases. The view's first field stays false throughout, so
        // the phase alone decides here.
        const bool odd = phase >= 1 && phase <= 9 && phase % 2 == 1;
        EXPECT_EQ(command.pilot.flight.forward, odd ? P : N) << int(phase);
    }
}

TEST(AcceptanceSmokeCommand, NotHostingOrMissingFixture) {
    // This view makes each of the four kinds thrust when hosted and armed, so a released command
    // below comes from the refusal and not from an idle fixture.
    const SmokeFixtureView driving{true, 0, 0, 1};
    for (const auto kind : {SmokeKind::HoverGlide, SmokeKind::WallImpact,
                            SmokeKind::TerrainMetalSeam, SmokeKind::SurfaceAttitude}) {
        LiveCommand command = busy_command();
        // Not hosting: the frame is taken with every control released, armed or not.
        EXPECT_EQ(prepare_smoke_command(kind, false, true, driving, command),
                  SmokeAnswer::FrameTaken);
        EXPECT_TRUE(released(command));
        // Filled again because the call above has already cleared it; otherwise the next
        // released() check would pass without a reset.
        command = busy_command();
        // Even a Failed answer must leave the controls released, so no held fire or thrust
        // outlives the failure.
        EXPECT_EQ(prepare_smoke_command(kind, true, false, driving, command), SmokeAnswer::Failed);
        EXPECT_TRUE(released(command));
        command = busy_command();
        EXPECT_EQ(prepare_smoke_command(kind, true, true, std::nullopt, command),
                  SmokeAnswer::Failed);
    }
}

TEST(AcceptancePostRound, LineOfTheEndedMatch) {
    struct Row {
        std::uint64_t tick;
        std::uint8_t winner;
        std::uint8_t reason;
    };
    std::vector<std::string> actual;
    std::vector<std::string> requests;
    // The rows cover the zero codes, the largest 64-bit tick and codes outside 0 to 2.
    for (const Row& row :
         {Row{12345, 1, 1}, Row{0, 0, 0}, Row{18446744073709551615ULL, 2, 2}, Row{7, 9, 9}}) {
        actual.push_back(post_round_line({true, true, row.tick, row.winner, row.reason}));
        // The request folds codes above 2 to 0, so the row with winner 9 and reason 9 must print
        // the same words as codes 0 and 0.
        requests.push_back(fmt::format(
            R"({{"line": "post-round", "tick": {}, "winner": {}, "reason": {}}})", row.tick,
            row.winner <= 2 ? row.winner : 0, row.reason <= 2 ? row.reason : 0));
    }
    EXPECT_EQ(actual, oracle_lines(requests));
    // The hangar-capture win of the crown at tick 12345, spelled out.
    EXPECT_NE(actual[0].find(" tick=12345 winner=crown reason=hangar-capture "), std::string::npos);
}

TEST(AcceptanceTerrainClose, ArmedLineOfTheStation) {
    struct Row {
        const char* arena;
        std::uint32_t column;
        std::uint32_t row;
        float x, z, support, heading;
    };
    // Floats reach the oracle as the hex of their bits, so no decimal rounding comes between the
    // two sides: 280.0f is sent as 438c0000.
    const auto hex = [](float value) {
        return fmt::format("{:08x}", drav_core::bit_cast<std::uint32_t>(value));
    };
    std::vector<std::string> actual;
    std::vector<std::string> requests;
    // The first row's floats are exact in binary; -0.1f and -135.00002f are not, so the second row
    // tests how many digits get printed.
    for (const Row& row : {Row{"rift-crucible", 17, 10, 280.0f, 168.0f, 12.25f, 180.0f},
                           Row{"proving-grounds", 3, 40, 56.0f, 648.0f, -0.1f, -135.00002f}}) {
        actual.push_back(terrain_close_armed_line(row.arena, row.column, row.row, row.x, row.z,
                                                  row.support, row.heading));
        requests.push_back(fmt::format(
            R"({{"line": "terrain-close-armed", "arena": "{}", "column": {}, "row": {}, "x": "{}", "z": "{}", "terrainSupport": "{}", "heading": "{}"}})",
            row.arena, row.column, row.row, hex(row.x), hex(row.z), hex(row.support),
            hex(row.heading)));
    }
    EXPECT_EQ(actual, oracle_lines(requests));
    EXPECT_EQ(actual[0],
              "[terrain-close] armed scenario=terrain-close-v1 arena=rift-crucible cell=17,10 "
              "x=280 z=168 terrainSupport=12.25 heading=180");
}

TEST(AcceptancePostRound, EnablesOnceTheLatchedEndIsSeen) {
    PostRoundLifecycle lifecycle;
    using O = PostRoundLifecycle::Outcome;
    EXPECT_EQ(lifecycle.observe({false, false, 0, 0, 0}), O::Wait);
    EXPECT_EQ(lifecycle.observe({true, false, 10, 1, 1}), O::Wait);
    EXPECT_EQ(lifecycle.observe({true, true, 10, 1, 1}), O::EnableRotation);
    // Once done is set, the observation that just gave EnableRotation gives Wait on each repeated
    // frame, so the rotation is not enabled twice.
    lifecycle.done = true;
    for (int frame = 0; frame < 50; ++frame) {
        EXPECT_EQ(lifecycle.observe({true, true, 10, 1, 1}), O::Wait);
    }
}

}  // namespace

}  // namespace frame_commands_test
