// Rocket bodies: the runtime creates all 72 inactive; the guided worlds only place, move and
// switch them.

#include <bit>
#include <cmath>

#include "drav_core/bits.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/physical_arena_world.h"
#include "drav_runtime/physics_frame.h"

namespace drav_runtime::guided_weapon_physics {

namespace {

using Error = GuidedWeaponWorldUpdateError;

// Half extents: the box is 0.42 wide and high and about 1.794 long, with the length on the third
// axis. The asserts pin the exact bits of both.
constexpr float kRocketHalfWidth = 0.21f;
static_assert(drav_core::bit_cast<std::uint32_t>(kRocketHalfWidth) == 0x3E570A3Du);
constexpr float kRocketHalfLength = 0.8968799f;
static_assert(drav_core::bit_cast<std::uint32_t>(kRocketHalfLength) == 0x3F6599ECu);

// Turns a refused vector into an empty optional, so the caller can test several parts in one
// condition.
std::optional<drav_host_api::PhysicsVector3> vector(drav_simulation::Float3 v) {
    auto made = drav_host_api::PhysicsVector3::try_new(v.x, v.y, v.z);
    if (!made) return std::nullopt;
    return *made;
}

// Builds all or nothing: the orientation, position and velocity must each be accepted, or the
// result is empty. The two public callers turn that into InvalidLaunchFrame.
std::optional<drav_host_api::PhysicsTransform> transform(drav_simulation::Float3 forward,
                                                         drav_simulation::Float3 up,
                                                         drav_simulation::Float3 position,
                                                         drav_simulation::Float3 velocity) {
    const auto q =
        physics_frame::frame_orientation({forward.x, forward.y, forward.z}, {up.x, up.y, up.z});
    if (!q) return std::nullopt;
    const auto orientation =
        drav_host_api::PhysicsOrientation::try_new((*q)[0], (*q)[1], (*q)[2], (*q)[3]);
    const auto p = vector(position);
    const auto v = vector(velocity);
    if (!orientation || !p || !v) return std::nullopt;
    return drav_host_api::PhysicsTransform{*p, *orientation, *v};
}

}  // namespace

// Built only from constants and centred on the origin, so every rocket body gets the same box.
drav_host_api::PhysicsShape guided_projectile_collision_shape() {
    return *drav_host_api::PhysicsShape::try_new(
        *drav_host_api::PhysicsVector3::try_new(0.0f, 0.0f, 0.0f),
        {kRocketHalfWidth, kRocketHalfWidth, kRocketHalfLength},
        drav_host_api::PhysicsShapeKind::box());
}

std::expected<drav_host_api::PhysicsTransform, GuidedWeaponWorldUpdateError> launch_transform(
    const GuidedLaunchSolution& frame, drav_simulation::Float3 velocity) {
    const auto placed = transform(frame.forward, frame.up, frame.position, velocity);
    if (!placed) return std::unexpected(Error::of(Error::Kind::InvalidLaunchFrame));
    return *placed;
}

// The transform is computed before the host is touched, so a bad frame changes nothing. The body
// is moved before it is switched on; the other order would make it active at the place its last
// use left it.
std::expected<void, GuidedWeaponWorldUpdateError> activate_guided_projectile_body(
    drav_host_api::PhysicsWorld& host, std::uint8_t slot, const GuidedLaunchSolution& frame,
    drav_simulation::Float3 velocity) {
    const auto placed = launch_transform(frame, velocity);
    if (!placed) return std::unexpected(placed.error());
    // Slots map straight onto consecutive body ids: slot 0 is the first guided body, slot 5 the
    // fifth after it. The retirement code uses the same sum.
    const auto body = *drav_host_api::PhysicsBodyId::try_new(kFirstGuidedBodyId + slot);
    if (auto moved = host.set_physics_body_transform(body, *placed); !moved) {
        return std::unexpected(Error::of_host(moved.error()));
    }
    if (auto on = host.set_physics_body_active(body, true); !on) {
        return std::unexpected(Error::of_host(on.error()));
    }
    return {};
}

// A snapshot in flight supplies a direction but no up vector here, so world up stands in. The roll
// a rocket had from its launch frame is therefore not carried on.
std::expected<drav_host_api::PhysicsTransform, GuidedWeaponWorldUpdateError>
guided_projectile_transform(const drav_simulation::GuidedProjectileSnapshot& moved) {
    const auto placed =
        transform(moved.direction, {0.0f, 1.0f, 0.0f}, moved.position, moved.velocity);
    if (!placed) return std::unexpected(Error::of(Error::Kind::InvalidLaunchFrame));
    return *placed;
}

}  // namespace drav_runtime::guided_weapon_physics
