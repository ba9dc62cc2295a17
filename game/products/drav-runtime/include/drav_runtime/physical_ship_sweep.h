#pragma once
// Ship-against-ship contact before the host step: a swept pass over every pair of eligible ships
// pulls both back to their first contact and resolves it as a ram; then up to eight overlap
// passes resolve the deepest overlap of each broadphase candidate pair.

#include <array>
#include <cstdint>
#include <expected>

#include "drav_runtime/physical_ship_motion.h"

namespace drav_runtime {
class AuthoritativePhysicalShipWorld;
struct PhysicalShipProfiles;
}  // namespace drav_runtime

namespace drav_runtime::physical_ship_sweep {

using ShipSlots = std::array<std::optional<PhysicalPlayerShip>, kShipSlots>;

struct BroadphaseEntry {
    std::size_t slot = 0;
    std::array<float, 3> min{};
    std::array<float, 3> max{};
};

struct Broadphase {
    std::array<BroadphaseEntry, kShipSlots> entries{};
    std::size_t count = 0;
};

using CandidateMasks = std::array<std::uint32_t, kShipSlots>;

// Armor left, active and fully materialized.
bool eligible(const std::optional<PhysicalPlayerShip>& ship);

bool swept_pair_fraction(const drav_host_api::PhysicsTransform& start_i,
                         const drav_host_api::PhysicsTransform& end_i,
                         const drav_host_api::PhysicsTransform& start_j,
                         const drav_host_api::PhysicsTransform& end_j,
                         const std::array<float, 3>& reach_i, const std::array<float, 3>& reach_j);

std::expected<drav_host_api::PhysicsTransform, PhysicalShipWorldUpdateError> interpolated_transform(
    const drav_host_api::PhysicsTransform& start, const drav_host_api::PhysicsTransform& end,
    float f);

std::expected<void, PhysicalShipWorldUpdateError> resolve_swept_ram_pair(
    ShipSlots& ships, std::size_t i, std::size_t j, std::array<float, 3> normal, float separation,
    drav_simulation::power_grid::PowerGridMatch& match);

std::expected<void, PhysicalShipWorldUpdateError> commit_pair_transforms(
    drav_host_api::PhysicsWorld& host, const ShipSlots& ships, std::size_t i, std::size_t j,
    const PhysicalPlayerShip& before_i, const PhysicalPlayerShip& before_j);

Broadphase retained_ship_broadphase(const ShipSlots& ships, const PhysicalShipProfiles& profiles);
CandidateMasks retained_ship_candidate_masks(const Broadphase& broadphase);

// Both passes; every resolved pair counts as a contact.
std::expected<void, PhysicalShipWorldUpdateError> resolve_ship_sweeps(
    drav_host_api::PhysicsWorld& host, AuthoritativePhysicalShipWorld& world,
    const physical_ship_motion::StartingTransforms& starting,
    drav_simulation::power_grid::PowerGridMatch& match);

inline constexpr std::size_t kOverlapPasses = 8;

}  // namespace drav_runtime::physical_ship_sweep
