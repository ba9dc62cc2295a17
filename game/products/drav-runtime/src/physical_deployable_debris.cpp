/*
 * Throws the three parts of a destroyed deployable into the air as physics debris, using a fixed
 * pool of bodies created up front and kept inactive. A spawn claims a free table entry and a free
 * group of three bodies, derives a motion for each part from the pose, and launches them. While a
 * group is in use, host updates are copied into its records; upkeep counts its entry down, then
 * deactivates the bodies and frees both. The apparent randomness comes from the deployable's id
 * and part number alone, so the same pose always gives the same launch.
 */
#include "drav_runtime/physical_deployable_debris.h"

#include <bit>
#include <cassert>
#include <cmath>

#include "debris_bodies.h"
#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_simulation/power_grid/deployable/field.h"

namespace drav_runtime {

namespace {

using drav_core::math::f32_cos;
using drav_core::math::f32_fma;
using drav_core::math::f32_sin;
using drav_core::numeric::i32_to_f32;
using drav_host_api::HostPhysicsError;
using MaterializationKind = PhysicalArenaMaterializationErrorKind;

constexpr float kRadiansPerDegree = 0.017453292f;
// The asserts fix the exact bits of the rounded literal, so an edit that rounds to a different
// float fails to build instead of changing the motion slightly.
static_assert(drav_core::bit_cast<std::uint32_t>(kRadiansPerDegree) == 0x3C8EFA35u);
constexpr float kTurn = 6.2831855f;
static_assert(drav_core::bit_cast<std::uint32_t>(kTurn) == 0x40C90FDBu);
// Added to the height of parts 1 and 2, which sit on top of part 0.
constexpr float kHeadHeight = 11.5f;
// This is 2 to the power -32, which scales a 32-bit integer to the range 0 to 1.
constexpr float kTwoToMinus32 = 2.3283064e-10f;
static_assert(drav_core::bit_cast<std::uint32_t>(kTwoToMinus32) == 0x2F800000u);

// The centre is relative to the part's own origin, and the half extents reach from that centre to
// the faces.
struct ComponentBody {
    std::array<float, 3> center;
    std::array<float, 3> half;
    float mass;
};

// The position in this table is the part number used throughout: part 0 keeps the base's yaw, part
// 1 turns with the aim, and part 2 also pitches. Part 0 spans heights 0.95 to 11.24375, just below
// the 11.5 at which the other two start.
constexpr std::array<ComponentBody, 3> kComponents{{
    {{0.0f, 6.096875f, 0.0f}, {3.0625f, 5.146875f, 3.0625f}, 280.0f},
    {{0.0f, 0.225f, 0.0f}, {3.1625f, 1.65625f, 2.6875f}, 110.0f},
    {{0.0f, 0.721875f, 4.65f}, {2.725f, 1.684375f, 4.975f}, 90.0f},
}};
// Only the entries without an exact binary form are pinned; values such as 3.0625 can't round.
static_assert(drav_core::bit_cast<std::uint32_t>(kComponents[0].center[1]) == 0x40C3199Au);
static_assert(drav_core::bit_cast<std::uint32_t>(kComponents[0].half[1]) == 0x40A4B333u);
static_assert(drav_core::bit_cast<std::uint32_t>(kComponents[1].center[1]) == 0x3E666666u);
static_assert(drav_core::bit_cast<std::uint32_t>(kComponents[1].half[0]) == 0x404A6666u);
static_assert(drav_core::bit_cast<std::uint32_t>(kComponents[2].center[1]) == 0x3F38CCCDu);
static_assert(drav_core::bit_cast<std::uint32_t>(kComponents[2].center[2]) == 0x4094CCCDu);
static_assert(drav_core::bit_cast<std::uint32_t>(kComponents[2].half[0]) == 0x402E6666u);
static_assert(drav_core::bit_cast<std::uint32_t>(kComponents[2].half[1]) == 0x3FD7999Au);
static_assert(drav_core::bit_cast<std::uint32_t>(kComponents[2].half[2]) == 0x409F3333u);

// Accepts four finite numbers whose squared length is within 0.001 of 1. The fused steps round
// once each, so regrouping them could change the answer at the edge of the band.
bool unit(float w, float x, float y, float z) noexcept {
    const float n = f32_fma(w, w, f32_fma(x, x, f32_fma(y, y, z * z)));
    return std::isfinite(w) && std::isfinite(x) && std::isfinite(y) && std::isfinite(z) &&
           n >= 0.999f && n <= 1.001f;
}

// Gives w, x, y, z for a turn about the y axis. Dividing by 2000 converts thousandths and halves
// the angle in one step: 90000 millidegrees become 0.7854 radians, giving about (0.7071, 0,
// 0.7071, 0).
std::optional<std::array<float, 4>> yaw_quaternion(std::int32_t millidegrees) noexcept {
    const float h = (i32_to_f32(millidegrees) * kRadiansPerDegree) / 2000.0f;
    const float c = f32_cos(h);
    const float s = f32_sin(h);
    const float n = f32_fma(c, c, f32_fma(s, s, 0.0f));
    if (!std::isfinite(c) || !std::isfinite(s) || !(n >= 0.999f && n <= 1.001f))
        return std::nullopt;
    return std::array<float, 4>{c, 0.0f, s, 0.0f};
}

}  // namespace

// Copies out the values the debris needs, so the pose no longer depends on the snapshot. Aim
// counts as present only when the deployable had a target.
DeployableDebrisPose DeployableDebrisPose::from_snapshot(
    const drav_simulation::power_grid::DeployableSnapshot& snapshot) {
    return DeployableDebrisPose{snapshot.position.x,
                                snapshot.position.y,
                                snapshot.position.z,
                                snapshot.yaw,
                                snapshot.id.value,
                                snapshot.aim_yaw,
                                snapshot.aim_pitch,
                                snapshot.target.has_value(),
                                static_cast<std::uint8_t>(snapshot.configuration)};
}

namespace physical_deployable_debris {

std::expected<drav_host_api::PhysicsShape, PhysicalArenaMaterializationError>
deployable_component_shape(std::uint8_t component) {
    const auto fail = std::unexpected(
        PhysicalArenaMaterializationError::of(MaterializationKind::InvalidCollisionPrimitive));
    // Guards the table lookup below, which has no bounds check of its own.
    if (component > 2) return fail;
    const auto& body = kComponents[component];
    const auto center =
        drav_host_api::PhysicsVector3::try_new(body.center[0], body.center[1], body.center[2]);
    if (!center) return fail;
    const auto shape = drav_host_api::PhysicsShape::try_new(*center, body.half,
                                                            drav_host_api::PhysicsShapeKind::box());
    if (!shape) return fail;
    return *shape;
}

// Holds no state: each rotation picks another number from the same hash, with products wrapping
// modulo 2 to the 64. Id 0 with part 0 hashes to 0 and so gives 0 for every rotation.
float component_random(std::uint64_t deployable_id, std::uint8_t component,
                       unsigned rotation) noexcept {
    const std::uint64_t h =
        std::uint64_t{component} * 0xBF58476D1CE4E5B9ull + deployable_id * 0x9E3779B97F4A7C15ull;
    // Folding combines the two halves, so rotations 32 apart give the same number. The ones used
    // below, 0, 23, 30, 40, 46 and 54, leave 0, 23, 30, 8, 14 and 22 modulo 32 and are therefore
    // distinct; a new one must be as well.
    const std::uint64_t x = std::rotl(h, static_cast<int>(rotation));
    const auto u = static_cast<std::uint32_t>(x ^ (x >> 32));
    return drav_core::numeric::u32_to_f32(u) * kTwoToMinus32;
}

std::expected<DebrisMotion, HostPhysicsError> component_motion(const DeployableDebrisPose& pose,
                                                               std::uint8_t component) noexcept {
    if (component > 2) return debris_detail::invalid_argument();
    // The pose is in millimetres. A height of 2000 puts part 0 at 2.0 and the upper parts at 13.5.
    float y = i32_to_f32(pose.y) / 1000.0f;
    if (component != 0) y = y + kHeadHeight;
    const std::array<float, 3> position{i32_to_f32(pose.x) / 1000.0f, y,
                                        i32_to_f32(pose.z) / 1000.0f};
    std::optional<std::array<float, 4>> q;
    // Without a target the aim angles are ignored and all three parts face the base's yaw.
    if (component == 0 || !pose.aim_present) {
        q = yaw_quaternion(pose.yaw);
    } else if (component == 1) {
        q = yaw_quaternion(pose.aim_yaw);
    } else {
        // Combines a pitch about x with a yaw about y applied after it, both as half angles. The
        // pitch is negated so that a positive aim pitch raises the part's +z end, where part 2 has
        // most of its length.
        const float A = (i32_to_f32(pose.aim_yaw) * kRadiansPerDegree) / 2000.0f;
        const float B = (i32_to_f32(pose.aim_pitch) * (-kRadiansPerDegree)) / 2000.0f;
        const float ca = f32_cos(A), sa = f32_sin(A), cb = f32_cos(B), sb = f32_sin(B);
        const std::array<float, 4> aimed{ca * cb, ca * sb, sa * cb, (-sa) * sb};
        if (unit(aimed[0], aimed[1], aimed[2], aimed[3])) q = aimed;
    }
    // Still empty if the chosen rotation was not finite or not of unit length.
    if (!q) return debris_detail::invalid_argument();

    const auto rnd = [&](unsigned n) { return component_random(pose.deployable_id, component, n); };
    const float c = drav_core::numeric::u32_to_f32(component);
    const float angle = rnd(23) * kTurn;
    // Higher part numbers fly faster: sideways speed is 10 to 20 for part 0, 13 to 23 for part 1
    // and 16 to 26 for part 2. Upward speed is 17 to 29, 21 to 33 and 25 to 37.
    const float speed = 3.0f * c + (rnd(40) * 10.0f + 10.0f);
    const float vy = 4.0f * c + (rnd(54) * 12.0f + 17.0f);
    const std::array<float, 3> velocity{f32_sin(angle) * speed, vy, speed * f32_cos(angle)};
    // Adding the same draw twice and subtracting 1 maps 0 to 1 onto -1 to 1, so the spin is at
    // most 2.8 about x and z and 3.5 about y, in either direction.
    const std::array<float, 3> spin{(rnd(30) + rnd(30) - 1.0f) * 2.8f,
                                    (rnd(46) + rnd(46) - 1.0f) * 3.5f,
                                    (rnd(0) + rnd(0) - 1.0f) * 2.8f};
    const auto orientation =
        drav_host_api::PhysicsOrientation::try_new((*q)[0], (*q)[1], (*q)[2], (*q)[3]);
    const auto p = debris_detail::vector(position);
    const auto v = debris_detail::vector(velocity);
    const auto w = debris_detail::vector(spin);
    if (!orientation || !p || !v || !w) return debris_detail::invalid_argument();
    // The linear velocity travels inside the transform, while the spin is kept beside it.
    return DebrisMotion{drav_host_api::PhysicsTransform{*p, *orientation, *v}, *w};
}

}  // namespace physical_deployable_debris

// A pool without bodies: spawn returns at once, body_updated recognises nothing and upkeep finds
// no entry in use.
PhysicalDeployableHeroDebris PhysicalDeployableHeroDebris::disabled() {
    return PhysicalDeployableHeroDebris{};
}

std::expected<PhysicalDeployableHeroDebris, PhysicalArenaMaterializationError>
PhysicalDeployableHeroDebris::materialize(drav_host_api::PhysicsWorld& host) {
    PhysicalDeployableHeroDebris pool;
    pool.bodies.reserve(kDeployableDebrisBodies);
    for (std::uint8_t g = 0; g < kDeployableDebrisGroups; ++g) {
        for (std::uint8_t c = 0; c < 3; ++c) {
            // Ids run on through the groups, so part 1 of group 2 has the first id plus 7.
            const std::uint32_t value = kFirstDeployableDebrisBodyId + 3u * g + c;
            if (value > kLastDeployableDebrisBodyId)
                return std::unexpected(
                    PhysicalArenaMaterializationError::of(MaterializationKind::Capacity));
            const auto id = *drav_host_api::PhysicsBodyId::try_new(value);
            const auto shape = physical_deployable_debris::deployable_component_shape(c);
            if (!shape) return std::unexpected(shape.error());
            const auto properties = drav_host_api::PhysicsBodyProperties::try_new_with_damping(
                kComponents[c].mass, kGroupDeployableDebris, kMaskDebris, false, false,
                debris_detail::kDebrisLinearDamping, debris_detail::kDebrisAngularDamping);
            const auto spec = drav_host_api::PhysicsBodySpec::try_new(
                id, resting_transform(), *properties, std::span(&*shape, 1));
            if (!spec)
                return std::unexpected(PhysicalArenaMaterializationError::of(
                    MaterializationKind::InvalidCollisionPrimitive));
            if (auto created = host.create_physics_body(*spec); !created)
                return std::unexpected(PhysicalArenaMaterializationError::of_host(created.error()));
            // Switched off straight after creation, so a pooled body takes no part in the
            // simulation until a spawn launches it.
            if (auto off = host.set_physics_body_active(id, false); !off)
                return std::unexpected(PhysicalArenaMaterializationError::of_host(off.error()));
            pool.bodies.push_back(PhysicalDeployableHeroDebrisBody{0, 0, resting_transform(), id,
                                                                   debris_detail::zero(), 0, c, g});
        }
    }
    return pool;
}

// Insists on exactly three bodies. A fourth gives Capacity and fewer than three an invalid
// argument, so callers can use all three indices unchecked.
std::expected<std::array<std::size_t, 3>, HostPhysicsError>
PhysicalDeployableHeroDebris::pool_indices(std::uint8_t group) const {
    std::array<std::size_t, 3> indices{};
    std::size_t found = 0;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        if (bodies[i].group != group) continue;
        if (found == 3) return std::unexpected(HostPhysicsError::Capacity);
        indices[found++] = i;
    }
    if (found < 3) return debris_detail::invalid_argument();
    return indices;
}

