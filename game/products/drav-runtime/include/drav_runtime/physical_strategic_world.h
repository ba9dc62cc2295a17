#pragma once
// The power-grid structures as static bodies: a tower box and a relay-shield sphere per socket
// that is not a hangar root, a box per hangar and an anchor and a solid box per deployable slot.
// All are created switched off with the world; `synchronize` then mirrors the match's integer
// state into them (on/off, deployable poses) and starts tower and deployable debris when a
// structure falls. The same shapes give the aim point of a strategic target.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "drav_host_api/physics.h"
#include "drav_runtime/physical_arena_world.h"
#include "drav_runtime/physical_tower_debris.h"
#include "drav_runtime/projectile_contacts.h"
#include "drav_simulation/power_grid/deployable/field.h"

namespace arena_data {
struct ArenaSocket;
struct ArenaHangar;
struct ArenaInfrastructureProduct;
}  // namespace arena_data

namespace drav_simulation::power_grid {
class PowerGridMatch;
struct PowerGridRules;
}  // namespace drav_simulation::power_grid

namespace drav_runtime {

class PhysicalDeployableHeroDebris;

inline constexpr std::size_t kDeployableBodyPairs = 36;

enum class StrategicTargetKind : std::uint8_t { Tower = 0, RelayShield = 1, Hangar = 2 };

// The strategic target a tower, relay-shield or hangar body stands for.
struct StrategicStructureKey {
    StrategicTargetKind kind = StrategicTargetKind::Tower;
    std::uint8_t team = 0;     // hangars
    std::uint16_t socket = 0;  // towers and relay shields
    friend bool operator==(const StrategicStructureKey&, const StrategicStructureKey&) = default;
};

// The pose last given to a deployable body.
struct DeployablePoseKey {
    static constexpr std::uint8_t kNeverPlaced = 0xff;
    static constexpr std::uint8_t kPlaced = 3;
    std::uint8_t placed = kNeverPlaced;
    std::uint8_t solid = 0;
    std::uint64_t deployable_id = 0;
    std::array<std::int32_t, 3> position{};  // millimetres
    friend bool operator==(const DeployablePoseKey&, const DeployablePoseKey&) = default;
};

enum class PhysicalStrategicBodyKindTag : std::uint8_t {
    Tower,
    RelayShield,
    Hangar,
    DeployableAnchor,
    DeployableSolid,
};

struct PhysicalStrategicBodyKind {
    PhysicalStrategicBodyKindTag tag = PhysicalStrategicBodyKindTag::Tower;
    std::uint16_t socket = 0;                // Tower, RelayShield
    std::uint16_t activation_threshold = 0;  // Tower: construction permille to switch on
    std::uint8_t team = 0;                   // Hangar
    std::uint8_t pair = 0;                   // DeployableAnchor, DeployableSolid
};

struct PhysicalStrategicBody {
    std::optional<StructureImpact> last_impact{};  // towers only
    StrategicStructureKey structure{};             // towers, relay shields, hangars
    DeployablePoseKey pose{};                      // deployable bodies
    PhysicalStrategicBodyKind kind{};
    drav_host_api::PhysicsBodyId body = physics_body_id(kFirstArenaBodyId);
    bool active = false;

