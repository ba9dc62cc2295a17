/*
 * Checks what a match tick does to ship energy, ordnance cells, deployables, structures, scores,
 * respawns and the clock. The tests build a MatchScenario, write ships, sockets and hangars
 * directly into the state a case needs, advance the match and compare exact integers. References
 * to ships and the deployable field are taken once and read again after later ticks. Each later
 * step in a test therefore starts from what the earlier ones left, except for the values it
 * overwrites, so the order of steps matters.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "power_grid/scenario.h"

namespace drav_simulation::power_grid {
namespace tick_test {

namespace {

using testing::MatchScenario;
using testing::s;

// The expected modes tell where the supply went: 0 to nothing, 1 to energy alone, 2 to both energy
// and cells, 3 to the cells alone.
TEST(StrategicTick, EnergyServiceSplitsSupplyAboveThePriorityLevel) {
    MatchScenario scenario;
    scenario.register_ship("a", Team::A, -100, 0);  // full friendly field of A's root
    ShipState& ship = scenario.ship("a");
    // The supply at this position is 250 per tick. The first 100 lifts energy to the priority
    // level of 60000. The other 150 is shared 60 to 40, so energy gains 90 more and the cells gain
    // 60, which gives 60090 and 60.
    ship.energy_milli = 59900;
    // Only the middle cell has room, so the whole cell share shows up in one number.
    ship.ordnance_cells = {20000, 0, 20000};
    scenario.tick();
    EXPECT_EQ(ship.energy_milli, 60090u);
    EXPECT_EQ(ship.ordnance_cells, (std::array<std::uint32_t, 3>{20000, 60, 20000}));
    EXPECT_EQ(ship.ordnance_service_mode, 2u);
    EXPECT_EQ(scenario.match().fleet().ship("a")->ordnance_service_mode, 2u);

    // Below the priority level everything goes to energy.
    ship.energy_milli = 10000;
    scenario.tick();
    EXPECT_EQ(ship.energy_milli, 10250u);
    EXPECT_EQ(ship.ordnance_service_mode, 1u);

    // Full cells: all of it to energy; full energy: all of it to the cells.
    ship.energy_milli = 70000;
    // At 70000 energy is already above the priority level, so the cells would get a share if they
    // had room. Filling them is what sends all 250 to energy.
    ship.ordnance_cells = {20000, 20000, 20000};
    scenario.tick();
    EXPECT_EQ(ship.energy_milli, 70250u);
    ship.energy_milli = 100000;
    // Cells fill in index order: the first takes the 50 it lacks and the second takes the
    // remaining 200.
    ship.ordnance_cells = {19950, 0, 20000};
    scenario.tick();
    EXPECT_EQ(ship.energy_milli, 100000u);
    EXPECT_EQ(ship.ordnance_cells, (std::array<std::uint32_t, 3>{20000, 200, 20000}));
    EXPECT_EQ(ship.ordnance_service_mode, 3u);

    // Nothing to fill: the supply is lost.
    ship.ordnance_cells = {20000, 20000, 20000};
    scenario.tick();
    EXPECT_EQ(ship.energy_milli, 100000u);
    EXPECT_EQ(ship.ordnance_service_mode, 0u);
}

// A side without room for its share passes the excess to the other side, so supply is lost only
// when both are full.
TEST(StrategicTick, EnergyRoomShortOfTheShareSpillsIntoTheCells) {
    MatchScenario scenario;
    scenario.register_ship("a", Team::A, -100, 0);
    ShipState& ship = scenario.ship("a");
    ship.energy_milli = 99950;  // room 50, share 150 of 250
    ship.ordnance_cells = {0, 0, 0};
    scenario.tick();
    // Energy takes 50 of its 150. The 100 it cannot hold joins the cell share of 100, so the first
    // cell receives 200.
    EXPECT_EQ(ship.energy_milli, 100000u);
    EXPECT_EQ(ship.ordnance_cells[0], 200u);
    EXPECT_EQ(ship.ordnance_service_mode, 2u);

    ship.energy_milli = 80000;  // cell room 10 short of the cell share of 100
    ship.ordnance_cells = {20000, 20000, 19990};
    scenario.tick();
    EXPECT_EQ(ship.ordnance_cells[2], 20000u);
    // The cells take 10 of their 100, and the other 90 returns to energy: 150 + 90 = 240.
    EXPECT_EQ(ship.energy_milli, 80240u);
}

// The energy service gathers the field sources once per tick; every ship must still receive
// exactly the flow that the public query answers for its position.
TEST(StrategicTick, ServicedFlowEqualsTheFieldQuery) {
    MatchScenario scenario;
    for (const std::uint16_t socket : {1, 2, 3})
        scenario.stage_relay(s(socket), Team::A);
    scenario.stage(s(4), Team::A, PowerGridStructureKind::PowerCore);
    for (const std::uint16_t socket : {6, 7, 8})
        scenario.stage_relay(s(socket), Team::B);
    scenario.stage_relay(s(9), Team::B);
    scenario.socket(s(9)).construction_permille = 400;  // supplies nothing, drains nothing
    std::vector<std::string> actors;
    for (int i = 0; i < 24; ++i) {
        actors.push_back("ship-" + std::to_string(i));
        scenario.register_ship(actors.back(), i % 2 == 0 ? Team::A : Team::B, 3000, 3000);
    }
    // The grid has 65 values of x and 20 of z, so 1300 points. With 24 ships per tick this takes
    // 55 ticks, the last of which uses only 4 ships.
    std::vector<PlanarPosition> points;
    for (std::int32_t x = -700; x <= 1700; x += 37) {
        for (std::int32_t z = -520; z <= 520; z += 53)
            points.push_back({x, z});
    }
    std::size_t checked = 0;
    std::size_t positive = 0;
    std::size_t negative = 0;
    for (std::size_t first = 0; first < points.size(); first += actors.size()) {
        std::vector<std::int32_t> expected;
        // The second condition cuts the last batch short. Ships beyond it keep their old places
        // and are not compared, because the check below runs over the expected values only.
        for (std::size_t k = 0; k < actors.size() && first + k < points.size(); ++k) {
            const PlanarPosition p = points[first + k];
            scenario.move(actors[k], p.x, p.z);
            // The energy must lie below the priority level of 60000 and well above zero. Then a
            // gain goes to energy undivided and a drain is not cut off, so the change in energy
            // equals the flow.
            scenario.ship(actors[k]).energy_milli = 50000;
            // The query is asked before the tick, from the same position and team that the tick
            // will then serve.
            expected.push_back(
                scenario.match().energy_flow_at(scenario.ship(actors[k]).team, p.x, p.z));
        }
        scenario.tick();
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(static_cast<std::int64_t>(scenario.ship(actors[k]).energy_milli) - 50000,
                      expected[k])
                << actors[k] << " at " << points[first + k].x << "," << points[first + k].z;
            positive += expected[k] > 0;
            negative += expected[k] < 0;
            ++checked;
        }
    }
    EXPECT_EQ(checked, points.size());
    // These floors keep the comparison from passing on points where the flow is merely zero: both
    // supply and drain must occur often.
    EXPECT_GT(positive, 100u);
    EXPECT_GT(negative, 100u);
}

// A drain lowers energy no further than the reserved amount, and no further than zero when nothing
// is reserved.
TEST(StrategicTick, DrainStopsAtTheReservation) {
    MatchScenario scenario;
    scenario.stage_relay(s(6), Team::B);
    scenario.register_ship("a", Team::A, 900, 50);
    ShipState& ship = scenario.ship("a");
    const std::int32_t flow = scenario.match().energy_flow_at(Team::A, 900, 50);
    // The rest of the test means nothing unless the position is drained, and the negation below
    // relies on a negative flow.
    ASSERT_LT(flow, 0);
    scenario.tick();
    EXPECT_EQ(ship.energy_milli, 100000u - static_cast<std::uint32_t>(-flow));
    EXPECT_EQ(ship.ordnance_service_mode, 0u);
    // Only 100 lies above the reservation, so the tick stops at 8000 instead of taking the full
    // drain.
    ship.energy_milli = 8100;
    // The reservation and the pending launch carry the same 8000. They are set together here and
    // cleared together below.
    ship.reserved_energy_milli = 8000;
    ship.pending_guided_launch =
        GuidedLaunchTransaction{1, GuidedPayload::Kinetic, 0, 8000, 0, 1000, 5000};
    scenario.tick();
    EXPECT_EQ(ship.energy_milli, 8000u);
    ship.reserved_energy_milli = 0;
    ship.pending_guided_launch.reset();
    // With 100 left the drain is larger than the store. The unsigned energy must end at 0 and not
    // wrap round.
    ship.energy_milli = 100;
    scenario.tick();
    EXPECT_EQ(ship.energy_milli, 0u);
}

// Deployables served by one node divide its 250 per tick equally, and a remainder goes to the
// lowest identifier first.
TEST(StrategicTick, ServiceSharesANodesBudgetByIdentifier) {
    MatchScenario scenario;
    const ActorHandle a = scenario.register_ship("a", Team::A, 300, 300);
    const ActorHandle a2 = scenario.register_ship("a2", Team::A, 310, 300);
    // The revision is passed in by the caller and counts per ship: a uses 1 and 2, while a2 begins
    // again at 1.
    const auto place = [&](ActorHandle who, std::uint64_t revision, std::int32_t x_mm) {
        const DeployablePlacementRequest request{
            {x_mm, 0, 50000}, 0, revision, 0, DeployableConfiguration::Cannon, false};
        return scenario.match().request_deployable(who, request,
                                                   DeployablePlacementConstraint::None);
    };
    ASSERT_EQ(place(a, 1, 10000).kind, DeployableRequestOutcome::Kind::Placed);
    ASSERT_EQ(place(a, 2, 20000).kind, DeployableRequestOutcome::Kind::Placed);
    scenario.tick();
    const DeployableField& field = scenario.match().deployables();
    EXPECT_EQ(field.snapshot(DeployableId{1})->fabrication, 125u);
    EXPECT_EQ(field.snapshot(DeployableId{2})->fabrication, 125u);

    ASSERT_EQ(place(a2, 1, 30000).kind, DeployableRequestOutcome::Kind::Placed);
    scenario.tick();
    // Three now share 250: 83 each leaves 1 over, which goes to identifier 1. Hence 84, 83 and 83.
    EXPECT_EQ(field.snapshot(DeployableId{1})->fabrication, 125u + 84u);
    EXPECT_EQ(field.snapshot(DeployableId{2})->fabrication, 125u + 83u);
    EXPECT_EQ(field.snapshot(DeployableId{3})->fabrication, 83u);

    // A node that no longer supplies leaves them unpowered.
    scenario.socket(s(0)).powered = false;
    scenario.tick();
    EXPECT_EQ(field.snapshot(DeployableId{3})->fabrication, 83u);
    EXPECT_EQ(field.snapshot(DeployableId{3})->pause, DeployablePause::Unpowered);
}

// A refused collision report does not undo the tick. The clock and the network have already moved
// on by then, while the deployables and the fleet have not.
TEST(StrategicTick, CollisionReportChecksComeAfterTheNetworkAdvanced) {
    MatchScenario scenario;
    const ActorHandle a = scenario.register_ship("a", Team::A, 10, 0);
    // The relay under construction gives the network a countdown, which shows whether it advanced.
    ASSERT_TRUE(scenario.command(
        "a", command::BeginConstruction{s(1), PowerGridStructureKind::Relay, Team::A}));
    const DeployablePlacementRequest request{
        {0, 0, 100000}, 0, 1, 0, DeployableConfiguration::Laser, false};
    ASSERT_EQ(
        scenario.match().request_deployable(a, request, DeployablePlacementConstraint::None).kind,
        DeployableRequestOutcome::Kind::Placed);
    PowerGridMatch& match = scenario.match();
    const DeployableCollision pair{DeployableId{1}, true};
    const std::vector<DeployableCollision> twice = {pair, pair};
    EXPECT_EQ(match.advance_tick_with_deployable_collisions(twice).error(),
              MatchAdvanceError::of_deployable(DeployableAdvanceError::DuplicateSample));
    EXPECT_EQ(match.tick(), 1u);
    // The refused call still took one tick off the construction, though the fabrication and fleet
    // tick below stay at 0.
    EXPECT_EQ(match.network().socket(s(1)).construction_ticks_remaining, 89u);
    EXPECT_EQ(match.deployables().snapshot(DeployableId{1})->fabrication, 0u);
    EXPECT_EQ(match.fleet().tick(), 0u);

    const std::vector<DeployableCollision> unknown = {{DeployableId{5}, true}};
    EXPECT_EQ(match.advance_tick_with_deployable_collisions(unknown).error(),
              MatchAdvanceError::of_deployable(DeployableAdvanceError::UnknownDeployable));
    // All 37 entries are the same pair, so the list also holds duplicates. The error shows that
    // the size is checked before the entries.
    const std::vector<DeployableCollision> many(37, pair);
    EXPECT_EQ(match.advance_tick_with_deployable_collisions(many).error(),
              MatchAdvanceError::of_deployable(DeployableAdvanceError::TooManySamples));
    EXPECT_EQ(to_string(match.advance_tick_with_deployable_collisions(many).error()),
              "power-grid deployable advancement failed");

    // A clear report lets a ghost pass its clearance point; without it the ghost waits.
    const std::vector<DeployableCollision> clear = {pair};
    for (int t = 0; t < 60; ++t)
        ASSERT_TRUE(match.advance_tick_with_deployable_collisions(clear));
    EXPECT_TRUE(match.deployables().snapshot(DeployableId{1})->collision);
}

// The score is structures times 2 times ticks. A has three complete relays, so 3 * 2 * 10 = 60. B
// has one, so 20.
TEST(StrategicTick, ScoresCountCompleteLivingStructures) {
    MatchScenario scenario;
    scenario.stage_relay(s(1), Team::A);
    scenario.stage_relay(s(2), Team::A);
    scenario.stage_relay(s(6), Team::B);
    scenario.stage_relay(s(3), Team::A);
    scenario.stage_relay(s(7), Team::B);
    scenario.socket(s(3)).powered = false;              // unpowered still scores
    scenario.socket(s(7)).construction_permille = 500;  // unfinished does not
    scenario.tick(10);
    EXPECT_EQ(scenario.match().team_score_milli(Team::A), 3 * 2 * 10);
    EXPECT_EQ(scenario.match().team_score_milli(Team::B), 1 * 2 * 10);
}

// A destroyed ship waits 120 ticks and then needs a free pad at a living hangar. The three ships
// occupy both pads and one place away from them.
TEST(StrategicTick, RespawnsWaitForALivingHangarAndAFreePad) {
    MatchScenario scenario;
    scenario.register_ship("a1", Team::A, 0, -100);
    scenario.register_ship("a2", Team::A, 40, -100);
    scenario.register_ship("a3", Team::A, 600, 600);
    ASSERT_TRUE(scenario.command("a3", command::DestroyShip{Team::A}));
    scenario.tick(119);
    EXPECT_EQ(scenario.ship("a3").respawn_ticks_remaining, 1u);
    scenario.tick();
    // Both pads hold active ships: ready, but it waits.
    EXPECT_FALSE(scenario.ship("a3").active);
    EXPECT_EQ(scenario.ship("a3").respawn_ticks_remaining, 0u);
    scenario.move("a2", 500, 500);
    // A low value is planted so that the full 100000 after the respawn proves that energy is
    // refilled.
    scenario.ship("a3").energy_milli = 5;
    scenario.tick();
    EXPECT_TRUE(scenario.ship("a3").active);
    // The ship a1 still stands on the first pad, so a3 takes the second, which a2 has just left.
    EXPECT_EQ(scenario.ship("a3").position, (PlanarPosition{40, -100}));
    EXPECT_EQ(scenario.ship("a3").energy_milli, 100000u);
    EXPECT_EQ(scenario.match().staging_cursor(PhysicalSide::A), 0u);
    const auto respawned = scenario.events_of(MatchEventKind::ShipRespawned);
    ASSERT_EQ(respawned.size(), 1u);
    // The countdown ended at tick 120, and the pad became free for the next tick.
    EXPECT_EQ(respawned[0].tick, 121u);
    EXPECT_EQ(respawned[0].actor, ActorHandle{2});

    // A dead hangar freezes the countdown until the hangar lives again.
    ASSERT_TRUE(scenario.command("a3", command::DestroyShip{Team::A}));
    scenario.tick(20);
    scenario.hangar(PhysicalSide::A).health = 0;
    scenario.tick(200);
    // The 20 ticks before the hangar died count and the 200 after it do not: 120 - 20 = 100.
    EXPECT_EQ(scenario.ship("a3").respawn_ticks_remaining, 100u);
    EXPECT_FALSE(scenario.ship("a3").active);
    scenario.hangar(PhysicalSide::A).health = 3000;
    // With a pad free, the tick that ends the countdown also brings the ship back, so exactly 100
    // more are enough.
    scenario.tick(100);
    EXPECT_TRUE(scenario.ship("a3").active);
}

// Without pads the ship returns to the position it was registered at, not to the place where it
// was destroyed.
TEST(StrategicTick, AHangarWithoutPadsRespawnsAtHome) {
    PowerGridTopologySpec spec = testing::lane_builder().spec();
    spec.hangars[0].staging_pads.clear();
    MatchScenario scenario(testing::roomy_rules(), SideAssignment::Normal,
                           *PowerGridTopologySpec::validate(spec, testing::roomy_rules()));
    scenario.register_ship("a", Team::A, 70, 80);
    scenario.move("a", 500, 500);
    ASSERT_TRUE(scenario.command("a", command::DestroyShip{Team::A}));
    scenario.tick(120);
    EXPECT_TRUE(scenario.ship("a").active);
    EXPECT_EQ(scenario.ship("a").position, (PlanarPosition{70, 80}));
}

TEST(StrategicTick, ACompleteMatchStandsStill) {
    PowerGridRules rules = testing::roomy_rules();
    rules.base_match_duration_ticks = 5;
    MatchScenario scenario(rules);
    scenario.tick(5);
    ASSERT_TRUE(scenario.match().complete());
    // The events are counted after completion, so whatever the finishing ticks emitted is already
    // in the baseline.
    const std::size_t events = scenario.events().size();
    // Advancing a complete match succeeds, but neither the tick nor the events change.
    ASSERT_TRUE(scenario.match().advance_ticks(10));
    EXPECT_EQ(scenario.match().tick(), 5u);
    EXPECT_EQ(scenario.events().size(), events);
}

TEST(StrategicTick, TheClockRefusesToWrap) {
    MatchScenario scenario;
    // The largest tick is set directly, since no test could reach it by advancing. One more step
    // would wrap the clock to 0.
    PowerGridMatchTestAccess::set_tick(scenario.match(), std::numeric_limits<std::uint64_t>::max());
    const auto refused = scenario.match().advance_ticks(1);
    EXPECT_EQ(refused.error(), MatchAdvanceError::of(MatchAdvanceErrorKind::TimelineOverflowed));
    EXPECT_EQ(to_string(refused.error()), "power-grid match timeline overflowed");
    EXPECT_EQ(to_string(MatchAdvanceError::of(MatchAdvanceErrorKind::InvariantViolated)),
              "power-grid match invariant was violated");
}

}  // namespace
}  // namespace tick_test
}  // namespace drav_simulation::power_grid