std::expected<void, HostPhysicsError> PhysicalDeployableHeroDebris::spawn(
    drav_host_api::PhysicsWorld& host, const DeployableDebrisPose& pose) {
    // An id of 0 and an empty pool both count as success with nothing to do.
    if (pose.deployable_id == 0 || bodies.empty()) return {};
    // A second report of the same destruction is ignored while the first is still running.
    for (const auto& entry : entries)
        if (entry.in_use != 0 && entry.deployable_id == pose.deployable_id) return {};
    DeployableDestructionEntry* entry = nullptr;
    for (auto& candidate : entries) {
        if (candidate.in_use == 0) {
            entry = &candidate;
            break;
        }
    }
    std::optional<std::uint8_t> group;
    if (entry != nullptr) {
        // Takes the lowest group in which no body is in use.
        for (std::uint8_t g = 0; g < kDeployableDebrisGroups && !group; ++g) {
            bool busy = false;
            for (const auto& body : bodies)
                busy = busy || (body.group == g && body.in_use != 0);
            if (!busy) group = g;
        }
    }
    // With no free entry or no free group the debris is skipped and counted, and the call still
    // succeeds. The count stops at its maximum instead of wrapping.
    if (!group) {
        if (dropped_destructions != UINT64_MAX) ++dropped_destructions;
        return {};
    }
    const auto indices = pool_indices(*group);
    if (!indices) return std::unexpected(indices.error());
    std::array<std::optional<DebrisMotion>, 3> motions{};
    for (std::size_t b = 0; b < 3; ++b) {
        const auto& body = bodies[(*indices)[b]];
        const auto moved = physical_deployable_debris::component_motion(pose, body.component);
        if (!moved) return std::unexpected(moved.error());
        motions[b] = *moved;
        if (auto launched = debris_detail::launch(host, body.body, *moved); !launched) {
            // Includes the body whose launch failed, as it may already be active. Results are
            // ignored here so that the launch error is the one returned.
            for (std::size_t undo = 0; undo <= b; ++undo)
                (void)host.set_physics_body_active(bodies[(*indices)[undo]].body, false);
            return launched;
        }
    }
    // The records change only after all three launches succeeded, so a failed launch leaves the
    // group and the entry free for a later spawn.
    for (std::size_t b = 0; b < 3; ++b) {
        auto& body = bodies[(*indices)[b]];
        body.in_use = 1;
        body.deployable_id = pose.deployable_id;
        body.weapon_kind = pose.weapon_kind;
        body.transform = motions[b]->transform;
        body.angular_velocity = motions[b]->angular_velocity;
    }
    *entry = DeployableDestructionEntry{1, pose.deployable_id, kDestructionTicks, *group};
    return {};
}

