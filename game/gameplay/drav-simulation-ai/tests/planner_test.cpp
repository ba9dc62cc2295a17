/*
 * Checks how objective directives reduce to comparable targets, classes and debug text, and at
 * which energy a bot should recharge and up to what amount. The first test builds directives and
 * compares the converted values; the second feeds a table through the static Planner::energy_plan,
 * so no match or planner instance has to be set up. Several rows sit one unit apart on both sides
 * of a threshold, so even a small shift of a limit fails the table.
 */
#include <gtest/gtest.h>

#include "drav_simulation_ai/planner.h"

namespace drav_simulation_ai {
namespace planner_test {

namespace {

namespace pg = drav_simulation::power_grid;

TEST(ObjectiveTarget, ConvertsDirectivesAndComparesByPlace) {
    const auto cut_a = ObjectiveTarget::from(
        ObjectiveDirective::cut(pg::SocketIndex{4}, 3, pg::CutStatus::ExposedRelay, true));
    // Only the socket agrees with cut_a; the other three arguments differ on purpose. Equality
    // must ignore them, or a change in a cut's details would look like a new target.
    const auto cut_b = ObjectiveTarget::from(
        ObjectiveDirective::cut(pg::SocketIndex{4}, 0, pg::CutStatus::PowerCore, false));
    EXPECT_EQ(cut_a, cut_b);
    EXPECT_EQ(cut_a.kind, ObjectiveTargetKind::Cut);
    const auto recover_a =
        ObjectiveTarget::from(ObjectiveDirective::recover(pg::SocketIndex{7}, pg::PhysicalSide::A));
    const auto recover_b =
        ObjectiveTarget::from(ObjectiveDirective::recover(pg::SocketIndex{7}, pg::PhysicalSide::B));
    // A recover target keeps its hangar side as well as its socket, so the same socket with
    // another side is a different target.
    EXPECT_NE(recover_a, recover_b);
    EXPECT_NE(ObjectiveTarget::from(ObjectiveDirective::expand(pg::SocketIndex{4})), cut_a);
    // Side B is stored as 1 in the first number; the second stays 0.
    EXPECT_EQ(ObjectiveTarget::from(ObjectiveDirective::attack_hangar(pg::PhysicalSide::B)),
              (ObjectiveTarget{ObjectiveTargetKind::AttackHangar, 1, 0}));
    EXPECT_EQ(ObjectiveTarget::from(ObjectiveDirective::defend_hangar(pg::PhysicalSide::B)).kind,
              ObjectiveTargetKind::DefendHangar);
    // Two absent objectives count as the same target, but an absent one never equals a present
    // one, even a default-constructed one.
    EXPECT_TRUE(same_target(std::nullopt, std::nullopt));
    EXPECT_FALSE(same_target(std::nullopt, PowerGridObjective{}));

    EXPECT_EQ(
        to_debug_string(ObjectiveTarget::from(ObjectiveDirective::expand(pg::SocketIndex{5}))),
        "Expand(SocketIndex(5))");
    EXPECT_EQ(to_debug_string(recover_b), "Recover { socket: SocketIndex(7), hangar: B }");
    EXPECT_EQ(to_debug_string(
                  ObjectiveTarget::from(ObjectiveDirective::reserve_patrol(pg::PhysicalSide::A))),
              "ReservePatrol(A)");
    EXPECT_EQ(to_string(BotRole::Guardian), "guardian");

    EXPECT_EQ(objective_class(ObjectiveDirective::defend_hangar(pg::PhysicalSide::A)),
              ObjectiveClass::Defend);
    // The side goes above the low 16 bits and the socket below: B is 1, so 1 * 65536 + 7 = 65543.
    EXPECT_EQ(class_payload(ObjectiveDirective::recover(pg::SocketIndex{7}, pg::PhysicalSide::B)),
              65543u);
}

TEST(Planner, EnergyPlanTable) {
    struct Row {
        ObjectiveTargetKind kind;
        EnergyPlanInput input;
        std::optional<EnergyPlan> expected;
    };
    using R = EnergyPlanReason;
    // Wraps the plan in an optional because energy_plan answers on two levels: an error for bad
    // input, and otherwise a plan or nullopt when no recharge is due.
    const auto plan = [](std::uint32_t target, R reason) {
        return std::optional<EnergyPlan>{EnergyPlan{target, reason}};
    };
    // The reserve check comes first and asks for the third value plus 12,000, capped at capacity:
    // 30,000 gives 42,000, while 90,000 gives 100,000 instead of 102,000. The low-energy limit is
    // inclusive and grows with the fourth value over the fifth: 45 % at 0, 55 % at 480 / 240 = 2,
    // 65 % at 4. The 90,000 target is an amount, not a share: a capacity of 20,000 yields 20,000,
    // not 18,000. Zero capacity gives no plan and no error.
    const Row rows[] = {
        {ObjectiveTargetKind::Expand,
         {40000, 100000, 30000, 0, 240},
         plan(42000, R::ObjectiveReserve)},
        {ObjectiveTargetKind::Recover, {42000, 100000, 30000, 0, 240}, plan(90000, R::LowEnergy)},
        {ObjectiveTargetKind::Recover,
         {95000, 100000, 90000, 0, 240},
         plan(100000, R::ObjectiveReserve)},
        {ObjectiveTargetKind::Expand, {100000, 100000, 30000, 0, 240}, std::nullopt},
        {ObjectiveTargetKind::Cut, {100000, 100000, 30000, 0, 240, 1}, std::nullopt},
        {ObjectiveTargetKind::Cut, {89999, 100000, 0, 0, 240, 1}, plan(90000, R::AttackTopUp)},
        {ObjectiveTargetKind::Cut, {89999, 100000, 0, 0, 240, 0}, std::nullopt},
        {ObjectiveTargetKind::Cut, {30000, 100000, 0, 0, 240, 0, 1}, std::nullopt},
        {ObjectiveTargetKind::DefendStructure,
         {45000, 100000, 0, 0, 240},
         plan(90000, R::LowEnergy)},
        {ObjectiveTargetKind::DefendStructure, {45001, 100000, 0, 0, 240}, std::nullopt},
        // Four field radii away: the threshold rises to 65 %.
        {ObjectiveTargetKind::None, {65000, 100000, 0, 960, 240}, plan(90000, R::LowEnergy)},
        {ObjectiveTargetKind::None, {65001, 100000, 0, 960, 240}, std::nullopt},
        {ObjectiveTargetKind::None, {55000, 100000, 0, 480, 240}, plan(90000, R::LowEnergy)},
        {ObjectiveTargetKind::None, {55001, 100000, 0, 480, 240}, std::nullopt},
        {ObjectiveTargetKind::ReservePatrol,
         {15000, 100000, 0, 0, 240, 0, 0, 1},
         plan(20000, R::LowEnergy)},
        {ObjectiveTargetKind::ReservePatrol, {20000, 100000, 0, 0, 240, 0, 0, 1}, std::nullopt},
        {ObjectiveTargetKind::AttackHangar,
         {15000, 100000, 0, 0, 240, 0, 0, 1},
         plan(90000, R::LowEnergy)},
        // The match's reserve base (60,000): an expansion keeps 72,000 whatever it is doing, in a
        // fight too, and a cut in its own field tops up to 90,000 even with its attack committed.
        {ObjectiveTargetKind::Expand,
         {71999, 100000, 60000, 0, 240},
         plan(72000, R::ObjectiveReserve)},
        {ObjectiveTargetKind::Expand, {72000, 100000, 60000, 0, 240}, std::nullopt},
        {ObjectiveTargetKind::AttackHangar,
         {85000, 100000, 60000, 0, 240, 1, 1},
         plan(90000, R::AttackTopUp)},
        {ObjectiveTargetKind::None, {0, 0, 0, 0, 240}, std::nullopt},
        {ObjectiveTargetKind::None, {1000, 20000, 0, 0, 240}, plan(20000, R::LowEnergy)},
    };
    for (const Row& row : rows) {
        const auto planned = Planner::energy_plan(row.kind, row.input);
        // The assertion must precede the dereference below, since an error result holds no plan to
        // compare.
        ASSERT_TRUE(planned.has_value()) << row.input.energy_milli;
        EXPECT_EQ(*planned, row.expected)
            << static_cast<int>(row.kind) << " at " << row.input.energy_milli;
    }
    // Energy one unit above capacity is refused instead of clamped, and the error carries both
    // numbers.
    EXPECT_EQ(
        Planner::energy_plan(ObjectiveTargetKind::Expand, {100001, 100000, 0, 0, 240}).error(),
        (EnergyPlanError{100001, 100000}));
}

}  // namespace
}  // namespace planner_test
}  // namespace drav_simulation_ai
