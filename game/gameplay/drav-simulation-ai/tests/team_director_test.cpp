/*
 * Checks the planner that hands one team's bots their objectives, mostly by staging a small match,
 * passing a roster and a candidate list to plan() and reading the assignment table back by bot id.
 * Feedback calls such as constrain_execution_capacity() and request_execution_replan() change what
 * the next plan may choose, and clear the plan tick to force one. The cut lease tests follow a
 * two-step path: observe_cut_damage() describes a hit against the current lease revision, then
 * record_accepted_cut_damage() books it. Hashes are compared with an external oracle script, and
 * seeded random matches check the limits and that planning is deterministic.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "drav_simulation_ai/team_director.h"
#include "drav_test/split_mix.h"
#include "oracle_lines.h"
#include "power_grid/scenario.h"

namespace drav_simulation_ai {
namespace team_director_test {

namespace {

namespace pg = drav_simulation::power_grid;
using pg::testing::MatchScenario;
using pg::testing::s;

// Priority 50 is the shared default of this helper and of cut(), so candidates built without a
// priority tie on it and tests name a number only where the ranking matters.
PowerGridObjective expand(std::uint16_t socket, std::uint16_t priority = 50) {
    return {priority, ObjectiveDirective::expand(s(socket))};
}
PowerGridObjective defend(std::uint16_t socket, std::uint16_t priority) {
    return {priority, ObjectiveDirective::defend_structure(s(socket))};
}
// The stage is a plain number cast to CutStatus so that tests can write 0 to 3 directly. A
// designated cut and a plain one on the same socket still count as the same target when a plan
// checks for duplicates.
PowerGridObjective cut(std::uint16_t socket, std::uint16_t priority = 50, std::uint8_t stage = 0,
                       bool designated = false, std::uint8_t weight = 1) {
    return {priority, ObjectiveDirective::cut(s(socket), weight, static_cast<pg::CutStatus>(stage),
                                              designated)};
}
PowerGridObjective attack_hangar(pg::PhysicalSide side, std::uint16_t priority) {
    return {priority, ObjectiveDirective::attack_hangar(side)};
}

// The parameters put id and role first because tests vary those most, while the aggregate takes
// the coordinates first. Keep the two orders apart when adding a field.
BotSnapshot bot(std::uint8_t id, BotRole role, std::int32_t x = 0, std::int32_t y = 0) {
    return BotSnapshot{x, y, id, role};
}

// The default capacity of 64 is far above any hand-written list here, so only tests that pass
// their own capacity reach the limit.
TeamDirector director(std::uint8_t team = 0, std::uint64_t capacity = 64) {
    auto created = TeamDirector::create(team, capacity);
    // ASSERT_TRUE cannot be used here, since it needs a function that returns void.
    EXPECT_TRUE(created.has_value());
    return std::move(*created);
}

// The lane with team B's structures on its half: 9 (core), 8 and 6 (relays), supplied
// 9 -> 8 -> 6 -> 5.
MatchScenario lane_with_b_structures() {
    MatchScenario scenario;
    scenario.stage_relay(s(6), pg::Team::B);
    scenario.stage_relay(s(8), pg::Team::B);
    scenario.stage(s(9), pg::Team::B, pg::PowerGridStructureKind::PowerCore);
    return scenario;
}

// Pins the accepted range from both sides: 0 and 65541 are refused with separate messages, while 1
// and 65540 are the outermost values that work.
TEST(TeamDirector, CreationChecksTheCandidateCapacity) {
    EXPECT_EQ(to_string(TeamDirector::create(0, 0).error()),
              "team director candidate capacity must be positive");
    EXPECT_EQ(to_string(TeamDirector::create(0, 65541).error()),
              "team director candidate capacity exceeds 65540");
    EXPECT_TRUE(TeamDirector::create(0, 1).has_value());
    EXPECT_TRUE(TeamDirector::create(1, 65540).has_value());
}

TEST(TeamDirector, CutCapacityFollowsTheRosterSize) {
    // The rows fit roster size minus two, held to at least 1 for a non-empty roster and to at most
    // 5: 4 bots give 2, 7 give 5 and 12 still give 5. An empty roster gives 0.
    const std::pair<std::uint64_t, std::uint8_t> rows[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2},
                                                           {6, 4}, {7, 5}, {12, 5}};
    for (const auto& [roster, capacity] : rows)
        EXPECT_EQ(cut_capacity(roster), capacity) << roster;
}

TEST(TeamDirector, NeedsPlanKeepsAPlanFifteenTicksWhileNothingChanges) {
    MatchScenario scenario;
    pg::PowerGridMatchTestAccess::set_tick(scenario.match(), 100);
    TeamDirector team = director();
    const std::vector<BotSnapshot> roster = {bot(0, BotRole::Raider, 10, 20),
                                             bot(3, BotRole::Builder, 30, 40)};
    const std::vector<PowerGridObjective> candidates = {expand(1), expand(2)};
    // Before any plan exists the answer is yes whatever the inputs are.
    EXPECT_TRUE(team.needs_plan(100, roster, candidates));
    ASSERT_TRUE(team.plan(scenario.match(), roster, candidates).has_value());
    // The plan was made at tick 100, so ages 0 to 14 keep it and age 15, at tick 115, is the first
    // that expires it.
    for (std::uint64_t tick = 100; tick <= 114; ++tick) {
        EXPECT_FALSE(team.needs_plan(tick, roster, candidates)) << tick;
    }
    EXPECT_TRUE(team.needs_plan(115, roster, candidates));
    // A tick before the plan's own also asks for a new plan, so a clock set back cannot leave an
    // old plan standing. An unsigned age would wrap here, which makes this an edge case worth
    // keeping.
    EXPECT_TRUE(team.needs_plan(99, roster, candidates));

    std::vector<BotSnapshot> changed = roster;
    changed[1].role = BotRole::Guardian;
    EXPECT_TRUE(team.needs_plan(101, changed, candidates));
    changed = roster;
    // One unit of movement on one axis is enough; there is no distance tolerance.
    changed[0].y = 21;
    EXPECT_TRUE(team.needs_plan(101, changed, candidates));
    // The list still has two entries, but bot 0 appears twice and bot 3 is gone, so comparing
    // lengths alone would miss the change.
    changed = {roster[0], roster[0]};
    EXPECT_TRUE(team.needs_plan(101, changed, candidates));
    changed = {roster[0]};
    EXPECT_TRUE(team.needs_plan(101, changed, candidates));
    // The same candidates in another order.
    const std::vector<PowerGridObjective> reordered = {expand(2), expand(1)};
    // The fingerprint depends on order, so a caller that shuffles an unchanged list causes a
    // replan. Candidates should be produced in a stable order.
    EXPECT_NE(candidate_fingerprint(reordered), candidate_fingerprint(candidates));
    EXPECT_TRUE(team.needs_plan(101, roster, reordered));
}

TEST(TeamDirector, ExecutionCapacityOnlyFallsAndForcesAPlanWhenItDoes) {
    MatchScenario scenario = lane_with_b_structures();
    TeamDirector team = director();
    // Id 3 is left out on purpose: the assignment table is indexed by bot id and not by roster
    // position, so slot 3 stays empty and serves as the empty case further down.
    const std::vector<BotSnapshot> roster = {bot(0, BotRole::Raider), bot(1, BotRole::Raider),
                                             bot(2, BotRole::Raider), bot(4, BotRole::Raider),
                                             bot(5, BotRole::Raider), bot(6, BotRole::Raider),
                                             bot(7, BotRole::Raider)};
    const std::vector<PowerGridObjective> candidates = {attack_hangar(pg::PhysicalSide::B, 60),
                                                        expand(2)};
    ASSERT_TRUE(team.plan(scenario.match(), roster, candidates).has_value());
    const ObjectiveTarget hangar = ObjectiveTarget::from(candidates[0].directive);
    // With no limit stored yet, the hangar assault asks for all seven bots of the roster.
    ASSERT_EQ(team.assignments()[0].demand, 7);
    ASSERT_EQ(ObjectiveTarget::from(team.assignments()[0].objective->directive), hangar);

    // A true result means the stored limit went down. The plan tick is then cleared, because the
    // standing assignments still send more bots than the target can use.
    EXPECT_TRUE(team.constrain_execution_capacity(0, hangar, 3).value());
    EXPECT_FALSE(team.plan_tick().has_value());
    ASSERT_TRUE(team.plan(scenario.match(), roster, candidates).has_value());
    std::size_t on_hangar = 0;
    for (const auto& slot : team.assignments()) {
        on_hangar += slot.objective && ObjectiveTarget::from(slot.objective->directive) == hangar;
    }
    EXPECT_EQ(on_hangar, 3u);
    // The limit also shows up in the slot's demand, which falls from 7 to 3, and not only in the
    // number of bots sent.
    EXPECT_EQ(team.assignments()[0].demand, 3);

    EXPECT_TRUE(team.constrain_execution_capacity(0, hangar, 2).value());
    EXPECT_FALSE(team.plan_tick().has_value());
    ASSERT_TRUE(team.plan(scenario.match(), roster, candidates).has_value());
    // The stored limit is already 2, so 3 would raise it: the call reports no change and leaves
    // the current plan valid.
    EXPECT_FALSE(team.constrain_execution_capacity(0, hangar, 3).value());
    EXPECT_TRUE(team.plan_tick().has_value());
    // Tightening the same target twice updates its one entry; a second entry would use up list
    // capacity for nothing.
    ASSERT_EQ(team.execution_capacities().size(), 1u);
    EXPECT_EQ(team.execution_capacities()[0].limit, 2);
    // Another target than the committed one, or an empty slot: nothing.
    const ObjectiveTarget other = ObjectiveTarget::from(expand(2).directive);
    EXPECT_FALSE(team.constrain_execution_capacity(0, other, 1).value());
    EXPECT_FALSE(team.constrain_execution_capacity(3, hangar, 1).value());

    // A slot with demand 1 and a limit of 2 stores 1.
    std::uint8_t expander = 0;
    while (!team.assignments()[expander].objective ||
           ObjectiveTarget::from(team.assignments()[expander].objective->directive) != other) {
        ++expander;
    }
    // The value stored is the smaller of the slot's demand and the requested limit, here min(1, 2)
    // = 1. It counts as a change because this target had no entry before.
    EXPECT_TRUE(team.constrain_execution_capacity(expander, other, 2).value());
    EXPECT_EQ(team.execution_capacities()[1].limit, 1);
}

// The list of execution limits shares the candidate capacity given at creation, here 1. An entry
// outlives the plan that produced it: expand(1) is no longer a candidate in the second plan, yet
// it still holds the only place.
TEST(TeamDirector, AFullCapacityListRefusesANewTarget) {
    MatchScenario scenario;
    TeamDirector team = director(0, 1);
    const std::vector<BotSnapshot> roster = {bot(0, BotRole::Builder)};
    ASSERT_TRUE(team.plan(scenario.match(), roster, {{expand(1)}}).has_value());
    EXPECT_TRUE(team.constrain_execution_capacity(0, ObjectiveTarget::from(expand(1).directive), 1)
                    .value());
    ASSERT_TRUE(team.plan(scenario.match(), roster, {{expand(2)}}).has_value());
    const auto full =
        team.constrain_execution_capacity(0, ObjectiveTarget::from(expand(2).directive), 1);
    ASSERT_FALSE(full.has_value());
    // The count in the message is the one stored entry plus the new one, reported through the same
    // error as too many candidates.
    EXPECT_EQ(to_string(full.error()), "team director received 2 candidates for capacity 1");
    // The refused call leaves the list as it was.
    EXPECT_EQ(team.execution_capacities().size(), 1u);
}

TEST(TeamDirector, PressureAnchorsAreTheFirstThreeOfACutSquad) {
    MatchScenario scenario = lane_with_b_structures();
    TeamDirector team = director();
    const std::vector<PowerGridObjective> one_cut = {cut(9, 60, 0, true)};
    ASSERT_TRUE(team.plan(scenario.match(), {{bot(2, BotRole::Raider)}}, one_cut).has_value());
    // A lone raider on a designated cut is in an attack squad without being a pressure anchor, so
    // being in a squad is not enough for the role.
    EXPECT_FALSE(team.experienced_cut_pressure_anchor(2));
    ASSERT_TRUE(team.attack_squad(2).has_value());

    const std::vector<BotSnapshot> four = {bot(1, BotRole::Raider), bot(4, BotRole::Raider),
                                           bot(7, BotRole::Raider), bot(9, BotRole::Raider)};
    // The same director is planned again with a wholly different roster; bot 2 is gone and the cut
    // is no longer designated, so the plain cut limit applies.
    ASSERT_TRUE(team.plan(scenario.match(), four, {{cut(9, 60)}}).has_value());
    ASSERT_EQ(team.assignment_count(), 2u);  // the cut capacity of four bots
    TeamDirector squad = director();
    // Six bots: the plain cut takes four; a DefendStructure elsewhere is not mandatory.
    const std::vector<BotSnapshot> six = {bot(1, BotRole::Raider),    bot(4, BotRole::Raider),
                                          bot(7, BotRole::Raider),    bot(9, BotRole::Raider),
                                          bot(10, BotRole::Guardian), bot(11, BotRole::Builder)};
    ASSERT_TRUE(squad.plan(scenario.match(), six, {{cut(9, 60)}}).has_value());
    // The caller owns the buffer, sized for the largest roster. members() fills it from the front
    // and returns how many entries count; the rest must not be read as members.
    std::array<SquadMember, kDirectorBots> members{};
    const auto attack = squad.attack_squad(1);
    ASSERT_TRUE(attack.has_value());
    const std::size_t count = attack->members(members);
    ASSERT_EQ(count, 4u);
    std::vector<bool> anchors;
    for (std::size_t i = 0; i < count; ++i) {
        anchors.push_back(squad.experienced_cut_pressure_anchor(members[i].bot));
        EXPECT_EQ(members[i].ordinal, i);
    }
    // The squad has four members with ordinals 0 to 3, and just the first three are anchors.
    // Reordering the members would therefore change which bots get the role.
    EXPECT_EQ(anchors, (std::vector<bool>{true, true, true, false}));
    // For this cut the squad key equals the number of the socket under attack.
    EXPECT_EQ(attack->key(), 9u);
    EXPECT_EQ(squad.capacity_violation_count(), 0u);
}

TEST(TeamDirector, SquadMembersWalkRaidersThenGuardiansThenBuilders) {
    MatchScenario scenario = lane_with_b_structures();
    TeamDirector team = director(1);
    const std::vector<BotSnapshot> roster = {bot(0, BotRole::Builder), bot(1, BotRole::Guardian),
                                             bot(2, BotRole::Raider), bot(3, BotRole::Guardian),
                                             bot(5, BotRole::Raider)};
    ASSERT_TRUE(team.plan(scenario.match(), roster, {{attack_hangar(pg::PhysicalSide::A, 60)}})
                    .has_value());
    // The squad can be looked up through any of its bots: bot 3 is fourth in the walk, and the
    // result still holds all five.
    const auto attack = team.attack_squad(3);
    ASSERT_TRUE(attack.has_value());
    std::array<SquadMember, kDirectorBots> members{};
    ASSERT_EQ(attack->members(members), 5u);
    // Raiders 2 and 5, then guardians 1 and 3, then builder 0, with ids rising inside a role. The
    // roster lists them in another order, so the result cannot come from simply copying it.
    const std::uint8_t order[] = {2, 5, 1, 3, 0};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(members[i].bot, order[i]) << i;
    // Bits 16 and 17 lie above the range of a 16-bit socket number, so this hangar key cannot
    // equal a cut key such as 9.
    EXPECT_EQ(attack->key(), (1u << 16) | (1u << 17));
}

// The second argument of request_engagement() picks the slot. A request reports true when it puts
// something new in the slot, while a release reports true when there was nothing left to release.
TEST(TeamDirector, EngagementRequestsAndReleases) {
    TeamDirector team = director();
    EXPECT_TRUE(team.release_engagement(4));
    EXPECT_TRUE(team.request_engagement(9, 4, 1));
    EXPECT_EQ(team.engagements().requests[4], (EngagementRequest{1, 9, 4}));
    // The grant is written by hand, because no call in this test hands one out.
    team.engagements().grants[4] = EngagementGrant{true, 9};
    // Asking again for the same opponent is not a new request, even with another pair flag, so the
    // grant survives.
    EXPECT_FALSE(team.request_engagement(9, 4, 0));
    EXPECT_TRUE(team.engagements().grants[4].granted);
    // Going from 9 to 11 replaces the request and drops the grant, which had been given for 9 and
    // must not carry over to another opponent.
    EXPECT_TRUE(team.request_engagement(11, 4, 0));
    EXPECT_FALSE(team.engagements().grants[4].granted);
    EXPECT_EQ(team.engagements().requests[4], (EngagementRequest{0, 11, 4}));
    EXPECT_FALSE(team.release_engagement(4));
    // A pair flag of 2 marks the slot as released; requests in this test use 0 or 1.
    EXPECT_EQ(team.engagements().requests[4].pair_flag, 2);
    EXPECT_TRUE(team.release_engagement(4));
}

TEST(TeamDirector, ExecutionReplanKeepsTheBotOffTheRejectedTargetOnce) {
    MatchScenario scenario;
    TeamDirector team = director();
    const std::vector<BotSnapshot> roster = {bot(0, BotRole::Builder)};
    const std::vector<PowerGridObjective> candidates = {expand(1, 60), expand(2, 50)};
    ASSERT_TRUE(team.plan(scenario.match(), roster, candidates).has_value());
    const ObjectiveTarget first = ObjectiveTarget::from(team.assignments()[0].objective->directive);
    EXPECT_EQ(first, ObjectiveTarget::from(candidates[0].directive));
    // The named target must be the one the bot holds now. A late report about another target is
    // refused and leaves the plan in force.
    EXPECT_FALSE(team.request_execution_replan(0, ObjectiveTarget::from(candidates[1].directive)));
    EXPECT_TRUE(team.plan_tick().has_value());
    EXPECT_TRUE(team.request_execution_replan(0, first));
    EXPECT_FALSE(team.plan_tick().has_value());
    // The rejection is stored per bot and target, and can be queried until the next plan uses it
    // up.
    EXPECT_TRUE(team.recovery_rejected(0, candidates[0]));
    ASSERT_TRUE(team.plan(scenario.match(), roster, candidates).has_value());
    EXPECT_EQ(ObjectiveTarget::from(team.assignments()[0].objective->directive),
              ObjectiveTarget::from(candidates[1].directive));
    // One successful plan consumes the rejection, so the plan after it may return to the
    // higher-priority target. Without that a passing failure would keep the bot away for good.
    EXPECT_FALSE(team.recovery_rejected(0, candidates[0]));
    ASSERT_TRUE(team.plan(scenario.match(), roster, candidates).has_value());
    EXPECT_EQ(ObjectiveTarget::from(team.assignments()[0].objective->directive), first);
}

TEST(TeamDirectorPlan, RefusesBadInputsWithTheirMessages) {
    MatchScenario scenario;
    // Capacity 4 lets five candidates trigger the limit. The same director serves all rows, which
    // works because a refused plan leaves no plan tick behind.
    TeamDirector team = director(0, 4);
    struct Row {
        std::vector<BotSnapshot> roster;
        std::vector<PowerGridObjective> candidates;
        std::string message;
    };
    std::vector<BotSnapshot> many;
    // The ids run from 0 to 23 and then 0 again, so this roster breaks two rules at once. The
    // expected message names the count, which means the size is checked before duplicate ids.
    for (std::uint8_t i = 0; i < 25; ++i)
        many.push_back(bot(i % 24, BotRole::Raider));
    // Duplicates are judged by target and not by the whole objective: the two cuts on socket 3
    // differ in priority and designation and still clash. Most rows have an empty roster, which
    // shows that candidates are checked even when there is no bot to assign.
    const std::vector<Row> rows = {
        {{},
         {cut(3, 50, 0, true), cut(3, 40)},
         "team director objective target Cut(SocketIndex(3)) is duplicated"},
        {{},
         {expand(1), expand(10)},
         "team director objective target Expand(SocketIndex(10)) is not in the match"},
        {{},
         {{50, ObjectiveDirective::recover(s(7), pg::PhysicalSide::B)},
          {60, ObjectiveDirective::recover(s(7), pg::PhysicalSide::B)}},
         "team director objective target Recover { socket: SocketIndex(7), hangar: B } is "
         "duplicated"},
        {{},
         {expand(1), expand(2), expand(3), expand(4), expand(6)},
         "team director received 5 candidates for capacity 4"},
        {many, {expand(1)}, "team director received 25 bots; maximum is 24"},
        {{bot(3, BotRole::Raider), bot(1, BotRole::Builder), bot(3, BotRole::Builder)},
         {expand(1)},
         "team director received bot 3 twice"},
    };
    for (const Row& row : rows) {
        const auto planned = team.plan(scenario.match(), row.roster, row.candidates);
        ASSERT_FALSE(planned.has_value()) << row.message;
        EXPECT_EQ(to_string(planned.error()), row.message);
        EXPECT_FALSE(team.plan_tick().has_value());
    }
    EXPECT_EQ(to_debug_string(
                  ObjectiveTarget::from(ObjectiveDirective::defend_hangar(pg::PhysicalSide::A))),
              "DefendHangar(A)");
}

TEST(TeamDirectorPlan, DefencesStrictlyMoreUrgentThanTheHangarAssaultComeFirst) {
    // The assault has priority 100, so the two runs compare a defence that is level with it and
    // one that is a single point more urgent.
    for (const std::uint16_t defence_priority : {100, 101}) {
        MatchScenario scenario = lane_with_b_structures();
        scenario.stage_relay(s(1), pg::Team::A);
        TeamDirector team = director();
        std::vector<BotSnapshot> roster;
        // Role and position are the same for all four raiders, so neither can explain which of
        // them is chosen as the defender.
        for (std::uint8_t i = 0; i < 4; ++i)
            roster.push_back(bot(i, BotRole::Raider, 500, 0));
        const std::vector<PowerGridObjective> candidates = {attack_hangar(pg::PhysicalSide::B, 100),
                                                            defend(1, defence_priority)};
        ASSERT_TRUE(team.plan(scenario.match(), roster, candidates).has_value());
        std::size_t defenders = 0;
        for (const auto& slot : team.assignments()) {
            defenders +=
                slot.objective && slot.objective->directive.kind == ObjectiveKind::DefendStructure;
        }
        // At 100 the assault takes all four first; at 101 one defender goes before it.
        EXPECT_EQ(defenders, defence_priority == 101 ? 1u : 0u) << defence_priority;
        // With nothing but the id to tell the raiders apart, the defender is bot 0, and its slot
        // is marked Mandatory and not Scored.
        if (defence_priority == 101) {
            EXPECT_EQ(team.assignments()[0].mode, AssignmentMode::Mandatory);
            EXPECT_EQ(team.assignments()[0].objective->directive.kind,
                      ObjectiveKind::DefendStructure);
        }
    }
}

TEST(TeamDirectorPlan, PlainCutsRespectStageThreeAndTheCutCapacity) {
    MatchScenario scenario = lane_with_b_structures();
    TeamDirector team = director();
    std::vector<BotSnapshot> roster;
    for (std::uint8_t i = 0; i < 7; ++i)
        roster.push_back(bot(i, BotRole::Raider, 700, 0));
    // The three cuts together draw on one limit. Seven bots give a cut capacity of 5, so two bots
    // stay without an objective although three targets are open.
    ASSERT_TRUE(team.plan(scenario.match(), roster, {{cut(6, 50, 0), cut(8, 50, 2), cut(9, 50, 1)}})
                    .has_value());
    std::size_t cutters = 0;
    for (const auto& slot : team.assignments())
        cutters += slot.objective.has_value();
    EXPECT_EQ(cutters, 5u);
    EXPECT_EQ(team.capacity_violation_count(), 0u);

    TeamDirector shielded = director();
    // Even priority 99 and a fully idle roster do not send a bot to a plain cut at stage 3.
    ASSERT_TRUE(shielded.plan(scenario.match(), roster, {{cut(8, 99, 3)}}).has_value());
    EXPECT_EQ(shielded.assignment_count(), 0u);
}

TEST(TeamDirectorPlan, EqualScoresGoToHigherPriorityThenLowerClass) {
    MatchScenario scenario;
    scenario.stage_relay(s(1), pg::Team::A);
    scenario.stage_relay(s(3), pg::Team::A);
    // A guardian at (100, 100), 100 from sockets 1 and 3. Defending 1 (urgency 1000 at health
    // 2000) at priority 20 scores 12000 + 1000 + 20000 - 100; defending 3 at priority 21 scores
    // 12000 + 0 + 21000 - 100: equal, and the higher priority wins although listed second.
    scenario.socket(s(1)).health = 2000;
    const std::vector<PowerGridObjective> by_priority = {defend(1, 20), defend(3, 21)};
    TeamDirector team = director();
    // One bot and two candidates leave the score and its tie rules as the only thing that decides.
    ASSERT_TRUE(team.plan(scenario.match(), {{bot(0, BotRole::Guardian, 100, 100)}}, by_priority)
                    .has_value());
    // Scores the losing candidate separately: 12000 + 1000 + 20000 - 100 = 32900, the same as the
    // winner's. This proves a real tie, so the result rests on priority alone. Changing the
    // health, position or either priority would break the equality.
    EXPECT_EQ(team.score(scenario.match(), 0, by_priority[0], 0), 32900);
    EXPECT_EQ(team.assignments()[0].score, 32900);
    EXPECT_EQ(team.assignments()[0].objective, by_priority[1]);
    EXPECT_EQ(team.assignments()[0].mode, AssignmentMode::Scored);

    // A raider on hangar B's root: ReservePatrol(B) scores 3000 + 50000 - 0 and DefendHangar(A)
    // 4000 + 50000 - 1000: equal at equal priority, and the lower class (Defend) wins.
    const std::vector<PowerGridObjective> by_class = {
        {50, ObjectiveDirective::reserve_patrol(pg::PhysicalSide::B)},
        {50, ObjectiveDirective::defend_hangar(pg::PhysicalSide::A)}};
    TeamDirector raider = director();
    // The position (1000, 0) gives the patrol distance 0 and the defence of hangar A distance
    // 1000, which cancels the 1000 between their base scores.
    ASSERT_TRUE(
        raider.plan(scenario.match(), {{bot(0, BotRole::Raider, 1000, 0)}}, by_class).has_value());
    EXPECT_EQ(raider.score(scenario.match(), 0, by_class[0], 0), 53000);
    EXPECT_EQ(raider.assignments()[0].score, 53000);
    // The winner is again listed second, so taking the first candidate on a tie would fail here.
    EXPECT_EQ(raider.assignments()[0].objective, by_class[1]);
}

TEST(TeamDirectorPlan, RevisionsRiseOnNewTargetsThenOnceMoreWhenKept) {
    MatchScenario scenario;
    TeamDirector team = director();
    const std::vector<BotSnapshot> roster = {bot(0, BotRole::Builder), bot(1, BotRole::Builder)};
    const std::vector<PowerGridObjective> candidates = {expand(1), expand(2)};
    ASSERT_TRUE(team.plan(scenario.match(), roster, candidates).has_value());
    // Revisions belong to slots, while plan_revision counts plans. A slot goes from 0 to 1 when it
    // gets its first target, to 2 when the target is first kept, and then stands still while the
    // plan counter reaches 3.
    EXPECT_EQ(team.assignments()[0].revision, 1u);
    EXPECT_EQ(team.assignments()[0].mode, AssignmentMode::Mandatory);
    EXPECT_EQ(team.assignments()[5].revision, 0u);  // empty stays empty
    ASSERT_TRUE(team.plan(scenario.match(), roster, candidates).has_value());
    EXPECT_EQ(team.assignments()[0].revision, 2u);
    EXPECT_EQ(team.assignments()[0].mode, AssignmentMode::Kept);
    ASSERT_TRUE(team.plan(scenario.match(), roster, candidates).has_value());
    EXPECT_EQ(team.assignments()[0].revision, 2u);
    EXPECT_EQ(team.plan_revision(), 3u);
    // The match was not advanced between the last plan and this snapshot, so the recorded tick and
    // command sequence must equal the live ones.
    const TeamDirectorState state = team.state();
    EXPECT_EQ(state.plan_revision, 3u);
    EXPECT_EQ(state.plan_tick, scenario.match().tick());
    EXPECT_EQ(state.plan_event_sequence, scenario.match().last_command_sequence());
    EXPECT_EQ(state.candidate_fingerprint, candidate_fingerprint(candidates));
    EXPECT_EQ(state.roster_hash, roster_hash(team.roster()));
    // No execution limit was set in this test, so this is the hash of an empty list; the oracle
    // test expects the same value for one.
    EXPECT_EQ(state.capacity_hash, 0x14650fb0739d0383u);
    EXPECT_EQ(team.roster_count(), 2);
    // Dropped: one more.
    ASSERT_TRUE(team.plan(scenario.match(), {{roster[1]}}, candidates).has_value());
    EXPECT_FALSE(team.assignments()[0].objective.has_value());
    EXPECT_EQ(team.assignments()[0].revision, 3u);
}

TEST(TeamDirectorPlan, ATargetOutsideTheMatchScoresTheFloor) {
    MatchScenario scenario;
    TeamDirector team = director();
    // An empty candidate list is a valid plan. It is needed before scoring, because score() is
    // given no position and has to take the bot from the planned roster.
    ASSERT_TRUE(team.plan(scenario.match(), {{bot(0, BotRole::Raider)}}, {}).has_value());
    // The floor is -2^62, half the lowest 64-bit value, which leaves room to subtract further
    // terms without overflow. An unknown socket yields this score where plan() would return an
    // error.
    EXPECT_EQ(team.score(scenario.match(), 0, expand(10), 0), -4611686018427387904LL);
    EXPECT_EQ(team.score(scenario.match(), 0, cut(60000), 0), -4611686018427387904LL);
}

// Writes one oracle input line: the word "candidates" and then seven numbers per objective, with
// enums and the flag as integers. An empty list gives the bare word. The field order is part of
// the format the script reads, so change both together.
std::string candidate_line(std::span<const PowerGridObjective> list) {
    std::string line = "candidates";
    for (const PowerGridObjective& c : list) {
        const ObjectiveDirective& d = c.directive;
        line += fmt::format(" {} {} {} {} {} {} {}", static_cast<int>(d.kind), c.priority,
                            d.socket.value, static_cast<int>(d.hangar), d.weight,
                            static_cast<int>(d.status), d.designated ? 1 : 0);
    }
    return line;
}

// Socket, side and priority are drawn before the kind, even for kinds that ignore one of them.
// Adding or moving a draw changes all later values for the same seed. The results are only hashed,
// so sockets outside a real match do no harm.
PowerGridObjective random_objective(drav_test::SplitMix64& random) {
    const auto socket = s(random.below<std::uint16_t>(65535));
    const auto side = random.below(2) == 0 ? pg::PhysicalSide::A : pg::PhysicalSide::B;
    const auto priority = random.below<std::uint16_t>(65535);
    switch (random.below(7)) {
        case 0:
            return {priority, ObjectiveDirective::expand(socket)};
        case 1:
            return {priority, ObjectiveDirective::defend_structure(socket)};
        case 2:
            return {priority, ObjectiveDirective::cut(socket, random.below<std::uint8_t>(255),
                                                      static_cast<pg::CutStatus>(random.below(4)),
                                                      random.below(2) == 1)};
        case 3:
            return {priority, ObjectiveDirective::recover(socket, side)};
        case 4:
            return {priority, ObjectiveDirective::attack_hangar(side)};
        case 5:
            return {priority, ObjectiveDirective::defend_hangar(side)};
        default:
            return {priority, ObjectiveDirective::reserve_patrol(side)};
    }
}

TEST(TeamDirectorHashes, AgreeWithTheOracleOnRandomLists) {
    drav_test::SplitMix64 random{0xd1ec7012u};
    std::string input;
    std::vector<std::uint64_t> expected;
    for (int list = 0; list < 1000; ++list) {
        // List 0 is forced to be empty so that the fixed hash of an empty list can be checked
        // below; the others have 0 to 11 elements.
        const std::size_t length = list == 0 ? 0 : random.below<std::size_t>(12);
        std::vector<PowerGridObjective> candidates;
        std::vector<ExecutionCapacity> capacities;
        for (std::size_t i = 0; i < length; ++i) {
            candidates.push_back(random_objective(random));
            capacities.push_back(
                ExecutionCapacity{ObjectiveTarget::from(candidates.back().directive),
                                  random.below<std::uint8_t>(255)});
        }
        std::array<RosterEntry, kDirectorBots> roster{};
        for (auto& entry : roster) {
            // About a third of the entries keep their default value, so rosters with gaps are
            // hashed too.
            if (random.below(3) == 0) continue;
            // Casting the full random value covers the whole signed range, so the hash of negative
            // coordinates is compared as well.
            entry = RosterEntry{static_cast<std::int32_t>(random.next()),
                                static_cast<std::int32_t>(random.next()),
                                static_cast<BotRole>(random.below(3))};
        }
        input += candidate_line(candidates) + "\nroster";
        for (const RosterEntry& entry : roster) {
            input += fmt::format(" {} {} {}", static_cast<int>(entry.role), entry.x, entry.y);
        }
        input += "\ncapacities";
        for (const ExecutionCapacity& c : capacities) {
            input += fmt::format(" {} {} {} {}", static_cast<int>(c.target.kind), c.target.team,
                                 c.target.socket, c.limit);
        }
        input += "\n";
        // The three hashes are pushed in the order of the three input lines: candidates, roster,
        // capacities. Output line n is matched with input line n, so both orders have to stay the
        // same.
        expected.push_back(candidate_fingerprint(candidates));
        expected.push_back(roster_hash(roster));
        expected.push_back(capacity_hash(capacities));
    }
    // Indexes 0 and 2 are the candidate and capacity hashes of the empty list 0, with its roster
    // hash between them. Both give the same constant, so the hash of an empty list does not depend
    // on the element type.
    EXPECT_EQ(expected[2], 0x14650fb0739d0383u);
    EXPECT_EQ(expected[0], 0x14650fb0739d0383u);
    std::vector<std::string> lines;
    for (const std::uint64_t hash : expected)
        lines.push_back(std::to_string(hash));
    testing::expect_oracle_lines("bot_director_hashes.py", input, lines);
}

// Random staged matches and rosters: demands and the cut capacity hold, rejected targets are not
// given back, and a second director given the same inputs plans the same tables.
TEST(TeamDirectorPlan, RandomMatchesKeepTheirLimitsAndRepeatExactly) {
    drav_test::SplitMix64 random{0x9a7e5eedu};
    const pg::PowerGridStructureKind kinds[] = {pg::PowerGridStructureKind::Relay,
                                                pg::PowerGridStructureKind::PowerCore};
    for (int round = 0; round < 500; ++round) {
        MatchScenario scenario;
        // Socket 5 is not staged. Sockets 1 to 4 belong to team A by default and 6 to 9 to team B.
        for (const std::uint16_t socket : {1, 2, 3, 4, 9, 8, 6, 7}) {
            // Of the four rolls, 0 leaves the socket empty, 1 and 2 give it to its own side, and 3
            // gives it to the enemy, so structures deep in the other half occur as well.
            const std::uint64_t roll = random.below(4);
            if (roll == 0) continue;
            const pg::Team owner = socket <= 4 ? pg::Team::A : pg::Team::B;
            scenario.stage(s(socket),
                           roll == 3 ? (owner == pg::Team::A ? pg::Team::B : pg::Team::A) : owner,
                           kinds[random.below(2)]);
            if (random.below(3) == 0) scenario.socket(s(socket)).health /= 2;
        }
        pg::PowerGridMatchTestAccess::set_tick(scenario.match(), random.below(5000));
        const pg::Team team_of = random.below(2) == 0 ? pg::Team::A : pg::Team::B;
        // The 14 places match the candidate capacity given to both directors below, so a
        // projection that fits the buffer also fits the planner.
        auto buffer = pg::PowerGridObjectiveBuffer::create(10 + 4).value();
        const auto projected = scenario.match().project_objectives(team_of, buffer);
        ASSERT_TRUE(projected.has_value());
        // Copied into a vector so that all later plans of the round get the same list.
        std::vector<PowerGridObjective> candidates(projected->begin(), projected->end());
        std::vector<BotSnapshot> roster;
        for (std::uint8_t id = 0; id < 24; ++id) {
            if (random.below(2) == 0) continue;
            // The ranges go past the hangar positions at 0 and 1000, so bots outside the lane are
            // scored too.
            roster.push_back(bot(id, static_cast<BotRole>(random.below(3)),
                                 random.between<std::int32_t>(-100, 1100),
                                 random.between<std::int32_t>(-200, 200)));
        }
        TeamDirector first = director(pg::team_number(team_of), 14);
        TeamDirector second = director(pg::team_number(team_of), 14);
        ASSERT_TRUE(first.plan(scenario.match(), roster, candidates).has_value());
        ASSERT_TRUE(second.plan(scenario.match(), roster, candidates).has_value());
        // The two directors share nothing but equal inputs, so any difference means that planning
        // depends on something beyond its arguments.
        EXPECT_EQ(first.assignments(), second.assignments()) << round;
        EXPECT_EQ(first.state().roster_hash, second.state().roster_hash);
        EXPECT_EQ(first.capacity_violation_count(), 0u) << round;

        // Reject the first assigned bot's target; the next plan keeps the bot off it.
        for (std::uint8_t id = 0; id < 24; ++id) {
            const auto& slot = first.assignments()[id];
            if (!slot.objective) continue;
            // The target is copied before the replan, since slot refers into the table that the
            // next plan rewrites.
            const ObjectiveTarget rejected = ObjectiveTarget::from(slot.objective->directive);
            ASSERT_TRUE(first.request_execution_replan(id, rejected));
            ASSERT_TRUE(first.plan(scenario.match(), roster, candidates).has_value());
            const auto& again = first.assignments()[id];
            // Having no objective is a valid outcome, because the rejected target may have been
            // the only one open to this bot.
            EXPECT_TRUE(!again.objective ||
                        ObjectiveTarget::from(again.objective->directive) != rejected)
                << round;
            EXPECT_EQ(first.capacity_violation_count(), 0u) << round;
            // One rejection per round is enough. A round in which no bot has an objective skips
            // this part.
            break;
        }
    }
}

TEST(CutLease, ObservationsFollowTheSupplyChainOfAConfirmedAnchor) {
    MatchScenario scenario = lane_with_b_structures();
    TeamDirector team = director();
    // The chain runs 9 to 8 to 6 to 5, and 5 is its own parent, which marks the end of the walk.
    // Socket 2 has no supply parent and returns nullopt, so a caller must tell these two endings
    // apart.
    EXPECT_EQ(supply_parent(scenario.match().network(), 9), 8);
    EXPECT_EQ(supply_parent(scenario.match().network(), 8), 6);
    EXPECT_EQ(supply_parent(scenario.match().network(), 5), 5);
    EXPECT_EQ(supply_parent(scenario.match().network(), 2), std::nullopt);

    // Unanchored: damage anywhere anchors the lease there.
    const auto first = team.observe_cut_damage(scenario.match(), 9).value();
    EXPECT_EQ(first, (CutDamageObservation{0, 0, 9, 9, true, false}));
    const auto booked = team.record_accepted_cut_damage(first, 300).value();
    EXPECT_EQ(booked, (AcceptedCutDamage{300, 1, 9, 9, false, 0}));
    EXPECT_TRUE(team.cut_lease().confirmed);

    // Socket 8 lies on the supply chain of the confirmed anchor 9, so the hit counts toward the
    // same lease and the anchor does not move.
    const auto related = team.observe_cut_damage(scenario.match(), 8).value();
    EXPECT_TRUE(related.accepted);
    EXPECT_TRUE(related.related);
    EXPECT_EQ(related.anchor, 9);
    const auto unrelated = team.observe_cut_damage(scenario.match(), 2).value();
    EXPECT_FALSE(unrelated.accepted);
    // Booking an observation that was not accepted is no error: it returns block state 2 and
    // leaves the lease alone. That is why the revision is still 1 and the earlier observation of
    // socket 8 can still be booked.
    EXPECT_EQ(team.record_accepted_cut_damage(unrelated, 50).value().block_state, 2);
    EXPECT_EQ(team.cut_lease().revision, 1u);
    // The total is 300 + 50 = 350; the 50 on the unrelated socket is not in it.
    EXPECT_EQ(team.record_accepted_cut_damage(related, 50).value(),
              (AcceptedCutDamage{350, 2, 8, 9, true, 0}));

    // A socket outside the match is an error, unlike socket 2, which exists and is merely not
    // accepted.
    const auto missing = team.observe_cut_damage(scenario.match(), 10);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(to_string(missing.error()), "cut damage socket 10 is not in the match");
}

TEST(CutLease, ASecondBookingOfOneRevisionIsStale) {
    MatchScenario scenario = lane_with_b_structures();
    TeamDirector team = director();
    // Three bookings bring the lease to revision 3, the number expected in the message below.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(team.record_accepted_cut_damage(
                            team.observe_cut_damage(scenario.match(), 9).value(), 10)
                        .has_value());
    }
    // Both observations are taken at revision 3. Booking the first raises the lease to 4, so the
    // second describes a state that is gone. Callers must book an observation before another
    // booking happens, or observe again.
    const auto a = team.observe_cut_damage(scenario.match(), 9).value();
    const auto b = team.observe_cut_damage(scenario.match(), 8).value();
    ASSERT_TRUE(team.record_accepted_cut_damage(a, 10).has_value());
    const auto stale = team.record_accepted_cut_damage(b, 10);
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(to_string(stale.error()),
              "cut damage observation revision 3 is stale; current revision is 4");
    // The director error puts its own prefix before the lease message and keeps that message
    // whole.
    DirectorError wrapped{DirectorErrorKind::CutLease};
    wrapped.cut_lease = stale.error();
    EXPECT_EQ(to_string(wrapped),
              "team director cut lease: cut damage observation revision 3 is stale; current "
              "revision is 4");
}

// The renewal of a lease anchored at tick t on a damaged socket, with no further damage.
TEST(CutLease, AnUnconfirmedLeaseWithoutProgressIsAbandonedAfterTheWindow) {
    MatchScenario scenario = lane_with_b_structures();
    scenario.socket(s(9)).health = 3000;  // a deficit of 750
    const std::vector<PowerGridObjective> with_alternative = {cut(9), cut(8)};
    // The only other cut is at stage 3 and so does not count as an alternative.
    const std::vector<PowerGridObjective> alone = {cut(9), cut(8, 50, 3)};
    const std::uint64_t t = 1000;
    // Has to equal the window the renewal uses; the first two rows pin it to the exact tick.
    const std::uint64_t window = 900;
    pg::PowerGridMatchTestAccess::set_tick(scenario.match(), t);
    const CutLease anchored =
        renew_cut_lease(CutLease{}, scenario.match(), with_alternative, 9, true).value();
    EXPECT_EQ(anchored.anchor, 9);
    EXPECT_EQ(anchored.damage, 750u);
    EXPECT_EQ(anchored.last_progress_tick, t);
    EXPECT_EQ(anchored.revision, 1u);

    struct Row {
        std::uint64_t tick;
        const std::vector<PowerGridObjective>* candidates;
        bool confirmed;
        bool abandoned;
    };
    // With t = 1000 the lease survives at 1899 and is given up at 1900. Far past the window, at
    // 5500, it still stands if there is no open alternative or if damage has confirmed it.
    const Row rows[] = {
        {t + window - 1, &with_alternative, false, false},
        {t + window, &with_alternative, false, true},
        {t + 5 * window, &with_alternative, false, true},
        {t + 5 * window, &alone, false, false},
        {t + 5 * window, &with_alternative, true, false},
    };
    for (const Row& row : rows) {
        pg::PowerGridMatchTestAccess::set_tick(scenario.match(), row.tick);
        // Renewal returns a new lease and is handed a copy here, so all rows start from the same
        // anchored state.
        CutLease committed = anchored;
        committed.confirmed = row.confirmed;
        const CutLease renewed =
            renew_cut_lease(committed, scenario.match(), *row.candidates, 9, true).value();
        EXPECT_EQ(!renewed.anchor.has_value(), row.abandoned) << row.tick;
        if (row.abandoned) {
            // The block runs one more window from the tick of giving up, not from the anchoring:
            // 1900 + 900 = 2800 in the second row. It names socket 9, the anchor that was dropped.
            EXPECT_EQ(renewed.block, (CutLeaseBlock{row.tick + window, 9}));
            EXPECT_EQ(renewed.generation, 1u);
            EXPECT_EQ(renewed.revision, 2u);
        } else {
            // A renewal that changes nothing must not raise the revision either, or observations
            // taken earlier would become stale.
            EXPECT_EQ(renewed, committed) << row.tick;
        }
    }
    // Without a roster there is no alternative either.
    pg::PowerGridMatchTestAccess::set_tick(scenario.match(), t + window);
    EXPECT_TRUE(renew_cut_lease(anchored, scenario.match(), with_alternative, 9, false)
                    .value()
                    .anchor.has_value());

    // A socket without deficit: anchored with damage 0, never abandoned.
    scenario.socket(s(9)).health = 3750;
    pg::PowerGridMatchTestAccess::set_tick(scenario.match(), t);
    const CutLease intact =
        renew_cut_lease(CutLease{}, scenario.match(), with_alternative, 9, true).value();
    EXPECT_EQ(intact.damage, 0u);
    pg::PowerGridMatchTestAccess::set_tick(scenario.match(), t + 10 * window);
    // Ten windows later the lease is still equal in all its fields, although an open alternative
    // exists.
    EXPECT_EQ(renew_cut_lease(intact, scenario.match(), with_alternative, 9, true).value(), intact);
}

TEST(CutLease, BookedDamageLiftsABlockAndBlocksKeepPlainCutsAway) {
    MatchScenario scenario = lane_with_b_structures();
    TeamDirector team = director();
    std::vector<BotSnapshot> roster;
    for (std::uint8_t i = 0; i < 4; ++i)
        roster.push_back(bot(i, BotRole::Raider, 800, 0));
    const std::vector<PowerGridObjective> candidates = {cut(9, 60), cut(8, 50)};
    // Plan 1 puts two bots on 9, plan 2 anchors the lease there with a deficit.
    scenario.socket(s(9)).health = 3000;
    pg::PowerGridMatchTestAccess::set_tick(scenario.match(), 100);
    ASSERT_TRUE(team.plan(scenario.match(), roster, candidates).has_value());
    ASSERT_TRUE(team.plan(scenario.match(), roster, candidates).has_value());
    EXPECT_EQ(team.cut_lease().anchor, 9);
    // 900 ticks after the lease was anchored at tick 100 with no damage booked, so the window has
    // just run out and cut(8) is there as the alternative.
    pg::PowerGridMatchTestAccess::set_tick(scenario.match(), 1000);
    ASSERT_TRUE(team.plan(scenario.match(), roster, candidates).has_value());
    // Given up at 1000, so the block ends at 1000 + 900 = 1900.
    ASSERT_EQ(team.cut_lease().block, (CutLeaseBlock{1900, 9}));
    // Four bots allow two cutters, so slots without an objective are expected and skipped. Those
    // that have one must avoid 9 although it has the higher priority.
    for (const auto& slot : team.assignments()) {
        if (slot.objective) {
            EXPECT_EQ(slot.objective->directive.socket, s(8));
        }
    }
    // The hit lands at tick 1000, well before the block would end by itself at 1900. Real damage
    // shows that the socket can be attacked after all.
    const auto observation = team.observe_cut_damage(scenario.match(), 9).value();
    const auto booked = team.record_accepted_cut_damage(observation, 40).value();
    EXPECT_EQ(booked.block_state, 1);
    EXPECT_FALSE(team.cut_lease().block.has_value());
    // Lifting the block opens socket 9 again, so the standing plan is dropped and the next one can
    // weigh it.
    EXPECT_FALSE(team.plan_tick().has_value());
}

}  // namespace
}  // namespace team_director_test
}  // namespace drav_simulation_ai
