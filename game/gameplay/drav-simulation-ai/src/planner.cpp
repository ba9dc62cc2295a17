// Objective targets, classes, roles and the energy plan.

#include "drav_simulation_ai/planner.h"

#include <algorithm>
#include <cassert>

#include <fmt/format.h>

#include "drav_simulation/power_grid/types.h"

namespace drav_simulation_ai {
namespace {

// Keeps only bit 0 of the side, so a target's team is 0 or 1. Sides that share that bit give the
// same team and compare equal as targets.
std::uint8_t low_bit(drav_simulation::power_grid::PhysicalSide side) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(side) & 1U);
}

// Team 0 prints as A and any other value as B. Targets built by ObjectiveTarget::from hold only 0
// or 1 here.
const char* team_letter(std::uint8_t team) {
    return team == 0 ? "A" : "B";
}

std::string socket_text(std::uint16_t socket) {
    return drav_simulation::power_grid::to_debug_string(
        drav_simulation::power_grid::SocketIndex{socket});
}

}  // namespace

// Reduces a directive to its kind plus the socket, the hangar side or both, and writes 0 into
// whichever field the kind doesn't use. A kind outside the listed values falls through to none().
ObjectiveTarget ObjectiveTarget::from(const ObjectiveDirective& directive) {
    switch (directive.kind) {
        case ObjectiveKind::Expand:
            return {ObjectiveTargetKind::Expand, 0, directive.socket.value};
        case ObjectiveKind::DefendStructure:
            return {ObjectiveTargetKind::DefendStructure, 0, directive.socket.value};
        case ObjectiveKind::Cut:
            return {ObjectiveTargetKind::Cut, 0, directive.socket.value};
        case ObjectiveKind::Recover:
            return {ObjectiveTargetKind::Recover, low_bit(directive.hangar),
                    directive.socket.value};
        case ObjectiveKind::AttackHangar:
            return {ObjectiveTargetKind::AttackHangar, low_bit(directive.hangar), 0};
        case ObjectiveKind::DefendHangar:
            return {ObjectiveTargetKind::DefendHangar, low_bit(directive.hangar), 0};
        case ObjectiveKind::ReservePatrol:
            return {ObjectiveTargetKind::ReservePatrol, low_bit(directive.hangar), 0};
    }
    return none();
}

// Compares only the fields that carry meaning for the kind, so differing values in an unused
// socket or team don't make two targets unequal. Two None targets are equal whatever else they
// hold.
bool operator==(const ObjectiveTarget& a, const ObjectiveTarget& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case ObjectiveTargetKind::Expand:
        case ObjectiveTargetKind::DefendStructure:
        case ObjectiveTargetKind::Cut:
            return a.socket == b.socket;
        case ObjectiveTargetKind::Recover:
            return a.socket == b.socket && a.team == b.team;
        case ObjectiveTargetKind::DefendHangar:
        case ObjectiveTargetKind::AttackHangar:
        case ObjectiveTargetKind::ReservePatrol:
            return a.team == b.team;
        case ObjectiveTargetKind::None:
            return true;
    }
    return false;
}

std::string to_debug_string(const ObjectiveTarget& target) {
    switch (target.kind) {
        case ObjectiveTargetKind::Expand:
            return "Expand(" + socket_text(target.socket) + ")";
        case ObjectiveTargetKind::DefendStructure:
            return "DefendStructure(" + socket_text(target.socket) + ")";
        case ObjectiveTargetKind::Cut:
            return "Cut(" + socket_text(target.socket) + ")";
        case ObjectiveTargetKind::Recover:
            // Doubled braces are fmt escapes and print as single ones, giving text of the form
            // Recover { socket: ..., hangar: A }.
            return fmt::format("Recover {{ socket: {}, hangar: {} }}", socket_text(target.socket),
                               team_letter(target.team));
        case ObjectiveTargetKind::DefendHangar:
            return fmt::format("DefendHangar({})", team_letter(target.team));
        case ObjectiveTargetKind::AttackHangar:
            return fmt::format("AttackHangar({})", team_letter(target.team));
        case ObjectiveTargetKind::ReservePatrol:
            return fmt::format("ReservePatrol({})", team_letter(target.team));
        case ObjectiveTargetKind::None:
            return "None";
    }
    return "None";
}

// Two absent objectives count as the same target, while one absent and one present do not. When
// both are present, only the directives are compared, through their reduced targets.
bool same_target(const std::optional<PowerGridObjective>& a,
                 const std::optional<PowerGridObjective>& b) {
    if (!a || !b) return !a && !b;
    return ObjectiveTarget::from(a->directive) == ObjectiveTarget::from(b->directive);
}

// Both defend kinds share one class, so the class alone can't tell a structure from a hangar. A
// value outside the enum ends up as ReservePatrol.
ObjectiveClass objective_class(const ObjectiveDirective& directive) {
    switch (directive.kind) {
        case ObjectiveKind::Expand:
            return ObjectiveClass::Expand;
        case ObjectiveKind::DefendStructure:
        case ObjectiveKind::DefendHangar:
            return ObjectiveClass::Defend;
        case ObjectiveKind::Cut:
            return ObjectiveClass::Cut;
        case ObjectiveKind::Recover:
            return ObjectiveClass::Recover;
        case ObjectiveKind::AttackHangar:
            return ObjectiveClass::AttackHangar;
        case ObjectiveKind::ReservePatrol:
            return ObjectiveClass::ReservePatrol;
    }
    return ObjectiveClass::ReservePatrol;
}

