// The attack budget of a structure sortie.

#include "drav_simulation_ai/attack_budget.h"

#include <algorithm>
#include <cassert>

#include <fmt/format.h>

#include "drav_core/numeric.h"

namespace drav_simulation_ai {
namespace {

using drav_core::numeric::i128;
using drav_core::numeric::u128;

// Energy sums are formed in 128 bits and clamped here: an oversized cost becomes UINT32_MAX and
// still reads as unaffordable, where a plain cast would wrap to a small number.
std::uint32_t sat32(u128 value) {
    return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
}

std::uint32_t add32(std::uint32_t a, std::uint32_t b) {
    return sat32(u128{a} + b);
}

// Adds the remainder test instead of b - 1 to a, so it cannot overflow near the top of the range.
// The divisor b must not be zero.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) {
    return a / b + (a % b != 0 ? 1 : 0);
}

// Shares in thousandths: how much of the firing standoff the role uses, and how much of the energy
// capacity it keeps back.
struct RoleTable {
    std::uint64_t standoff_permille;
    std::uint64_t safety_permille;
};

RoleTable role_table(BotRole role) {
    switch (role) {
        case BotRole::Builder:
            return {920, 140};
        case BotRole::Raider:
            return {840, 100};
        case BotRole::Guardian:
            return {880, 120};
        case BotRole::Empty:
            break;
    }
    // In a build without asserts, a bot with no role gets the raider's row.
    assert(false && "an attacking bot has a role");
    return {840, 100};
}

// Drain per tick at distance r from the structure: the pressure is permille squared.
std::uint32_t drain_at(std::uint64_t r, std::uint32_t radius, std::uint32_t base,
                       std::uint32_t multiplier) {
    u128 pressure = 0;
    // Outside the radius there is no pressure. The test also keeps a zero radius away from the
    // division below, since no r is less than 0.
    if (r < radius) {
        const u128 r2 = u128{radius} * radius;
        // Falls from 1000 at the centre to 0 at the rim with the square of the distance. At half
        // the radius q is 750 and the pressure 562500.
        const u128 q = (r2 - u128{r} * r) * 1000 / r2;
        pressure = q * q;
    }
    // Scales the part above the base drain, so the centre gives base times multiplier. With base
    // 100, multiplier 3 and half the radius, extra is 2 * 100 * 562 / 1000 = 112 and the drain
    // 212. The arithmetic is signed because a multiplier of 0 makes extra negative.
    const i128 extra = (i128{multiplier} - 1) * base * static_cast<i128>(pressure / 1000) / 1000;
    const i128 drain = i128{base} + extra;
    return drain < 0 ? 0 : sat32(static_cast<u128>(drain));
}

}  // namespace

std::string_view to_string(AttackDecision decision) {
    switch (decision) {
        case AttackDecision::Stage:
            return "Stage";
        case AttackDecision::Approach:
            return "Approach";
        case AttackDecision::Fire:
            return "Fire";
        case AttackDecision::Withdraw:
            return "Withdraw";
    }
    return "Stage";
}

std::string to_debug_string(const AttackBudgetPlan& p) {
    return fmt::format(
        "AttackBudgetPlan {{ decision: {}, standoff_distance_world: {}, target_distance_world: "
        "{}, fallback_distance_world: {}, hostile_envelope_count: {}, "
        "planned_drain_per_tick_milli: {}, outbound_energy_milli: {}, weapon_energy_milli: {}, "
        "disengage_energy_milli: {}, return_energy_milli: {}, safety_energy_milli: {}, "
        "required_commit_energy_milli: {}, required_sortie_energy_milli: {}, "
        "budget_shortfall_milli: {}, feasible: {}, retreat_energy_milli: {}, "
        "projected_energy_after_return_milli: {} }}",
        to_string(p.decision), p.standoff_distance_world, p.target_distance_world,
        p.fallback_distance_world, p.hostile_envelope_count, p.planned_drain_per_tick_milli,
        p.outbound_energy_milli, p.weapon_energy_milli, p.disengage_energy_milli,
        p.return_energy_milli, p.safety_energy_milli, p.required_commit_energy_milli,
        p.required_sortie_energy_milli, p.budget_shortfall_milli, p.feasible,
        p.retreat_energy_milli, p.projected_energy_after_return_milli);
}

