#pragma once
// Deployable hero debris: the three parts of a destroyed deployable fly off as bodies of a fixed
// pool of 36 groups. Their motion depends only on the deployable's pose, aim and id, never on the
// order of destructions, so server and client spawn the same parts.

#include <array>
#include <cstdint>
#include <expected>
#include <vector>

#include "drav_host_api/physics.h"
#include "drav_runtime/physical_arena_world.h"
#include "drav_runtime/physical_ship_debris.h"

namespace drav_simulation::power_grid {
struct DeployableSnapshot;
}

namespace drav_runtime {

inline constexpr std::size_t kDeployableDebrisGroups = 36;
inline constexpr std::size_t kDeployableDebrisBodies = kDeployableDebrisGroups * 3;

// The input of the deployable motion, taken from the destroyed deployable's snapshot.
struct DeployableDebrisPose {
    std::int32_t x = 0;  // millimetres
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t yaw = 0;  // millidegrees
    std::uint64_t deployable_id = 0;
    std::int32_t aim_yaw = 0;
    std::int32_t aim_pitch = 0;
    bool aim_present = false;
    std::uint8_t weapon_kind = 0;

    static DeployableDebrisPose from_snapshot(
        const drav_simulation::power_grid::DeployableSnapshot& snapshot);
};

struct DeployableDestructionEntry {
    std::uint64_t in_use = 0;
    std::uint64_t deployable_id = 0;
    std::uint16_t countdown = 0;
    std::uint8_t group = 0;
};

struct PhysicalDeployableHeroDebrisBody {
    std::uint64_t in_use = 0;
    std::uint64_t deployable_id = 0;
    drav_host_api::PhysicsTransform transform;
    drav_host_api::PhysicsBodyId body;
    drav_host_api::PhysicsVector3 angular_velocity;
    std::uint8_t weapon_kind = 0;
    std::uint8_t component = 0;  // 0 lower body, 1 head, 2 the part that takes the aim pitch
    std::uint8_t group = 0;
};

namespace physical_deployable_debris {

// The box of component 0 to 2.
std::expected<drav_host_api::PhysicsShape, PhysicalArenaMaterializationError>
deployable_component_shape(std::uint8_t component);

// rnd(n) of the id hash: the folded rotation as a float in [0, 1].
float component_random(std::uint64_t deployable_id, std::uint8_t component,
                       unsigned rotation) noexcept;

std::expected<DebrisMotion, drav_host_api::HostPhysicsError> component_motion(
    const DeployableDebrisPose& pose, std::uint8_t component) noexcept;

}  // namespace physical_deployable_debris

class PhysicalDeployableHeroDebris {
  public:
    static constexpr std::uint16_t kDestructionTicks = 150;

    static PhysicalDeployableHeroDebris disabled();
    // Bodies 529..636: 36 groups of components 0, 1, 2, each switched off at once.
    static std::expected<PhysicalDeployableHeroDebris, PhysicalArenaMaterializationError>
    materialize(drav_host_api::PhysicsWorld& host);

    // The destruction of one deployable; dropped when no entry or group is free.
    std::expected<void, drav_host_api::HostPhysicsError> spawn(drav_host_api::PhysicsWorld& host,
                                                               const DeployableDebrisPose& pose);

    std::expected<std::array<std::size_t, 3>, drav_host_api::HostPhysicsError> pool_indices(
        std::uint8_t group) const;

    // Claims updates of its bodies; only live records take them.
    bool body_updated(const drav_host_api::PhysicsBodyUpdate& update);

    std::expected<void, drav_host_api::HostPhysicsError> upkeep(drav_host_api::PhysicsWorld& host);

    std::array<DeployableDestructionEntry, kDeployableDebrisGroups> entries{};
    std::vector<PhysicalDeployableHeroDebrisBody> bodies{};
    std::uint64_t dropped_destructions = 0;
};

}  // namespace drav_runtime
