// A bot pilot's deployables: when the operator holds the ship, when a hold turns into a placement
// request, how a pending action is resent until accepted, and the places lost deployables keep.

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "arena_loader.h"
#include "drav_runtime/bot_world_deployables.h"
#include "drav_runtime/deployable_control.h"
#include "drav_runtime/power_grid_arena.h"
#include "power_grid/scenario.h"

namespace bot_world_deployables_test {

namespace {

namespace ai = drav_simulation_ai;
namespace pg = drav_simulation::power_grid;
namespace dep = drav_runtime::bot_world::deployables;
using drav_gameplay::Team;
using drav_runtime::bot_world::BotStructureAttackSnapshot;
using drav_runtime::bot_world::planning::DeployableMemory;
using drav_runtime::bot_world::planning::PlacementReservation;
using pg::testing::MatchScenario;

// iron-meridian: team A's hangar root (socket 0) at (56, 520) is its only qualifying socket; the
// ship at (452, 520) stands 396 units from it, exactly the operator's reach plus the proposal
// ring, and the first proposal candidate lies within its reach.
struct PilotDeployables : ::testing::Test {
    const arena_data::PreparedArena& arena = drav_runtime_test::generated_arena("iron-meridian");
    MatchScenario scenario = make_scenario();
    drav_runtime::AuthoritativeDeployableControlWorld control = make_control();
    pg::ActorHandle actor{};
    DeployableMemory memory{};
    ai::MissionKey key{};
    std::uint16_t hold = 0;
    ai::MissionTracker tracker{};
    std::optional<BotStructureAttackSnapshot> attack{};

    MatchScenario make_scenario() {
        auto topology = drav_runtime::power_grid_arena::prepare_power_grid_topology(
            arena, pg::testing::roomy_rules());
        if (!topology) std::abort();
        return MatchScenario(pg::testing::roomy_rules(), pg::SideAssignment::Normal,
                             std::move(*topology), 24);
    }
    drav_runtime::AuthoritativeDeployableControlWorld make_control() {
        auto world = drav_runtime::AuthoritativeDeployableControlWorld::try_for(arena.data);
        if (!world) std::abort();
        return std::move(*world);
    }
    void SetUp() override {
        actor = scenario.register_ship("player-00", Team::A, 104, 520);
        scenario.ship("player-00").position = {452, 520};
    }
    pg::PowerGridMatch& match() { return scenario.match(); }
    void at_tick(std::uint64_t tick) { pg::PowerGridMatchTestAccess::set_tick(match(), tick); }

