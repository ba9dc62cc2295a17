#pragma once
// The tactical layer of a pilot's tick (disengagement, ship combat and the projectile dodge) and
// the weapon geometry it aims with. Private to the bot world.

// Heavy includes: its step records hold the AI's engagement, cannon command and objective directive
// by value.

#include <cstdint>
#include <expected>
#include <optional>

#include "arena_data/arena.h"
#include "drav_runtime/bot_world.h"
#include "drav_runtime/bot_world_services.h"
#include "drav_runtime/physical_ship_records.h"

namespace drav_runtime::bot_world {

// What the tactical layer reads of one pilot's tick.
struct TacticalContext {
    const BotWorldContext& world;
    const BotArenaView& arena;
    const ai::NavigationView& view;
    const PhysicalPlayerShipSnapshot& ship;
    std::uint8_t player = 0;
    std::uint8_t team = 0;
    float x = 0.0F;
    float z = 0.0F;
    ai::EngagementResult engagement{};
    std::optional<pg::ObjectiveDirective> directive{};
    bool runner = false;
    // Every ship as this advance sees it.
    const std::array<ShipGlance, kBotSlots>* ships = nullptr;
    // The energy anchor near the pilot, once the pilot tick has looked for it.
    const std::optional<energy_recovery::EnergyAnchor>* own_anchor = nullptr;
};

namespace weapon_geometry {

struct WeaponGeometry {
    float alignment = 1.0F;
    float lateral = 0.0F;
    float yaw_velocity = 0.0F;
    ai::CannonCommand cannon{};
    bool clear_shot = false;
    bool friendly_blocked = false;
};

std::expected<ai::CannonEnvelope, BotWorldUpdateError> cannon_envelope(
    const drav_ship_data::PreparedShip& ship);

std::expected<WeaponGeometry, BotWorldUpdateError> resolve(
    const TacticalContext& c, float target_x, float target_z, ai::Vector3 aim,
    arena_data::ArenaCollisionQueryScratch& scratch);

}  // namespace weapon_geometry

namespace evasion {

struct ProjectileThreat {
    bool found = false;
    std::uint32_t id = 0;
    float time = 0.0F;
};

// The earliest hostile projectile that passes the ship within its threat radius.
std::expected<ProjectileThreat, BotWorldUpdateError> select_threat(const TacticalContext& c);

}  // namespace evasion

namespace structure_attack {

// The third tactical behaviour: attack the assigned enemy hangar or cut structure.
std::expected<void, BotWorldUpdateError> claim(ai::BotFrame& frame, ai::TeamDirector& director,
                                               arena_data::ArenaCollisionQueryScratch& scratch,
                                               const TacticalContext& c, BotPilot& pilot);

}  // namespace structure_attack

namespace planning::tactical {

std::expected<void, BotWorldUpdateError> claim_tactical(
    ai::BotFrame& frame, ai::TeamDirector& director,
    arena_data::ArenaCollisionQueryScratch& scratch, const TacticalContext& c, BotPilot& pilot,
    const evasion::ProjectileThreat& threat);

// The projectile dodge alone (step D of the tactical claim), for a pilot that recovers energy:
// its dodge outranks the recovery's navigation, so a recharging ship still strafes out of a
// projectile's path.
std::expected<void, BotWorldUpdateError> claim_dodge(ai::BotFrame& frame, const TacticalContext& c,
                                                     BotPilot& pilot,
                                                     const evasion::ProjectileThreat& threat);

}  // namespace planning::tactical

namespace planning {

// Whether the pilot's structure attack is committed to the assigned objective: its last
// decision approaches or fires on the very structure the directive names.
bool structure_attack_committed(const StructureAttack& attack,
                                const std::optional<pg::ObjectiveDirective>& directive);

// The assignment's part of a pilot's engagement context: the objective and its priority, the
// designation, the defence anchor of a defending pilot (its objective's place) and whether the
// structure attack is committed to the objective. Without a directive only the commitment is
// set (false).
void engagement_assignment(ai::EngagementContext& context, const BotPilot& pilot,
                           const std::optional<pg::ObjectiveDirective>& directive,
                           std::uint16_t priority, const std::optional<ai::NavigationPoint>& place);

}  // namespace planning

}  // namespace drav_runtime::bot_world
