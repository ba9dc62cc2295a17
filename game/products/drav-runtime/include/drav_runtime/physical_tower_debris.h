#pragma once
// Tower hero debris: three pieces of a collapsing tower's authored destruction fly off as bodies
// from a fixed pool (up to four variants per product), seeded only by the socket and the recorded
// impact so that the client's cosmetic world spawns the same pieces as the server.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "drav_host_api/physics.h"
#include "drav_runtime/physical_arena_world.h"

namespace arena_data {
struct ArenaSocket;
struct ArenaInfrastructureProduct;
struct ArenaInfrastructureDestructionComponent;
}  // namespace arena_data

namespace drav_runtime {

// The last blow a tower body took: where, along which unit direction, how fast.
struct StructureImpact {
    std::array<float, 3> position{};
    std::array<float, 3> direction{};
    float speed = 0.0f;
    friend bool operator==(const StructureImpact&, const StructureImpact&) = default;
};

struct TowerDestructionEntry {
    std::uint32_t in_use = 0;
    std::uint32_t product_index = 0;
    std::uint32_t socket_index = 0;
    std::uint16_t countdown = 0;
    std::uint8_t variant = 0;
};

struct PhysicalTowerHeroDebrisBody {
    std::uint32_t in_use = 0;
    std::uint32_t socket_index = 0;
    drav_host_api::PhysicsBodyId body;
    std::uint32_t product_index = 0;
    std::uint32_t component_index = 0;
    drav_host_api::PhysicsTransform transform;
    drav_host_api::PhysicsVector3 angular_velocity;
    std::uint16_t age = 0;
    std::uint8_t resting_count = 0;
    std::uint8_t update_state = 0;
    std::uint8_t variant = 0;
};

namespace physical_tower_debris {

struct SocketProduct {
    const arena_data::ArenaSocket* socket = nullptr;
    const arena_data::ArenaInfrastructureProduct* product = nullptr;
};

// The socket whose "index" is `socket_index` with its deployment assembly's product.
std::optional<SocketProduct> product_for_socket(const arena_data::PreparedArenaData& arena,
                                                std::uint32_t socket_index);
// The first destruction component with that "componentIndex".
const arena_data::ArenaInfrastructureDestructionComponent* destruction_component(
    std::span<const arena_data::ArenaInfrastructureDestructionComponent> components,
    std::uint32_t component_index);
// min(4, sockets deploying the product).
std::uint32_t deployed_product_pool_slots(const arena_data::PreparedArenaData& arena,
                                          std::uint32_t product_index);
std::expected<drav_host_api::PhysicsVector3, PhysicalArenaMaterializationError> physics_vector(
    float x, float y, float z);
// One plain box per collision shape, around the component's collision centre, scaled.
std::expected<std::vector<drav_host_api::PhysicsShape>, PhysicalArenaMaterializationError>
tower_debris_shapes(const arena_data::ArenaInfrastructureDestructionComponent& component,
                    float scale);
// Starting pose and velocity of one piece; InvalidArgument when not finite.
std::expected<drav_host_api::PhysicsTransform, drav_host_api::HostPhysicsError> debris_transform(
    const arena_data::ArenaSocket& socket, const arena_data::ArenaInfrastructureProduct& product,
    const arena_data::ArenaInfrastructureDestructionComponent& component, std::uint32_t seed_base,
    const std::optional<StructureImpact>& impact);
// A roll about the horizontal axis across the flight direction; mass class 0 to 2.
std::array<float, 3> deterministic_tumble_angular_velocity(
    std::uint8_t mass_class, const drav_host_api::PhysicsVector3& linear_velocity,
    std::uint32_t seed);

}  // namespace physical_tower_debris

class PhysicalTowerHeroDebris {
  public:
    static constexpr std::size_t kEntries = 4;
    static constexpr std::uint16_t kCollapseTicks = 216;
    static constexpr std::uint16_t kAgeLimit = 101;

    static PhysicalTowerHeroDebris disabled();
    // Per product deployed on k sockets: min(k, 4) variants of its three hero components.
    static std::expected<PhysicalTowerHeroDebris, PhysicalArenaMaterializationError> materialize(
        drav_host_api::PhysicsWorld& host, const arena_data::PreparedArenaData& arena);

    // The collapse of the tower of `socket_index`; dropped when no entry or variant is free.
    std::expected<void, drav_host_api::HostPhysicsError> spawn(
        drav_host_api::PhysicsWorld& host, const arena_data::PreparedArenaData& arena,
        std::uint32_t socket_index, const std::optional<StructureImpact>& impact);

    // Claims updates of its bodies; only followed, live records take them.
    bool body_updated(const drav_host_api::PhysicsBodyUpdate& update);

    std::expected<void, drav_host_api::HostPhysicsError> upkeep(drav_host_api::PhysicsWorld& host);

    std::array<TowerDestructionEntry, kEntries> entries{};
    std::vector<PhysicalTowerHeroDebrisBody> bodies{};
    std::uint64_t dropped_collapses = 0;
};

}  // namespace drav_runtime