    // What a projectile touching this body hit; none for a deployable body never placed.
    std::optional<ProjectileContactTarget> contact_target() const;
    // Towers only: a falling tower's debris reads the knock as the body's last impact.
    bool knocks_enabled() const { return kind.tag == PhysicalStrategicBodyKindTag::Tower; }
};

// Group, mask and the no-contact-response switch of a body; mass and damping are 0.
struct StrategicBodyProperties {
    std::uint32_t group = 0;
    std::uint32_t mask = 0;
    bool no_contact_response = false;
};

struct StrategicShape {
    drav_host_api::PhysicsShape shape;
    drav_host_api::PhysicsTransform transform;
};

namespace physical_strategic_world {

using MaterializationResult = PhysicalArenaMaterializationError;

std::expected<drav_host_api::PhysicsShape, MaterializationResult> tower_shape(
    std::uint32_t tile_size);
std::expected<drav_host_api::PhysicsShape, MaterializationResult> hangar_shape(
    std::uint32_t tile_size);
std::expected<drav_host_api::PhysicsTransform, MaterializationResult> tower_transform(
    const arena_data::ArenaSocket& socket, std::uint32_t tile_size);
std::expected<drav_host_api::PhysicsTransform, MaterializationResult> hangar_transform(
    const arena_data::PreparedArenaData& arena, const arena_data::ArenaHangar& hangar);
// Position in millimetres, yaw in millidegrees.
std::expected<drav_host_api::PhysicsTransform, MaterializationResult> deployable_transform(
    std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t yaw);
// The sphere around the union of the tower's components (or the tower box).
std::expected<StrategicShape, MaterializationResult> relay_shield_geometry(
    const arena_data::PreparedArenaData& arena, const arena_data::ArenaSocket& socket,
    const arena_data::ArenaInfrastructureProduct* product, std::uint16_t radius_permille);
std::expected<drav_host_api::PhysicsShape, MaterializationResult> deployable_solid_shape(
    const drav_simulation::power_grid::DeployableRules& rules);
std::expected<drav_host_api::PhysicsShape, MaterializationResult> deployable_anchor_shape();
std::expected<drav_host_api::PhysicsBodyProperties, MaterializationResult> body_properties(
    const StrategicBodyProperties& properties);

}  // namespace physical_strategic_world

class PhysicalStrategicBodies {
  public:
    // Towers and relay shields, hangars, then the deployable pairs, ids from `counter`.
    static std::expected<PhysicalStrategicBodies, PhysicalArenaMaterializationError> materialize(
        drav_host_api::PhysicsWorld& host, const arena_data::PreparedArenaData& arena,
        const drav_simulation::power_grid::PowerGridRules& rules,
        const drav_simulation::power_grid::DeployableRules& deployable_rules,
        PhysicalArenaBodies& counter);

    // 36 anchor and solid pairs, 72 ids.
    static std::expected<void, PhysicalArenaMaterializationError> materialize_deployable_bodies(
        drav_host_api::PhysicsWorld& host, PhysicalArenaBodies& counter,
        const drav_simulation::power_grid::DeployableRules& deployable_rules,
        std::vector<PhysicalStrategicBody>& bodies);

    // Mirrors the match into the bodies; runs twice per fixed tick.
    std::expected<void, drav_host_api::HostPhysicsError> synchronize(
        drav_host_api::PhysicsWorld& host, const drav_simulation::power_grid::PowerGridMatch& match,
        const arena_data::PreparedArenaData& arena, PhysicalTowerHeroDebris& tower_debris,
        PhysicalDeployableHeroDebris& deployable_debris);

    std::array<std::optional<drav_simulation::power_grid::DeployableSnapshot>, kDeployableBodyPairs>
        previous_deployables{};
    std::vector<PhysicalStrategicBody> bodies{};

  private:
    std::expected<void, drav_host_api::HostPhysicsError> switch_body(
        drav_host_api::PhysicsWorld& host, PhysicalStrategicBody& body, bool wanted);
};

struct StrategicStructureTarget {
    enum class Kind : std::uint8_t { Tower, RelayShield, Hangar, Deployable };
    Kind kind = Kind::Tower;
    std::uint16_t socket = 0;                // Tower, RelayShield
    std::uint8_t team = 0;                   // Hangar
    std::uint8_t solid = 0;                  // Deployable
    std::array<std::int32_t, 3> position{};  // Deployable, millimetres
};

namespace target {

// The aim and blast point of a target: none when it names nothing in the arena.
std::expected<std::optional<std::array<float, 3>>, PhysicalArenaMaterializationError>
strategic_target_point(const arena_data::PreparedArenaData& arena,
                       const drav_simulation::power_grid::PowerGridRules& rules,
                       const drav_simulation::power_grid::DeployableRules& deployable_rules,
                       const StrategicStructureTarget& target);

}  // namespace target

}  // namespace drav_runtime
