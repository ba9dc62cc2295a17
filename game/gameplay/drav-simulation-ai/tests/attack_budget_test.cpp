/*
 * Tests the energy budget of a structure attack in two ways. One test writes a few edge cases and
 * thousands of seeded random requests as text lines and compares each plan or error with what the
 * oracle script answers. The others start from one default request, change a field or two and
 * check results worked out by hand: volleys, safety energy, hold distance, decisions and error
 * texts. The last test covers the sortie commit, a latch whose state the caller keeps between
 * calls.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "drav_simulation_ai/attack_budget.h"
#include "drav_test/split_mix.h"
#include "oracle_lines.h"

namespace drav_simulation_ai {
namespace attack_budget_test {

namespace {

// The structure attack's request for a raider at a cut with the default rules.
AttackBudgetRequest default_request() {
    AttackBudgetRequest r;
    r.target = StructureAttackTarget::cut(9);
    r.line_clear = 1;
    r.has_lane = 1;
    r.lane_reached = 0;
    r.inside_own_supply = 1;
    // The sortie energy equals the capacity, the highest value that is accepted. The error test
    // below raises it by one to get a refusal.
    r.energy_capacity_milli = 100000;
    r.sortie_energy_milli = 100000;
    // The lane distance must not exceed the standoff distance, nor the pressure radius the drain
    // radius; a test that changes one of a pair has to keep the other in step or expect an error.
    r.standoff_distance_world = 240;
    r.lane_to_aim_distance_world = 200;
    r.staging_distance_world = 240;
    r.target_distance_world = 600;
    r.return_distance_world = 500;
    r.drain_radius_world = 960;
    r.pressure_radius_world = 420;
    r.pressure_multiplier = 5;
    r.base_drain_per_tick_milli = 75;
    r.hostile_field_milli = 0;
    r.hostile_envelope_count = 1;
    r.volley_damage = 100;
    r.disengage_ticks = 30;
    r.structure_defence = 1000;
    r.volley_energy_milli = 1000;
    r.role = BotRole::Raider;
    r.squad_size = 3;
    r.member_index = 0;
    r.ready_members = 1;
    return r;
}

// Writes the fields as plain numbers in the order in which the oracle reads them, so a new or
// moved field has to change on both sides. Socket and side are both written for either kind of
// target.
std::string request_line(const AttackBudgetRequest& r) {
    return fmt::format(
        "{} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {}",
        static_cast<int>(r.target.kind), r.target.socket, r.target.side, r.line_clear, r.has_lane,
        r.lane_reached, r.inside_own_supply, r.energy_capacity_milli, r.sortie_energy_milli,
        r.standoff_distance_world, r.lane_to_aim_distance_world, r.staging_distance_world,
        r.target_distance_world, r.return_distance_world, r.drain_radius_world,
        r.pressure_radius_world, r.pressure_multiplier, r.base_drain_per_tick_milli,
        r.hostile_field_milli, r.hostile_envelope_count, r.volley_damage, r.disengage_ticks,
        r.structure_defence, r.volley_energy_milli, static_cast<int>(r.role), r.squad_size,
        r.member_index, r.ready_members);
}

// Gives one line per result, either "error" with its kind and two values or "plan" with its
// fields. The early return matters, as an expected that holds an error has no plan to read.
std::string answer_line(const std::expected<AttackBudgetPlan, AttackBudgetError>& result) {
    if (!result) {
        return fmt::format("error {} {} {}", static_cast<int>(result.error().kind),
                           result.error().first, result.error().second);
    }
    const AttackBudgetPlan& p = *result;
    // Feasible is turned into 1 or 0 because fmt would print a bool as true or false.
    return fmt::format("plan {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {}",
                       static_cast<int>(p.decision), p.standoff_distance_world,
                       p.target_distance_world, p.fallback_distance_world, p.hostile_envelope_count,
                       p.planned_drain_per_tick_milli, p.outbound_energy_milli,
                       p.weapon_energy_milli, p.disengage_energy_milli, p.return_energy_milli,
                       p.safety_energy_milli, p.required_commit_energy_milli,
                       p.required_sortie_energy_milli, p.budget_shortfall_milli, p.feasible ? 1 : 0,
                       p.retreat_energy_milli, p.projected_energy_after_return_milli);
}

// Mixes ordinary values with extremes: one draw in eight gives 0, one gives UINT32_MAX, one gives
// any 32-bit value, and the other five stay within typical_max. That limit must be below
// UINT32_MAX, or adding one wraps to 0.
std::uint32_t pick(drav_test::SplitMix64& random, std::uint32_t typical_max) {
    switch (random.below(8)) {
        case 0:
            return 0;
        case 1:
            return UINT32_MAX;
        case 2:
            return static_cast<std::uint32_t>(random.next());
        default:
            return random.below<std::uint32_t>(typical_max + 1);
    }
}

// In [0, limit].
std::uint32_t up_to(drav_test::SplitMix64& random, std::uint32_t limit) {
    // The limit can itself be UINT32_MAX, from pick, so one is added in 64 bits; in 32 bits the
    // bound would wrap to 0.
    return static_cast<std::uint32_t>(random.below<std::uint64_t>(std::uint64_t{limit} + 1));
}

// Draws requests that are mostly consistent but break a limit now and then, so both plans and
// errors occur. Capacity, standoff and drain radius have to be drawn before the values they bound.
// The draws share one seeded stream, so adding or moving one changes all the requests that follow.
AttackBudgetRequest random_request(drav_test::SplitMix64& random) {
    AttackBudgetRequest r;
    r.target = random.below(2) == 0 ? StructureAttackTarget::cut(random.below<std::uint16_t>(50))
                                    : StructureAttackTarget::hangar(random.below<std::uint8_t>(2));
    r.line_clear = random.below<std::uint8_t>(2);
    r.has_lane = random.below<std::uint8_t>(2);
    r.lane_reached = random.below<std::uint8_t>(2);
    r.inside_own_supply = random.below<std::uint8_t>(2);
    r.energy_capacity_milli =
        random.below(6) == 0 ? pick(random, 200000) : random.between<std::uint32_t>(1000, 150000);
    // Nineteen times in twenty the sortie energy lies within the capacity; otherwise it is picked
    // freely and may exceed it, which plan refuses.
    r.sortie_energy_milli =
        random.below(20) == 0 ? pick(random, 200000) : up_to(random, r.energy_capacity_milli);
    r.standoff_distance_world = random.below(10) == 0 ? pick(random, 3) : pick(random, 400);
    r.lane_to_aim_distance_world =
        random.below(20) == 0 ? pick(random, 500) : up_to(random, r.standoff_distance_world);
    // The pick often returns 0, which is raised to 1 here and for the volley damage, so neither
    // field is ever zero in a random request.
    r.staging_distance_world = std::max<std::uint32_t>(1, pick(random, 400));
    r.target_distance_world = pick(random, 2000);
    r.return_distance_world = pick(random, 2000);
    r.drain_radius_world = pick(random, 1500);
    r.pressure_radius_world =
        random.below(20) == 0 ? pick(random, 1500) : up_to(random, r.drain_radius_world);
    r.pressure_multiplier =
        random.below(10) == 0 ? pick(random, 255) : random.below<std::uint32_t>(9);
    r.base_drain_per_tick_milli = pick(random, 200);
    r.hostile_field_milli = pick(random, 500);
    r.hostile_envelope_count = random.below<std::uint8_t>(8);
    r.volley_damage = std::max<std::uint32_t>(1, pick(random, 300));
    r.disengage_ticks = pick(random, 60);
    r.structure_defence = pick(random, 10000);
    r.volley_energy_milli = pick(random, 5000);
    r.role = static_cast<BotRole>(random.below(3));
    r.squad_size = random.between<std::uint8_t>(0, 12);
    // The index runs up to 19 and is drawn apart from the squad size, so members beyond their own
    // squad are covered as well.
    r.member_index = random.below<std::uint8_t>(20);
    r.ready_members = random.below<std::uint8_t>(4);
    return r;
}

TEST(AttackBudgetPolicy, AgreesWithTheOracleFieldByField) {
    drav_test::SplitMix64 random{0xa77ac4b0u};
    std::vector<AttackBudgetRequest> requests;
    requests.push_back(default_request());
    // Standoff values at the ends of the range. The lane distance follows down to the standoff,
    // since 200 against a standoff of 0, 1 or 2 would only give the error.
    for (const std::uint32_t standoff : {0u, 1u, 2u, UINT32_MAX}) {
        AttackBudgetRequest edge = default_request();
        edge.standoff_distance_world = standoff;
        edge.lane_to_aim_distance_world = std::min(standoff, 200u);
        requests.push_back(edge);
    }
    for (int i = 0; i < 20000; ++i)
        requests.push_back(random_request(random));
    std::string input;
    std::vector<std::string> expected;
    std::size_t errors = 0;
    std::size_t fires = 0;
    for (const AttackBudgetRequest& request : requests) {
        input += request_line(request) + "\n";
        const auto result = AttackBudgetPolicy::plan(request);
        errors += result.has_value() ? 0 : 1;
        fires += result && result->decision == AttackDecision::Fire ? 1 : 0;
        expected.push_back(answer_line(result));
    }
    // Agreement on plans of a single kind would prove little, so the 20005 requests must include
    // over 500 errors and over 200 decisions to fire.
    EXPECT_GT(errors, 500u);
    EXPECT_GT(fires, 200u);
    testing::expect_oracle_lines("attack_budget.py", input, expected);
}

// Each case puts one field one above its limit and starts again from the default request, so an
// earlier error cannot hide the next. The text must name both the offending value and the limit.
TEST(AttackBudgetPolicy, RequestErrorsCarryTheirValues) {
    AttackBudgetRequest r = default_request();
    r.sortie_energy_milli = 100001;
    EXPECT_EQ(to_string(AttackBudgetPolicy::plan(r).error()),
              "sortie energy 100001 exceeds capacity 100000");
    r = default_request();
    r.lane_to_aim_distance_world = 241;
    EXPECT_EQ(to_string(AttackBudgetPolicy::plan(r).error()),
              "planned standoff 241 exceeds firing range 240");
    r = default_request();
    r.pressure_radius_world = 961;
    EXPECT_EQ(to_string(AttackBudgetPolicy::plan(r).error()),
              "hostile pressure radius 961 exceeds drain radius 960");
}

TEST(AttackBudgetPolicy, VolleysFollowTheDefenceAndTheSquad) {
    AttackBudgetRequest r = default_request();
    // Ample energy, so that the weapon costs below are not tested on a sortie that is short of it.
    // At 1000 per volley the weapon energy is the number of volleys times 1000.
    r.energy_capacity_milli = 1000000;
    r.sortie_energy_milli = 1000000;
    // Squad of 3 at defence 1000 with damage 100: 4 shots, ceil(5.4) + 2 = 8 volleys.
    EXPECT_EQ(AttackBudgetPolicy::plan(r).value().weapon_energy_milli, 8000u);
    // No defence needs no shots, which leaves the two extra volleys.
    r.structure_defence = 0;
    EXPECT_EQ(AttackBudgetPolicy::plan(r).value().weapon_energy_milli, 2000u);
    // One bot would need 100000 / 100 = 1000 shots here, yet the plan holds 30 volleys: the count
    // is capped.
    r.structure_defence = 100000;
    r.squad_size = 1;
    EXPECT_EQ(AttackBudgetPolicy::plan(r).value().weapon_energy_milli, 30000u);
    // A squad of 0 counts the bot itself: as a squad of 1, not a division by zero.
    r.structure_defence = 300;
    // Three shots of 100 are needed; 3 * 1.35 = 4.05 rounds up to 5, and two more make 7 volleys.
    EXPECT_EQ(AttackBudgetPolicy::plan(r).value().weapon_energy_milli, 7000u);
    r.squad_size = 0;
    EXPECT_EQ(AttackBudgetPolicy::plan(r).value().weapon_energy_milli, 7000u);
}

// Members 11 and 15 must get the same plan in every compared field, not just the same safety
// energy. Both indices lie beyond the default squad of 3 and are still accepted.
TEST(AttackBudgetPolicy, SafetyStopsGrowingAtMemberEleven) {
    AttackBudgetRequest r = default_request();
    r.member_index = 11;
    const AttackBudgetPlan eleven = AttackBudgetPolicy::plan(r).value();
    r.member_index = 15;
    const AttackBudgetPlan fifteen = AttackBudgetPolicy::plan(r).value();
    EXPECT_EQ(eleven.safety_energy_milli, 21000u);
    EXPECT_EQ(eleven, fifteen);
    EXPECT_EQ(to_debug_string(eleven), to_debug_string(fifteen));
}

TEST(AttackBudgetPolicy, HoldPointAndDebugText) {
    AttackBudgetRequest r = default_request();
    // Hold distance: min(148, 201, 200) = 148; already there, nothing to fly out.
    r.target_distance_world = 148;
    const AttackBudgetPlan plan = AttackBudgetPolicy::plan(r).value();
    EXPECT_EQ(plan.outbound_energy_milli, 0u);
    EXPECT_EQ(plan.standoff_distance_world, 201u);
    EXPECT_EQ(plan.decision, AttackDecision::Fire);
    // Equal start and end distances cost nothing, even inside the pressure radius.
    EXPECT_EQ(radial_exposure_cost(148, 148, 420, 75, 5, 1000), 0u);
    // Outside the pressure radius the drain is the base: 60 units cost 20 ticks of 75.
    EXPECT_EQ(radial_exposure_cost(500, 560, 420, 75, 5, 1000), 1500u);
    // Flying the other way covers the same 60 units in 20 ticks. The last argument scales the
    // drain in thousandths: 75 * 1.16 = 87 per tick, and 20 * 87 = 1740.
    EXPECT_EQ(radial_exposure_cost(560, 500, 420, 75, 5, 1160), 1740u);
    const std::string text = to_debug_string(plan);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. The drain value after it is left open.
    EXPECT_EQ(text.rfind("AttackBudgetPlan { decision: Fire, standoff_distance_world: 201, "
                         "target_distance_world: 148, fallback_distance_world: 500, "
                         "hostile_envelope_count: 1, planned_drain_per_tick_milli: ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(", feasible: true, retreat_energy_milli: "), std::string::npos) << text;
}

TEST(AttackBudgetPolicy, DecisionsByCapacitySupplyAndReadiness) {
    // Too little capacity for the minimum sortie: stage inside supply, withdraw outside.
    AttackBudgetRequest r = default_request();
    r.energy_capacity_milli = 5000;
    r.sortie_energy_milli = 5000;
    const AttackBudgetPlan short_inside = AttackBudgetPolicy::plan(r).value();
    EXPECT_FALSE(short_inside.feasible);
    EXPECT_GT(short_inside.budget_shortfall_milli, 0u);
    EXPECT_EQ(short_inside.decision, AttackDecision::Stage);
    // Nothing but the supply flag changes, so the same shortfall now leads to a withdrawal instead
    // of staging.
    r.inside_own_supply = 0;
    EXPECT_EQ(AttackBudgetPolicy::plan(r).value().decision, AttackDecision::Withdraw);

    // Full energy, one ready member, out of range and without a lane: engages (approach).
    r = default_request();
    r.has_lane = 0;
    r.target_distance_world = 700;
    EXPECT_EQ(AttackBudgetPolicy::plan(r).value().decision, AttackDecision::Approach);
    // With nobody ready the bot waits, though its energy is full.
    r.ready_members = 0;
    EXPECT_EQ(AttackBudgetPolicy::plan(r).value().decision, AttackDecision::Stage);
    // One unit below capacity is enough to hold the bot back in staging, even with a member ready
    // again.
    r.sortie_energy_milli = 99999;
    r.ready_members = 1;
    EXPECT_EQ(AttackBudgetPolicy::plan(r).value().decision, AttackDecision::Stage);
}

// The calls build on each other through commit, so their order matters. A true condition latches
// the target and holds after the condition turns false; another socket or another hangar side
// drops the latch, and the new target needs a true condition of its own.
TEST(StructureSortieCommit, LatchesUntilTheTargetChanges) {
    std::optional<StructureSortieCommit> commit;
    EXPECT_FALSE(StructureSortieCommit::observe(commit, StructureAttackTarget::cut(4), false));
    EXPECT_TRUE(StructureSortieCommit::observe(commit, StructureAttackTarget::cut(4), true));
    EXPECT_TRUE(StructureSortieCommit::observe(commit, StructureAttackTarget::cut(4), false));
    EXPECT_FALSE(StructureSortieCommit::observe(commit, StructureAttackTarget::cut(5), false));
    EXPECT_TRUE(StructureSortieCommit::observe(commit, StructureAttackTarget::hangar(1), true));
    EXPECT_FALSE(StructureSortieCommit::observe(commit, StructureAttackTarget::hangar(0), false));
}

}  // namespace
}  // namespace attack_budget_test
}  // namespace drav_simulation_ai