// Returns whether the body belongs to this pool, even if it is idle. Updates to idle bodies are
// recognised but not stored, so their records keep the resting transform.
bool PhysicalDeployableHeroDebris::body_updated(const drav_host_api::PhysicsBodyUpdate& update) {
    for (auto& body : bodies) {
        if (body.body != update.body) continue;
        if (body.in_use != 0) {
            body.transform = update.transform;
            body.angular_velocity = update.angular_velocity;
        }
        return true;
    }
    return false;
}

std::expected<void, HostPhysicsError> PhysicalDeployableHeroDebris::upkeep(
    drav_host_api::PhysicsWorld& host) {
    for (auto& entry : entries) {
        if (entry.in_use == 0) continue;
        // With a countdown of 3, two calls reduce it to 1 and the third frees the group, so debris
        // lasts as many upkeep calls as its starting count.
        if (entry.countdown > 1) {
            --entry.countdown;
            continue;
        }
        for (auto& body : bodies) {
            if (body.group != entry.group) continue;
            // On failure the entry stays in use with its countdown unchanged, so the next upkeep
            // tries the whole group again.
            if (auto off = host.set_physics_body_active(body.body, false); !off) return off;
            body.in_use = 0;
            body.transform = resting_transform();
            body.angular_velocity = debris_detail::zero();
        }
        // Cleared last, once every body of the group is off and reset.
        entry = DeployableDestructionEntry{};
    }
    return {};
}

}  // namespace drav_runtime
