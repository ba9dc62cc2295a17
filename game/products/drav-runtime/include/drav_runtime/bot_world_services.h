#pragma once
// Small planning services of the bot pilot: where a defender patrols around its socket, where a
// builder blocked by a deployment bay goes instead, where a bot low on energy recharges, and the
// rules a structure attack holds and fires from its lane by.
// Pure functions over the match and the arena grid of the current tick.

#include <cstdint>
#include <expected>
#include <optional>

#include "drav_runtime/bot_world_error.h"
#include "drav_simulation_ai/navigation.h"

namespace drav_simulation::power_grid {
class PowerGridMatch;
struct PowerGridRules;
}  // namespace drav_simulation::power_grid
namespace drav_gameplay {
enum class Team : std::uint8_t;
}
namespace arena_data {
struct PreparedArenaData;
class ArenaCollisionQueryScratch;
}  // namespace arena_data
namespace drav_ship_data {
class PreparedShip;
}
namespace drav_simulation_ai {
struct Vector3;
}

namespace drav_runtime::bot_world {

namespace mission_navigation {

enum class AdjacentKind : std::uint8_t { WithStructure = 0, WithoutStructure = 1 };

// The first neighbour of `socket`, in its incident-edge order, of the wanted kind.
std::expected<std::optional<drav_simulation_ai::NavigationPoint>, BotWorldUpdateError>
adjacent_socket(const drav_simulation::power_grid::PowerGridMatch& match, std::uint16_t socket,
                AdjacentKind wanted);

// Five points on the half circle facing the front, else eight around the socket.
std::expected<std::optional<drav_simulation_ai::NavigationPoint>, BotWorldUpdateError>
defence_patrol_target(const drav_simulation::power_grid::PowerGridMatch& match,
                      std::uint16_t socket, std::uint8_t patrol_slot);

// Each coordinate truncated towards zero; NaN and values outside i32 give 0.
struct WholePosition {
    std::int32_t x = 0;
    std::int32_t z = 0;
};
WholePosition truncated_world_position(float x, float z);

// The nearest position clear of the socket's deployment bay, when the ship stands inside it.
std::expected<std::optional<drav_simulation_ai::NavigationPoint>, BotWorldUpdateError>
clear_deployment_goal(const drav_simulation::power_grid::PowerGridMatch& match,
                      const drav_simulation_ai::NavigationGrid& grid, std::uint16_t socket, float x,
                      float z);

}  // namespace mission_navigation

namespace energy_recovery {

struct EnergyAnchor {
    drav_simulation_ai::NavigationPoint point{};
    float distance_squared = 0.0F;
};

// `factor` tiles from the root socket towards the arena centre.
std::expected<drav_simulation_ai::NavigationPoint, BotWorldUpdateError> hangar_approach(
    const drav_simulation_ai::NavigationGrid& grid, std::int32_t root_x, std::int32_t root_z,
    float factor);

// The nearest powered socket of the team with energy flow, else the team hangar's approach.
std::expected<std::optional<EnergyAnchor>, BotWorldUpdateError> select_anchor(
    const drav_simulation::power_grid::PowerGridMatch& match,
    const drav_simulation_ai::NavigationGrid& grid, drav_gameplay::Team team, float x, float z);

// f32 to i64 with saturation; 0 when the result does not fit in i32.
std::int32_t whole_coordinate(float value);

}  // namespace energy_recovery

namespace structure_attack {

// Whether a ship `ex, ez` short of its point, moving at `vx, vz`, would overshoot an arrival
// radius of `radius` unless it brakes now.
bool overshoots(float ex, float ez, float vx, float vz, float radius);
// The raw lane test: on the lane within 2 units, or within 12 with a clear weapon line.
bool on_lane(float dx, float dz, bool line_clear);
// Where a squad member whose shot a friendly blocks moves: 0.72 standoff short of the aim point
// towards its lane, 0.2 standoff aside by the parity of its player index.
std::optional<drav_simulation_ai::NavigationPoint> aside_point(
    drav_simulation_ai::NavigationPoint aim, drav_simulation_ai::NavigationPoint lane,
    std::uint8_t player);
// Whether the cannon of a ship holding `point` reaches `aim` over a clear line: the muzzle stands
// 1.5 above the surface a ship hovers on there, within the cannon's pitch and with nothing of the
// arena in the swept line of fire.
std::expected<bool, BotWorldUpdateError> planned_cannon_solution(
    const arena_data::PreparedArenaData& arena, const drav_ship_data::PreparedShip& ship,
    arena_data::ArenaCollisionQueryScratch& scratch, drav_simulation_ai::Vector3 aim,
    drav_simulation_ai::NavigationPoint point);

}  // namespace structure_attack

namespace planning::tactical {

// The side a pilot dodges a projectile to first: +1 towards its local +X, -1 towards -X.
int preferred_dodge_side(std::uint8_t bot, std::uint32_t threat, std::uint64_t seed);

// How far a pilot strafes aside from a projectile, in world units.
inline constexpr float kDodgeDistance = 84.0F;

// Whether a dodge goal stays local: its cell lies no more cells (Manhattan) from the pilot's than a
// straight dodge can cross on this grid, and never fewer than four. Cells are each coordinate over
// the tile, truncated towards zero. A grid of fine tiles therefore never refuses a dodge only for
// its tile size; a tile of 0 or above 2^24 refuses every goal.
bool dodge_within_cell_span(float own_x, float own_z, float goal_x, float goal_z,
                            std::uint32_t tile);

}  // namespace planning::tactical

namespace planning {

// The rule values the decoy-flare reaction radius is built from (radius = a + c × b / tick rate):
// the flare's diversion radius, its rise time in ticks and the rocket's speed. The radius is then
// the diversion radius plus the way a rocket flies while a fresh flare rises and cannot lure yet,
// so a rocket first counts as a threat early enough that the reaction delay leaves the flare time
// to rise before impact.
struct FlareReactionValues {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
};
FlareReactionValues flare_reaction_values(const drav_simulation::power_grid::PowerGridRules& rules);

// The milliseconds one pilot tick observes: the carry plus 1000 shared out over 60 ticks, so the
// ticks alternate 16 and 17 ms and 60 of them make exactly 1000 ms. Saturates at the u32 maximum.
std::uint32_t elapsed_milliseconds(std::uint32_t& carry);

// Both directors' capacity violations added, saturating at 255.
std::uint8_t capacity_violation_total(std::uint64_t team_a, std::uint64_t team_b);

}  // namespace planning

}  // namespace drav_runtime::bot_world
