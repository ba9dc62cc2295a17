/*
 * Checks how a bot picks an enemy, gets leave to fight it and gives it up again. An Engagement
 * update chooses a target and posts a request with the TeamDirector; the director turns requests
 * into grants when its reservations advance, and the next update finds the grant and engages. The
 * order update, advance, update therefore matters wherever a fight is expected. The reservation
 * table is also driven directly, so that its limits and errors show without a bot. Strategic and
 * control ticks are passed in by hand, which lets a case jump straight to the tick where a rule
 * changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "drav_simulation_ai/engagement.h"
#include "power_grid/scenario.h"

namespace drav_simulation_ai {
namespace engagement_test {

namespace {

using S = EngagementState;

// Team is slot / 3 in integer division, so slots 0 to 2 are team 0 and slots 3 to 5 team 1. The
// slot equals the index in the vector, which lets a case edit ships[1] to change slot 1.
std::vector<CombatantSnapshot> roster() {
    std::vector<CombatantSnapshot> out;
    for (std::uint8_t slot = 0; slot < 6; ++slot)
        out.push_back({true, std::uint8_t(slot / 3), slot});
    return out;
}

TEST(EngagementReservations, AtMostTwoGrantsPerHostile) {
    EngagementReservations r;
    const auto ships = roster();  // team 0: 0, 1, 2; team 1: 3, 4, 5
    r.requests[2] = {0, 4, 2};
    r.requests[1] = {0, 4, 1};
    r.requests[0] = {0, 4, 0};
    ASSERT_TRUE(r.advance(0, ships).has_value());
    EXPECT_EQ(r.grants[0], (EngagementGrant{true, 4}));
    EXPECT_FALSE(r.grants[1].granted);
    EXPECT_FALSE(r.grants[2].granted);
    // The state reads advances made, grants held and requests pending. Three attackers asked for
    // hostile 4, yet this advance gives one grant, and the requests are used up whether granted or
    // not.
    EXPECT_EQ(r.state(), (EngagementReservationState{1, 1, 0}));

    // Holder 0 asks again and keeps its place while attacker 1 joins it. Attacker 2 has a first
    // field of 1 where the others have 0, and is the one left out.
    r.requests[2] = {1, 4, 2};
    r.requests[1] = {0, 4, 1};
    r.requests[0] = {0, 4, 0};
    ASSERT_TRUE(r.advance(0, ships).has_value());
    EXPECT_TRUE(r.grants[0].granted);
    EXPECT_TRUE(r.grants[1].granted);
    EXPECT_FALSE(r.grants[2].granted) << "never a third";

    // Requests last one advance: nothing renewed, nothing granted.
    ASSERT_TRUE(r.advance(0, ships).has_value());
    EXPECT_EQ(r.state(), (EngagementReservationState{3, 0, 0}));
}

// Puts four requests into one advance, each failing for a different reason. The other side of each
// pair is kept valid: hostile 3, for example, is active, so request 1 can fail on its inactive
// attacker alone.
TEST(EngagementReservations, NoGrantForFriendlyAbsentOrInactive) {
    EngagementReservations r;
    std::vector<CombatantSnapshot> ships = roster();
    ships.pop_back();  // slot 5 absent
    ships[1].active = false;
    r.requests[0] = {0, 2, 0};  // a friendly
    r.requests[2] = {0, 5, 2};  // absent
    r.requests[1] = {1, 3, 1};  // an inactive attacker
    r.requests[4] = {0, 0, 4};  // an attacker of the other team
    ASSERT_TRUE(r.advance(0, ships).has_value());
    for (const EngagementGrant& g : r.grants)
        EXPECT_FALSE(g.granted);
}

TEST(EngagementReservations, ErrorsLeaveTheTableUnchanged) {
    EngagementReservations r;
    r.requests[0] = {0, 4, 0};
    const EngagementReservations before = r;
    std::vector<CombatantSnapshot> many(25);
    // Slots taken modulo 24 also repeat slot 0 at index 24. The expected message is the one about
    // the count, so the size is checked before duplicates.
    for (std::uint8_t i = 0; i < 25; ++i)
        many[i].slot = static_cast<std::uint8_t>(i % 24);
    auto error = r.advance(0, many);
    EXPECT_EQ(to_string(error.error()), "engagement roster contains 25 combatants; maximum is 24");
    std::vector<CombatantSnapshot> twice = roster();
    twice.push_back({true, 1, 4});
    EXPECT_EQ(to_string(r.advance(0, twice).error()),
              "engagement roster contains combatant 4 twice");
    // A refused advance uses up nothing: the request for hostile 4 is still pending and the frame
    // counter has not moved.
    EXPECT_EQ(r, before);
    // At the largest 64-bit value one more frame would wrap to 0, so the advance is refused even
    // with a valid roster.
    r.frame_counter = std::numeric_limits<std::uint64_t>::max();
    const EngagementReservations full = r;
    EXPECT_EQ(to_string(r.advance(0, roster()).error()),
              "engagement reservation frame counter overflowed");
    EXPECT_EQ(r, full);
}

// Follows one reservation through the director: pending, granted, then swapped for another
// hostile. Slot 4 is on team 1 and slots 0 and 1 on team 0, so the last request moves the same
// attacker from hostile 0 to hostile 1. The old grant goes at the moment of the request, before
// another advance, which is why the state falls to no grant and one request.
TEST(TeamDirector, AdvancesItsReservationsAndReportsThem) {
    auto director = TeamDirector::create(1, 8);
    ASSERT_TRUE(director.has_value());
    EXPECT_TRUE(director->request_engagement(0, 4, 0));
    EXPECT_EQ(director->state().engagements, (EngagementReservationState{0, 0, 1}));
    ASSERT_TRUE(director->advance_engagement_reservations(roster()).has_value());
    EXPECT_EQ(director->state().engagements, (EngagementReservationState{1, 1, 0}));
    EXPECT_FALSE(director->request_engagement(0, 4, 0)) << "already holds the grant";
    EXPECT_TRUE(director->request_engagement(1, 4, 0)) << "another hostile drops it";
    EXPECT_EQ(director->state().engagements, (EngagementReservationState{1, 0, 1}));
}

// A fixed profile, so that results can be worked out by hand. With hold_ticks at 80, an intercept
// entered at strategic tick 1 ends at 81, as NoTargetReleasesAndRunsTheDoctrineOut expects.
SkillProfile eager() {
    SkillProfile p;
    p.hold_ticks = 80;
    p.aggression = 900;
    p.caution = 600;
    p.reflex = 700;
    p.retreat_permille = 250;
    return p;
}

// One bot, slot 0 of team 0, in the middle of a grid of 100 by 100 cells of 10 units. Director,
// mission and engagement live as long as the fixture, so successive updates build on the target,
// grants and state left by earlier ones.
struct EngagementFixture {
    std::vector<EngagementContact> contacts;
    EngagementContext context;
    TeamDirector director = *TeamDirector::create(0, 8);
    BotMissionCoordinator mission{0};
    Engagement engagement{0, 0, EngagementDoctrine{eager()}};

    EngagementFixture() {
        context.bot = 0;
        context.team = 0;
        context.x = 500.0F;
        context.z = 500.0F;
        context.grid = {100, 100, 10};
        context.own_vitality_permille = 1000;
        context.available_energy_milli = 100000;
        context.max_energy_milli = 100000;
    }
    // Places an active contact at an offset from the bot, so dx² + dz² is its squared distance.
    // The returned reference is good until the next add, since push_back may move the elements.
    EngagementContact& add(std::uint8_t slot, std::uint8_t team, float dx, float dz) {
        EngagementContact c;
        c.slot = slot;
        c.has_snapshot = true;
        c.active = true;
        c.team = team;
        c.x = 500.0F + dx;
        c.z = 500.0F + dz;
        c.vitality_permille = 100;
        contacts.push_back(c);
        return contacts.back();
    }
    // Hands the contacts over afresh on each call, because add may have reallocated the vector and
    // left an earlier view of it dangling. A failed update is recorded and answered with a default
    // result, as ASSERT can't be used in a function that returns a value.
    EngagementResult update(std::uint64_t strategic, std::uint64_t control) {
        context.contacts = contacts;
        context.strategic_tick = strategic;
        context.control_tick = control;
        auto result = engagement.update(context, director, mission);
        EXPECT_TRUE(result.has_value());
        return result.value_or(EngagementResult{});
    }
};

// Slot 5 is farther, at a squared distance of 10,000 against 6,000, but being remote it counts as
// 5,800 and wins. The commitment runs 240 control ticks from the choice at 0.
TEST(Engagement, ARemotePlayerWeighsLess) {
    EngagementFixture f;
    f.add(5, 1, 100.0F, 0.0F).remote = true;  // d² 10,000 weighs 5,800
    f.add(3, 1, 0.0F, std::sqrt(6000.0F));
    const EngagementResult r = f.update(0, 0);
    EXPECT_TRUE(r.committed);
    EXPECT_EQ(r.target, 5u);
    EXPECT_EQ(f.engagement.commit_until, 240u);
}

// The first update can do no more than ask. The advance between the two updates turns the request
// into a grant, and the second update reads it.
TEST(Engagement, GrantsArriveOnTheNextAdvance) {
    EngagementFixture f;
    f.add(4, 1, 60.0F, 0.0F);
    EngagementResult r = f.update(0, 0);
    EXPECT_FALSE(r.engaged);
    EXPECT_EQ(r.state, S::Strategic) << "no grant held yet";
    ASSERT_TRUE(f.director.advance_engagement_reservations(roster()).has_value());
    r = f.update(1, 2);
    EXPECT_TRUE(r.engaged);
    EXPECT_EQ(r.state, S::DefensiveIntercept);  // within 125 units: pressing
}

TEST(Engagement, ABetterTargetReplacesOnlyBelowFortyNinePercentAfterTheCommitment) {
    EngagementFixture f;
    f.add(3, 1, 100.0F, 0.0F);  // weight 10,000
    ASSERT_EQ(f.update(0, 0).target, 3u);
    f.add(4, 1, 0.0F, 70.0F);  // weight 4,900: exactly 0.49
    EXPECT_EQ(f.update(15, 300).target, 3u);
    f.contacts.back().z = 500.0F + 69.0F;  // 4,761
    EXPECT_EQ(f.update(16, 300).target, 3u) << "before the next scan only the held target counts";
    EXPECT_EQ(f.update(30, 239).target, 3u) << "the commitment still runs";
    EXPECT_EQ(f.update(45, 300).target, 4u);
    EXPECT_EQ(f.engagement.commit_until, 540u);
}

// Losing the target frees the grant at once, but the doctrine's state runs on its own clock.
// DefensiveIntercept began at strategic tick 1 and holds 80 ticks, to 81; Rejoin then lasts 20,
// and Strategic returns at 101.
TEST(Engagement, NoTargetReleasesAndRunsTheDoctrineOut) {
    EngagementFixture f;
    f.add(4, 1, 60.0F, 0.0F);
    f.update(0, 0);
    ASSERT_TRUE(f.director.advance_engagement_reservations(roster()).has_value());
    ASSERT_EQ(f.update(1, 2).state, S::DefensiveIntercept);
    f.contacts.back().active = false;
    EngagementResult r = f.update(20, 40);
    EXPECT_FALSE(r.committed);
    EXPECT_FALSE(r.engaged);
    EXPECT_EQ(r.state, S::DefensiveIntercept);
    EXPECT_FALSE(f.director.engagements().grants[0].granted);
    EXPECT_EQ(f.update(81, 160).state, S::Rejoin);
    EXPECT_EQ(f.update(100, 200).state, S::Rejoin);
    EXPECT_EQ(f.update(101, 202).state, S::Strategic);
}

TEST(Engagement, SlotsMissingFromTheControlWorldAreCompositionFaults) {
    EngagementFixture f;
    f.add(4, 1, 60.0F, 0.0F).in_control_world = false;
    f.context.contacts = f.contacts;
    // Called directly, because the fixture's update would report the expected error as a failure.
    const auto r = f.engagement.update(f.context, f.director, f.mission);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, EngagementUpdateErrorKind::Composition);
    // The results fit two values each limited to 0 to 100, with NaN counted as 0, and summed out
    // of 200. So 150 beside NaN gives 100 / 200 = 500 permille, and -5 with 30.5 gives 30.5 / 200
    // = 152.5, which ends as 152.
    EXPECT_EQ(vitality_permille(100.0F, 100.0F), 1000u);
    EXPECT_EQ(vitality_permille(NAN, 150.0F), 500u);
    EXPECT_EQ(vitality_permille(-5.0F, 30.5F), 152u);
}

// Six bots of team A meet one enemy 60 units away. Four of them hold the plain cut of team B's
// power core, whose first three squad members (raiders, then guardians, then builders) are its
// pressure anchors; the other two have no assignment. Only the anchors hold off the fight, and
// a member whose structure attack is committed to the cut holds off as well.
TEST(Engagement, OnACutOnlyThePressureAnchorsAndACommittedAttackHoldOffAFight) {
    namespace pg = drav_simulation::power_grid;
    pg::testing::MatchScenario scenario;
    scenario.stage_relay(pg::testing::s(6), pg::Team::B);
    scenario.stage_relay(pg::testing::s(8), pg::Team::B);
    scenario.stage(pg::testing::s(9), pg::Team::B, pg::PowerGridStructureKind::PowerCore);
    TeamDirector planned = *TeamDirector::create(0, 64);
    const std::vector<BotSnapshot> six = {
        {0, 0, 1, BotRole::Raider},   {0, 0, 4, BotRole::Builder}, {0, 0, 7, BotRole::Raider},
        {0, 0, 9, BotRole::Guardian}, {0, 0, 10, BotRole::Raider}, {0, 0, 11, BotRole::Builder}};
    const std::vector<PowerGridObjective> one_cut = {
        {60, ObjectiveDirective::cut(pg::testing::s(9), 1, pg::CutStatus::PowerCore, false)}};
    ASSERT_TRUE(planned.plan(scenario.match(), six, one_cut).has_value());
    ASSERT_EQ(planned.assignment_count(), 4u);
    std::array<SquadMember, kDirectorBots> members{};
    std::vector<std::uint8_t> squad;
    // members fills the caller's array and returns the number written, so entries past that count
    // are not squad members.
    if (const auto attack = planned.attack_squad(1)) {
        for (std::size_t i = 0; i < attack->members(members); ++i)
            squad.push_back(members[i].bot);
    }
    // Raiders by id, then the guardian, then the builder; raider 10 and builder 11 are left out.
    ASSERT_EQ(squad, (std::vector<std::uint8_t>{1, 7, 9, 4}));

    constexpr std::uint8_t kEnemy = 20;
    // The roster must list the enemy as well as the bots, since a grant needs both sides present
    // and active.
    std::vector<CombatantSnapshot> combatants{{true, 1, kEnemy}};
    for (const BotSnapshot& bot : six)
        combatants.push_back({true, 0, bot.bot});
    const EngagementContact enemy{kEnemy, true, true, true, 1, 560.0F, 500.0F, false, 100};

    struct Row {
        std::uint8_t bot;
        bool attack_committed;
        bool engages;
    };
    const Row rows[] = {
        {1, false, false}, {7, false, false}, {9, false, false},  // the pressure anchors
        {4, false, true},  {4, true, false},                      // the fourth member
        {10, false, true}, {10, true, true},  // no assignment: a committed flag is moot
        {11, false, true},
    };
    for (const Row& row : rows) {
        // A new copy of the planned director keeps the assignments but drops the requests and
        // grants of the row before.
        TeamDirector director = planned;
        BotMissionCoordinator mission{row.bot};
        ASSERT_TRUE(
            mission.sync_assignment(BotAssignment::of(director.assignments()[row.bot], row.bot)));
        Engagement engagement{0, 0, EngagementDoctrine{eager()}};
        EngagementContext context;
        context.bot = row.bot;
        context.team = 0;
        // Raider in each row, whatever the bot's role in the plan, so a different outcome can't
        // come from the context's role.
        context.role = BotRole::Raider;
        context.x = 500.0F;
        context.z = 500.0F;
        context.contacts = std::span<const EngagementContact>(&enemy, 1);
        context.grid = {100, 100, 10};
        context.own_vitality_permille = 1000;
        context.available_energy_milli = 100000;
        context.max_energy_milli = 100000;
        const auto& assigned = director.assignments()[row.bot].objective;
        if (assigned) context.assignment = ObjectiveTarget::from(assigned->directive).kind;
        context.structure_attack_committed = row.attack_committed;
        EngagementResult result;
        // Two ticks, because a request posted in the first is a grant by the second. result keeps
        // the second tick's answer. A bot that holds off still has a target there, so committed is
        // true for all rows and engaged tells them apart.
        for (std::uint64_t tick = 0; tick < 2; ++tick) {
            context.strategic_tick = tick;
            context.control_tick = 2 * tick;
            const auto updated = engagement.update(context, director, mission);
            ASSERT_TRUE(updated.has_value()) << int(row.bot);
            result = *updated;
            ASSERT_TRUE(director.advance_engagement_reservations(combatants).has_value());
        }
        EXPECT_TRUE(result.committed) << int(row.bot);
        EXPECT_EQ(result.engaged, row.engages) << int(row.bot) << " " << row.attack_committed;
        EXPECT_EQ(result.state, row.engages ? S::DefensiveIntercept : S::Strategic)
            << int(row.bot) << " " << row.attack_committed;
    }
}

}  // namespace
}  // namespace engagement_test
}  // namespace drav_simulation_ai