// The number is unambiguous only next to the directive's kind: Expand on socket 1 and AttackHangar
// on side 1 both yield 1.
std::uint64_t class_payload(const ObjectiveDirective& directive) {
    switch (directive.kind) {
        case ObjectiveKind::Expand:
        case ObjectiveKind::DefendStructure:
        case ObjectiveKind::Cut:
            return directive.socket.value;
        case ObjectiveKind::Recover:
            // Puts the side above the low 16 bits so that it can't collide with a 16-bit socket:
            // socket 5 with side 1 gives 65541. The whole side value is used here, not just its
            // low bit as in ObjectiveTarget.
            return directive.socket.value +
                   std::uint64_t{65536} * static_cast<std::uint8_t>(directive.hangar);
        case ObjectiveKind::AttackHangar:
        case ObjectiveKind::DefendHangar:
        case ObjectiveKind::ReservePatrol:
            return static_cast<std::uint8_t>(directive.hangar);
    }
    return 0;
}

std::string_view to_string(BotRole role) {
    switch (role) {
        case BotRole::Builder:
            return "builder";
        case BotRole::Raider:
            return "raider";
        case BotRole::Guardian:
            return "guardian";
        case BotRole::Empty:
            return "empty";
    }
    return "empty";
}

// Has three outcomes: an error for inconsistent input, an empty optional when no charging is
// called for, or a plan with a target and reason. The checks run in priority order and the first
// shortfall wins, so the objective reserve and attack top-up come before the general low-energy
// rule.
std::expected<std::optional<EnergyPlan>, EnergyPlanError> Planner::energy_plan(
    ObjectiveTargetKind objective, const EnergyPlanInput& input) {
    const std::uint64_t energy = input.energy_milli;
    const std::uint64_t capacity = input.capacity_milli;
    if (energy > capacity) {
        return std::unexpected(EnergyPlanError{input.energy_milli, input.capacity_milli});
    }
    // The narrowing cast relies on callers passing targets already capped at capacity, as each
    // branch below does.
    const auto plan = [](std::uint64_t target, EnergyPlanReason reason) {
        return std::optional<EnergyPlan>{EnergyPlan{static_cast<std::uint32_t>(target), reason}};
    };
    // With a base of 30000 and a capacity of 100000 the target is 42000. Energy of 41999 returns a
    // plan, while 42000 moves on to the later checks.
    if (objective == ObjectiveTargetKind::Expand || objective == ObjectiveTargetKind::Recover) {
        const std::uint64_t reserve = std::min<std::uint64_t>(
            std::uint64_t{input.objective_reserve_base_milli} + 12000, UINT32_MAX);
        const std::uint64_t target = std::min(capacity, reserve);
        if (energy < target) return plan(target, EnergyPlanReason::ObjectiveReserve);
    }
    // Tops up to 90% of capacity, rounded down, but only while inside a friendly field. Elsewhere
    // the attack kinds go straight to the checks below.
    if ((objective == ObjectiveTargetKind::Cut || objective == ObjectiveTargetKind::AttackHangar) &&
        input.in_friendly_field != 0) {
        const std::uint64_t target = std::min(capacity, capacity * 900 / 1000);
        if (energy < target) return plan(target, EnergyPlanReason::AttackTopUp);
    }
    // A committed attack suppresses only the low-energy rule. The two checks above have already
    // had their chance to return a plan.
    if (input.attack_committed != 0) return std::optional<EnergyPlan>{};
    // The radius is the divisor below, so it must be nonzero whenever control gets this far.
    assert(input.field_radius_world != 0 && "the pilot checks the field radius");
    // Grows with distance from the anchor and levels off at 200 once the distance reaches four
    // field radii. Radius 50 and distance 100 give 20000 / 200 = 100.
    const std::uint64_t rise =
        std::min<std::uint64_t>(std::uint64_t{input.anchor_distance_world} * 200 /
                                    (std::uint64_t{input.field_radius_world} * 4),
                                200);
    // The threshold runs from 45% of capacity at the anchor to 65% far away, so distant bots turn
    // back earlier. A rise of 100 on a capacity of 100000 gives 55000.
    const std::uint64_t threshold = std::min(capacity, capacity * (450 + rise) / 1000);
    if (energy > threshold || capacity == 0) return std::optional<EnergyPlan>{};
    const bool defending = objective == ObjectiveTargetKind::DefendStructure ||
                           objective == ObjectiveTargetKind::DefendHangar ||
                           objective == ObjectiveTargetKind::ReservePatrol;
    // Defenders and patrols with emergency supply settle for 20000 instead of 90000; capacity caps
    // either figure.
    const std::uint64_t target =
        std::min<std::uint64_t>(capacity, defending && input.emergency_supply != 0 ? 20000 : 90000);
    // Being under the threshold doesn't imply being under the target: a defender with emergency
    // supply, capacity 100000 and energy 30000 is already above 20000 and gets no plan.
    if (energy < target) return plan(target, EnergyPlanReason::LowEnergy);
    return std::optional<EnergyPlan>{};
}

}  // namespace drav_simulation_ai
