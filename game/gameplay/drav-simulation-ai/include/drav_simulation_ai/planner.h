#pragma once
// The place an objective names (ObjectiveTarget), the groups the plan search orders objectives
// by (ObjectiveClass), the bots' roles, and the energy plan of a bot low on energy. The three
// kind orders (the rules' directive, the target, the class) differ on purpose: each is its own
// enum and none converts to another implicitly.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "drav_simulation/power_grid/objectives.h"

namespace drav_simulation_ai {

using drav_simulation::power_grid::ObjectiveDirective;
using drav_simulation::power_grid::ObjectiveKind;
using drav_simulation::power_grid::PowerGridObjective;

enum class ObjectiveTargetKind : std::uint8_t {
    Expand = 0,
    DefendStructure = 1,
    DefendHangar = 2,
    Cut = 3,
    Recover = 4,
    AttackHangar = 5,
    ReservePatrol = 6,
    None = 255,
};

// What identifies an objective's place: a socket, a hangar's team, or both for Recover. Two
// targets are equal when their kinds are and the fields of that kind agree.
struct ObjectiveTarget {
    ObjectiveTargetKind kind = ObjectiveTargetKind::None;
    std::uint8_t team = 0;  // 0 = A, 1 = B
    std::uint16_t socket = 0;

    static ObjectiveTarget from(const ObjectiveDirective& directive);
    static constexpr ObjectiveTarget none() { return {}; }
    bool present() const { return kind != ObjectiveTargetKind::None; }

    friend bool operator==(const ObjectiveTarget& a, const ObjectiveTarget& b);
};

// "Expand(SocketIndex(5))", "DefendHangar(A)", "Recover { socket: SocketIndex(7), hangar: B }".
std::string to_debug_string(const ObjectiveTarget& target);

// Optional objectives compare by their targets; two empty ones are the same.
bool same_target(const std::optional<PowerGridObjective>& a,
                 const std::optional<PowerGridObjective>& b);

enum class ObjectiveClass : std::uint8_t {
    Expand = 0,
    Defend = 1,
    Cut = 2,
    Recover = 3,
    AttackHangar = 4,
    ReservePatrol = 5,
};

ObjectiveClass objective_class(const ObjectiveDirective& directive);
// Socket (Expand, DefendStructure, Cut), socket + 65536 × hangar flag (Recover), or the side.
std::uint64_t class_payload(const ObjectiveDirective& directive);

// Cut fields as the plan reads them.
inline std::uint8_t cut_stage(const ObjectiveDirective& directive) {
    return static_cast<std::uint8_t>(directive.status);
}
inline bool is_cut(const ObjectiveDirective& d) {
    return d.kind == ObjectiveKind::Cut;
}
inline bool is_unflagged_cut(const ObjectiveDirective& d) {
    return d.kind == ObjectiveKind::Cut && !d.designated;
}
inline bool is_designated_cut(const ObjectiveDirective& d) {
    return d.kind == ObjectiveKind::Cut && d.designated;
}

enum class BotRole : std::uint8_t { Builder = 0, Raider = 1, Guardian = 2, Empty = 255 };

// "builder", "raider", "guardian"; "empty" for an empty roster entry.
std::string_view to_string(BotRole role);

enum class EnergyPlanReason : std::uint8_t { LowEnergy = 0, ObjectiveReserve = 1, AttackTopUp = 2 };

struct EnergyPlan {
    std::uint32_t target_energy_milli = 0;
    EnergyPlanReason reason = EnergyPlanReason::LowEnergy;
    friend bool operator==(const EnergyPlan&, const EnergyPlan&) = default;
};

struct EnergyPlanInput {
    std::uint32_t energy_milli = 0;
    std::uint32_t capacity_milli = 0;
    std::uint32_t objective_reserve_base_milli = 0;
    std::uint32_t anchor_distance_world = 0;
    std::uint32_t field_radius_world = 0;  // never 0
    std::uint8_t in_friendly_field = 0;
    std::uint8_t attack_committed = 0;
    std::uint8_t emergency_supply = 0;
};

// The energy above the capacity: both values.
struct EnergyPlanError {
    std::uint32_t energy_milli = 0;
    std::uint32_t capacity_milli = 0;
    friend bool operator==(const EnergyPlanError&, const EnergyPlanError&) = default;
};

struct Planner {
    // Whether, and up to which energy, a bot breaks off to recharge.
    static std::expected<std::optional<EnergyPlan>, EnergyPlanError> energy_plan(
        ObjectiveTargetKind objective, const EnergyPlanInput& input);
};

}  // namespace drav_simulation_ai
