#pragma once
// One fixed tick of ship motion: control to flight step, kinematic staging (planar move, a sweep
// against the arena for fast moves, hover over the support, surface attitude, orientation), the
// flight energy charge and the write to the host bodies; after the host step the planar
// positions go back to the fleet.

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "drav_runtime/compound_contact.h"
#include "drav_runtime/physical_ship_records.h"
#include "drav_simulation/ship_flight.h"

namespace arena_data {
struct PreparedArenaData;
class ArenaCollisionQueryScratch;
}  // namespace arena_data

namespace drav_simulation::power_grid {
class PowerGridMatch;
}

namespace drav_runtime {
class AuthoritativePlayerControlWorld;
struct PhysicalShipWorldUpdateError;
struct PhysicalWorldResources;
}  // namespace drav_runtime

namespace drav_runtime::physical_ship_motion {

using ShipSlots = std::array<std::optional<PhysicalPlayerShip>, kShipSlots>;

struct StagedShipMotion {
    drav_host_api::PhysicsTransform transform;
    drav_simulation::SurfaceAttitudeState surface_attitude;
};

struct MotionInput {
    const PhysicalPlayerShip& ship;
    drav_simulation::ShipFlightState& flight;      // stepped; the staging may zero it
    drav_simulation::HoverSuspensionState& hover;  // advanced in place
    bool motion;                                   // the flight step's motion flag
    bool lift;                                     // vertical thrust, gated by energy
    const arena_data::PreparedArenaData& arena;
    arena_data::ArenaCollisionQueryScratch& scratch;
    std::array<float, 3> bounds_half_extents;
    std::span<const compound_contact::CompoundBox> hull;
};

struct StartingTransform {
    bool present = false;
    drav_host_api::PhysicsTransform transform = resting_transform();
};
using StartingTransforms = std::array<StartingTransform, kShipSlots>;

// The kernel's control: boost, forward, strafe, yaw (vertical thrust is not part of it).
drav_simulation::ShipFlightInput flight_control(const drav_gameplay::ShipFlightControl& control);

std::expected<StagedShipMotion, PhysicalShipWorldUpdateError> stage_motion(const MotionInput& in);

std::expected<void, PhysicalShipWorldUpdateError> commit_flight_energy(
    drav_simulation::power_grid::PowerGridMatch& match, std::uint8_t fleet_handle,
    std::uint32_t flight_cost, std::uint32_t lift_cost);

StartingTransforms starting_ship_transforms(const ShipSlots& ships);

std::expected<void, PhysicalShipWorldUpdateError> synchronize_physical_ship_positions(
    const ShipSlots& ships, drav_simulation::power_grid::PowerGridMatch& match);

// The motion step of one active ship (steps 2 to 12): taken out when its fleet entry died, held
// while materializing or held, otherwise flown.
std::expected<void, PhysicalShipWorldUpdateError> move_ship(
    drav_host_api::PhysicsWorld& host, PhysicalPlayerShip& ship,
    const AuthoritativePlayerControlWorld& controls,
    drav_simulation::power_grid::PowerGridMatch& match, const arena_data::PreparedArenaData& arena,
    PhysicalWorldResources& resources);

}  // namespace drav_runtime::physical_ship_motion
