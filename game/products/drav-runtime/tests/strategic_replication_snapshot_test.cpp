/*
 * Checks the view that strategic_replication_snapshot builds over a runtime's arena, match and
 * control worlds, and the helper functions that pick an objective focus and scale hangar health. A
 * test typically stages the runtime, takes a view and compares its answers with the match or
 * control slots; when the runtime changes later, it takes a new view. Indexes and ids outside the
 * valid range must give an empty answer, not an error.
 */
#include <gtest/gtest.h>

#include "arena_loader.h"
#include "drav_runtime/runtime.h"
#include "power_grid/scenario.h"
#include "runtime_fixtures.h"

namespace strategic_replication_snapshot_test {

namespace {

using namespace drav_runtime;
namespace pg = drav_simulation::power_grid;

// The bare runtime has neither arena nor match and reports the arena, so that check comes first.
// Resetting the match on a complete runtime then isolates the second error.
TEST(StrategicReplication, BuildingTheViewNeedsAnArenaAndAMatch) {
    DravRuntime bare = DravRuntime::client_defaults();
    auto view = bare.strategic_replication_snapshot();
    ASSERT_FALSE(view.has_value());
    EXPECT_EQ(to_string(view.error()), "strategic replication requires an active arena");
    DravRuntime runtime = drav_runtime_test::server_runtime("iron-meridian", 2);
    runtime.power_grid_match.reset();
    view = runtime.strategic_replication_snapshot();
    ASSERT_FALSE(view.has_value());
    EXPECT_EQ(to_string(view.error()), "strategic replication requires a power-grid match");
}

TEST(StrategicReplication, SocketsBeyondTheCompactRangeAnswerNothing) {
    DravRuntime runtime = drav_runtime_test::server_runtime("iron-meridian", 2);
    auto view = runtime.strategic_replication_snapshot();
    ASSERT_TRUE(view.has_value());
    EXPECT_TRUE(view->socket(0).has_value());
    EXPECT_TRUE(view->socket(11).has_value());
    EXPECT_FALSE(view->socket(12).has_value());
    // Cut to 16 bits, 65536 would become 0, a socket that does answer. The range therefore has to
    // be checked before the index is narrowed.
    EXPECT_FALSE(view->socket(65536).has_value());
}

TEST(StrategicReplication, HangarIntegrityIsCappedAtAThousand) {
    DravRuntime runtime = drav_runtime_test::server_runtime("iron-meridian", 2);
    auto& network = runtime.power_grid_match->network_mut();
    const std::uint32_t full = runtime.power_grid_match->rules().hangar_health;
    // The numbers below are worked out for a full health of 3000, so a change to the rules fails
    // here first, with a clear cause.
    EXPECT_EQ(full, 3000u);
    {
        auto view = runtime.strategic_replication_snapshot();
        const StrategicHangarView hangar = view->hangar(0);
        EXPECT_EQ(hangar.integrity_permille, 1000);
        EXPECT_EQ(hangar.socket, pg::SocketIndex{0});
        EXPECT_EQ(hangar.team, drav_gameplay::Team::A);
        EXPECT_EQ(hangar.status, 0);
    }
    // Side B gets 6000 of 3000, which would be 2000 permille and is capped at 1000. Side A gets
    // 1500, and 1500 x 1000 / 3000 is 500.
    network.hangar_mut(pg::PhysicalSide::B).health = full * 2;
    network.hangar_mut(pg::PhysicalSide::A).health = 1500;
    auto view = runtime.strategic_replication_snapshot();
    EXPECT_EQ(view->hangar(1).integrity_permille, 1000);
    EXPECT_EQ(view->hangar(0).integrity_permille, 500);
    // Here health x 1000 does not fit in 32 bits, so the scaling must not wrap around before the
    // cap is applied.
    EXPECT_EQ(hangar_integrity_permille(4'000'000'000u, 3000), 1000);
    // The division rounds down: 2999 x 1000 / 3000 is 999.67 and gives 999, so a hangar missing a
    // single point does not read as full.
    EXPECT_EQ(hangar_integrity_permille(2999, 3000), 999);
    // A full health of 0 answers 0 instead of dividing by zero.
    EXPECT_EQ(hangar_integrity_permille(10, 0), 0);
}

TEST(StrategicReplication, EqualPrioritiesFocusTheLowerSocket) {
    using pg::ObjectiveDirective;
    using pg::PowerGridObjective;
    struct Case {
        const char* name;
        std::vector<PowerGridObjective> objectives;
        std::optional<pg::SocketIndex> focus;
    };
    // The greatest priority wins and a tie goes to the lower socket, whichever entry is listed
    // first. Directives for hangars and patrols name no socket and are passed over even at a
    // higher priority: with hangar entries at 100 and 105, the expansion at 70 still gives socket
    // 6.
    const std::vector<Case> cases = {
        {"none", {}, std::nullopt},
        {"tie",
         {{40, ObjectiveDirective::expand(pg::SocketIndex{7})},
          {40, ObjectiveDirective::defend_structure(pg::SocketIndex{3})}},
         pg::SocketIndex{3}},
        {"greater wins",
         {{10, ObjectiveDirective::expand(pg::SocketIndex{1})},
          {50, ObjectiveDirective::recover(pg::SocketIndex{9}, pg::PhysicalSide::A)}},
         pg::SocketIndex{9}},
        {"hangar directives never",
         {{100, ObjectiveDirective::attack_hangar(pg::PhysicalSide::B)},
          {105, ObjectiveDirective::defend_hangar(pg::PhysicalSide::A)},
          {70, ObjectiveDirective::expand(pg::SocketIndex{6})}},
         pg::SocketIndex{6}},
        {"patrols never",
         {{90, ObjectiveDirective::reserve_patrol(pg::PhysicalSide::A)},
          {20, ObjectiveDirective::expand(pg::SocketIndex{5})}},
         pg::SocketIndex{5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(objective_focus(c.objectives), c.focus) << c.name;
    }
}

TEST(StrategicReplication, TheObjectiveFocusOfAMatch) {
    DravRuntime runtime = drav_runtime_test::server_runtime("iron-meridian", 2);
    auto view = runtime.strategic_replication_snapshot();
    // The caller owns the buffer that the view fills with objectives, so the entries can be read
    // back afterwards.
    auto buffer = pg::PowerGridObjectiveBuffer::create(64);
    ASSERT_TRUE(buffer.has_value());
    auto focus = view->objective_focus_socket(drav_gameplay::Team::A, *buffer);
    ASSERT_TRUE(focus.has_value());
    // The expected focus is recomputed from the same entries, so the test does not depend on which
    // objectives this match happens to produce.
    EXPECT_EQ(*focus, objective_focus(buffer->entries()));
}

TEST(StrategicReplication, AWrappedEventRingAnswersOldestFirst) {
    DravRuntime runtime = DravRuntime::client_defaults();
    ASSERT_TRUE(runtime.activate_arena(drav_runtime_test::load_generated_arena("iron-meridian")));
    ASSERT_TRUE(runtime.start_player_control_world(3));
    // The capacity has to be lowered before the match starts, because it is the start itself that
    // logs more events than four entries can hold.
    runtime.rules.event_log_capacity = 4;
    ASSERT_TRUE(runtime.start_power_grid_match(6, 0));
    auto view = runtime.strategic_replication_snapshot();
    const pg::MatchEventRuns events = view->events();
    ASSERT_EQ(events.size(), 4u);
    // A non-empty newer run means the ring has wrapped and its contents lie in two pieces; the
    // indexing below must join them in order of age.
    EXPECT_FALSE(events.newer.empty());
    for (std::size_t i = 1; i < events.size(); ++i) {
        EXPECT_LT(events[i - 1].sequence, events[i].sequence);
    }
    EXPECT_EQ(events[3].kind, pg::MatchEventKind::ShipRegistered);
    // Six ships are registered with handles counted from 0, so the newest event belongs to handle
    // 5.
    EXPECT_EQ(events[3].actor, std::optional(pg::ActorHandle{5}));
}

TEST(StrategicReplication, ShipsActorsDesignationsAndDeployables) {
    DravRuntime runtime = drav_runtime_test::server_runtime("iron-meridian", 2);
    // A result is stored for slot 2 in advance, so the empty answers for bot-owned ships come from
    // the slot's owner and not from missing data.
    runtime.relay_construction_world.slot_mut(2).last_result = RelayConstructionResult{19, 0, 5};
    auto view = runtime.strategic_replication_snapshot();
    const auto& fleet = runtime.power_grid_match->fleet();
    ASSERT_EQ(fleet.size(), 4u);
    EXPECT_FALSE(view->ship(4).has_value());
    for (std::size_t i = 0; i < 4; ++i) {
        const auto ship = view->ship(i);
        ASSERT_TRUE(ship.has_value());
        EXPECT_EQ(ship->ship.actor_id, fleet.ships()[i].actor_id);
        // The view must agree with the match's own query at the ship's team and position; whether
        // a field is there at all is left open.
        EXPECT_EQ(
            ship->friendly_field.has_value(),
            runtime.power_grid_match
                ->friendly_field(ship->ship.team, ship->ship.position.x, ship->ship.position.z)
                .has_value());
        // Bot-owned slots carry no construction result.
        EXPECT_EQ(ship->construction, nullptr);
        EXPECT_EQ(view->actor_id(ship->ship.handle),
                  std::optional<std::string_view>(ship->ship.actor_id));
    }
    EXPECT_FALSE(view->actor_id(pg::ActorHandle{9}).has_value());
    EXPECT_EQ(view->deployable_count(), 0u);
    EXPECT_FALSE(view->deployable(0).has_value());
    const auto designation = view->designation(drav_gameplay::PlayerId{3});
    ASSERT_TRUE(designation.has_value());
    EXPECT_FALSE(designation->designation.designated);
    EXPECT_FALSE(designation->issuer_actor.has_value());
    // Two players a side give ids 0 to 3, so player 4 is the first one past the end.
    EXPECT_FALSE(view->designation(drav_gameplay::PlayerId{4}).has_value());

    // A remote slot bound to the ship shows its construction result.
    ASSERT_TRUE(
        runtime.apply_player_control(PlayerControlInput{1, 1, {}, drav_gameplay::PlayerId{2}}));
    // Applying a control for player 2 turned the slot from bot to remote, so a fresh view is taken
    // to read the ships under the new ownership.
    view = runtime.strategic_replication_snapshot();
    // The ship is found through the slot's handle, because its index in the view need not equal
    // the player id.
    const auto handle =
        runtime.player_control_world->slot(drav_gameplay::PlayerId{2})->fleet_handle;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto ship = view->ship(i);
        if (ship->ship.handle == handle) {
            ASSERT_NE(ship->construction, nullptr);
            EXPECT_EQ(*ship->construction, (RelayConstructionResult{19, 0, 5}));
        } else {
            EXPECT_EQ(ship->construction, nullptr);
        }
    }
}

// This mirrors the construction-result test with one difference: a deployable result shows on the
// ship even while a bot drives the slot. The other three ships must show none.
TEST(StrategicReplication, AShipCarriesTheDeployableResultOfItsBoundSlot) {
    DravRuntime runtime = drav_runtime_test::server_runtime("iron-meridian", 2);
    const DeployableControlResult result{
        pg::DeployableId{4}, pg::DeployableRequestOutcome::placed(pg::DeployableId{4}), 11};
    // The result is written straight into the control world, so no deployable has to be placed for
    // the view to have something to report.
    runtime.deployable_control_world->result_mut(2) = result;
    auto view = runtime.strategic_replication_snapshot();
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->match_generation(), 1u);
    // Slot 2 is a bot's: deployable results are kept whatever drives the slot.
    const auto handle =
        runtime.player_control_world->slot(drav_gameplay::PlayerId{2})->fleet_handle;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto ship = view->ship(i);
        ASSERT_TRUE(ship.has_value());
        if (ship->ship.handle == handle) {
            ASSERT_NE(ship->deployable_control, nullptr);
            EXPECT_EQ(*ship->deployable_control, result);
        } else {
            EXPECT_EQ(ship->deployable_control, nullptr);
        }
    }
}

}  // namespace

}  // namespace strategic_replication_snapshot_test
