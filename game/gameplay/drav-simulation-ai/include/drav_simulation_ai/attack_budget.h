#pragma once
// The energy price of a structure sortie: out through the hostile field to a hold point, volleys
// from the firing lane, disengage and back, with a reserve by role and squad position. The plan
// says whether to stage, approach, fire or withdraw now. Integer arithmetic with saturation;
// divisions by the rules' values assume the non-zero rules the structure attack checks first.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "drav_simulation_ai/planner.h"

namespace drav_simulation_ai {

struct StructureAttackTarget {
    enum class Kind : std::uint8_t { Cut = 0, Hangar = 1 };
    Kind kind = Kind::Cut;
    std::uint16_t socket = 0;  // Cut
    std::uint8_t side = 0;     // Hangar: 0 = A, 1 = B

    static constexpr StructureAttackTarget cut(std::uint16_t socket) {
        return {Kind::Cut, socket, 0};
    }
    static constexpr StructureAttackTarget hangar(std::uint8_t side) {
        return {Kind::Hangar, 0, side};
    }
    friend bool operator==(const StructureAttackTarget& a, const StructureAttackTarget& b) {
        return a.kind == b.kind && (a.kind == Kind::Cut ? a.socket == b.socket : a.side == b.side);
    }
};

enum class AttackDecision : std::uint8_t { Stage = 0, Approach = 1, Fire = 2, Withdraw = 3 };

struct AttackBudgetRequest {
    StructureAttackTarget target{};
    std::uint8_t line_clear = 0;
    std::uint8_t has_lane = 0;
    std::uint8_t lane_reached = 0;
    std::uint8_t inside_own_supply = 0;
    std::uint32_t energy_capacity_milli = 0;
    std::uint32_t sortie_energy_milli = 0;
    std::uint32_t standoff_distance_world = 0;
    std::uint32_t lane_to_aim_distance_world = 0;
    std::uint32_t staging_distance_world = 0;
    std::uint32_t target_distance_world = 0;
    std::uint32_t return_distance_world = 0;
    std::uint32_t drain_radius_world = 0;
    std::uint32_t pressure_radius_world = 0;
    std::uint32_t pressure_multiplier = 0;
    std::uint32_t base_drain_per_tick_milli = 0;
    std::uint32_t hostile_field_milli = 0;
    std::uint8_t hostile_envelope_count = 0;
    std::uint32_t volley_damage = 0;
    std::uint32_t disengage_ticks = 0;
    std::uint32_t structure_defence = 0;
    std::uint32_t volley_energy_milli = 0;
    BotRole role = BotRole::Raider;
    std::uint8_t squad_size = 0;
    std::uint8_t member_index = 0;
    std::uint8_t ready_members = 0;
};

struct AttackBudgetPlan {
    AttackDecision decision = AttackDecision::Stage;
    std::uint32_t standoff_distance_world = 0;
    std::uint32_t target_distance_world = 0;
    std::uint32_t fallback_distance_world = 0;
    std::uint8_t hostile_envelope_count = 0;
    std::uint32_t planned_drain_per_tick_milli = 0;
    std::uint32_t outbound_energy_milli = 0;
    std::uint32_t weapon_energy_milli = 0;
    std::uint32_t disengage_energy_milli = 0;
    std::uint32_t return_energy_milli = 0;
    std::uint32_t safety_energy_milli = 0;
    std::uint32_t required_commit_energy_milli = 0;
    std::uint32_t required_sortie_energy_milli = 0;
    std::uint32_t budget_shortfall_milli = 0;
    bool feasible = false;
    std::uint32_t retreat_energy_milli = 0;
    std::int64_t projected_energy_after_return_milli = 0;
    friend bool operator==(const AttackBudgetPlan&, const AttackBudgetPlan&) = default;
};

// "AttackBudgetPlan { decision: Fire, standoff_distance_world: 201, ... }", fields in order.
std::string to_debug_string(const AttackBudgetPlan& plan);
std::string_view to_string(AttackDecision decision);

enum class AttackBudgetErrorKind : std::uint8_t {
    SortieEnergyExceedsCapacity = 0,
    StandoffExceedsFiringRange = 1,
    PressureRadiusExceedsDrainRadius = 2,
};

struct AttackBudgetError {
    AttackBudgetErrorKind kind = AttackBudgetErrorKind::SortieEnergyExceedsCapacity;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    friend bool operator==(const AttackBudgetError&, const AttackBudgetError&) = default;
};

std::string to_string(const AttackBudgetError& error);

// Energy of flying radially from `from` to `to` around the structure, charged per segment at
// the drain of its midpoint.
std::uint32_t radial_exposure_cost(std::uint32_t from, std::uint32_t to,
                                   std::uint32_t pressure_radius, std::uint32_t base_drain,
                                   std::uint32_t pressure_multiplier,
                                   std::uint32_t envelope_factor);

struct AttackBudgetPolicy {
    static std::expected<AttackBudgetPlan, AttackBudgetError> plan(
        const AttackBudgetRequest& request);
};

// Latches, per target, that the firing lane was reached.
struct StructureSortieCommit {
    StructureAttackTarget target{};
    bool latched = false;

    static bool observe(std::optional<StructureSortieCommit>& commit,
                        const StructureAttackTarget& target, bool lane_reached);
};

}  // namespace drav_simulation_ai