    // A defender of the hangar root standing inside its objective.
    std::optional<ai::ObjectiveTarget> defending() {
        const ai::ObjectiveTarget target{ai::ObjectiveTargetKind::DefendStructure, 0, 0};
        tracker.target = target;
        tracker.inside = 1;
        tracker.phase = ai::MissionPhase::Approach;
        return target;
    }
    dep::OperatorInput operator_input(std::optional<ai::ObjectiveTarget> assignment,
                                      bool blocked = false, float vx = 0.0F) {
        return dep::OperatorInput{match(),    Team::A, match().fleet().ship_by_handle(actor),
                                  assignment, tracker, attack,
                                  blocked,    452.0F,  520.0F,
                                  vx,         0.0F};
    }
    bool prepare(std::optional<ai::ObjectiveTarget> assignment, bool blocked = false,
                 float vx = 0.0F) {
        return dep::prepare_operator(key, hold, memory, operator_input(assignment, blocked, vx));
    }
    std::optional<drav_runtime::DeployableActionRequest> request(
        ai::BotRole role = ai::BotRole::Builder, std::uint8_t bot = 0) {
        return dep::request(memory, key, hold,
                            dep::RequestInput{match(), arena.data, &control, actor, role, 0, bot});
    }
    void answer(std::uint32_t revision, pg::DeployableRequestOutcome outcome) {
        control.result_mut(0) =
            drav_runtime::DeployableControlResult{std::nullopt, outcome, revision};
    }
};

TEST_F(PilotDeployables, TheOperatorCountsWhileTheShipHoldsStillAtItsObjective) {
    const auto target = defending();
    EXPECT_TRUE(prepare(target));
    EXPECT_EQ(key, ai::MissionKey::of(*target));
    EXPECT_EQ(hold, 1);
    EXPECT_TRUE(prepare(target, false, 35.0F));  // 35 units per second still counts
    EXPECT_EQ(hold, 2);
    EXPECT_TRUE(prepare(target, false, 35.1F));  // faster starts the count again
    EXPECT_EQ(hold, 0);
    EXPECT_TRUE(prepare(target));
    EXPECT_EQ(hold, 1);
}

TEST_F(PilotDeployables, ABlockedOrPendingOperatorForgetsItsKey) {
    const auto target = defending();
    ASSERT_TRUE(prepare(target));
    EXPECT_FALSE(prepare(target, true));
    EXPECT_EQ(key.kind, 255);
    EXPECT_EQ(hold, 0);

    ASSERT_TRUE(prepare(target));
    memory.pending = drav_runtime::bot_world::planning::PendingDeployable{{}, 1, 0};
    EXPECT_FALSE(prepare(target));
    EXPECT_EQ(key.kind, 255);
    EXPECT_EQ(hold, 0);
}

TEST_F(PilotDeployables, TheOperatorNeedsItsObjectiveAndAQualifyingSocketInReach) {
    // Outside the defended objective: no key to hold.
    auto target = defending();
    tracker.inside = 0;
    EXPECT_FALSE(prepare(target));
    EXPECT_EQ(key.kind, 255);
    // A builder on Expand of the root operates only once its mission phase is Complete.
    const ai::ObjectiveTarget expand{ai::ObjectiveTargetKind::Expand, 0, 0};
    tracker.target = expand;
    tracker.phase = ai::MissionPhase::Execute;
    EXPECT_FALSE(prepare(expand));
    tracker.phase = ai::MissionPhase::Complete;
    EXPECT_TRUE(prepare(expand));
    // A staged raider at its cut holds; one that approaches does not get a key.
    key = {};
    hold = 0;
    const ai::ObjectiveTarget cut{ai::ObjectiveTargetKind::Cut, 0, 0};
    tracker.target = cut;
    tracker.inside = 1;
    attack = BotStructureAttackSnapshot{};
    attack->decision = ai::AttackDecision::Approach;
    EXPECT_FALSE(prepare(cut));
    attack->decision = ai::AttackDecision::Stage;
    EXPECT_TRUE(prepare(cut));
    // One unit further than reach plus ring from the root: nothing qualifies.
    key = {};
    hold = 0;
    scenario.ship("player-00").position = {453, 520};
    const auto far = dep::OperatorInput{match(), Team::A, match().fleet().ship_by_handle(actor),
                                        cut,     tracker, attack,
                                        false,   453.0F,  520.0F,
                                        0.0F,    0.0F};
    EXPECT_FALSE(dep::prepare_operator(key, hold, memory, far));
}

TEST_F(PilotDeployables, AnotherKeyReplacesTheHeldOneOnlyBeforeItCounts) {
    const auto target = defending();
    ASSERT_TRUE(prepare(target));
    ASSERT_EQ(hold, 1);
    // The assignment changes while counting: the held key stays and keeps counting.
    const ai::ObjectiveTarget other{ai::ObjectiveTargetKind::DefendHangar, 0, 0};
    tracker.target = other;
    EXPECT_TRUE(prepare(other));
    EXPECT_EQ(key, ai::MissionKey::of(*target));
    EXPECT_EQ(hold, 2);
    hold = 0;
    EXPECT_TRUE(prepare(other));
    EXPECT_EQ(key, ai::MissionKey::of(other));
}

TEST_F(PilotDeployables, ARequestNeedsAFullHoldOnTheBotsOwnTick) {
    struct Row {
        std::uint64_t tick;
        std::uint8_t bot;
        std::uint16_t hold;
        bool requested;
    };
    const Row rows[] = {
        {48, 0, 45, true},  {49, 1, 45, true},  {49, 0, 45, false},
        {48, 0, 44, false}, {71, 23, 60, true}, {72, 23, 60, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.tick << " " << int(row.bot) << " " << row.hold);
        memory = {};
        key =
            ai::MissionKey::of(ai::ObjectiveTarget{ai::ObjectiveTargetKind::DefendStructure, 0, 0});
        hold = row.hold;
        at_tick(row.tick);
        const auto action = request(ai::BotRole::Builder, row.bot);
        EXPECT_EQ(action.has_value(), row.requested);
        EXPECT_EQ(memory.pending.has_value(), row.requested);
        // A request, made or not for want of a proposal, ends the hold; a skipped tick keeps it.
        EXPECT_EQ(hold, row.requested ? 0 : row.hold);
        if (!action) continue;
        EXPECT_EQ(action->revision, 1u);
        const auto* placement = action->action.placement_request();
        ASSERT_NE(placement, nullptr);
        EXPECT_EQ(placement->configuration, drav_gameplay::DeployableConfiguration::Laser);
        EXPECT_FALSE(placement->relocate);
    }
}

TEST_F(PilotDeployables, KindsFollowTheRoleAndSequencesSkipZero) {
    EXPECT_EQ(dep::requested_kind(ai::BotRole::Builder, 4), 1);
    EXPECT_EQ(dep::requested_kind(ai::BotRole::Guardian, 5), 0);
    EXPECT_EQ(dep::requested_kind(ai::BotRole::Raider, 6), 2);
    EXPECT_EQ(dep::requested_kind(ai::BotRole::Raider, 7), 3);
    EXPECT_EQ(dep::next_sequence(0), 1);
    EXPECT_EQ(dep::next_sequence(-1), 1);
    EXPECT_EQ(dep::next_sequence(41), 42);
    EXPECT_EQ(dep::next_sequence(std::numeric_limits<std::int32_t>::max()), 1);
}

TEST_F(PilotDeployables, APendingActionIsResentUntilAccepted) {
    hold = 45;
    at_tick(24);
    const auto first = request();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->revision, 1u);
    // No answer yet, an answer to another action, a rejection: the same action again and
    // nothing new, even on the bot's next request tick with a full hold.
    const std::optional<pg::DeployableRequestOutcome> answers[] = {
        std::nullopt, pg::DeployableRequestOutcome::placed(pg::DeployableId{9}),
        pg::DeployableRequestOutcome{}};
    const std::uint32_t revisions[] = {0, 7, 1};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        if (answers[i]) answer(revisions[i], *answers[i]);
        hold = 45;
        at_tick(48);
        const auto again = request();
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *first);
        EXPECT_EQ(hold, 45);
    }
    // Accepted: nothing pending, the sequence is remembered and the next request follows it.
    answer(1, pg::DeployableRequestOutcome::placed(pg::DeployableId{3}));
    hold = 0;
    EXPECT_FALSE(request());
    EXPECT_FALSE(memory.pending);
    EXPECT_EQ(memory.accepted_sequence, 1);
    hold = 45;
    at_tick(72);
    const auto next = request();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->revision, 2u);
}

