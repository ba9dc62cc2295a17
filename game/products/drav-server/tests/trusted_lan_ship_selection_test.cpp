// Ship selection: when the flagged players' ships must be rebuilt, the rebuild itself, and the
// update loop holding the countdown's ticks and rebuilding after them.

#include "drav_server/trusted_lan/ship_selection.h"
#include "trusted_lan_fixture.h"

#include <optional>
#include <string>

namespace trusted_lan_ship_selection_test {

namespace {

using namespace drav_lan_server_test;
using drav_runtime_test::PhysicsCall;
using drav_server::trusted_lan::ship_selection::materialize;
using drav_server::trusted_lan::ship_selection::needs_materialization;

// At this step the runtime advances one tick per update, so the countdown test below can count its
// frames as ticks.
constexpr float kFrame = 1.0f / 60.0f;

// Each id indexes the flags directly, so it must lie below the size of ShipSelectionFlags. Players
// not listed stay false, and naming one twice changes nothing: flagged({0, 3}) sets entries 0 and
// 3.
ShipSelectionFlags flagged(std::initializer_list<std::uint8_t> players) {
    ShipSelectionFlags flags{};
    for (const auto p : players)
        flags[p] = true;
    return flags;
}

// "" for yes, "no" for no, else the error text.
std::string answer(const std::expected<bool, ShipSelectionError>& result) {
    // The error has to be handled first, because the value may be read only when there is one.
    // Folding all three outcomes into one string lets a table row state its expectation in a
    // single column.
    if (!result) return drav_server::trusted_lan::ship_selection::to_string(result.error());
    return *result ? "" : "no";
}

// Starts with the ships already in the world, so a test that wants them gone tears the physical
// side down itself. The recorded calls are cleared after that start, which makes a later
// CreateWorld count begin at 0. The start is checked with EXPECT because gtest's fatal ASSERT
// macros cannot be used in a constructor.
struct SelectionServer : LanServer {
    SelectionServer() : LanServer(2, true) {
        runtime.selectable_ship_frame = true;
        const auto started = runtime.start_physical_ship_world(physics);
        EXPECT_TRUE(started && *started);
        physics.clear_calls();
    }
};

// The rows also pin the order of the checks. Without a flag the answer is "no" before the control
// world matters. Flagged players are then taken in rising order, slot first and authority second:
// for {2, 9} with no selectable frame, player 2 has a slot and so gives the authority error before
// the missing slot of 9 is reached, while {9} alone gives the slot error.
TEST(ShipSelection, WhenTheShipsMustBeRebuilt) {
    constexpr auto kSlot = "ship selection requires an admitted roster slot";
    constexpr auto kAuthority = "ship selection did not materialize physical authority";
    struct Row {
        const char* name;
        bool control_world;
        bool selectable;
        bool physical_authority;
        bool world_holds_ships;
        ShipSelectionFlags flags;
        std::string expected;
    };
    // Two players a side: slots 0 to 3 exist, 4 to 23 are empty.
    const Row rows[] = {
        {"no flag, no control world", false, true, true, true, {}, "no"},
        {"a flag, no control world", false, true, true, true, flagged({1}), kSlot},
        {"no flag ever rebuilds", true, true, true, false, {}, "no"},
        {"slots present, ships present", true, true, true, true, flagged({1, 2}), "no"},
        {"slots present, world emptied", true, true, true, false, flagged({1, 2}), ""},
        {"a flagged player without a slot", true, true, true, true, flagged({1, 7}), kSlot},
        {"frame not selectable, slot present", true, false, true, true, flagged({2}), kAuthority},
        {"frame not selectable, no slot", true, false, true, true, flagged({9}), kSlot},
        {"frame not selectable, the first flag decides", true, false, true, true, flagged({2, 9}),
         kAuthority},
        {"no physical authority", true, true, false, true, flagged({3}), kAuthority},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SelectionServer lan;
        lan.runtime.selectable_ship_frame = row.selectable;
        lan.runtime.physical_authority = row.physical_authority;
        if (!row.world_holds_ships) lan.server.tear_down_physical_side(lan.physics, lan.runtime);
        // Without a control world there are no slots to look up, so a flagged player then gets the
        // same error as one whose slot is empty.
        if (!row.control_world) lan.runtime.player_control_world.reset();
        EXPECT_EQ(answer(needs_materialization(lan.runtime, row.flags)), row.expected);
    }
}

// Tearing the world down first is what makes the rebuild due; with the ships still present the
// same flags would give false, as the second call shows.
TEST(ShipSelection, MaterializeMarksTheFlaggedSlotsAndBuildsTheWorldAnew) {
    SelectionServer lan;
    lan.server.tear_down_physical_side(lan.physics, lan.runtime);
    const auto flags = flagged({0, 3});
    const auto done = materialize(lan.physics, lan.runtime, flags);
    ASSERT_TRUE(done) << answer(done);
    EXPECT_TRUE(*done);
    ASSERT_TRUE(lan.runtime.physical_ship_world);
    // The new world starts with its clock held and no time carried over, so time gathered before
    // the rebuild cannot run as ticks in it.
    EXPECT_TRUE(lan.runtime.clock.suspended);
    EXPECT_EQ(lan.runtime.clock.accumulator, 0.0);
    // The unflagged slots 1 and 2 are checked along with 0 and 3, since marking too many players
    // would be as wrong as marking too few.
    for (std::uint8_t p = 0; p < 4; ++p)
        EXPECT_EQ(lan.runtime.player_control_world->slot(drav_gameplay::PlayerId{p})->ship_frame,
                  p == 0 || p == 3)
            << "player " << int(p);
    EXPECT_EQ(lan.physics.count(PhysicsCall::CreateWorld), 1u);

    // With the ships back nothing more is to do.
    const auto again = materialize(lan.physics, lan.runtime, flags);
    ASSERT_TRUE(again);
    // Having nothing to rebuild is a plain false and not an error, and the host is not asked for
    // another world.
    EXPECT_FALSE(*again);
    EXPECT_EQ(lan.physics.count(PhysicsCall::CreateWorld), 1u);
}

// Player 1 has a slot and the world is empty, so a rebuild is due and the stopped phase is what
// refuses it. The runtime's own lifecycle error must come through with its text unchanged, and the
// refusal must come before the host is asked to create a world.
TEST(ShipSelection, MaterializeRefusesAStoppedRuntime) {
    SelectionServer lan;
    lan.server.tear_down_physical_side(lan.physics, lan.runtime);
    lan.runtime.phase = drav_runtime::RuntimePhase::Stopped;
    const auto refused = materialize(lan.physics, lan.runtime, flagged({1}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ShipSelectionError::Kind::Runtime);
    EXPECT_EQ(answer(refused),
              drav_runtime::to_string(drav_runtime::RuntimeError::invalid_lifecycle(
                  "update", drav_runtime::RuntimePhase::Stopped)));
    EXPECT_EQ(lan.physics.count(PhysicsCall::CreateWorld), 0u);
}

// The local peer chose the frame and is ready: the countdown starts after 180 ready ticks, the
// rest of that update holds, and the world is rebuilt with the peer's slot marked.
TEST(ShipSelection, TheCountdownStartRebuildsTheWorldAfterItsTicks) {
    SelectionServer lan;
    lan.server.local_peer->ship_frame_choice = true;
    lan.server.local_peer->ready = true;
    // A world without player ships needs the rebuild.
    lan.server.tear_down_physical_side(lan.physics, lan.runtime);
    bool rebuilt = false;
    // The limit of 200 leaves 20 frames beyond the 180 ready ticks, so a countdown that never
    // starts fails the check after the loop instead of hanging the test.
    for (int frame = 0; frame < 200 && !rebuilt; ++frame) {
        const auto updated = lan.server.update_with_rotation(lan.host, lan.runtime, kFrame);
        ASSERT_TRUE(updated) << to_string(updated.error());
        rebuilt = lan.log.contains(
            "[ship-selection] phase=deployment owner=product lane=trusted world=replaced");
        if (!rebuilt) {
            // The updates before the countdown must leave the torn-down world alone; otherwise the
            // rebuild could not be credited to the countdown's start.
            EXPECT_FALSE(lan.runtime.physical_ship_world.has_value());
        }
    }
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(lan.server.lifecycle.phase, OfficialLobbyPhase::Countdown);
    // The tick that started the countdown counted; the countdown itself has not moved.
    EXPECT_EQ(lan.server.lifecycle.countdown, 480u);
    ASSERT_TRUE(lan.runtime.physical_ship_world);
    EXPECT_TRUE(lan.runtime.player_control_world->slot(drav_gameplay::PlayerId{0})->ship_frame);
    EXPECT_TRUE(lan.runtime.clock.suspended);
    EXPECT_EQ(lan.server.last_collected_elimination, 0u);
}

// A rebuild the host refuses is not tried again: the round starts again on the kept binding.
TEST(ShipSelection, ARefusedRebuildRestartsTheRound) {
    SelectionServer lan;
    const auto flags = flagged({0});
    lan.server.local_peer->ship_frame_choice = true;
    lan.server.tear_down_physical_side(lan.physics, lan.runtime);
    // The number is taken after the teardown, whose calls are already in the count, so the refusal
    // hits the first host call made by the rebuild.
    lan.physics.refuse_call(lan.physics.call_count() + 1,
                            drav_host_api::HostPhysicsError::HostFailure);
    const auto done = lan.server.materialize_selected_ships(lan.host, lan.runtime, flags);
    // The refused rebuild is handled inside the server: the caller sees success, and the failure
    // shows in the error log line checked below.
    ASSERT_TRUE(done) << to_string(done.error());
    // One CreateWorld belongs to the refused rebuild and one to the round's restart. A third would
    // mean that the rebuild had been tried again.
    EXPECT_EQ(lan.physics.count(PhysicsCall::CreateWorld), 2u);
    ASSERT_TRUE(lan.runtime.physical_ship_world);
    ASSERT_TRUE(lan.runtime.power_grid_match);
    EXPECT_FALSE(lan.server.retired_binding);
    bool logged = false;
    // rfind with position 0 matches at the start of the line only, so this is a prefix test that
    // leaves the error text after "failed: " open.
    for (const auto& line : lan.log.lines())
        logged = logged || (line.level == drav_host_api::kLogLevelError &&
                            line.message.rfind("[ship-selection] phase=deployment owner=product "
                                               "lane=trusted failed: ",
                                               0) == 0);
    EXPECT_TRUE(logged);
    bool restarted = false;
    for (const auto& line : lan.log.lines())
        restarted = restarted || line.message.rfind("[network] trusted round restarted ", 0) == 0;
    EXPECT_TRUE(restarted);
}

}  // namespace

}  // namespace trusted_lan_ship_selection_test
