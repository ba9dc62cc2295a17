/*
 * Plays short scripted sequences against a match and checks its answers and stored state after
 * each step. The first group takes guided launches and decoy flares through reserving, committing,
 * cancelling, consuming and expiring, and follows the energy booked on the ship. The second has
 * ships mark enemy sockets for their team, where each accepted request needs the next revision
 * number. Time moves only through the scenario's tick, so the expected ticks are sums of the tick
 * calls before them. Some states are written directly into the scenario where normal play would
 * take too long or would clear them.
 */
#include <gtest/gtest.h>

#include <limits>

#include "power_grid/scenario.h"

namespace drav_simulation::power_grid {
namespace ordnance_test {

namespace {

using testing::MatchScenario;
using DR = TacticalDesignationRejection;
using testing::s;

TEST(OrdnanceGates, CommitsCountTowardsSpentEnergy) {
    MatchScenario scenario;
    const ActorHandle a = scenario.register_ship("a", Team::A, 500, 500);
    PowerGridMatch& match = scenario.match();
    const auto reserved = match.reserve_guided_launch("a", Team::A, GuidedPayload::Kinetic);
    ASSERT_TRUE(reserved.has_value());
    // A reservation is not yet spending. The total moves only on commit, to 8000 for the kinetic
    // launch and then by another 5000 for the flare.
    EXPECT_EQ(match.spent_energy_milli(a), 0u);
    scenario.tick(11);
    ASSERT_TRUE(match.commit_guided_launch("a", Team::A, reserved->sequence).has_value());
    EXPECT_EQ(match.spent_energy_milli(a), 8000u);
    const auto flare = match.commit_decoy_flare("a", Team::A);
    ASSERT_TRUE(flare.has_value());
    EXPECT_EQ(match.spent_energy_milli(a), 13000u);
    // The refused commit must leave the total at 13000, so a rejection may not book any energy.
    EXPECT_EQ(match.commit_guided_launch("a", Team::B, 1).error(),
              GuidedLaunchGateRejection::of(GuidedLaunchRejection::ActorTeamMismatch));
    EXPECT_EQ(match.spent_energy_milli(a), 13000u);
}

// Both transactions start at tick 0. The reservation is still there after 29 ticks and gone at 30,
// together with its reserved energy. The flare outlives it, present at 29 + 1 + 89 = 119 and gone
// at 120.
TEST(OrdnanceGates, TheFleetTickExpiresTransactions) {
    MatchScenario scenario;
    scenario.register_ship("a", Team::A, 500, 500);
    PowerGridMatch& match = scenario.match();
    ASSERT_TRUE(match.reserve_guided_launch("a", Team::A, GuidedPayload::Emp));
    ASSERT_TRUE(match.commit_decoy_flare("a", Team::A));
    scenario.tick(29);
    EXPECT_TRUE(scenario.ship("a").pending_guided_launch.has_value());
    scenario.tick(1);
    EXPECT_FALSE(scenario.ship("a").pending_guided_launch.has_value());
    EXPECT_EQ(scenario.ship("a").reserved_energy_milli, 0u);
    scenario.tick(89);
    EXPECT_TRUE(scenario.ship("a").active_decoy_flare.has_value());
    scenario.tick(1);
    EXPECT_FALSE(scenario.ship("a").active_decoy_flare.has_value());
}

TEST(OrdnanceGates, CancelAndConsume) {
    MatchScenario scenario;
    scenario.register_ship("a", Team::A, 500, 500);
    PowerGridMatch& match = scenario.match();
    const auto reserved = match.reserve_guided_launch("a", Team::A, GuidedPayload::Kinetic);
    // A wrong sequence number is refused and the pending launch stays as it was, so a late cancel
    // for another launch cannot remove this one.
    EXPECT_EQ(match.cancel_guided_launch("a", Team::A, reserved->sequence + 1).error(),
              GuidedLaunchRejection::TransactionMismatch);
    EXPECT_TRUE(scenario.ship("a").pending_guided_launch.has_value());
    EXPECT_EQ(match.cancel_guided_launch("a", Team::B, std::nullopt).error(),
              GuidedLaunchRejection::ActorTeamMismatch);
    EXPECT_EQ(match.cancel_guided_launch("z", Team::A, std::nullopt).error(),
              GuidedLaunchRejection::ActorMissing);
    // Without a sequence number the cancel takes whatever is pending and returns it. A second
    // cancel then finds nothing and reports the same mismatch as a wrong number would.
    EXPECT_EQ(match.cancel_guided_launch("a", Team::A, std::nullopt), *reserved);
    EXPECT_EQ(scenario.ship("a").reserved_energy_milli, 0u);
    EXPECT_EQ(match.cancel_guided_launch("a", Team::A, std::nullopt).error(),
              GuidedLaunchRejection::TransactionMismatch);

    const auto flare = match.commit_decoy_flare("a", Team::A);
    ASSERT_TRUE(flare.has_value());
    EXPECT_EQ(match.consume_decoy_flare("a", Team::A, flare->sequence + 1).error(),
              DecoyFlareRejection::ActiveFlareMismatch);
    // The returned flare was committed at tick 0 and runs until tick 120. Consuming works once, so
    // the same sequence number is refused on the next call.
    EXPECT_EQ(match.consume_decoy_flare("a", Team::A, flare->sequence),
              (ActiveDecoyFlare{flare->sequence, 0, 120}));
    EXPECT_EQ(match.consume_decoy_flare("a", Team::A, flare->sequence).error(),
              DecoyFlareRejection::ActiveFlareMismatch);
}

TEST(OrdnanceGates, ACompleteMatchRefusesNewOrdnanceButAllowsCancelling) {
    PowerGridRules rules = testing::roomy_rules();
    // The short match ends at tick 40. Reserving at tick 39 leaves both transactions far from
    // their own expiry, so only the end of the match can explain that they are gone one tick
    // later.
    rules.base_match_duration_ticks = 40;
    MatchScenario scenario(rules);
    scenario.register_ship("a", Team::A, 500, 500);
    PowerGridMatch& match = scenario.match();
    scenario.tick(39);
    const auto reserved = match.reserve_guided_launch("a", Team::A, GuidedPayload::Kinetic);
    ASSERT_TRUE(reserved.has_value());
    ASSERT_TRUE(match.commit_decoy_flare("a", Team::A));
    scenario.tick(1);
    ASSERT_TRUE(match.complete());
    // The timeout ends every transaction in flight.
    EXPECT_FALSE(scenario.ship("a").pending_guided_launch.has_value());
    EXPECT_FALSE(scenario.ship("a").active_decoy_flare.has_value());

    // The commit below names a launch that no longer exists and still gets this answer, so
    // completion is checked before the transaction is looked up.
    const auto complete = GuidedLaunchGateRejection::match_complete();
    EXPECT_EQ(match.reserve_guided_launch("a", Team::A, GuidedPayload::Kinetic).error(), complete);
    EXPECT_EQ(match.commit_guided_launch("a", Team::A, reserved->sequence).error(), complete);
    EXPECT_EQ(match.commit_decoy_flare("a", Team::A).error(),
              DecoyFlareGateRejection::match_complete());
    EXPECT_TRUE(complete.is_match_complete());

    // A reservation left over (restored here by hand) can still be cancelled.
    scenario.ship("a").pending_guided_launch = *reserved;
    // The energy has to be put back along with the reservation, otherwise the zero checked at the
    // end would hold even if the cancel released nothing.
    scenario.ship("a").reserved_energy_milli = 8000;
    EXPECT_EQ(match.cancel_guided_launch("a", Team::A, reserved->sequence), *reserved);
    EXPECT_EQ(scenario.ship("a").reserved_energy_milli, 0u);
}

// Common start for the designation tests: one ship per team and two relays of team B as targets
// for team A.
class Designations : public ::testing::Test {
  protected:
    // The order of registration matters, because the tests refer to the ships as handle 0 for a
    // and handle 1 for b.
    void SetUp() override {
        scenario.register_ship("a", Team::A, 900, -1200);  // 1200 units from socket 6
        scenario.register_ship("b", Team::B, 900, 100);
        scenario.stage_relay(s(6), Team::B);
        scenario.stage_relay(s(8), Team::B);
    }
    std::expected<TacticalDesignation, DR> request(std::string_view actor, Team team,
                                                   bool designate, SocketIndex socket,
                                                   std::int32_t revision) {
        return scenario.match().request_tactical_designation(actor, team, designate, socket,
                                                             revision);
    }
    MatchScenario scenario;
};

TEST_F(Designations, RevisionsStartAtOneAndRepeatsAnswerTheStoredDesignation) {
    // The first request of a team must carry revision 1. This refusal stores nothing, as the
    // request with revision 1 is accepted afterwards.
    EXPECT_EQ(request("a", Team::A, true, s(6), 2).error(), DR::RevisionConflict);
    scenario.tick(3);
    const auto first = request("a", Team::A, true, s(6), 1);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, (TacticalDesignation{1, 3, true, s(6), ActorHandle{0}, Team::A}));
    scenario.tick(2);
    EXPECT_EQ(request("a", Team::A, true, s(6), 1), *first);  // issued tick stays 3
    // Revision 1 is taken by socket 6, so using it again with another socket or as a withdrawal is
    // a conflict, and so is skipping ahead to 3. Only an identical repeat or revision 2 is
    // accepted.
    EXPECT_EQ(request("a", Team::A, true, s(8), 1).error(), DR::RevisionConflict);
    EXPECT_EQ(request("a", Team::A, false, s(6), 1).error(), DR::RevisionConflict);
    EXPECT_EQ(request("a", Team::A, true, s(8), 3).error(), DR::RevisionConflict);
    scenario.move("a", 900, 0);
    const auto second = request("a", Team::A, true, s(8), 2);
    ASSERT_TRUE(second.has_value());
    // Issued at tick 3 + 2 = 5, the current tick, unlike the repeat above that kept its old one.
    EXPECT_EQ(second->issued_tick, 5u);
    EXPECT_EQ(scenario.match().designation(Team::A), *second);
    // Each team has its own designation and revision count, so team B still has none after two
    // accepted requests of team A.
    EXPECT_FALSE(scenario.match().designation(Team::B).request_revision.has_value());

