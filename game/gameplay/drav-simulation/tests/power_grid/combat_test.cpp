/*
 * Checks what damage, destruction, rewards and energy use do to a match, mostly by comparing exact
 * events, error kinds and state afterwards. Some operations go in as ship commands through the
 * scenario, others are called on the match directly, as explosions and flight do. The tests often
 * note the number of events first and then compare what was added, since registering a ship
 * records an event too. Several cases call with more than one thing wrong, which fixes the order
 * in which the checks are made.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "power_grid/scenario.h"

namespace drav_simulation::power_grid {
namespace combat_test {

namespace {

using testing::MatchScenario;
using RKind = MatchCommandRejectionKind;
using testing::rejection;
using testing::s;

// Reduces events to their kinds for tests where the order matters but ticks, sequences and actors
// do not.
std::vector<MatchEventKind> kinds_of(const std::vector<MatchEvent>& events) {
    std::vector<MatchEventKind> kinds;
    for (const MatchEvent& event : events)
        kinds.push_back(event.kind);
    return kinds;
}

// Sockets 1, 2 and 4 form a chain from A's root, so losing 1 cuts off the two behind it. The order
// of events is fixed: the damage, then the shield transitions of the grid, and the destruction
// last.
TEST(Combat, KillingARelayRecordsDamageTransitionsThenDestruction) {
    MatchScenario scenario;
    const ActorHandle attacker = scenario.register_ship("b", Team::B, 500, 500);
    for (const std::uint16_t socket : {1, 2, 4})
        scenario.stage_relay(s(socket), Team::A);
    // Gives socket 2 a shield to lose. Socket 1 has none, so the 2500 damage goes to its hull and
    // uses up its full health.
    scenario.socket(s(2)).relay_shield_health = 3000;
    // Leaves the registration event out of the comparison below.
    const std::size_t before = scenario.events().size();

    const auto outcome = scenario.command("b", command::DamageStructure{s(1), 2500, Team::B});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(std::get<outcome::StructureDamaged>(*outcome).damage,
              (StructureDamage{s(1), StructureDamageLayer::Hull, 2500, false, true}));
    const std::vector<MatchEvent> all = scenario.events();
    const std::vector<MatchEvent> events(all.begin() + static_cast<std::ptrdiff_t>(before),
                                         all.end());
    const auto on = MatchEventTarget::of_socket;
    // The exposure of socket 1 names no team because its relay is already gone, while those of
    // socket 2 still name A. Transitions caused by lost power carry no actor, unlike the hit and
    // the destruction.
    EXPECT_EQ(
        events,
        (std::vector<MatchEvent>{
            {0, 2, 2500, on(s(1)), MatchEventKind::SocketDamaged, Team::B, attacker},
            {0, 2, 0, on(s(1)), MatchEventKind::RelayShieldExposed, std::nullopt, std::nullopt},
            {0, 2, 0, on(s(2)), MatchEventKind::RelayShieldCollapsed, Team::A, std::nullopt},
            {0, 2, 0, on(s(2)), MatchEventKind::RelayShieldExposed, Team::A, std::nullopt},
            {0, 2, 0, on(s(1)), MatchEventKind::SocketDestroyed, Team::B, attacker},
        }));
    // Socket 4 loses its power without any event of its own, so the state has to be checked
    // directly.
    EXPECT_FALSE(scenario.match().network().socket(s(4)).powered);
}

// Damage beyond the shield does not spill over to the hull. Of the 4000, the shield absorbs its
// 1500 and the rest is lost, so the health stays at 2500.
TEST(Combat, AShieldHitThatEmptiesTheShieldRecordsTheCollapse) {
    MatchScenario scenario;
    const ActorHandle attacker = scenario.register_ship("b", Team::B, 500, 500);
    scenario.stage_relay(s(1), Team::A);
    scenario.stage_relay(s(2), Team::A);
    scenario.socket(s(1)).relay_shield_health = 1500;
    ASSERT_TRUE(scenario.command("b", command::DamageStructure{s(1), 4000, Team::B}));
    const auto events = scenario.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], (MatchEvent{0, 2, 1500, MatchEventTarget::of_socket(s(1)),
                                     MatchEventKind::RelayShieldDamaged, Team::B, attacker}));
    // A collapse caused by a hit credits the attacker, whereas a collapse from lost power names
    // the owner of the relay and no actor.
    EXPECT_EQ(events[2], (MatchEvent{0, 2, 0, MatchEventTarget::of_socket(s(1)),
                                     MatchEventKind::RelayShieldCollapsed, Team::B, attacker}));
    EXPECT_EQ(scenario.socket(s(1)).health, 2500u);
    // A refused hit records nothing.
    EXPECT_EQ(scenario.command("b", command::DamageStructure{s(3), 10, Team::B}).error(),
              rejection(RKind::TargetInvalid));
    EXPECT_EQ(scenario.command("b", command::DamageStructure{s(1), 0, Team::B}).error(),
              rejection(RKind::TargetInvalid));
    EXPECT_EQ(scenario.events().size(), 3u);
}

// At tick 0 an enemy hangar is still protected, and by tick 900 it can be hit. In between, the
// test fixes the order of the checks.
TEST(Combat, HangarHitsAfterTheGrace) {
    MatchScenario scenario;
    const ActorHandle attacker = scenario.register_ship("a", Team::A, 500, 500);
    const command::DamageHangar hit{PhysicalSide::B, 2000, Team::A};
    EXPECT_EQ(scenario.command("a", hit).error(), rejection(RKind::HangarProtected));
    // This hit is wrong in three ways: own hangar, zero amount and too early. The friendly target
    // is the one reported, so that check comes before the others.
    EXPECT_EQ(scenario.command("a", command::DamageHangar{PhysicalSide::A, 0, Team::A}).error(),
              rejection(RKind::FriendlyTarget));
    scenario.tick_until(900);
    EXPECT_EQ(scenario.command("a", command::DamageHangar{PhysicalSide::B, 0, Team::A}).error(),
              rejection(RKind::TargetInvalid));

    // One hit in a running series. Each row starts from the health the previous one left behind,
    // so the order of the rows matters.
    struct Hit {
        std::uint32_t amount;
        HangarDamage expected;
        std::uint32_t health_after;
    };
    // From 3000 health, 2000 leave 1000. The next 1500 are cut to the remaining 1000 and disable
    // the hangar. A further 100 still succeed, with a damage of 0 and the hangar reported as
    // disabled.
    const std::vector<Hit> hits = {{2000, {PhysicalSide::B, 2000, false}, 1000},
                                   {1500, {PhysicalSide::B, 1000, true}, 0},
                                   {100, {PhysicalSide::B, 0, true}, 0}};
    for (const Hit& h : hits) {
        const std::size_t before = scenario.events().size();
        const auto outcome =
            scenario.command("a", command::DamageHangar{PhysicalSide::B, h.amount, Team::A});
        ASSERT_TRUE(outcome) << h.amount;
        EXPECT_EQ(std::get<outcome::HangarDamaged>(*outcome).damage, h.expected);
        EXPECT_EQ(scenario.match().network().hangar(PhysicalSide::B).health, h.health_after);
        const auto all = scenario.events();
        std::vector<MatchEvent> fresh(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        const MatchEventTarget target = MatchEventTarget::of_hangar(PhysicalSide::B);
        // The third field stays 0 because it counts absorbed damage, and a hangar hit puts nothing
        // there. The amount dealt is found in the outcome instead.
        std::vector<MatchEvent> expected = {{900, scenario.match().last_command_sequence(), 0,
                                             target, MatchEventKind::HangarDamaged, Team::A,
                                             attacker}};
        // A hit on a hangar that is already disabled records the disabling again, so a reader of
        // the events must not take each one for a new change.
        if (h.expected.disabled) {
            expected.push_back({900, scenario.match().last_command_sequence(), 0, target,
                                MatchEventKind::HangarDisabled, Team::A, attacker});
        }
        EXPECT_EQ(fresh, expected) << h.amount;
    }
}

// The capture ends within the command itself, without waiting for the next tick to find the ship
// gone. A reader of the events therefore sees the interruption before the destruction, both with
// the same tick and sequence.
TEST(Combat, DestroyingTheCapturingShipInterruptsItsCapture) {
    MatchScenario scenario;
    const ActorHandle a = scenario.register_ship("a", Team::A, 1000, 50);
    scenario.register_ship("b", Team::B, 2000, 2000);
    scenario.hangar(PhysicalSide::B).health = 0;
    scenario.tick(3);
    ASSERT_EQ(scenario.match().capture(PhysicalSide::B).progress_ticks, 3u);
    const std::size_t before = scenario.events().size();
    ASSERT_TRUE(scenario.command("a", command::DestroyShip{Team::A}));
    const auto all = scenario.events();
    const std::vector<MatchEvent> fresh(all.begin() + static_cast<std::ptrdiff_t>(before),
                                        all.end());
    EXPECT_EQ(fresh,
              (std::vector<MatchEvent>{
                  {3, 3, 0, MatchEventTarget::of_hangar(PhysicalSide::B),
                   MatchEventKind::CaptureInterrupted, std::nullopt, a},
                  {3, 3, 0, MatchEventTarget::none(), MatchEventKind::ShipDestroyed, Team::A, a},
              }));
    EXPECT_EQ(scenario.match().capture(PhysicalSide::B).progress_ticks, 0u);
    EXPECT_FALSE(scenario.match().capture(PhysicalSide::B).active);
    const ShipState& ship = scenario.ship("a");
    EXPECT_FALSE(ship.active);
    // The wait is set in full here and starts to run down with the next tick.
    EXPECT_EQ(ship.respawn_ticks_remaining, 120u);
}

// The pending launch goes and its reserve is released, but a flare already committed stays active
// and is not refunded: 100000 less 5000 leaves 95000. The ship also keeps its last position while
// it is inactive.
TEST(Combat, DestructionClearsTheLaunchButKeepsTheRest) {
    MatchScenario scenario;
    scenario.register_ship("a", Team::A, 500, 500);
    ASSERT_TRUE(scenario.match().reserve_guided_launch("a", Team::A, GuidedPayload::Kinetic));
    ASSERT_TRUE(scenario.match().commit_decoy_flare("a", Team::A));
    ASSERT_TRUE(scenario.command("a", command::DestroyShip{Team::A}));
    const ShipState& ship = scenario.ship("a");
    EXPECT_FALSE(ship.pending_guided_launch.has_value());
    EXPECT_EQ(ship.reserved_energy_milli, 0u);
    EXPECT_TRUE(ship.active_decoy_flare.has_value());
    EXPECT_EQ(ship.energy_milli, 95000u);
    EXPECT_EQ(ship.position, (PlanarPosition{500, 500}));

    scenario.tick(5);
    EXPECT_EQ(scenario.command("a", command::DestroyShip{Team::A}).error(),
              rejection(RKind::ActorInactive));
    // 120 less the five ticks is 115. The refused second destruction has not started the wait
    // again.
    EXPECT_EQ(scenario.ship("a").respawn_ticks_remaining, 115u);
    EXPECT_EQ(scenario.match().destroy_physical_ship(ActorHandle{0}).error(),
              rejection(RKind::ActorInactive));
    EXPECT_EQ(scenario.match().destroy_physical_ship(ActorHandle{9}).error(),
              rejection(RKind::ActorMissing));
    // The ship is inactive as well, so this shows that the team is checked before the activity.
    EXPECT_EQ(scenario.command("a", command::DestroyShip{Team::B}).error(),
              rejection(RKind::ActorTeamMismatch));
}

// An explosion may land after the ship that caused it has been destroyed, so an inactive actor is
// accepted. The handle must still exist and belong to the given team.
TEST(Combat, ExplosionsCheckTheHandleButNotActivity) {
    MatchScenario scenario;
    const ActorHandle b = scenario.register_ship("b", Team::B, 500, 500);
    scenario.stage_relay(s(1), Team::A);
    ASSERT_TRUE(scenario.match().destroy_physical_ship(b));
    const auto hit = scenario.match().damage_structure_from_explosion(b, Team::B, s(1), 500);
    ASSERT_TRUE(hit.has_value());
    // A full relay has 2500 health, and the explosion takes 500 off it.
    EXPECT_EQ(scenario.socket(s(1)).health, 2000u);
    EXPECT_EQ(
        scenario.match().damage_structure_from_explosion(ActorHandle{7}, Team::B, s(1), 5).error(),
        rejection(RKind::ActorMissing));
    EXPECT_EQ(scenario.match().damage_structure_from_explosion(b, Team::A, s(1), 5).error(),
              rejection(RKind::ActorTeamMismatch));
    // Explosions are held to the same early protection of the hangar as direct hits.
    EXPECT_EQ(scenario.match().damage_hangar_from_explosion(b, Team::B, PhysicalSide::A, 5).error(),
              rejection(RKind::HangarProtected));
}

TEST(Combat, ExplosionsStopOnceTheMatchIsComplete) {
    PowerGridRules rules = testing::roomy_rules();
    // Two ticks are enough to end the match by timeout, with no capture needed.
    rules.base_match_duration_ticks = 2;
    MatchScenario scenario(rules);
    const ActorHandle b = scenario.register_ship("b", Team::B, 500, 500);
    scenario.stage_relay(s(1), Team::A);
    scenario.tick(2);
    ASSERT_TRUE(scenario.match().complete());
    EXPECT_EQ(scenario.match().damage_structure_from_explosion(b, Team::B, s(1), 5).error(),
              rejection(RKind::MatchComplete));
    EXPECT_EQ(scenario.match().damage_hangar_from_explosion(b, Team::B, PhysicalSide::A, 5).error(),
              rejection(RKind::MatchComplete));
    // The direct operations do not look at completion.
    EXPECT_TRUE(scenario.match().apply_structure_damage(b, Team::B, s(1), 5).has_value());
}

// Each reward adds 10000 to the score of the ship's team and up to 10000 energy to the ship, if it
// is active. The result lists the score before and after, then the energy before and after.
TEST(Combat, EliminationRewards) {
    MatchScenario scenario;
    const ActorHandle high = scenario.register_ship("high", Team::A, 500, 500);
    const ActorHandle low = scenario.register_ship("low", Team::A, 510, 500);
    const ActorHandle idle = scenario.register_ship("idle", Team::B, 520, 500);
    scenario.ship("high").energy_milli = 95000;
    scenario.ship("low").energy_milli = 50000;
    ASSERT_TRUE(scenario.match().destroy_physical_ship(idle));
    scenario.ship("idle").energy_milli = 40000;

    PowerGridMatch& match = scenario.match();
    // Energy stops at the full 100000, so a ship at 95000 gains just 5000 while the score still
    // rises by 10000.
    EXPECT_EQ(*match.reward_enemy_ship_elimination_with_inactive_credit(high),
              (EliminationReward{0, 10000, 95000, 100000, high, Team::A}));
    EXPECT_EQ(*match.reward_enemy_ship_elimination_with_inactive_credit(low),
              (EliminationReward{10000, 20000, 50000, 60000, low, Team::A}));
    // An inactive ship earns its team the score but keeps its energy at 40000.
    EXPECT_EQ(*match.reward_enemy_ship_elimination_with_inactive_credit(idle),
              (EliminationReward{0, 10000, 40000, 40000, idle, Team::B}));
    EXPECT_EQ(match.team_score_milli(Team::A), 20000);
    EXPECT_EQ(match.team_score_milli(Team::B), 10000);
    EXPECT_EQ(match.reward_enemy_ship_elimination_with_inactive_credit(ActorHandle{9}).error().kind,
              FleetMutationErrorKind::ActorMissing);
    EXPECT_EQ(match.events().size(), 4u);  // three registrations and one destruction only

    // Leaves room for 9999 more, so adding 10000 would pass the largest value by one. The reward
    // is refused as a whole: the ship, which had room for more energy, stays at 60000, and the
    // score does not move.
    PowerGridMatchTestAccess::set_score(match, Team::A,
                                        std::numeric_limits<std::int64_t>::max() - 9999);
    EXPECT_EQ(match.reward_enemy_ship_elimination_with_inactive_credit(low).error().kind,
              FleetMutationErrorKind::StateConflict);
    EXPECT_EQ(scenario.ship("low").energy_milli, 60000u);
    EXPECT_EQ(match.team_score_milli(Team::A), std::numeric_limits<std::int64_t>::max() - 9999);
}

TEST(Combat, AcceptanceStagingRestoresTheFullShipEnergy) {
    MatchScenario scenario;
    const ActorHandle a = scenario.register_ship("a", Team::A, 500, 500);
    PowerGridMatch& match = scenario.match();
    const std::uint32_t full = match.rules().initial_energy_milli;
    scenario.ship("a").reserved_energy_milli = 8000;
    // Spending first gives both the energy and the spent total a value that differs from the
    // start, so the checks below can tell which of them the restore touches.
    ASSERT_TRUE(match.spend_flight_energy(a, 61000).has_value());
    ASSERT_EQ(scenario.ship("a").energy_milli, full - 61000);
    ASSERT_TRUE(match.restore_ship_energy_for_acceptance(a).has_value());
    EXPECT_EQ(scenario.ship("a").energy_milli, full);
    EXPECT_EQ(scenario.ship("a").reserved_energy_milli, 8000u) << "the reserve stays";
    EXPECT_EQ(match.spent_energy_milli(a), 61000u) << "what was spent stays spent";
    EXPECT_EQ(match.restore_ship_energy_for_acceptance(ActorHandle{3}).error().kind,
              FleetMutationErrorKind::ActorMissing);
}

TEST(Combat, FlightEnergyAndPhysicalMoves) {
    MatchScenario scenario;
    const ActorHandle a = scenario.register_ship("a", Team::A, 500, 500);
    PowerGridMatch& match = scenario.match();
    // Reserved energy cannot be flown away. Of the full 100000, 8000 are held back, so 92000 can
    // be spent and 92001 is refused.
    scenario.ship("a").reserved_energy_milli = 8000;
    EXPECT_EQ(match.spend_flight_energy(a, 92001).error().kind,
              FleetMutationErrorKind::InsufficientEnergy);
    ASSERT_TRUE(match.spend_flight_energy(a, 92000).has_value());
    EXPECT_EQ(scenario.ship("a").energy_milli, 8000u);
    EXPECT_EQ(scenario.ship("a").reserved_energy_milli, 8000u);
    // The refused attempt has added nothing to the total.
    EXPECT_EQ(match.spent_energy_milli(a), 92000u);
    EXPECT_EQ(match.spend_flight_energy(ActorHandle{3}, 1).error().kind,
              FleetMutationErrorKind::ActorMissing);

    // The result tells whether the position changed: true for a real move, false when the ship is
    // already there. An error is a separate case, as for the destroyed ship below.
    EXPECT_EQ(match.move_physical_ship(a, 501, 500), true);
    EXPECT_EQ(match.move_physical_ship(a, 501, 500), false);
    EXPECT_EQ(scenario.ship("a").position, (PlanarPosition{501, 500}));
    ASSERT_TRUE(match.destroy_physical_ship(a));
    EXPECT_EQ(match.move_physical_ship(a, 1, 1).error().kind,
              FleetMutationErrorKind::ActorInactive);
    EXPECT_EQ(match.spend_flight_energy(a, 1).error().kind, FleetMutationErrorKind::ActorInactive);
    // Moves made directly on the match and flight energy leave no events, so just the registration
    // and the destruction remain.
    EXPECT_EQ(kinds_of(scenario.events()),
              (std::vector<MatchEventKind>{MatchEventKind::ShipRegistered,
                                           MatchEventKind::ShipDestroyed}));
}

}  // namespace
}  // namespace combat_test
}  // namespace drav_simulation::power_grid
