#pragma once
// Ship hero debris: the wreck and up to three destruction components of a destroyed ship, flown
// as real bodies. Which components fly and how they start is derived from integers (the
// destruction seed, the victim, a per-victim counter) and the recorded impact with fixed float
// steps, so the server and every client's cosmetic world spawn the same debris from the same
// destruction. The pools are created once per world; a spawn only moves and switches bodies.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "drav_host_api/physics.h"
#include "drav_runtime/combat_world.h"
#include "drav_runtime/physical_arena_world.h"

namespace drav_ship_data {
class PreparedShip;
struct ShipDestructionComponent;
struct ShipDestructionProduct;
}  // namespace drav_ship_data

namespace drav_runtime {

struct PhysicalPlayerShip;
class AuthoritativePlasmaWeaponWorld;

inline constexpr std::size_t kShipWreckSlots = 16;
inline constexpr std::size_t kShipDebrisComponents = 3;
inline constexpr std::size_t kShipDebrisBodies = kShipWreckSlots * kShipDebrisComponents;

// Update state bits of a debris body record.
inline constexpr std::uint8_t kDebrisUpdated = 1;      // updated at least once since the spawn
inline constexpr std::uint8_t kDebrisFreshUpdate = 2;  // updated since the last upkeep
inline constexpr std::uint8_t kDebrisLastAtRest = 4;   // the last update found it at rest
inline constexpr std::uint8_t kDebrisFollowed = 8;     // its updates are being followed

// A body's starting pose and spin.
struct DebrisMotion {
    drav_host_api::PhysicsTransform transform;
    drav_host_api::PhysicsVector3 angular_velocity;
    friend bool operator==(const DebrisMotion&, const DebrisMotion&) = default;
};

struct ShipDestructionImpact {
    std::array<float, 3> position{};   // world units
    std::array<float, 3> direction{};  // unit vector
    float speed = 0.0f;                // world units per second
    bool explosive = false;

    // None when a converted value is not finite.
    static std::optional<ShipDestructionImpact> from_compact(const CombatDestructionImpact& compact,
                                                             bool explosive) noexcept;
    friend bool operator==(const ShipDestructionImpact&, const ShipDestructionImpact&) = default;
};

struct PendingShipDestruction {
    std::uint32_t seed = 0;
    std::optional<ShipDestructionImpact> impact{};
};

namespace physical_ship_debris {

// The shared integer functions: u32 arithmetic wraps.
std::uint32_t mix32(std::uint32_t h) noexcept;
float fraction16(std::uint32_t x) noexcept;  // (x & 0xFFFF) / 65535
float signed16(std::uint32_t x) noexcept;    // fma(fraction16(x), 2, -1)

std::uint32_t destruction_event_seed(std::uint8_t player, std::uint32_t counter,
                                     const std::optional<ShipDestructionImpact>& impact) noexcept;

// Which of the three components fly; none unless the product has exactly three.
std::optional<std::array<bool, 3>> selected_components(
    const drav_ship_data::ShipDestructionProduct& product, std::uint32_t seed) noexcept;

// A spin of the seeded axis rotated by q (w, x, y, z), its speed between the two bounds.
std::expected<drav_host_api::PhysicsVector3, drav_host_api::HostPhysicsError> angular_velocity(
    double minimum, double maximum, const std::array<float, 4>& q, std::uint32_t seed) noexcept;

std::expected<DebrisMotion, drav_host_api::HostPhysicsError> component_motion(
    const drav_ship_data::PreparedShip& ship,
    const drav_ship_data::ShipDestructionComponent& component, std::uint32_t seed,
    const drav_host_api::PhysicsTransform& ship_transform, float cannon_pitch,
    const std::optional<ShipDestructionImpact>& impact) noexcept;

std::expected<DebrisMotion, drav_host_api::HostPhysicsError> wreck_motion(
    std::uint32_t seed, const drav_host_api::PhysicsTransform& ship_transform,
    const std::optional<ShipDestructionImpact>& impact) noexcept;

// lifetimeTicks 1 to 65535, exactly three components, three hero bodies.
bool validate_product(const drav_ship_data::ShipDestructionProduct& product) noexcept;

}  // namespace physical_ship_debris

drav_host_api::PhysicsBodyId ship_wreck_body_id(std::size_t index);  // 513 + index, below 16

struct PhysicalShipWreckBody {
    drav_host_api::PhysicsTransform transform;
    drav_host_api::PhysicsVector3 angular_velocity;
    std::uint16_t age = 0;
    std::uint8_t resting_count = 0;
    std::uint8_t update_state = 0;
    drav_host_api::PhysicsBodyId body;
    std::uint8_t wreck_index = 0;
    bool in_use = false;
    std::uint8_t player = 0;
};

struct PhysicalShipDebrisBody {
    drav_host_api::PhysicsTransform transform;
    drav_host_api::PhysicsVector3 angular_velocity;
    std::uint16_t age = 0;
    std::uint8_t resting_count = 0;
    std::uint8_t update_state = 0;
    drav_host_api::PhysicsBodyId body;
    std::uint8_t component_index = 0;
    std::uint8_t wreck_slot = 0;
    bool in_use = false;
    std::uint8_t player = 0;
};

struct ShipWreckSlot {
    std::uint16_t countdown = 0;
    std::uint8_t player = 0;
    bool in_use = false;
};

class PhysicalShipHeroDebris {
  public:
    static constexpr std::uint16_t kDebrisAgeLimit = 101;