std::string to_string(const AttackBudgetError& error) {
    switch (error.kind) {
        case AttackBudgetErrorKind::SortieEnergyExceedsCapacity:
            return fmt::format("sortie energy {} exceeds capacity {}", error.first, error.second);
        case AttackBudgetErrorKind::StandoffExceedsFiringRange:
            return fmt::format("planned standoff {} exceeds firing range {}", error.first,
                               error.second);
        case AttackBudgetErrorKind::PressureRadiusExceedsDrainRadius:
            return fmt::format("hostile pressure radius {} exceeds drain radius {}", error.first,
                               error.second);
    }
    return "attack budget error";
}

std::uint32_t radial_exposure_cost(std::uint32_t from, std::uint32_t to,
                                   std::uint32_t pressure_radius, std::uint32_t base_drain,
                                   std::uint32_t pressure_multiplier,
                                   std::uint32_t envelope_factor) {
    // The cost is the same in both directions: the order of from and to is dropped here and in lo.
    const std::uint64_t span = from > to ? from - to : to - from;
    if (span == 0) return 0;
    const std::uint64_t lo = std::min(from, to);
    // One sample per 60 units, at most 12. From 700 to 100 gives 10 segments of 60; beyond a span
    // of 720 the segments grow longer instead of more numerous, which bounds the loop.
    const std::uint64_t steps = std::min<std::uint64_t>(12, ceil_div(span, 60));
    u128 sum = 0;
    for (std::uint64_t k = 0; k < steps; ++k) {
        // Both ends come from the same formula, so each segment starts where the previous one
        // stopped and the rounding leaves no gap or overlap.
        const std::uint64_t s0 = k * span / steps;
        const std::uint64_t s1 = (k + 1) * span / steps;
        const std::uint64_t midpoint = (2 * lo + s0 + s1) / 2;
        // Three world units are charged as one tick, rounded up: a segment of 60 costs 20 ticks at
        // the drain of its midpoint.
        const std::uint64_t ticks = ceil_div(s1 - s0, 3);
        sum += u128{drain_at(midpoint, pressure_radius, base_drain, pressure_multiplier)} * ticks;
    }
    return sat32(sum * envelope_factor / 1000);
}

namespace {

// Rejects requests that the later steps could not price. The legs are cut off at the drain radius,
// for instance, so a wider pressure radius would leave part of the pressure uncounted.
std::expected<void, AttackBudgetError> check_request(const AttackBudgetRequest& r) {
    using K = AttackBudgetErrorKind;
    if (r.sortie_energy_milli > r.energy_capacity_milli) {
        return std::unexpected(AttackBudgetError{K::SortieEnergyExceedsCapacity,
                                                 r.sortie_energy_milli, r.energy_capacity_milli});
    }
    if (r.lane_to_aim_distance_world > r.standoff_distance_world) {
        return std::unexpected(AttackBudgetError{K::StandoffExceedsFiringRange,
                                                 r.lane_to_aim_distance_world,
                                                 r.standoff_distance_world});
    }
    if (r.pressure_radius_world > r.drain_radius_world) {
        return std::unexpected(AttackBudgetError{K::PressureRadiusExceedsDrainRadius,
                                                 r.pressure_radius_world, r.drain_radius_world});
    }
    return {};
}

// The budget of a checked request in its steps: the legs flown under the structure's drain, the
// volleys and the weapon's share of the energy, the retreat line, whether a volley can be fired
// now, then the decision.
struct BudgetSteps {
    // A reference, so the request has to outlive the steps. It stays the first member because the
    // initialisers below read it, and members are initialised in declaration order.
    const AttackBudgetRequest& r;
    RoleTable role = role_table(r.role);
    std::uint64_t capacity = r.energy_capacity_milli;
    std::uint64_t energy = r.sortie_energy_milli;
    std::uint64_t standoff = r.standoff_distance_world;
    std::uint32_t base = r.base_drain_per_tick_milli;
    std::uint32_t volley_energy = r.volley_energy_milli;
    // Measured against the full standoff of the request, not the shorter one that plan_legs
    // derives for the role.
    bool within = r.target_distance_world <= standoff;
    bool line_clear = r.line_clear != 0;
    AttackBudgetPlan plan{};
    std::uint32_t weapon = 0;
    std::uint32_t minimum_sortie = 0;
    // The role's retreat line before the energy of getting out is weighed against it.
    std::uint64_t role_retreat = 0;

