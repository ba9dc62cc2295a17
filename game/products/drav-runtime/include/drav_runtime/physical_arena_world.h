#pragma once
// The fixed body-id plan and collision groups of the physical world, and the arena's static
// bodies: solids packed per spatial chunk and terrain heightfields, followed on the same id
// counter by the strategic bodies.

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "drav_host_api/physics.h"

namespace arena_data {
struct ArenaCollisionBox;
struct PreparedArenaData;
}  // namespace arena_data

namespace drav_runtime {

// --- body ids: every body names its owner by range ---------------------------------------------
inline constexpr std::uint32_t kHullBodyIdBase = 1;     // slot + 1, to 24
inline constexpr std::uint32_t kShieldBodyIdBase = 25;  // slot + 25, to 48
inline constexpr std::uint32_t kFirstArenaBodyId = 49;  // arena and strategic, to 256
inline constexpr std::uint32_t kLastArenaBodyId = 256;
inline constexpr std::uint32_t kFirstPlasmaBodyId = 257;  // slot + 257, to 356
inline constexpr std::uint32_t kPlasmaBodyCount = 100;
inline constexpr std::uint32_t kFirstGuidedBodyId = 357;  // slot + 357, to 428
inline constexpr std::uint32_t kGuidedBodyCount = 72;
inline constexpr std::uint32_t kFirstTowerDebrisBodyId = 429;  // to 464
inline constexpr std::uint32_t kLastTowerDebrisBodyId = 464;
inline constexpr std::uint32_t kFirstShipDebrisBodyId = 465;  // to 512
inline constexpr std::uint32_t kLastShipDebrisBodyId = 512;
inline constexpr std::uint32_t kFirstShipWreckBodyId = 513;  // to 528
inline constexpr std::uint32_t kLastShipWreckBodyId = 528;
inline constexpr std::uint32_t kFirstDeployableDebrisBodyId = 529;  // to 636
inline constexpr std::uint32_t kLastDeployableDebrisBodyId = 636;

// --- collision group bits ----------------------------------------------------------------------
inline constexpr std::uint32_t kGroupArenaSolid = 1;
inline constexpr std::uint32_t kGroupShipHull = 2;
inline constexpr std::uint32_t kGroupProjectile = 4;
inline constexpr std::uint32_t kGroupTerrain = 8;
inline constexpr std::uint32_t kGroupStrategic = 16;
inline constexpr std::uint32_t kGroupShield = 32;  // ship shields and relay shields
inline constexpr std::uint32_t kGroupTowerDebris = 64;
inline constexpr std::uint32_t kGroupShipDebris = 128;  // wrecks and ship debris
inline constexpr std::uint32_t kGroupDeployableDebris = 256;

inline constexpr std::uint32_t kMaskArenaSolid = 0xc6;
inline constexpr std::uint32_t kMaskTerrain = 0xc4;
inline constexpr std::uint32_t kMaskShipHull = 0x11;
inline constexpr std::uint32_t kMaskShield = 4;
inline constexpr std::uint32_t kMaskProjectile = 0x3b;
inline constexpr std::uint32_t kMaskDebris = 9;

// Mass 0, damping 0, both switches off.
drav_host_api::PhysicsBodyProperties arena_solid_properties();
// Mass 0, creation switch on.
drav_host_api::PhysicsBodyProperties projectile_properties();

drav_host_api::PhysicsBodyId physics_body_id(std::uint32_t value);  // value must be non-zero
drav_host_api::PhysicsTransform identity_transform();               // origin, at rest

// --- errors -------------------------------------------------------------------------------------
enum class PhysicalArenaMaterializationErrorKind : std::uint8_t {
    InvalidSpatialIndex = 0,
    InvalidCollisionPrimitive = 1,
    InvalidTerrain = 2,
    Capacity = 3,
    Host = 4,
};

struct PhysicalArenaMaterializationError {
    PhysicalArenaMaterializationErrorKind kind =
        PhysicalArenaMaterializationErrorKind::InvalidSpatialIndex;
    drav_host_api::HostPhysicsError host = drav_host_api::HostPhysicsError::HostFailure;

    static PhysicalArenaMaterializationError of(PhysicalArenaMaterializationErrorKind kind) {
        return {kind, drav_host_api::HostPhysicsError::HostFailure};
    }
    static PhysicalArenaMaterializationError of_host(drav_host_api::HostPhysicsError host) {
        return {PhysicalArenaMaterializationErrorKind::Host, host};
    }
    friend bool operator==(const PhysicalArenaMaterializationError&,
                           const PhysicalArenaMaterializationError&) = default;
};

std::string_view message(const PhysicalArenaMaterializationError& error) noexcept;

// --- arena bodies -------------------------------------------------------------------------------
struct PhysicalArenaCollisionBody {
    std::uint32_t body_id = 0;
    std::uint32_t chunk_index = 0;
    std::array<std::uint32_t, 8> box_indices{};
    std::uint8_t box_count = 0;
};

struct PhysicalArenaBodies {
    std::vector<PhysicalArenaCollisionBody> bodies{};
    std::uint32_t solid_body_count = 0;
    std::uint32_t heightfield_body_count = 0;
    // Ids from 49 up to (not including) this one are the arena's static bodies.
    std::uint32_t first_strategic_body_id = kFirstArenaBodyId;
    std::uint32_t next_body_id = kFirstArenaBodyId;

    // The next id of the arena and strategic range, or Capacity past 256.
    std::expected<drav_host_api::PhysicsBodyId, PhysicalArenaMaterializationError>
    take_strategic_body_id();
};

namespace physical_arena_world {

// A box or one of the four axis ramps, centre and half extents unscaled (within 2^24).
std::expected<drav_host_api::PhysicsShape, PhysicalArenaMaterializationError> collision_shape(
    const arena_data::ArenaCollisionBox& box);

// Arena solids from 49, then one heightfield per terrain product; the counter continues after
// them for the strategic bodies.
std::expected<PhysicalArenaBodies, PhysicalArenaMaterializationError> materialize_arena_bodies(
    drav_host_api::PhysicsWorld& host, const arena_data::PreparedArenaData& arena);

}  // namespace physical_arena_world

}  // namespace drav_runtime