    // Socket 2 is not hostile and would be refused as a target, yet the withdrawal naming it is
    // accepted. Withdrawing does not check the socket.
    const auto withdrawn = request("a", Team::A, false, s(2), 3);
    ASSERT_TRUE(withdrawn.has_value());
    EXPECT_FALSE(withdrawn->designated);
    EXPECT_EQ(withdrawn->issuer, ActorHandle{0});
    // Neither designates: the same thing whatever the sockets.
    EXPECT_EQ(request("a", Team::A, false, s(9), 3), *withdrawn);
}

TEST_F(Designations, RangeTargetsAndShips) {
    EXPECT_TRUE(request("a", Team::A, true, s(6), 1).has_value());
    // The limit of 1200 units is inclusive: the request at exactly that distance passed, and one
    // unit more is refused.
    scenario.move("a", 900, -1201);
    // Every refusal from here on uses revision 2 and none of them uses it up, as the accepted
    // request for socket 8 near the end still carries 2.
    EXPECT_EQ(request("a", Team::A, true, s(6), 2).error(), DR::OutOfRange);
    EXPECT_EQ(request("a", Team::A, true, s(8), 2).error(), DR::OutOfRange);
    scenario.move("a", 900, 0);
    EXPECT_EQ(request("a", Team::A, true, s(2), 2).error(), DR::TargetNotHostile);
    EXPECT_EQ(request("a", Team::A, true, s(5), 2).error(), DR::TargetInvalid);
    EXPECT_EQ(request("a", Team::A, true, s(10), 2).error(), DR::TargetInvalid);
    scenario.stage_relay(s(1), Team::A);
    EXPECT_EQ(request("a", Team::A, true, s(1), 2).error(), DR::TargetNotHostile);
    EXPECT_EQ(request("z", Team::A, true, s(8), 2).error(), DR::ActorMissing);
    EXPECT_EQ(request("b", Team::A, true, s(8), 2).error(), DR::ActorTeamMismatch);
    ASSERT_TRUE(scenario.match().destroy_physical_ship(ActorHandle{1}));
    // Activity is checked before the team.
    EXPECT_EQ(request("b", Team::A, true, s(8), 2).error(), DR::ActorInactive);
    EXPECT_EQ(request("b", Team::B, true, s(1), 1).error(), DR::ActorInactive);
    // Under construction or unpowered still counts; without health it does not.
    scenario.socket(s(8)).construction_permille = 500;
    EXPECT_TRUE(request("a", Team::A, true, s(8), 2).has_value());
    // Only the health is cleared here and the owner stays, which gives a different answer from a
    // socket that lost its owner when it was destroyed.
    scenario.socket(s(6)).health = 0;
    EXPECT_EQ(request("a", Team::A, true, s(6), 3).error(), DR::TargetUnavailable);
}

TEST_F(Designations, ADestroyedTargetIsWithdrawnOnTheNextTick) {
    ASSERT_TRUE(request("a", Team::A, true, s(6), 1));
    ASSERT_TRUE(request("a", Team::A, true, s(6), 2));
    // Real damage, unlike setting the health to zero by hand, also clears the owner of the socket.
    // New requests are therefore refused as not hostile, even before the tick withdraws the stored
    // one.
    ASSERT_TRUE(scenario.match().apply_structure_damage(ActorHandle{0}, Team::A, s(6), 2500));
    ASSERT_FALSE(scenario.match().network().socket(s(6)).owner.has_value());
    EXPECT_EQ(request("a", Team::A, true, s(6), 3).error(), DR::TargetNotHostile);
    EXPECT_TRUE(scenario.match().designation(Team::A).designated);
    scenario.tick(1);
    // The tick itself uses up revision 3, stamps its own tick and names no issuer, since no ship
    // asked for the withdrawal. The socket is kept.
    EXPECT_EQ(scenario.match().designation(Team::A),
              (TacticalDesignation{3, 1, false, s(6), std::nullopt, Team::A}));
    // A client still holding revision 2 must now send 4.
    scenario.move("a", 900, 0);
    EXPECT_EQ(request("a", Team::A, true, s(8), 3).error(), DR::RevisionConflict);
    EXPECT_TRUE(request("a", Team::A, true, s(8), 4).has_value());
}

TEST_F(Designations, RevisionsRestartAtOneAfterTheSignedMaximum) {
    constexpr std::int32_t kTop = std::numeric_limits<std::int32_t>::max();
    // The revision is planted directly, as reaching it by requests would take more than two
    // billion of them.
    PowerGridMatchTestAccess::designation(scenario.match(), Team::A).request_revision = kTop;
    // Only the number was planted, not a designation of socket 6, so this is no repeat of a stored
    // request. The one revision accepted after 2147483647 is 1, not 0 or a negative number.
    EXPECT_EQ(request("a", Team::A, true, s(6), kTop).error(), DR::RevisionConflict);
    const auto wrapped = request("a", Team::A, true, s(6), 1);
    ASSERT_TRUE(wrapped.has_value());
    EXPECT_EQ(wrapped->request_revision, 1);

    // The tick's withdrawal wraps the same way.
    PowerGridMatchTestAccess::designation(scenario.match(), Team::A).request_revision = kTop;
    // Zero health makes the next tick withdraw the designation that was just accepted, which needs
    // a new revision and so has to step past the maximum.
    scenario.socket(s(6)).health = 0;
    scenario.tick(1);
    EXPECT_EQ(scenario.match().designation(Team::A).request_revision, 1);
    EXPECT_FALSE(scenario.match().designation(Team::A).designated);
}

}  // namespace
}  // namespace ordnance_test
}  // namespace drav_simulation::power_grid