    void plan_legs();
    std::uint64_t count_volleys() const;
    void budget_weapon(std::uint64_t volleys);
    void plan_retreat();
    bool can_fire() const;
    void decide(bool can_fire);
    AttackBudgetPlan finish();
};

// The standoff, the hold point inside it, the drain planned there and the energy of the
// outbound and return legs.
void BudgetSteps::plan_legs() {
    const std::uint64_t scaled = standoff * role.standoff_permille;
    // At least 1, even for a standoff of 0. For a standoff of 1000 a raider gets 840 and a builder
    // 920.
    plan.standoff_distance_world =
        scaled < 1000 ? 1 : static_cast<std::uint32_t>(std::min(scaled / 1000, standoff));
    // The hold point lies at 62 percent of the full standoff, or closer if the role's standoff or
    // the lane is shorter: standoff 1000 with the lane 500 from the aim holds at 500.
    const std::uint64_t hold_share = standoff < 2 ? 1 : std::min(standoff * 620 / 1000, standoff);
    const std::uint32_t hold = static_cast<std::uint32_t>(
        std::min({hold_share, std::uint64_t{plan.standoff_distance_world},
                  std::uint64_t{r.lane_to_aim_distance_world}}));
    // The worst of the three readings, so neither a weak field value nor a hold point outside the
    // pressure radius can push the planned drain below the base.
    plan.planned_drain_per_tick_milli =
        std::max({r.hostile_field_milli, base,
                  drain_at(hold, r.pressure_radius_world, base, r.pressure_multiplier)});
    // Overlapping envelopes make the legs dearer by 4 percent for each one after the first: two
    // give 1040, three 1080, four or more 1120.
    const std::uint32_t envelope_factor =
        r.hostile_envelope_count >= 2
            ? 1000 + 40 * (std::min<std::uint32_t>(r.hostile_envelope_count, 4) - 1)
            : 1000;
    const auto exposure = [&](std::uint32_t from, std::uint32_t to) {
        return radial_exposure_cost(from, to, r.pressure_radius_world, base, r.pressure_multiplier,
                                    envelope_factor);
    };
    // A bot that starts farther out than the drain radius pays just from that radius inwards.
    plan.outbound_energy_milli =
        exposure(std::min(r.target_distance_world, r.drain_radius_world), hold);
    // Guards an unsigned subtraction: a return no longer than the staging distance adds nothing
    // beyond the hold point.
    const std::uint64_t beyond_staging = r.return_distance_world > r.staging_distance_world
                                             ? r.return_distance_world - r.staging_distance_world
                                             : 0;
    const std::uint32_t return_end = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(r.drain_radius_world, beyond_staging + hold));
    plan.return_energy_milli = exposure(hold, return_end);
}

// Two volleys against no defence, else a third more than the squad's shots, plus two.
std::uint64_t BudgetSteps::count_volleys() const {
    if (r.structure_defence == 0) return 2;
    // The bot itself is a member: an empty squad would divide by zero.
    const u128 squad_volley = u128{r.volley_damage} * std::max<std::uint8_t>(r.squad_size, 1);
    assert(squad_volley != 0 && "the structure attack checks the rules' volley damage");
    // Rounds up to whole squad volleys. Defence 1000 against two bots of 100 damage needs 5 shots;
    // with the margin that is 6.75, rounded up to 7, plus 2 makes 9 volleys.
    const u128 shots = r.structure_defence < squad_volley
                           ? 1
                           : (r.structure_defence + squad_volley - 1) / squad_volley;
    const u128 scaled_shots = (shots * 1350 + 999) / 1000 + 2;
    return sat32(scaled_shots);
}

