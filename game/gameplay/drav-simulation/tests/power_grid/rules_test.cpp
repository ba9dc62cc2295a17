/*
 * Pins the default values and memory layout of PowerGridRules, then checks which altered rules
 * validate() accepts and how PowerGridMatch::create responds to them. Each rules case starts from
 * fresh defaults(), applies one small change and is put to both validate() and create(), so the
 * two must agree on it. The last two tests keep the rules at their defaults and look at create()
 * alone: the bounds on fleet capacity, and the state of a match before a command or tick has
 * touched it.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "drav_simulation/power_grid/match_state.h"
#include "power_grid/scenario.h"

namespace drav_simulation::power_grid {
namespace rules_test {

namespace {

// The numbers are written out again instead of being read from the code under test, so changing a
// default fails here until this list is changed too. Other cases lean on these values: the flare
// rows further down use 12 and 108, which only make sense with a rise of 12 ticks and a lifetime
// of 120.
TEST(PowerGridRules, DefaultsMatchTheTable) {
    const PowerGridRules r = PowerGridRules::defaults();
    EXPECT_EQ(r.field_outer_radius, 480u);
    EXPECT_EQ(r.field_full_radius, 240u);
    EXPECT_EQ(r.field_supply_milli, 250u);
    EXPECT_EQ(r.hangar_emergency_radius, 180u);
    EXPECT_EQ(r.hangar_emergency_supply_milli, 125u);
    EXPECT_EQ(r.hostile_field_radius, 960u);
    EXPECT_EQ(r.hostile_falloff_radius, 420u);
    EXPECT_EQ(r.hostile_drain_milli, 75u);
    // Compared with a signed literal, unlike its neighbours. The field can hold a negative number,
    // which is why a row below sets it to -1 and expects a refusal.
    EXPECT_EQ(r.contested_drain_limit_milli, 50);
    EXPECT_EQ(r.contested_floor_permille, 500u);
    EXPECT_EQ(r.hostile_drain_peak_factor, 5u);
    EXPECT_EQ(r.designation_range, 1200u);
    EXPECT_EQ(r.designated_cut_squad_limit, 3u);
    EXPECT_EQ(r.initial_energy_milli, 100000u);
    EXPECT_EQ(r.energy_priority_milli, 60000u);
    EXPECT_EQ(r.respawn_delay_ticks, 120u);
    EXPECT_EQ(r.ordnance_cell_charge_milli, 20000u);
    EXPECT_EQ(r.guided_launch_energy_milli, 8000u);
    EXPECT_EQ(r.decoy_flare_energy_milli, 5000u);
    EXPECT_EQ(r.guided_commit_delay_ticks, 11u);
    EXPECT_EQ(r.guided_expiry_ticks, 30u);
    EXPECT_EQ(r.guided_cadence_ticks, 32u);
    EXPECT_EQ(r.energy_share_permille, 600u);
    EXPECT_EQ(r.guided_reserved_count, 3u);
    EXPECT_EQ(r.guided_lock_range, 900u);
    EXPECT_EQ(r.guided_speed, 320u);
    EXPECT_EQ(r.guided_lifetime_ticks, 240u);
    EXPECT_EQ(r.guided_maximum_range, 2560u);
    EXPECT_EQ(r.guided_turn_rate_milliradians_per_second, 4000u);
    EXPECT_EQ(r.decoy_flare_recovery_ticks, 120u);
    EXPECT_EQ(r.decoy_flare_lifetime_ticks, 120u);
    EXPECT_EQ(r.decoy_flare_rise_ticks, 12u);
    EXPECT_EQ(r.decoy_flare_fade_ticks, 30u);
    EXPECT_EQ(r.decoy_flare_rise_height, 32u);
    EXPECT_EQ(r.decoy_flare_clearance_margin, 8u);
    EXPECT_EQ(r.decoy_flare_diversion_radius, 240u);
    EXPECT_EQ(r.relay_cost_milli, 70000u);
    EXPECT_EQ(r.power_core_cost_milli, 85000u);
    EXPECT_EQ(r.relay_construction_ticks, 90u);
    EXPECT_EQ(r.power_core_construction_ticks, 150u);
    EXPECT_EQ(r.relay_health, 2500u);
    EXPECT_EQ(r.relay_shield_health, 6000u);
    EXPECT_EQ(r.relay_shield_reboot_ticks, 60u);
    EXPECT_EQ(r.relay_shield_recharge_delay_ticks, 90u);
    EXPECT_EQ(r.relay_shield_recharge_milli, 20u);
    EXPECT_EQ(r.power_core_health, 3750u);
    EXPECT_EQ(r.hangar_health, 3000u);
    EXPECT_EQ(r.socket_cooldown_ticks, 90u);
    EXPECT_EQ(r.hangar_grace_ticks, 900u);
    EXPECT_EQ(r.construction_range, 90u);
    EXPECT_EQ(r.defence_alert_radius, 600u);
    EXPECT_EQ(r.relay_shield_radius_permille, 1080u);
    EXPECT_EQ(r.defence_alert_permille, 350u);
    EXPECT_EQ(r.required_defence_branches, 2u);
    EXPECT_EQ(r.strategic_ticks_per_second, 30u);
    EXPECT_EQ(r.base_match_duration_ticks, 9000u);
    EXPECT_EQ(r.long_match_hangar_distance, 1800u);
    EXPECT_EQ(r.long_match_duration_factor, 2u);
    EXPECT_EQ(r.capture_radius, 90u);
    EXPECT_EQ(r.capture_ticks, 150u);
    EXPECT_EQ(r.score_per_structure_tick, 2u);
    EXPECT_EQ(r.event_log_capacity, 512u);
    EXPECT_EQ(r.structure_damage_base, 100u);
    // The defaults themselves must validate. Were they refused, every row of the inconsistent
    // table would be refused as well, without showing anything about the one field it changes.
    EXPECT_TRUE(r.validate().has_value());
}

// The record keeps the table's order and widths: each field sits after the one before it.
TEST(PowerGridRules, FieldsAreStoredInTableOrderWithTheirWidths) {
// Yields one brace initialiser for Field: the byte offset, the size of the member and its name as
// text. Taking sizeof of PowerGridRules::name needs no object, because the operand is not
// evaluated. The macro is undefined again right after the table.
#define DRAV_FIELD(name) \
    { offsetof(PowerGridRules, name), sizeof(PowerGridRules::name), #name }
    struct Field {
        std::size_t offset;
        std::size_t width;
        const char* name;
    };
    // The order of this list is the expected storage order. A field added to the record needs an
    // entry here and a matching entry in widths; nothing in this test notices a member that is
    // left out of both.
    const std::vector<Field> fields = {
        DRAV_FIELD(field_outer_radius),
        DRAV_FIELD(field_full_radius),
        DRAV_FIELD(field_supply_milli),
        DRAV_FIELD(hangar_emergency_radius),
        DRAV_FIELD(hangar_emergency_supply_milli),
        DRAV_FIELD(hostile_field_radius),
        DRAV_FIELD(hostile_falloff_radius),
        DRAV_FIELD(hostile_drain_milli),
        DRAV_FIELD(contested_drain_limit_milli),
        DRAV_FIELD(contested_floor_permille),
        DRAV_FIELD(hostile_drain_peak_factor),
        DRAV_FIELD(designation_range),
        DRAV_FIELD(designated_cut_squad_limit),
        DRAV_FIELD(initial_energy_milli),
        DRAV_FIELD(energy_priority_milli),
        DRAV_FIELD(respawn_delay_ticks),
        DRAV_FIELD(ordnance_cell_charge_milli),
        DRAV_FIELD(guided_launch_energy_milli),
        DRAV_FIELD(decoy_flare_energy_milli),
        DRAV_FIELD(guided_commit_delay_ticks),
        DRAV_FIELD(guided_expiry_ticks),
        DRAV_FIELD(guided_cadence_ticks),
        DRAV_FIELD(energy_share_permille),
        DRAV_FIELD(guided_reserved_count),
        DRAV_FIELD(guided_lock_range),
        DRAV_FIELD(guided_speed),
        DRAV_FIELD(guided_lifetime_ticks),
        DRAV_FIELD(guided_maximum_range),
        DRAV_FIELD(guided_turn_rate_milliradians_per_second),
        DRAV_FIELD(decoy_flare_recovery_ticks),
        DRAV_FIELD(decoy_flare_lifetime_ticks),
        DRAV_FIELD(decoy_flare_rise_ticks),
        DRAV_FIELD(decoy_flare_fade_ticks),
        DRAV_FIELD(decoy_flare_rise_height),
        DRAV_FIELD(decoy_flare_clearance_margin),
        DRAV_FIELD(decoy_flare_diversion_radius),
        DRAV_FIELD(relay_cost_milli),
        DRAV_FIELD(power_core_cost_milli),
        DRAV_FIELD(relay_construction_ticks),
        DRAV_FIELD(power_core_construction_ticks),
        DRAV_FIELD(relay_health),
        DRAV_FIELD(relay_shield_health),
        DRAV_FIELD(relay_shield_reboot_ticks),
        DRAV_FIELD(relay_shield_recharge_delay_ticks),
        DRAV_FIELD(relay_shield_recharge_milli),
        DRAV_FIELD(power_core_health),
        DRAV_FIELD(hangar_health),
        DRAV_FIELD(socket_cooldown_ticks),
        DRAV_FIELD(hangar_grace_ticks),
        DRAV_FIELD(construction_range),
        DRAV_FIELD(defence_alert_radius),
        DRAV_FIELD(relay_shield_radius_permille),
        DRAV_FIELD(defence_alert_permille),
        DRAV_FIELD(required_defence_branches),
        DRAV_FIELD(strategic_ticks_per_second),
        DRAV_FIELD(base_match_duration_ticks),
        DRAV_FIELD(long_match_hangar_distance),
        DRAV_FIELD(long_match_duration_factor),
        DRAV_FIELD(capture_radius),
        DRAV_FIELD(capture_ticks),
        DRAV_FIELD(score_per_structure_tick),
        DRAV_FIELD(event_log_capacity),
        DRAV_FIELD(structure_damage_base),
    };
#undef DRAV_FIELD
    // Widths in bytes, matched to the list above by position. Most are 4; the exceptions are
    // contested_floor_permille (2) and hostile_drain_peak_factor (1) at indices 9 and 10,
    // energy_share_permille and guided_reserved_count (2 each) at 22 and 23, and
    // relay_shield_radius_permille, defence_alert_permille (2 each) and required_defence_branches
    // (1) at 51 to 53.
    const std::vector<std::size_t> widths = {4, 4, 4, 4, 4, 4, 4, 4, 4, 2, 1, 4, 4, 4, 4, 4,
                                             4, 4, 4, 4, 4, 4, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4,
                                             4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                                             4, 4, 4, 2, 2, 1, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    // A fatal check, since the loop indexes widths by the length of fields and would read past its
    // end if widths were shorter.
    ASSERT_EQ(fields.size(), widths.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].width, widths[i]) << fields[i].name;
        // The first field has no predecessor, and i - 1 would wrap around for an unsigned zero.
        // Only a growing offset is asked for, so padding between fields, such as after the
        // one-byte factor, is allowed.
        if (i > 0) {
            EXPECT_GT(fields[i].offset, fields[i - 1].offset) << fields[i].name;
        }
    }
}

// One table case: a label printed on failure and an edit applied to a copy of the defaults. The
// std::function gives the differently typed generic lambdas one common type, so that they fit in a
// vector, and fixes their auto& parameter as PowerGridRules&.
struct RulesRow {
    const char* name;
    std::function<void(PowerGridRules&)> change;
};

// Each row breaks one rule by changing one field, leaving the rest at their defaults, so a refusal
// can be put down to that field. A row may still rely on the default of another field: priority
// 100001 is wrong only because initial_energy_milli is 100000.
std::vector<RulesRow> inconsistent_rows() {
    // Values sit just past the limit where there is one: 1001 for a share of 1000. For the flare,
    // a lifetime of 12 equals the rise of 12 and leaves nothing after it. With the default
    // lifetime of 120, the rise leaves 120 - 12 = 108 ticks, and a fade of 108 uses them all; the
    // fade must be strictly shorter.
    return {
        {"contested floor above the whole", [](auto& r) { r.contested_floor_permille = 1001; }},
        {"negative drain limit", [](auto& r) { r.contested_drain_limit_milli = -1; }},
        {"unbounded event log", [](auto& r) { r.event_log_capacity = 0; }},
        {"instant capture", [](auto& r) { r.capture_ticks = 0; }},
        {"instant relay", [](auto& r) { r.relay_construction_ticks = 0; }},
        {"instant power core", [](auto& r) { r.power_core_construction_ticks = 0; }},
        {"no strategic clock", [](auto& r) { r.strategic_ticks_per_second = 0; }},
        {"energy share above the whole", [](auto& r) { r.energy_share_permille = 1001; }},
        {"priority above the energy cap", [](auto& r) { r.energy_priority_milli = 100001; }},
        {"guided speed 0", [](auto& r) { r.guided_speed = 0; }},
        {"guided lifetime 0", [](auto& r) { r.guided_lifetime_ticks = 0; }},
        {"guided range 0", [](auto& r) { r.guided_maximum_range = 0; }},
        {"guided turn rate 0", [](auto& r) { r.guided_turn_rate_milliradians_per_second = 0; }},
        {"flare rise ticks 0", [](auto& r) { r.decoy_flare_rise_ticks = 0; }},
        {"flare rise height 0", [](auto& r) { r.decoy_flare_rise_height = 0; }},
        {"flare lifetime equal to its rise", [](auto& r) { r.decoy_flare_lifetime_ticks = 12; }},
        {"flare fade 0", [](auto& r) { r.decoy_flare_fade_ticks = 0; }},
        {"flare fade filling the rest of its life",
         [](auto& r) { r.decoy_flare_fade_ticks = 108; }},
    };
}

// Checks the refusal twice for each row, first from validate() and then from create(), where it
// must come back as InconsistentRules together with its fixed message.
TEST(PowerGridRules, EachInconsistentFieldIsRefusedAtCreation) {
    for (const RulesRow& row : inconsistent_rows()) {
        // A new copy for each row, so that the change made by one row does not carry over into the
        // next.
        PowerGridRules rules = PowerGridRules::defaults();
        row.change(rules);
        EXPECT_FALSE(rules.validate().has_value()) << row.name;
        // The rules check comes before the fleet capacity, so capacity 0 does not mask it.
        for (const std::size_t capacity : {std::size_t{0}, std::size_t{24}}) {
            const auto match = PowerGridMatch::create(testing::lane_topology(), rules,
                                                      SideAssignment::Normal, capacity);
            // Fatal, because the lines after it read error(), which may only be called on a result
            // that holds no value.
            ASSERT_FALSE(match.has_value()) << row.name;
            EXPECT_EQ(match.error().kind, MatchCreateErrorKind::InconsistentRules) << row.name;
            EXPECT_EQ(to_string(match.error()), "power-grid rules are inconsistent") << row.name;
        }
    }
}

// The counterpart of the refusals above: the last accepted value on the other side of several
// limits. A fade of 107 passes where 108 fails, 1000 permille passes where 1001 fails, and a
// priority of 100000 equals the initial energy without exceeding it.
TEST(PowerGridRules, BoundaryValuesPass) {
    const std::vector<RulesRow> rows = {
        {"contested floor 1000", [](auto& r) { r.contested_floor_permille = 1000; }},
        {"drain limit 0", [](auto& r) { r.contested_drain_limit_milli = 0; }},
        {"energy share 1000", [](auto& r) { r.energy_share_permille = 1000; }},
        {"priority at the cap", [](auto& r) { r.energy_priority_milli = 100000; }},
        {"flare fade one short of the rest", [](auto& r) { r.decoy_flare_fade_ticks = 107; }},
        {"event log of one", [](auto& r) { r.event_log_capacity = 1; }},
    };
    for (const RulesRow& row : rows) {
        PowerGridRules rules = PowerGridRules::defaults();
        row.change(rules);
        EXPECT_TRUE(rules.validate().has_value()) << row.name;
        // Capacity 2 lies within the accepted range of 1 to 24, so a failure here comes from the
        // rules and not from the fleet size.
        EXPECT_TRUE(
            PowerGridMatch::create(testing::lane_topology(), rules, SideAssignment::Normal, 2)
                .has_value())
            << row.name;
    }
}

TEST(PowerGridMatchCreate, FleetCapacityBounds) {
    // Holds topology, rules and side assignment fixed, so capacity is the only thing that differs
    // between the calls.
    const auto create = [](std::size_t capacity) {
        return PowerGridMatch::create(testing::lane_topology(), PowerGridRules::defaults(),
                                      SideAssignment::Normal, capacity);
    };
    const auto zero = create(0);
    ASSERT_FALSE(zero.has_value());
    EXPECT_EQ(zero.error().kind, MatchCreateErrorKind::ZeroFleetCapacity);
    EXPECT_EQ(to_string(zero.error()), "fleet capacity must be positive");
    const auto over = create(25);
    ASSERT_FALSE(over.has_value());
    // The number carried by the error is the limit of 24, not the requested 25, and the message
    // below prints that same number.
    EXPECT_EQ(over.error(), (MatchCreateError{MatchCreateErrorKind::FleetCapacityExceeded, 24}));
    EXPECT_EQ(to_string(over.error()), "fleet capacity must not exceed 24");
    ASSERT_TRUE(create(1).has_value());
    ASSERT_TRUE(create(24).has_value());
    EXPECT_EQ(create(24)->fleet().capacity(), 24u);
}

// Uses the swapped assignment because it makes team and side differ. With the normal one, code
// that mixed up Team::A and PhysicalSide::A could still give the expected owners.
TEST(PowerGridMatchCreate, StartsPristine) {
    testing::MatchScenario scenario(PowerGridRules::defaults(), SideAssignment::Swapped);
    const PowerGridMatch& match = scenario.match();
    EXPECT_EQ(match.tick(), 0u);
    EXPECT_EQ(match.last_command_sequence(), 0u);
    EXPECT_EQ(match.events().size(), 0u);
    EXPECT_FALSE(match.complete());
    EXPECT_FALSE(match.winner().has_value());
    EXPECT_EQ(match.designation(Team::A).team, Team::A);
    EXPECT_EQ(match.designation(Team::B).team, Team::B);
    EXPECT_FALSE(match.designation(Team::B).request_revision.has_value());
    // Swapped: team B holds side A.
    EXPECT_EQ(match.network().hangar(PhysicalSide::A).owner, Team::B);
    EXPECT_EQ(match.network().hangar(PhysicalSide::B).owner, Team::A);
    EXPECT_EQ(match.network().hangar(PhysicalSide::A).health, 3000u);
    EXPECT_EQ(match.hangar_of_team(Team::A), PhysicalSide::B);
    // An idle capture view still names its own side, so side A has to appear in the expected value
    // even though no capture has begun.
    EXPECT_EQ(match.capture(PhysicalSide::A),
              (HangarCaptureView{0, 0, std::nullopt, false, ActorHandle{0}, PhysicalSide::A}));
}

}  // namespace
}  // namespace rules_test
}  // namespace drav_simulation::power_grid
