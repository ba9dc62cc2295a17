#pragma once
// The ship surface attitude run's staging of the hosted match: the two routes' starts, the ship
// put at rest at a route's start, and one sample of how the ship's attitude follows the surface
// under it.

#include "drav_gameplay/player_control.h"
#include "drav_host_api/physics.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace drav_runtime {
class DravRuntime;
struct PhysicalShipWorldUpdateError;
}  // namespace drav_runtime

namespace drav_scenario_hooks::surface_attitude {

enum class SurfaceRoute : std::uint8_t { Hangar = 0, Underpass = 1 };

enum class SurfaceSupportKind : std::uint8_t { None = 0, Box = 1, Ramp = 2 };

// One tick's view of the ship: the supporting box (its name, valid while the arena stays
// installed, and kind; kind None and no name without a support), the support's top and normal,
// the angle between the ship's up axis and that normal, the hull's lowest point above the top,
// the position, the flight yaw and the surface attitude.
struct ShipSurfaceAttitudeSample {
    std::optional<std::string_view> support_id;
    SurfaceSupportKind kind = SurfaceSupportKind::None;
    float support_top = 0.0f;
    std::array<float, 3> support_normal{0.0f, 1.0f, 0.0f};
    float normal_error_degrees = 0.0f;
    float hull_clearance = 0.0f;
    std::array<float, 3> position{};
    float yaw_degrees = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    float pitch_rate = 0.0f;
    float roll_rate = 0.0f;
    bool influence_active = false;
};

// The hull's box in the ship's frame, from its minimum and maximum corners.
struct HullBounds {
    std::array<float, 3> minimum{};
    std::array<float, 3> maximum{};
};

// The world height of the hull's lowest point for a ship at `height` turned by `rotation`:
// height + r.c - (|r.x| h.x + |r.y| h.y + |r.z| h.z), with r the world up row of the rotation
// matrix, c the box's centre and h its half sizes.
float world_hull_bottom(float height, const drav_host_api::PhysicsOrientation& rotation,
                        const HullBounds& hull) noexcept;

// The starts of the two routes: x, z and the heading in degrees.
struct SurfaceAttitudeStart {
    float x;
    float z;
    float heading_degrees;
};
inline constexpr SurfaceAttitudeStart kHangarStart{135.0f, 600.0f, 90.0f};
inline constexpr SurfaceAttitudeStart kUnderpassStart{930.0f, 330.0f, -90.0f};
// The ship is placed this far above the support top at a route's start.
inline constexpr float kStartHeight = 6.0f;
// Supports are looked for at least this far below the ship.
inline constexpr float kSupportGap = 2.0f;

// Puts the player's ship at rest 6 units above the box under the route's start, heading along
// the route (InvalidAcceptancePosition without an active arena or a box there, MissingPlayer
// without the physical ship world or the ship), its bodies moved through the host.
std::expected<void, drav_runtime::PhysicalShipWorldUpdateError> stage_surface_attitude_ship(
    drav_runtime::DravRuntime& runtime, drav_host_api::PhysicsWorld& host,
    drav_gameplay::PlayerId player, SurfaceRoute route);

// None unless the player's slot, the ship product, the arena and an active ship with armour are
// there.
std::optional<ShipSurfaceAttitudeSample> sample_surface_attitude(
    const drav_runtime::DravRuntime& runtime, drav_gameplay::PlayerId player);

}  // namespace drav_scenario_hooks::surface_attitude
