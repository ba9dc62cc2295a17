#pragma once
// Explosion chains: every ship eliminated and every tower or hangar brought down in a tick
// explodes, and whatever those blasts destroy explodes in turn within the same tick.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include "drav_gameplay/player_control.h"
#include "drav_gameplay/shared_enums.h"
#include "drav_simulation/power_grid/types.h"

namespace arena_data {
struct PreparedArenaData;
class ArenaCollisionQueryScratch;
struct ArenaCollisionQueryError;
}  // namespace arena_data
namespace drav_simulation::power_grid {
class PowerGridMatch;
}

namespace drav_runtime {

class AuthoritativeCombatWorld;
class PhysicalStrategicBodies;
class PhysicalShipHeroDebris;
struct PhysicalPlayerShip;
struct PhysicalShipWorldUpdateError;

// What the match and the combat world had recorded when the tick's physical step began.
struct ExplosionChainBaseline {
    std::uint64_t last_event_tick = 0;
    std::uint64_t last_event_run = 0;
    std::uint64_t next_elimination_sequence = 1;

    static ExplosionChainBaseline capture(const AuthoritativeCombatWorld& combat,
                                          const drav_simulation::power_grid::PowerGridMatch& match);
    friend bool operator==(const ExplosionChainBaseline&, const ExplosionChainBaseline&) = default;
};

}  // namespace drav_runtime

namespace drav_runtime {

// A structure a blast can hit, as the target point lookup takes it.
struct StrategicTarget {
    std::uint8_t kind = 0;  // 0 tower, 1 relay shield, 2 hangar, 3 deployable
    std::uint8_t byte = 0;  // hangar: team index; deployable: presence byte
    std::uint16_t socket = 0;
    std::array<std::int32_t, 3> position{};  // deployable, millimetres
    drav_simulation::power_grid::DeployableId deployable{};
    friend bool operator==(const StrategicTarget&, const StrategicTarget&) = default;
};

struct StrategicBlast {
    float shield_damage = 0.0f;
    float armor_damage = 0.0f;
    float radius = 0.0f;
    float full_radius = 0.0f;
    std::uint32_t structure_factor = 0;
    float impact_speed = 0.0f;
    std::optional<StrategicTarget> source{};
    std::array<float, 3> center{};
    drav_simulation::power_grid::ActorHandle attacker_handle{};
    drav_gameplay::Team attacker_team = drav_gameplay::Team::A;
};

// A tower (socket) the blast destroyed or a hangar (team index) it disabled.
struct BlastedStructure {
    bool hangar = false;
    std::uint16_t index = 0;
    friend bool operator==(const BlastedStructure&, const BlastedStructure&) = default;
};

struct BlastedStructures {
    std::array<BlastedStructure, 64> items{};
    std::size_t count = 0;
};

struct WeaponContactContext;

namespace explosion_chain {

// The knock a falling tower's debris reads: on the first tower body of the socket that takes
// knocks.
void knock_tower(PhysicalStrategicBodies& strategic, std::uint16_t socket,
                 std::array<float, 3> position, std::array<float, 3> direction, float speed);

// Strength at distance d of a blast of radius R and full-strength radius r; none without effect.
std::optional<float> blast_strength(float distance, float radius, float full_radius);

std::expected<std::optional<std::uint32_t>, arena_data::ArenaCollisionQueryError>
blast_structure_damage(arena_data::ArenaCollisionQueryScratch& scratch,
                       const arena_data::PreparedArenaData& arena, std::array<float, 3> point,
                       std::array<float, 3> center, float radius, float full_radius,
                       std::uint32_t maximum);

std::expected<BlastedStructures, PhysicalShipWorldUpdateError> apply_strategic_blast_damage(
    arena_data::ArenaCollisionQueryScratch& scratch, PhysicalStrategicBodies& strategic,
    drav_simulation::power_grid::PowerGridMatch& match, const arena_data::PreparedArenaData& arena,
    const StrategicBlast& blast);

}  // namespace explosion_chain

}  // namespace drav_runtime