TEST_F(PilotDeployables, ALostDeployableReservesItsPlaceForTheBotHorizon) {
    at_tick(100);
    // The pilot operated a deployable that is gone now.
    pg::DeployableSnapshot lost;
    lost.id = pg::DeployableId{77};
    lost.position = {250000, 0, 190000};
    memory.own[0] = lost;
    // And one that still stands.
    pg::DeployablePlacementRequest standing;
    standing.position = {300000, 0, 240000};
    standing.revision = 1;
    const auto placed = pg::PowerGridMatchTestAccess::deployables(match()).request_placement(
        actor, Team::A, standing, 1000, pg::DeployablePlacementConstraint::None);
    ASSERT_EQ(placed.kind, pg::DeployableRequestOutcome::Kind::Placed);

    EXPECT_FALSE(request());
    const std::uint64_t horizon = match().deployables().rules().bot_horizon;
    ASSERT_TRUE(memory.reservations[0]);
    EXPECT_EQ(*memory.reservations[0], (PlacementReservation{100 + horizon, lost.position}));
    EXPECT_FALSE(memory.reservations[1]);
    ASSERT_TRUE(memory.own[0]);
    EXPECT_EQ(memory.own[0]->id, placed.id);
    EXPECT_FALSE(memory.own[1]);

    // The reservation lasts through its expiry tick and is dropped after it.
    at_tick(100 + horizon);
    EXPECT_FALSE(request());
    EXPECT_TRUE(memory.reservations[0]);
    at_tick(101 + horizon);
    EXPECT_FALSE(request());
    EXPECT_FALSE(memory.reservations[0]);
}

TEST(PilotDeployableReservations, AFullTableReplacesTheEarliestLaterSlotsOnlyWhenStrictly) {
    struct Row {
        std::uint64_t e0, e1, e2;
        std::size_t replaced;
    };
    const Row rows[] = {
        {30, 20, 10, 2}, {30, 10, 10, 1}, {10, 10, 10, 0}, {10, 20, 5, 2}, {20, 10, 20, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.e0 << " " << row.e1 << " " << row.e2);
        DeployableMemory memory;
        memory.reservations = {PlacementReservation{row.e0, {}}, PlacementReservation{row.e1, {}},
                               PlacementReservation{row.e2, {}}};
        dep::reserve(memory, {1, 2, 3}, 99);
        for (std::size_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(memory.reservations[i]);
            EXPECT_EQ(memory.reservations[i]->expiry == 99, i == row.replaced);
        }
    }
    DeployableMemory gap;
    gap.reservations[0] = PlacementReservation{5, {}};
    dep::reserve(gap, {1, 2, 3}, 99);
    ASSERT_TRUE(gap.reservations[1]);
    EXPECT_EQ(gap.reservations[1]->expiry, 99u);
}

}  // namespace

}  // namespace bot_world_deployables_test