// The weapon gets what the legs, the disengagement and the role's safety leave, in whole
// volleys; the sortie is feasible when three volleys (or fewer, if fewer are needed) fit.
void BudgetSteps::budget_weapon(std::uint64_t volleys) {
    // Caps the weapon's wish at 30 volleys, however strong the structure is.
    const std::uint64_t budgeted = std::min<std::uint64_t>(volleys, 30);
    weapon = sat32(u128{budgeted} * volley_energy);
    // Twice the disengage ticks at the average of planned and base drain: 20 ticks with drains of
    // 300 and 100 cost 40 * 200 = 8000.
    plan.disengage_energy_milli =
        sat32(u128{sat32(u128{2} * r.disengage_ticks)} *
              ((std::uint64_t{plan.planned_drain_per_tick_milli} + base) / 2));
    // Each place further down the squad keeps another 1 percent of capacity, up to index 11. A
    // guardian at index 3 keeps 150 thousandths, or 15000 of 100000.
    plan.safety_energy_milli = static_cast<std::uint32_t>(
        capacity * (role.safety_permille + 10 * std::min<std::uint64_t>(r.member_index, 11)) /
        1000);
    const std::uint32_t base_sum =
        add32(add32(add32(plan.outbound_energy_milli, plan.disengage_energy_milli),
                    plan.return_energy_milli),
              plan.safety_energy_milli);
    minimum_sortie =
        add32(base_sum, sat32(u128{std::min<std::uint64_t>(volleys, 3)} * volley_energy));
    // Trims the weapon to whole volleys that fit: capacity 100000, fixed costs 70000 and volleys
    // of 4000 leave room for 7, so 28000. An infeasible sortie skips this, and its required energy
    // shows the full wish. The zero test protects the division.
    if (volley_energy != 0 && minimum_sortie <= capacity) {
        const std::uint64_t room = capacity > base_sum ? capacity - base_sum : 0;
        weapon = sat32(u128{std::min(budgeted, room / volley_energy)} * volley_energy);
    }
    plan.weapon_energy_milli = weapon;
    plan.required_sortie_energy_milli = add32(base_sum, weapon);
    // Committing asks for a full charge, whatever the sortie itself would cost.
    plan.required_commit_energy_milli = r.energy_capacity_milli;
    plan.budget_shortfall_milli =
        minimum_sortie > capacity ? static_cast<std::uint32_t>(minimum_sortie - capacity) : 0;
    plan.feasible = minimum_sortie <= capacity;
}

// Below the retreat energy the bot stops pressing on.
void BudgetSteps::plan_retreat() {
    assert(r.staging_distance_world != 0 && "the rules' staging distance is positive");
    // Grows with the way home and tops out at 200 when the return is four times the staging
    // distance.
    const std::uint64_t return_rise =
        std::min<std::uint64_t>(200, std::uint64_t{r.return_distance_world} * 200 /
                                         (4 * std::uint64_t{r.staging_distance_world}));
    // The smallest role safety is 100, so subtracting 100 cannot go below zero; a smaller table
    // entry would wrap at low indices. A guardian at index 3 returning over twice the staging
    // distance gets 50 + 450 + 100 = 600 thousandths of capacity.
    role_retreat =
        capacity * (role.safety_permille + 10 * std::min<std::uint64_t>(r.member_index, 11) - 100) /
            1000 +
        capacity * (450 + return_rise) / 1000;
    // Also counts up to three volleys, or the whole weapon share if that is less.
    const std::uint32_t way_out =
        add32(add32(add32(plan.return_energy_milli, plan.disengage_energy_milli),
                    plan.safety_energy_milli),
              std::min(sat32(u128{3} * volley_energy), weapon));
    // Capped at capacity, so a full bot can equal the retreat line but not lie below it.
    plan.retreat_energy_milli = static_cast<std::uint32_t>(
        std::min(capacity, std::max<std::uint64_t>(role_retreat, way_out)));
}