    // Empty pools: the world without hero debris.
    static PhysicalShipHeroDebris disabled();

    // The 16 wreck bodies (513..528) from the ship's gameplay-collision boxes, then the component
    // bodies (465..512) when the ship has a destruction product; each switched off at once.
    static std::expected<PhysicalShipHeroDebris, PhysicalArenaMaterializationError> materialize(
        drav_host_api::PhysicsWorld& host, const drav_ship_data::PreparedShip& ship);

    // Three bodies per wreck slot, slot by slot, in component order.
    std::expected<void, PhysicalArenaMaterializationError> materialize_components(
        drav_host_api::PhysicsWorld& host, const drav_ship_data::ShipDestructionProduct& product);

    // Victim below 24; a later record replaces an unprocessed one.
    void record_destruction(const CombatEliminationEvent& elimination);

    // Spawns the debris of every ship destroyed since the last call. `ship` is none when the
    // products hold no ship.
    std::expected<void, drav_host_api::HostPhysicsError> synchronize(
        drav_host_api::PhysicsWorld& host, const drav_ship_data::PreparedShip* ship,
        std::span<const std::optional<PhysicalPlayerShip>> ships,
        const AuthoritativePlasmaWeaponWorld& plasma);

    // Claims updates of wreck and debris bodies.
    bool body_updated(const drav_host_api::PhysicsBodyUpdate& update);

    // The three debris bodies of a wreck slot, in body order.
    std::expected<std::array<std::size_t, 3>, drav_host_api::HostPhysicsError>
    destruction_body_indices(std::size_t slot, std::size_t expected_count) const;

    // One tick of the fixed-step driver's debris upkeep over the wreck slots.
    std::expected<void, drav_host_api::HostPhysicsError> upkeep(drav_host_api::PhysicsWorld& host);

    std::array<std::optional<PendingShipDestruction>, 24> pending{};
    std::array<bool, 24> handled{};
    std::array<ShipWreckSlot, kShipWreckSlots> wreck_slots{};
    std::vector<PhysicalShipWreckBody> wrecks{};
    std::vector<PhysicalShipDebrisBody> debris{};
    std::array<std::uint32_t, 24> destruction_counters{};
    std::uint64_t dropped_destructions = 0;
    std::optional<std::array<std::uint8_t, 12>> product_identity{};

  private:
    std::expected<void, drav_host_api::HostPhysicsError> spawn(
        drav_host_api::PhysicsWorld& host, const drav_ship_data::PreparedShip& ship,
        const PhysicalPlayerShip& victim, std::uint8_t player, float pitch,
        const std::optional<PendingShipDestruction>& pending_destruction);
};

}  // namespace drav_runtime
