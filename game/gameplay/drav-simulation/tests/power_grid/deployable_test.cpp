/*
 * Checks the life of deployables, first on a bare field and then through a match that adds ships,
 * grid coverage and weapons. A request either gets an outcome that is recorded under the
 * operator's revision or places a deployable, which is then fabricated, commissioned and made
 * operational by ticks that carry one service sample per live deployable. Destroyed and recycled
 * ones stay in the field for a 90-tick removal and go on counting against the limits. The match
 * tests share a fixture with one ship per team and, for weapons, set the deployable's state
 * directly to skip those ticks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drav_simulation/power_grid/deployable/field.h"
#include "power_grid/scenario.h"

namespace drav_simulation::power_grid {
namespace deployable_test {

namespace {

using Outcome = DeployableRequestOutcome;
using Rejection = DeployableRequestRejection;
using Constraint = DeployablePlacementConstraint;

constexpr ActorHandle op(std::uint8_t value) {
    return ActorHandle{value};
}
constexpr DeployableId id(std::uint64_t value) {
    return DeployableId{value};
}

// Builds a request at a fixed position. Two calls with equal arguments give identical requests,
// which the replay tests rely on; changing any argument under the same revision makes a
// conflicting one.
DeployablePlacementRequest request(
    std::uint64_t revision, std::int32_t yaw = 0, bool relocate = false,
    DeployableConfiguration configuration = DeployableConfiguration::Cannon) {
    return DeployablePlacementRequest{{1000, 0, 2000}, yaw, revision, 0, configuration, relocate};
}

// Requests at full efficiency, 1000 per mille, with no constraint, so a refusal comes from the
// field's own rules.
DeployableRequestOutcome place(DeployableField& field, ActorHandle who, Team team,
                               std::uint64_t revision, bool relocate = false) {
    return field.request_placement(who, team, request(revision, 0, relocate), 1000,
                                   Constraint::None);
}

// Advances one tick and gives every deployable that is not in removal the same sample. The field
// refuses a tick with a missing or duplicate sample, so the list is rebuilt from the slots each
// time. Those in removal get no sample and still count down.
std::expected<DeployableAdvance, DeployableAdvanceError> feed(DeployableField& field,
                                                              std::uint32_t service, bool supplied,
                                                              bool clear) {
    std::vector<DeployableServiceSample> samples;
    for (const auto& slot : field.slots()) {
        if (slot && !slot->in_removal()) samples.push_back({slot->id, service, supplied, clear});
    }
    return field.advance_tick(samples);
}

// An operator may hold three deployables, and a destroyed one keeps its place until its removal
// ends. Relocating is the way round the limit, because it swaps out the oldest.
TEST(DeployableField, PersonalCapacityCountsDeployablesAwaitingRemoval) {
    DeployableField field;
    for (std::uint64_t r = 1; r <= 3; ++r)
        EXPECT_EQ(place(field, op(0), Team::A, r), Outcome::placed(id(r)));
    ASSERT_TRUE(field.damage(id(2), Team::B, 100000)->destroyed);
    EXPECT_EQ(place(field, op(0), Team::A, 4),
              Outcome::rejected(Rejection::PersonalCapacityReached));
    // Relocation ignores the limit and replaces the oldest at once.
    EXPECT_EQ(place(field, op(0), Team::A, 5, true), Outcome::relocated(id(1), id(4)));
    // Still three: 2, 3 and 4. The refused revision 4 used up no id, so the new deployable is 4,
    // and it takes over the slot that 1 gave up.
    EXPECT_EQ(field.operator_len(op(0)), 3u);
    EXPECT_FALSE(field.snapshot(id(1)).has_value());
    EXPECT_EQ(field.slots()[0]->id, id(4));
    // The operator's snapshot shows the oldest deployable left, which is 2, even though it has
    // been destroyed.
    EXPECT_EQ(field.operator_snapshot(op(0))->id, id(2));

    // With the oldest destroyed, relocation waits for its removal.
    DeployableField other;
    place(other, op(1), Team::B, 1);
    place(other, op(1), Team::B, 2);
    // Only the oldest is destroyed and the second is intact, yet relocation does not pass over the
    // first to replace the second.
    ASSERT_TRUE(other.damage(id(1), Team::A, 100000));
    EXPECT_EQ(place(other, op(1), Team::B, 3, true),
              Outcome::rejected(Rejection::ReplacementCoolingDown));
    // Operator 2 owns nothing, so there is nothing to relocate.
    EXPECT_EQ(place(other, op(2), Team::B, 1, true),
              Outcome::rejected(Rejection::RelocationTargetMissing));
    // Operator 1 has deployables of team B, so a relocation in the name of team A contradicts the
    // field's state.
    EXPECT_EQ(place(other, op(1), Team::A, 4, true), Outcome::rejected(Rejection::StateChanged));
}

// Six operators with three each reach the team limit of 18. Operator 6 still has its own three
// places free, so its refusal comes from the team limit, and team B is counted separately.
TEST(DeployableField, TeamLimit) {
    DeployableField field;
    for (std::uint8_t o = 0; o < 6; ++o) {
        for (std::uint64_t r = 1; r <= 3; ++r)
            ASSERT_EQ(place(field, op(o), Team::A, r).kind, Outcome::Kind::Placed);
    }
    EXPECT_EQ(field.team_len(Team::A), 18u);
    EXPECT_EQ(place(field, op(6), Team::A, 1), Outcome::rejected(Rejection::TeamCapacityReached));
    EXPECT_EQ(place(field, op(7), Team::B, 1).kind, Outcome::Kind::Placed);
    EXPECT_EQ(field.len(), 19u);
}

// Each operator's last revision is stored with its request and outcome. The same request again
// returns the stored outcome without a second effect, a different one under that revision is a
// conflict, and a lower revision is stale. The first revision need not be 1.
TEST(DeployableField, RevisionsRepeatConflictAndGoStale) {
    DeployableField field;
    EXPECT_EQ(place(field, op(3), Team::A, 5), Outcome::placed(id(1)));
    EXPECT_EQ(place(field, op(3), Team::A, 5), Outcome::placed(id(1)));
    EXPECT_EQ(field.len(), 1u);
    // Yaw, the relocate flag and the configuration each count as part of the request, so changing
    // one of them under revision 5 is a conflict. A cancellation with that number is one too.
    EXPECT_EQ(field.request_placement(op(3), Team::A, request(5, 90000), 1000, Constraint::None),
              Outcome::rejected(Rejection::RequestConflict));
    EXPECT_EQ(place(field, op(3), Team::A, 5, true), Outcome::rejected(Rejection::RequestConflict));
    EXPECT_EQ(field.request_placement(op(3), Team::A,
                                      request(5, 0, false, DeployableConfiguration::Laser), 1000,
                                      Constraint::None),
              Outcome::rejected(Rejection::RequestConflict));
    EXPECT_EQ(place(field, op(3), Team::A, 4), Outcome::rejected(Rejection::RequestStale));
    EXPECT_EQ(field.request_cancellation(op(3), Team::A, 5),
              Outcome::rejected(Rejection::RequestConflict));
    EXPECT_EQ(place(field, op(3), Team::A, 5), Outcome::placed(id(1)));  // the record held

    // A recorded rejection is replayed too.
    const auto bad =
        field.request_placement(op(3), Team::A, request(6, 180000), 1000, Constraint::None);
    EXPECT_EQ(bad, Outcome::rejected(Rejection::InvalidPose));
    EXPECT_EQ(field.request_placement(op(3), Team::A, request(6, 180000), 1000, Constraint::None),
              bad);
    // Yaw runs from -180000 up to but not including 180000, so only one of the two ends is
    // accepted.
    EXPECT_EQ(field.request_placement(op(3), Team::A, request(7, -180000), 1000, Constraint::None),
              Outcome::placed(id(2)));
    EXPECT_EQ(field.request_placement(op(3), Team::A, request(8, -180001), 1000, Constraint::None),
              Outcome::rejected(Rejection::InvalidPose));
    // Operator numbers have an upper bound in the field itself, and 24 lies beyond it.
    EXPECT_EQ(place(field, op(24), Team::A, 1), Outcome::rejected(Rejection::OperatorUnknown));
}

// A constraint found by the caller becomes the rejection of the same name, and efficiency must lie
// between 1 and 1000.
TEST(DeployableField, ConstraintsAndCoverage) {
    DeployableField field;
    const std::vector<std::pair<Constraint, Rejection>> rows = {
        {Constraint::MatchInactive, Rejection::MatchInactive},
        {Constraint::ShipInactive, Rejection::ShipInactive},
        {Constraint::OutsidePlayableArea, Rejection::OutsidePlayableArea},
        {Constraint::GridNotVisible, Rejection::GridNotVisible},
        {Constraint::PlacementObstructed, Rejection::PlacementObstructed},
        {Constraint::ProtectedStagingArea, Rejection::ProtectedStagingArea},
        {Constraint::SupportingNodeInvalid, Rejection::SupportingNodeInvalid},
    };
    // Each request needs a fresh revision, because the refusals are recorded as well and reusing a
    // number would run into the stored one.
    std::uint64_t revision = 1;
    for (const auto& [constraint, rejection] : rows) {
        EXPECT_EQ(field.request_placement(op(0), Team::A, request(revision++), 1000, constraint),
                  Outcome::rejected(rejection));
    }
    EXPECT_EQ(field.request_placement(op(0), Team::A, request(revision++), 0, Constraint::None),
              Outcome::rejected(Rejection::OutsideGridCoverage));
    EXPECT_EQ(field.request_placement(op(0), Team::A, request(revision++), 1001, Constraint::None),
              Outcome::rejected(Rejection::OutsideGridCoverage));
    // The smallest efficiency is enough. The new deployable gets id 1, so the nine refusals before
    // it used no ids.
    EXPECT_EQ(field.request_placement(op(0), Team::A, request(revision++), 1, Constraint::None),
              Outcome::placed(id(1)));
    EXPECT_EQ(field.len(), 1u);
}

// A cannon needs 12000 units of fabrication, and at 250 per tick that takes 48 ticks.
// Commissioning then takes 30 supplied ticks, after which service goes into the charge.
TEST(DeployableField, CannonFabricatesIn48FullTicksThenCommissions) {
    DeployableField field;
    place(field, op(0), Team::A, 1);
    for (int t = 1; t < 48; ++t) {
        const auto advance = feed(field, 250, true, true);
        ASSERT_TRUE(advance);
        EXPECT_EQ(advance->completed, 0u);
        // Health grows with fabrication from 300 to 1600, so halfway it is 300 + 1300 / 2 = 950.
        // At 6000 units the ghost is not yet solid.
        if (t == 24) {
            const DeployableSnapshot half = *field.snapshot(id(1));
            EXPECT_EQ(half.fabrication, 6000u);
            EXPECT_EQ(half.health, 950u);
            EXPECT_EQ(half.fabrication_permille, 500u);
            EXPECT_TRUE(half.collision == false);
        }
    }
    // After 47 ticks fabrication is 11750, past the 8400 at which the deployable becomes solid.
    EXPECT_TRUE(field.snapshot(id(1))->collision);
    const auto done = feed(field, 250, true, true);
    // In this result the first figure is the fabrication delivered and the third the number
    // completed. Completion moves it to commissioning in the same tick but does not start that
    // countdown.
    EXPECT_EQ(*done, (DeployableAdvance{250, 0, 1, 0, 0}));
    const DeployableSnapshot built = *field.snapshot(id(1));
    EXPECT_EQ(built.lifecycle, DeployableLifecycle::Commissioning);
    EXPECT_EQ(built.commissioning, 30u);
    EXPECT_EQ(built.health, 1600u);

    // A tick without supply pauses commissioning and leaves the countdown at 30.
    ASSERT_TRUE(feed(field, 0, false, true));
    EXPECT_EQ(field.snapshot(id(1))->pause, DeployablePause::Unpowered);
    EXPECT_EQ(field.snapshot(id(1))->commissioning, 30u);
    // Commissioning needs the supply flag but no service, so zero service with supply counts down.
    // Ticks 1 to 29 activate nothing and the 30th does.
    for (int t = 1; t < 30; ++t)
        ASSERT_EQ(feed(field, 0, true, true)->activated, 0u) << t;
    EXPECT_EQ(*feed(field, 0, true, true), (DeployableAdvance{0, 0, 0, 1, 0}));
    EXPECT_EQ(field.snapshot(id(1))->lifecycle, DeployableLifecycle::Operational);
    EXPECT_FALSE(field.snapshot(id(1))->pause.has_value());

    const auto charged = feed(field, 250, true, true);
    EXPECT_EQ(charged->charge_delivered, 250u);
    EXPECT_EQ(field.snapshot(id(1))->charge, 250u);
    // The counter includes the paused tick: 48 for fabrication, 1 unpowered, 30 for commissioning
    // and 1 for charging make 80.
    EXPECT_EQ(field.advance_counter(), 80u);
}

// At efficiency 1, a service of 250 comes to 250 * 1 / 1000, less than one unit, and is raised to
// 1 so that progress does not stall. The minimum does not apply to zero service, which adds
// nothing.
TEST(DeployableField, TheLeastEfficiencyStillFabricatesOnePerTick) {
    DeployableField field;
    field.request_placement(op(0), Team::A, request(1), 1, Constraint::None);
    for (int t = 0; t < 5; ++t)
        ASSERT_TRUE(feed(field, 250, true, true));
    EXPECT_EQ(field.snapshot(id(1))->fabrication, 5u);
    ASSERT_TRUE(feed(field, 0, true, true));
    EXPECT_EQ(field.snapshot(id(1))->fabrication, 5u);
}

// An obstructed footprint must not turn solid, so fabrication is held one unit below the threshold
// of 8400. At 250 per tick it is 8250 after 33 ticks, and the 34th would pass the threshold, so it
// stops at 8399.
TEST(DeployableField, ABlockedGhostStopsOneShortOfSolid) {
    DeployableField field;
    place(field, op(0), Team::A, 1);
    for (int t = 0; t < 40; ++t)
        ASSERT_TRUE(feed(field, 250, true, false));
    DeployableSnapshot held = *field.snapshot(id(1));
    EXPECT_EQ(held.fabrication, 8399u);
    EXPECT_EQ(held.pause, DeployablePause::Obstructed);
    EXPECT_FALSE(held.collision);
    // One clear tick adds the full 250 to the held 8399, which crosses the threshold and ends the
    // pause.
    ASSERT_TRUE(feed(field, 250, true, true));
    held = *field.snapshot(id(1));
    EXPECT_EQ(held.fabrication, 8649u);
    EXPECT_TRUE(held.collision);
    EXPECT_FALSE(held.pause.has_value());
    // Solid now: a blocked footprint no longer holds it back.
    ASSERT_TRUE(feed(field, 250, true, false));
    EXPECT_EQ(field.snapshot(id(1))->fabrication, 8899u);
}

// Samples are checked as a whole before anything is applied. Most rows hold a good sample for
// deployable 1, so its unchanged fabrication shows that a bad one elsewhere stops the whole tick,
// and the counter stays put as well.
TEST(DeployableField, BadSamplesChangeNothing) {
    DeployableField field;
    place(field, op(0), Team::A, 1);
    place(field, op(1), Team::B, 1);
    ASSERT_TRUE(feed(field, 250, true, true));
    const DeployableSnapshot before = *field.snapshot(id(1));
    const std::uint64_t counter = field.advance_counter();
    using E = DeployableAdvanceError;
    const DeployableServiceSample one{id(1), 250, true, true};
    const DeployableServiceSample two{id(2), 250, true, true};
    struct Row {
        std::vector<DeployableServiceSample> samples;
        E error;
    };
    // With deployables 1 and 2 live, each row breaks one rule: a repeat, an omission, an unknown
    // id, or a service of 251 where 250 is the most. The last has 37 copies of one sample, one
    // more than two teams of 18 could need, and the count is reported ahead of the duplicates.
    const std::vector<Row> rows = {
        {{one, two, one}, E::DuplicateSample},
        {{one}, E::MissingSample},
        {{one, two, {id(9), 1, true, true}}, E::UnknownDeployable},
        {{one, {id(2), 251, true, true}}, E::ServiceOutOfRange},
        {std::vector<DeployableServiceSample>(37, one), E::TooManySamples},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(field.advance_tick(row.samples).error(), row.error) << to_debug_string(row.error);
        EXPECT_EQ(field.advance_counter(), counter);
        EXPECT_EQ(field.snapshot(id(1))->fabrication, before.fabrication);
    }
}

// Follows a newly placed cannon, which starts with 300 health, from its first hit to its removal.
TEST(DeployableField, DamageAndRemoval) {
    DeployableField field;
    place(field, op(0), Team::A, 1);
    using D = DeployableDamageRejection;
    // The amount is checked before the target: zero damage to an id that does not exist is
    // reported as the wrong amount.
    EXPECT_EQ(field.damage(id(99), Team::B, 0).error(), D::DamageNotPositive);
    EXPECT_EQ(field.damage(id(99), Team::B, 5).error(), D::TargetMissing);
    EXPECT_EQ(field.damage(id(1), Team::A, 5).error(), D::TargetFriendly);
    EXPECT_EQ(*field.damage(id(1), Team::B, 100), (DeployableDamage{id(1), 100, false}));
    // The result gives the damage that took effect. After the first 100 only 200 health is left,
    // so 5000 is cut to 200.
    EXPECT_EQ(*field.damage(id(1), Team::B, 5000), (DeployableDamage{id(1), 200, true}));
    const DeployableSnapshot dead = *field.snapshot(id(1));
    EXPECT_EQ(dead.lifecycle, DeployableLifecycle::Destroyed);
    EXPECT_EQ(dead.health, 0u);
    EXPECT_EQ(dead.removal, 90u);
    EXPECT_EQ(field.damage(id(1), Team::B, 5).error(), D::TargetInactive);
    // Removal counts down without supply or samples. After 89 ticks one remains, and the 90th tick
    // frees the place.
    for (int t = 1; t < 90; ++t)
        ASSERT_EQ(feed(field, 0, false, false)->removed, 0u) << t;
    EXPECT_EQ(field.snapshot(id(1))->removal, 1u);
    EXPECT_EQ(feed(field, 0, false, false)->removed, 1u);
    EXPECT_EQ(field.len(), 0u);
    EXPECT_EQ(to_string(D::TargetStateInconsistent),
              "deployable damage target state is inconsistent");
    EXPECT_EQ(to_string(D::DamageNotPositive), "deployable damage must be positive");
}

// Cancelling acts on the operator's oldest deployable and shares revisions with placement. That is
// why a repeat replays the outcome, a lower number is stale, and placing under revision 3
// conflicts.
TEST(DeployableField, CancellationRecyclesTheOldest) {
    DeployableField field;
    place(field, op(0), Team::A, 1);
    place(field, op(0), Team::A, 2);
    EXPECT_EQ(field.request_cancellation(op(0), Team::A, 3), Outcome::recycled(id(1)));
    EXPECT_EQ(field.request_cancellation(op(0), Team::A, 3), Outcome::recycled(id(1)));
    EXPECT_EQ(field.request_cancellation(op(0), Team::A, 2),
              Outcome::rejected(Rejection::RequestStale));
    EXPECT_EQ(place(field, op(0), Team::A, 3), Outcome::rejected(Rejection::RequestConflict));
    EXPECT_EQ(field.snapshot(id(1))->lifecycle, DeployableLifecycle::Recycling);
    EXPECT_EQ(field.snapshot(id(1))->removal, 90u);
    // The oldest is still the recycled one until it is removed.
    EXPECT_EQ(field.request_cancellation(op(0), Team::A, 4),
              Outcome::rejected(Rejection::ReplacementCoolingDown));
    // The checks on team and on ownership match those for relocation, down to the same rejections.
    EXPECT_EQ(field.request_cancellation(op(0), Team::B, 5),
              Outcome::rejected(Rejection::StateChanged));
    EXPECT_EQ(field.request_cancellation(op(5), Team::A, 1),
              Outcome::rejected(Rejection::RelocationTargetMissing));
}

// Placing and relocating share one text, so the display does not tell them apart. The stale,
// conflict and changed-state refusals end in RETRY.
TEST(DeployableField, DisplayTexts) {
    const std::vector<std::pair<Outcome, std::string>> rows = {
        {Outcome::placed(id(1)), "DEPLOYABLE ACCEPTED // FABRICATION STARTED"},
        {Outcome::relocated(id(1), id(2)), "DEPLOYABLE ACCEPTED // FABRICATION STARTED"},
        {Outcome::recycled(id(1)), "DEPLOYABLE RECYCLED"},
        {Outcome::rejected(Rejection::OperatorUnknown), "REJECTED // OPERATOR UNKNOWN"},
        {Outcome::rejected(Rejection::ShipInactive), "REJECTED // SHIP INACTIVE"},
        {Outcome::rejected(Rejection::MatchInactive), "REJECTED // MATCH INACTIVE"},
        {Outcome::rejected(Rejection::RequestStale), "REJECTED // REQUEST STALE // RETRY"},
        {Outcome::rejected(Rejection::RequestConflict), "REJECTED // REQUEST CONFLICT // RETRY"},
        {Outcome::rejected(Rejection::InvalidPose), "REJECTED // INVALID POSE"},
        {Outcome::rejected(Rejection::OutsidePlayableArea), "REJECTED // OUTSIDE PLAYABLE AREA"},
        {Outcome::rejected(Rejection::GridNotVisible), "REJECTED // GRID NOT VISIBLE"},
        {Outcome::rejected(Rejection::PlacementObstructed), "REJECTED // PLACEMENT OBSTRUCTED"},
        {Outcome::rejected(Rejection::ProtectedStagingArea), "REJECTED // PROTECTED STAGING AREA"},
        {Outcome::rejected(Rejection::SupportingNodeInvalid),
         "REJECTED // SUPPORTING NODE INVALID"},
        {Outcome::rejected(Rejection::OutsideGridCoverage), "REJECTED // OUTSIDE GRID COVERAGE"},
        {Outcome::rejected(Rejection::PersonalCapacityReached),
         "REJECTED // PERSONAL CAPACITY REACHED"},
        {Outcome::rejected(Rejection::TeamCapacityReached), "REJECTED // TEAM CAPACITY REACHED"},
        {Outcome::rejected(Rejection::RelocationTargetMissing),
         "REJECTED // RELOCATION TARGET MISSING"},
        {Outcome::rejected(Rejection::ReplacementCoolingDown),
         "REJECTED // REPLACEMENT COOLING DOWN"},
        {Outcome::rejected(Rejection::StateChanged), "REJECTED // STATE CHANGED // RETRY"},
        {Outcome::rejected(Rejection::RequestTimelineExhausted),
         "REJECTED // REQUEST TIMELINE EXHAUSTED"},
    };
    for (const auto& [outcome, text] : rows)
        EXPECT_EQ(to_string(outcome), text);
}

// --- the match's side ---

class MatchDeployables : public ::testing::Test {
  protected:
    void SetUp() override {
        a = scenario.register_ship("a", Team::A, 300, 300);
        b = scenario.register_ship("b", Team::B, 1300, 300);
    }
    // Asks the match for efficiency and constraint without placing anything. Positions are in
    // thousandths of a ship unit, so 240000 here is 240 in ship coordinates.
    DeployableAdmission admit(Team team, std::int32_t x_mm, std::int32_t z_mm, std::uint16_t node,
                              Constraint constraint = Constraint::None) {
        return scenario.match().deployable_placement_admission(team, x_mm, z_mm, node, constraint);
    }
    // Places a cannon of team A and makes it operational with the given charge.
    DeployableState& operational_cannon(std::uint32_t charge) {
        // This must be the first request in the test, because it uses revision 1 and looks up id 1
        // afterwards. The position is 100 ship units from node 0, well within full coverage.
        DeployablePlacementRequest req = request(1);
        req.position = {100000, 0, 0};
        EXPECT_EQ(scenario.match().request_deployable(a, req, Constraint::None).kind,
                  Outcome::Kind::Placed);
        // The state is edited in place to skip the 78 ticks of fabrication and commissioning. The
        // returned reference points into the match's field, so tests see what the weapon step
        // changes there.
        DeployableState& state =
            *PowerGridMatchTestAccess::deployables(scenario.match()).find_mut(id(1));
        state.lifecycle = DeployableLifecycle::Operational;
        state.fabrication = 12000;
        state.collision = true;
        state.charge = charge;
        return state;
    }
    testing::MatchScenario scenario;
    ActorHandle a;
    ActorHandle b;
};

// Efficiency depends on the distance from the supporting node, which must belong to the team and
// be built and powered. A refusal carries efficiency 0 and the reason.
TEST_F(MatchDeployables, AdmissionEfficiencyFromTheSupportingNode) {
    EXPECT_EQ(admit(Team::A, 240000, 0, 0), (DeployableAdmission{1000, Constraint::None}));
    EXPECT_EQ(admit(Team::A, 0, -240000, 0), (DeployableAdmission{1000, Constraint::None}));
    // Coverage is full up to 240000, drops to 999 one step beyond, and is still 1 at 479999 before
    // it ends at 480000. The lowest value matters because the field refuses an efficiency of 0.
    EXPECT_EQ(admit(Team::A, 240001, 0, 0), (DeployableAdmission{999, Constraint::None}));
    EXPECT_EQ(admit(Team::A, 479999, 0, 0), (DeployableAdmission{1, Constraint::None}));
    EXPECT_EQ(admit(Team::A, 480000, 0, 0), (DeployableAdmission{0, Constraint::GridNotVisible}));
    // Nodes that cannot support team A: 10 does not exist, 5 is not its own, and socket 1 has
    // nothing built on it yet.
    EXPECT_EQ(admit(Team::A, 0, 0, 10),
              (DeployableAdmission{0, Constraint::SupportingNodeInvalid}));
    EXPECT_EQ(admit(Team::A, 1000000, 0, 5),
              (DeployableAdmission{0, Constraint::SupportingNodeInvalid}));
    EXPECT_EQ(admit(Team::A, 0, 0, 1), (DeployableAdmission{0, Constraint::SupportingNodeInvalid}));
    // A constraint passed in by the caller stands, even where the node would give full coverage.
    EXPECT_EQ(admit(Team::A, 0, 0, 0, Constraint::PlacementObstructed),
              (DeployableAdmission{0, Constraint::PlacementObstructed}));
    // The relay sits at the tested point, so distance plays no part. At 999 per mille it gives no
    // coverage, at 1000 it gives all of it, and losing power takes it away again.
    scenario.stage_relay(SocketIndex{1}, Team::A);
    scenario.socket(SocketIndex{1}).construction_permille = 999;
    EXPECT_EQ(admit(Team::A, 100000, 0, 1), (DeployableAdmission{0, Constraint::GridNotVisible}));
    scenario.socket(SocketIndex{1}).construction_permille = 1000;
    EXPECT_EQ(admit(Team::A, 100000, 0, 1), (DeployableAdmission{1000, Constraint::None}));
    scenario.socket(SocketIndex{1}).powered = false;
    EXPECT_EQ(admit(Team::A, 100000, 0, 1), (DeployableAdmission{0, Constraint::GridNotVisible}));
}

// The match takes the team from the operator's ship, works out the admission and hands the result
// to the field. An unregistered operator is therefore refused before any grid check.
TEST_F(MatchDeployables, RequestsGoThroughTheOperatorsShip) {
    DeployablePlacementRequest near = request(1);
    near.position = {200000, 0, 0};
    EXPECT_EQ(scenario.match().request_deployable(ActorHandle{9}, near, Constraint::None),
              Outcome::rejected(Rejection::OperatorUnknown));
    EXPECT_EQ(scenario.match().request_deployable(a, near, Constraint::OutsidePlayableArea),
              Outcome::rejected(Rejection::OutsidePlayableArea));
    // Revision 1 now holds the refusal, so the next attempt needs a new number.
    near.revision = 2;
    EXPECT_EQ(scenario.match().request_deployable(a, near, Constraint::None),
              Outcome::placed(id(1)));
    EXPECT_EQ(scenario.match().deployables().snapshot(id(1))->team, Team::A);
    // Revisions are kept per operator, so b can start at 1 after a has reached 2. The request
    // still names node 0, which supports team A but not B.
    near.revision = 1;
    EXPECT_EQ(scenario.match().request_deployable(b, near, Constraint::None),
              Outcome::rejected(Rejection::SupportingNodeInvalid));
    // A destroyed ship remains a known operator, so the answer is ShipInactive and not
    // OperatorUnknown.
    ASSERT_TRUE(scenario.match().destroy_physical_ship(b));
    near.revision = 2;
    EXPECT_EQ(scenario.match().request_deployable(b, near, Constraint::None),
              Outcome::rejected(Rejection::ShipInactive));
    EXPECT_EQ(scenario.match().cancel_deployable(a, 3), Outcome::recycled(id(1)));
    EXPECT_EQ(scenario.match().cancel_deployable(ActorHandle{9}, 1),
              Outcome::rejected(Rejection::OperatorUnknown));
}

// Uses a scenario of its own that ends after one tick, since the fixture's match is still running.
// Both placing and cancelling are refused once the match is over.
TEST_F(MatchDeployables, ACompleteMatchRefusesRequests) {
    PowerGridRules rules = testing::roomy_rules();
    rules.base_match_duration_ticks = 1;
    testing::MatchScenario done(rules);
    const ActorHandle ship = done.register_ship("a", Team::A, 300, 300);
    done.tick(1);
    ASSERT_TRUE(done.match().complete());
    EXPECT_EQ(done.match().request_deployable(ship, request(1), Constraint::None),
              Outcome::rejected(Rejection::MatchInactive));
    EXPECT_EQ(done.match().cancel_deployable(ship, 2), Outcome::rejected(Rejection::MatchInactive));
}

// A shot needs 2000 charge and no cooldown. At 1999 the weapon holds as Charging but still turns
// to the given aim, and one more unit lets it fire.
TEST_F(MatchDeployables, WeaponChargesThenFires) {
    DeployableState& cannon = operational_cannon(1999);
    const DeployableWeaponTarget target = DeployableWeaponTarget::of_ship(b);
    const DeployableWeaponSolution ready{target, 4500, -1000, true, true, true};
    const auto held = scenario.match().resolve_deployable_weapon(id(1), ready);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->kind, DeployableWeaponStep::Kind::Hold);
    EXPECT_EQ(held->reason, DeployableHoldReason::Charging);
    EXPECT_EQ(cannon.aim_yaw, 4500);

    cannon.charge = 2000;
    const auto fired = scenario.match().resolve_deployable_weapon(id(1), ready);
    ASSERT_TRUE(fired.has_value());
    ASSERT_EQ(fired->kind, DeployableWeaponStep::Kind::Fire);
    EXPECT_EQ(fired->shot, (DeployableShot{target,
                                           id(1),
                                           1,
                                           {100000, 0, 0},
                                           0,
                                           4500,
                                           -1000,
                                           2000,
                                           0,
                                           2000,
                                           360,
                                           Team::A,
                                           DeployableConfiguration::Cannon,
                                           a}));
    // Firing takes the 2000 charge, 2000 - 2000 = 0, and starts a cooldown of 12.
    EXPECT_EQ(cannon.charge, 0u);
    EXPECT_EQ(cannon.cooldown, 12u);

    // With charge for three shots, the remaining cooldown is the only thing left to hold the
    // weapon.
    cannon.charge = 6000;
    cannon.cooldown = 3;
    EXPECT_EQ(scenario.match().resolve_deployable_weapon(id(1), ready)->reason,
              DeployableHoldReason::CoolingDown);
}

// The cannon has ample charge and no cooldown, so each answer comes from the solution or the
// target. A hold is a normal result that gives a reason; a rejection means the input or the entity
// does not fit.
TEST_F(MatchDeployables, WeaponHoldReasonsAndRefusals) {
    DeployableState& cannon = operational_cannon(6000);
    const DeployableWeaponTarget enemy = DeployableWeaponTarget::of_ship(b);
    using W = DeployableWeaponRejection;
    const auto resolve = [&](DeployableWeaponSolution solution) {
        return scenario.match().resolve_deployable_weapon(id(1), solution);
    };
    // The three flags are tested one at a time: the first false gives Acquiring, the second
    // Blocked and the third LaunchUnavailable.
    EXPECT_EQ(resolve({enemy, 0, 0, false, true, true})->reason, DeployableHoldReason::Acquiring);
    EXPECT_EQ(resolve({enemy, 0, 0, true, false, true})->reason, DeployableHoldReason::Blocked);
    EXPECT_EQ(resolve({enemy, 10, 20, true, true, false})->reason,
              DeployableHoldReason::LaunchUnavailable);
    // Without a target the stored aim stays.
    EXPECT_EQ(resolve({std::nullopt, 777, 888, false, false, false})->reason,
              DeployableHoldReason::Idle);
    // The aim is still 10 and 20 from the last solution with a target; 777 and 888 were ignored,
    // while the stored target was cleared.
    EXPECT_EQ(cannon.aim_yaw, 10);
    EXPECT_EQ(cannon.aim_pitch, 20);
    EXPECT_FALSE(cannon.target.has_value());
    // With no target, a set first flag contradicts the rest of the solution, so this is refused
    // where the similar call above was only idle.
    EXPECT_EQ(resolve({std::nullopt, 0, 0, true, false, false}).error(), W::SolutionInconsistent);
    // A yaw of 180000 is already out of range, as it is for placement. The second call reaches its
    // refusal with a pitch of 90001, one past 90000.
    EXPECT_EQ(resolve({enemy, 180000, 0, true, true, true}).error(), W::AimInvalid);
    EXPECT_EQ(resolve({enemy, -180000, 90001, true, true, true}).error(), W::AimInvalid);
    EXPECT_EQ(resolve({DeployableWeaponTarget::of_ship(a), 0, 0, true, true, true}).error(),
              W::TargetFriendly);
    // Ships and deployables are looked up separately, and an unknown handle or id of either sort
    // is reported as missing.
    EXPECT_EQ(
        resolve({DeployableWeaponTarget::of_ship(ActorHandle{9}), 0, 0, true, true, true}).error(),
        W::TargetMissing);
    EXPECT_EQ(
        resolve({DeployableWeaponTarget::of_deployable(id(5)), 0, 0, true, true, true}).error(),
        W::TargetMissing);
    // A destroyed ship is still found, so it counts as an inactive target and not a missing one.
    ASSERT_TRUE(scenario.match().destroy_physical_ship(b));
    EXPECT_EQ(resolve({enemy, 0, 0, true, true, true}).error(), W::TargetInactive);
    EXPECT_EQ(scenario.match().resolve_deployable_weapon(id(7), {}).error(), W::EntityMissing);
    // The empty solution would make an operational cannon hold as Idle, so this refusal comes from
    // the lifecycle alone.
    cannon.lifecycle = DeployableLifecycle::Commissioning;
    EXPECT_EQ(resolve({}).error(), W::EntityNotOperational);
    EXPECT_EQ(to_string(W::EntityNotOperational), "deployable weapon entity is not operational");
}

}  // namespace
}  // namespace deployable_test
}  // namespace drav_simulation::power_grid