// The fire reserve: a volley is fired only with energy kept above it.
bool BudgetSteps::can_fire() const {
    const bool lane_held = r.lane_reached != 0 && r.has_lane != 0;
    std::uint64_t safety_hold = plan.safety_energy_milli;
    if (r.structure_defence != 0) {
        assert(r.volley_damage != 0 && "the rules' volley damage is positive");
        // The safety reserve is given up when this bot alone could finish the structure in under
        // six volleys: defence 500 at 100 damage takes 5. An undefended structure keeps the
        // reserve.
        if (ceil_div(r.structure_defence, r.volley_damage) < 6) safety_hold = 0;
    }
    if (r.target.kind == StructureAttackTarget::Kind::Hangar) {
        if (volley_energy == 0 || !within || !line_clear) return false;
        std::uint64_t held = safety_hold;
        // Without the lane, a hangar attack holds back the larger of the retreat line above safety
        // and the energy for getting out. role_retreat is still 0 until plan_retreat has run, so
        // that step must come first.
        if (!lane_held) {
            const std::uint64_t above_safety = role_retreat > plan.safety_energy_milli
                                                   ? role_retreat - plan.safety_energy_milli
                                                   : 0;
            held = std::max(above_safety,
                            std::uint64_t{plan.return_energy_milli} + plan.disengage_energy_milli);
        }
        return energy > held + volley_energy;
    }
    // Unlike for a hangar, a bot with a lane may pass while out of range. The result then means
    // that the energy suffices, which is why decide also tests within where it matters.
    const bool in_range = within && line_clear;
    if (volley_energy == 0 || !(in_range || r.has_lane != 0)) return false;
    // The reserve follows the position: safety alone on the held lane, the way home when in range
    // off the lane, and both legs when the approach is still to be flown.
    const std::uint64_t held =
        in_range ? (lane_held ? safety_hold : plan.return_energy_milli)
                 : std::uint64_t{plan.return_energy_milli} + plan.outbound_energy_milli;
    return energy > held + volley_energy;
}

void BudgetSteps::decide(bool can_fire) {
    const AttackDecision engage =
        within && line_clear ? AttackDecision::Fire : AttackDecision::Approach;
    const bool outside = r.inside_own_supply == 0;
    // Lets a fully charged bot leave its own supply, provided at least one squad member is ready.
    const bool full_and_ready = energy >= capacity && r.ready_members >= 1;
    // A sortie that even a full charge cannot pay for is refused before the current energy is
    // looked at.
    if (minimum_sortie > capacity) {
        plan.decision = outside ? AttackDecision::Withdraw : AttackDecision::Stage;
    } else if (energy > plan.retreat_energy_milli) {
        // Outside supply, energy above the retreat line is enough to go on, whatever can_fire
        // says. Inside, the bot stages until it can shoot from where it is or is full and ready.
        plan.decision =
            (within && can_fire) || outside || full_and_ready ? engage : AttackDecision::Stage;
    } else if (outside) {
        plan.decision = can_fire ? engage : AttackDecision::Withdraw;
    } else {
        // Keeps the full_and_ready test because a full bot whose retreat line equals its capacity
        // lands in this branch.
        plan.decision = (within && can_fire) || full_and_ready ? engage : AttackDecision::Stage;
    }
}

AttackBudgetPlan BudgetSteps::finish() {
    // Signed, since the costs may exceed the energy on board and the shortfall then shows as a
    // negative number. The safety share is not subtracted, as it is kept rather than spent.
    plan.projected_energy_after_return_milli =
        static_cast<std::int64_t>(energy) -
        (static_cast<std::int64_t>(plan.outbound_energy_milli) + plan.disengage_energy_milli +
         weapon + plan.return_energy_milli);
    plan.target_distance_world = r.target_distance_world;
    plan.fallback_distance_world = r.return_distance_world;
    plan.hostile_envelope_count = r.hostile_envelope_count;
    return plan;
}

}  // namespace

std::expected<AttackBudgetPlan, AttackBudgetError> AttackBudgetPolicy::plan(
    const AttackBudgetRequest& r) {
    if (auto checked = check_request(r); !checked) return std::unexpected(checked.error());
    BudgetSteps steps{r};
    // The order is binding: the weapon budget needs the legs, the retreat line needs the weapon
    // and disengage energy, and can_fire needs the retreat line.
    steps.plan_legs();
    steps.budget_weapon(steps.count_volleys());
    steps.plan_retreat();
    steps.decide(steps.can_fire());
    return steps.finish();
}

bool StructureSortieCommit::observe(std::optional<StructureSortieCommit>& commit,
                                    const StructureAttackTarget& target, bool lane_reached) {
    // A new target replaces the commit and drops its latch, so reaching the lane of one structure
    // does not count for the next.
    if (!commit || !(commit->target == target)) commit = StructureSortieCommit{target, false};
    // Once the lane has been reached the latch holds for this target, even if the bot drifts off
    // the lane again.
    commit->latched = commit->latched || lane_reached;
    return commit->latched;
}

}  // namespace drav_simulation_ai
