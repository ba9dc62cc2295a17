/*
 * Turns a destroyed ship into physics bodies: one wreck of the whole ship plus two or three loose
 * components. materialize creates all bodies up front and switched off, grouped by wreck slot, so
 * a death only launches bodies that already exist. record_destruction stores the seed and impact
 * of a kill, synchronize later sees the victim without armor and hands that record to spawn, and
 * spawn fills a free slot. From then on body_updated feeds host updates into the launched bodies,
 * and upkeep counts each slot down and frees it. All randomness comes from a 32-bit seed, so equal
 * seeds and inputs lead to equal motions.
 */
#include "drav_runtime/physical_ship_debris.h"
#include "drav_core/hex.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <utility>

#include "debris_bodies.h"
#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/physics_frame.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_ship_data/prepared_ship.h"

namespace drav_runtime {

namespace {

using debris_detail::Vec3;
using drav_core::math::f32_fma;
using drav_core::math::f32_sqrt;
using drav_core::math::f64_fma;
using drav_core::math::plain_max;
using drav_core::math::plain_min;
using drav_host_api::HostPhysicsError;
using drav_host_api::PhysicsBodyProperties;
using drav_host_api::PhysicsShape;
using drav_host_api::PhysicsVector3;
using MaterializationKind = PhysicalArenaMaterializationErrorKind;

// A vector of this length or less counts as having no direction. The asserts below pin the exact
// bits of these constants, because a change in the last bit would already alter the computed
// motions.
constexpr float kTiny = 0.000001f;
static_assert(drav_core::bit_cast<std::uint32_t>(kTiny) == 0x358637BDu);
constexpr float kWreckSideScale = 0.42f;
static_assert(drav_core::bit_cast<std::uint32_t>(kWreckSideScale) == 0x3ED70A3Du);
constexpr float kWreckSpinShare = 0.42f;
static_assert(drav_core::bit_cast<std::uint32_t>(kWreckSpinShare) == 0x3ED70A3Du);
constexpr float kQualityWeight = 0.85f;
static_assert(drav_core::bit_cast<std::uint32_t>(kQualityWeight) == 0x3F59999Au);
constexpr float kWreckMass = 109.0f;
// Serves as both the linear and the angular damping of a wreck; components use the shared debris
// damping values instead.
constexpr float kWreckDamping = 0.3f;
static_assert(drav_core::bit_cast<std::uint32_t>(kWreckDamping) == 0x3E99999Au);
constexpr char kGameShipId[] = "vu-r2-zozerarari";

constexpr std::uint32_t rotl(std::uint32_t x, int n) noexcept {
    return std::rotl(x, n);
}

float length(const Vec3& v) noexcept {
    return f32_sqrt(debris_detail::squared_length(v[0], v[1], v[2]));
}

// NaN fails the comparison and infinity fails isfinite, so a length that passes can be divided by
// without yielding NaN from a zero or infinite divisor.
bool usable_length(float len) noexcept {
    return len > kTiny && std::isfinite(len);
}

Vec3 divided(const Vec3& v, float len) noexcept {
    return {v[0] / len, v[1] / len, v[2] / len};
}

// The fallback is returned as it is, without being normalized. A caller that needs a unit vector
// must pass a unit fallback or normalize the result later, as component_motion does.
Vec3 normalized_or(const Vec3& v, const Vec3& fallback) noexcept {
    const float len = length(v);
    return usable_length(len) ? divided(v, len) : fallback;
}

// a × b with each component fma(a_i, b_j, (-b_i) × a_j).
Vec3 cross(const Vec3& a, const Vec3& b) noexcept {
    return {f32_fma(a[1], b[2], (-b[1]) * a[2]), f32_fma(a[2], b[0], (-b[2]) * a[0]),
            f32_fma(a[0], b[1], (-b[0]) * a[1])};
}

// Narrows a double only if it fits in a float. NaN, infinities and magnitudes above the largest
// finite float give nullopt instead of turning into an infinity.
std::optional<float> checked_f32(double value) noexcept {
    if (!std::isfinite(value) || std::fabs(value) > 3.4028234663852886e38) return std::nullopt;
    return drav_core::numeric::f64_to_f32(value);
}

Vec3 to_vec(const PhysicsVector3& v) noexcept {
    return {v.x(), v.y(), v.z()};
}

// The quaternion is stored scalar first, the order in which wreck_motion fills it from s, x, y and
// z.
Vec3 rotated(const std::array<float, 4>& q, const Vec3& v) noexcept {
    return physics_frame::rotate(q[0], q[1], q[2], q[3], v);
}

// The value must be non-zero, since the result is dereferenced without a further check. The
// callers add a small offset to a first id, which keeps to this.
drav_host_api::PhysicsBodyId debris_body_id(std::uint32_t value) {
    const auto id = drav_host_api::PhysicsBodyId::try_new(value);
    assert(id && "debris body ids are non-zero");
    return *id;
}

// Validates all four parts before building anything, so overflow or NaN from the preceding
// arithmetic shows up here as an invalid argument and does not reach the host.
std::expected<DebrisMotion, HostPhysicsError> motion(const std::array<float, 4>& q,
                                                     const Vec3& position, const Vec3& velocity,
                                                     const Vec3& spin) {
    const auto orientation = drav_host_api::PhysicsOrientation::try_new(q[0], q[1], q[2], q[3]);
    const auto p = debris_detail::vector(position);
    const auto v = debris_detail::vector(velocity);
    const auto w = debris_detail::vector(spin);
    if (!orientation || !p || !v || !w) return debris_detail::invalid_argument();
    return DebrisMotion{drav_host_api::PhysicsTransform{*p, *orientation, *v}, *w};
}

std::optional<std::array<std::uint8_t, 12>> identity_bytes(std::string_view hex) {
    return drav_core::hex::decode<12>(hex);
}

std::optional<std::array<std::uint8_t, 12>> ship_identity(const drav_ship_data::PreparedShip& s) {
    return identity_bytes(s.manifest().gameplayCollision.productIdentity);
}

// Narrows the box from double to float. A value out of range and a shape refused by the host types
// both end in the same InvalidCollisionPrimitive error.
std::expected<PhysicsShape, PhysicalArenaMaterializationError> box_from(
    const drav_ship_data::ShipVector3& center, const drav_ship_data::ShipVector3& half,
    drav_host_api::PhysicsShapeKind kind) {
    const auto fail = std::unexpected(
        PhysicalArenaMaterializationError::of(MaterializationKind::InvalidCollisionPrimitive));
    const auto cx = checked_f32(center.x), cy = checked_f32(center.y), cz = checked_f32(center.z);
    const auto hx = checked_f32(half.x), hy = checked_f32(half.y), hz = checked_f32(half.z);
    if (!cx || !cy || !cz || !hx || !hy || !hz) return fail;
    const auto c = PhysicsVector3::try_new(*cx, *cy, *cz);
    if (!c) return fail;
    const auto shape = PhysicsShape::try_new(*c, {*hx, *hy, *hz}, kind);
    if (!shape) return fail;
    return *shape;
}

std::expected<void, PhysicalArenaMaterializationError> create_switched_off(
    drav_host_api::PhysicsWorld& host, drav_host_api::PhysicsBodyId id,
    const PhysicsBodyProperties& properties, std::span<const PhysicsShape> shapes) {
    // The resting transform is only a placeholder; launch supplies the real pose and velocities
    // when a ship dies.
    const auto spec =
        drav_host_api::PhysicsBodySpec::try_new(id, resting_transform(), properties, shapes);
    if (!spec)
        return std::unexpected(
            PhysicalArenaMaterializationError::of(MaterializationKind::InvalidCollisionPrimitive));
    if (auto created = host.create_physics_body(*spec); !created)
        return std::unexpected(PhysicalArenaMaterializationError::of_host(created.error()));
    // The body has to exist before it can be switched off, hence the second call. Until spawn
    // launches it, it stays in the pool as an inactive body.
    if (auto off = host.set_physics_body_active(id, false); !off)
        return std::unexpected(PhysicalArenaMaterializationError::of_host(off.error()));
    return {};
}

}  // namespace

// Converts the integer event fields to floats: centimetres are divided by 100 and direction parts
// by 1000. A position of 250 becomes 2.5 and a direction part of -500 becomes -0.5. The direction
// is not normalized here.
std::optional<ShipDestructionImpact> ShipDestructionImpact::from_compact(
    const CombatDestructionImpact& compact, bool explosive) noexcept {
    using drav_core::numeric::i32_to_f32;
    ShipDestructionImpact impact;
    for (std::size_t a = 0; a < 3; ++a) {
        impact.position[a] = i32_to_f32(compact.position_centimetres[a]) / 100.0f;
        impact.direction[a] = i32_to_f32(compact.direction_milliper[a]) / 1000.0f;
    }
    impact.speed = drav_core::numeric::u32_to_f32(compact.speed_centimetres_per_second) / 100.0f;
    impact.explosive = explosive;
    if (!debris_detail::finite(impact.position) || !debris_detail::finite(impact.direction) ||
        !std::isfinite(impact.speed))
        return std::nullopt;
    return impact;
}

namespace physical_ship_debris {

// Each step can be undone (a shift-xor or a multiplication by an odd number), so different inputs
// always give different outputs. Zero maps to zero.
std::uint32_t mix32(std::uint32_t h) noexcept {
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// Looks only at the low 16 bits and maps 0 to 0.0 and 0xFFFF to 1.0, both ends included. Callers
// rotate or shift the seed first, so that several numbers can be drawn from one seed.
float fraction16(std::uint32_t x) noexcept {
    return drav_core::numeric::u32_to_f32(x & 0xFFFFu) / 65535.0f;
}

// Stretches the 0 to 1 fraction to -1 to 1: 0 becomes -1.0 and 0xFFFF becomes 1.0.
float signed16(std::uint32_t x) noexcept {
    return f32_fma(fraction16(x), 2.0f, -1.0f);
}

std::uint32_t destruction_event_seed(std::uint8_t player, std::uint32_t counter,
                                     const std::optional<ShipDestructionImpact>& impact) noexcept {
    // Unsigned arithmetic wraps on purpose here. Both multipliers are odd, so for one player every
    // different counter gives a different seed. Player 0 with counter 0 and no impact yields 0,
    // which is a valid seed.
    const std::uint32_t h = mix32((counter * 0x85EBCA6Bu) ^ (player * 0x9E3779B9u));
    if (!impact) return h;
    std::uint32_t s = h ^ (impact->explosive ? 0xA74C68E5u : 0x51F29D31u);
    const std::array<float, 6> words{impact->position[0],  impact->position[1],
                                     impact->position[2],  impact->direction[0],
                                     impact->direction[1], impact->direction[2]};
    // Each word is rotated by its own amount (0, 5, up to 25 bits) and mixed into the result of
    // the round before, so the same values in another order lead to another seed. The raw float
    // bits are used, which makes 0.0 and -0.0 count as different.
    for (int i = 0; i < 6; ++i)
        s = mix32(
            rotl(drav_core::bit_cast<std::uint32_t>(words[static_cast<std::size_t>(i)]), 5 * i) ^
            s);
    s ^= drav_core::bit_cast<std::uint32_t>(impact->speed);
    return mix32(s);
}

// Ranks the three components by score and always picks the best two; the third joins only for an
// odd seed. The result is indexed by component, not by rank.
std::optional<std::array<bool, 3>> selected_components(
    const drav_ship_data::ShipDestructionProduct& product, std::uint32_t seed) noexcept {
    if (product.components.size() != 3) return std::nullopt;
    std::array<float, 3> score{};
    for (std::size_t c = 0; c < 3; ++c) {
        const auto& component = product.components[c];
        const std::uint32_t r = mix32(component.deterministicSeed ^ seed) & 0xFFFFu;
        // The random part spans 0 to 1 and each priority step adds 0.85, so luck can overturn one
        // step but not two. Priority 1 with a draw of 0.10 scores 0.95 and loses to priority 0
        // with a draw of 0.97.
        score[c] = drav_core::numeric::u32_to_f32(r) / 65535.0f +
                   drav_core::numeric::i32_to_f32(component.qualityPriority) * kQualityWeight;
    }
    // Only the first two entries are meaningful yet; the last is overwritten when component 2 is
    // inserted. On a tie, component 0 stays ahead of component 1.
    std::array<std::size_t, 3> ranking{0, 1, 0};
    if (score[1] > score[0]) ranking = {1, 0, 0};
    // Component 2 goes after every ranked component that scores at least as much.
    std::size_t position = 0;
    for (std::size_t i = 0; i < 2; ++i)
        if (score[ranking[i]] >= score[2]) position = i + 1;
    // Shifts the lower ranks back to make room. With scores 0.5, 0.9 and 0.7 the ranking starts as
    // 1, 0, position becomes 1, and the result is 1, 2, 0.
    for (std::size_t i = 2; i > position; --i)
        ranking[i] = ranking[i - 1];
    ranking[position] = 2;
    std::array<bool, 3> selected{};
    selected[ranking[0]] = true;
    selected[ranking[1]] = true;
    if ((seed & 1u) != 0) selected[ranking[2]] = true;
    return selected;
}

// Draws an axis in the body's own frame, turns it into world space with q, and scales it by a
// speed between minimum and maximum. Axis and speed use different rotations of the same seed.
std::expected<PhysicsVector3, HostPhysicsError> angular_velocity(double minimum, double maximum,
                                                                 const std::array<float, 4>& q,
                                                                 std::uint32_t seed) noexcept {
    const Vec3 axis = normalized_or({signed16(seed), signed16(rotl(seed, 9)), signed16(seed >> 11)},
                                    {1.0f, 0.0f, 0.0f});
    const Vec3 world = rotated(q, axis);
    const float s = fraction16(rotl(seed, 5));
    const auto lo = checked_f32(minimum);
    const auto hi = checked_f32(maximum);
    if (!lo || !hi) return debris_detail::invalid_argument();
    // Blends linearly between the limits: with limits 2 and 6 and s at 0.25 this is 2 × 0.75 +
    // 0.25 × 6 = 3.
    const float speed = f32_fma(*lo, 1.0f - s, s * *hi);
    const auto spin = debris_detail::vector({world[0] * speed, world[1] * speed, world[2] * speed});
    if (!spin) return debris_detail::invalid_argument();
    return *spin;
}

// Computes where a component starts and how it flies off. Its centre goes from node frame to ship
// frame to world, then a launch direction and speed are drawn and added to the ship's own
// velocity. Nothing in the host is touched, so spawn can call this before it commits to anything.
std::expected<DebrisMotion, HostPhysicsError> component_motion(
    const drav_ship_data::PreparedShip& ship,
    const drav_ship_data::ShipDestructionComponent& component, std::uint32_t seed,
    const drav_host_api::PhysicsTransform& ship_transform, float cannon_pitch,
    const std::optional<ShipDestructionImpact>& impact) noexcept {
    const drav_ship_data::ShipNode* node = nullptr;
    for (const auto& candidate : ship.manifest().nodes) {
        if (candidate.id == component.nodeID) {
            node = &candidate;
            break;
        }
    }
    if (node == nullptr) return debris_detail::invalid_argument();
    drav_ship_data::ShipFrame frame = node->localFrame;
    // The node moved by the cannon pitch joint needs its pitched frame; with the resting
    // localFrame the part would jump to the unpitched pose at the moment of death.
    if (const auto joint = ship.cannon_pitch_joint(); joint && joint->childNodeID == node->id) {
        const auto pitched = ship.cannon_pitch_node_frame(cannon_pitch);
        if (!pitched) return debris_detail::invalid_argument();
        frame = *pitched;
    }
    const auto& O = frame.position;
    const auto& F = frame.forward;
    const auto& U = frame.up;
    const auto& L = component.localCenter;
    // The side axis is up × forward. With up (0,1,0) and forward (0,0,1) it is (1,0,0).
    const drav_ship_data::ShipVector3 S{f64_fma(U.y, F.z, -(F.y * U.z)),
                                        f64_fma(U.z, F.x, -(U.x * F.z)),
                                        f64_fma(U.x, F.y, -(U.y * F.x))};
    // Computes O + S·L.x + U·L.y + F·L.z. With the axes above, O at (1,0,0) and L at (2,3,4) the
    // result is (3,3,4). Keep the grouping, since floating-point sums can change in the last bits
    // when reordered.
    const std::array<double, 3> p{((S.x * L.x + O.x) + U.x * L.y) + F.x * L.z,
                                  ((S.y * L.x + O.y) + U.y * L.y) + F.y * L.z,
                                  ((S.z * L.x + O.z) + U.z * L.y) + F.z * L.z};
    const auto world = physics_frame::world_ship_frame(
        physics_frame::ShipLocalFrame{p, {F.x, F.y, F.z}, {U.x, U.y, U.z}}, ship_transform);
    if (!world) return debris_detail::invalid_argument();
    const auto q = physics_frame::frame_orientation(to_vec(world->forward), to_vec(world->up));
    if (!q) return debris_detail::invalid_argument();
    const Vec3 P = to_vec(world->position);
    // Gives each component its own random numbers within one destruction event; the sum may wrap
    // around.
    const std::uint32_t seed2 = seed + component.deterministicSeed;

    using drav_core::numeric::f64_to_f32;
    const auto& sd = component.separationDirection;
    // This direction is rotated but not normalized, so its length affects the blend with the
    // impact below.
    const Vec3 d = rotated(*q, {f64_to_f32(sd.x), f64_to_f32(sd.y), f64_to_f32(sd.z)});

    Vec3 dir{};
    // Without an impact the component follows its separation direction alone, and a direction
    // without usable length is an error because there is nothing to fall back on.
    if (!impact) {
        const float len = length(d);
        if (!usable_length(len)) return debris_detail::invalid_argument();
        dir = divided(d, len);
    } else {
        const Vec3 r{P[0] - impact->position[0], P[1] - impact->position[1],
                     P[2] - impact->position[2]};
        // Points from the impact to the component. If the two coincide there is no such direction,
        // and the separation direction takes its place.
        const Vec3 r_hat = normalized_or(r, d);
        const float si = impact->speed;
        // The weights g, h and k add up to 1. The impact direction gets g, from 0.48 to 0.74 and
        // growing with speed; the outward direction gets h, from 0.10 to 0.18; the separation
        // direction gets the rest. At speed 140 g is 140/210, about 0.667, so with h at 0.14 about
        // 0.193 is left for k.
        const float g = plain_min(0.74f, plain_max(0.48f, si / (si + 70.0f)));
        const float h = fraction16(seed2 >> 13) * 0.08f + 0.10f;
        const float k = (1.0f - g) - h;
        Vec3 v{};
        for (std::size_t a = 0; a < 3; ++a)
            v[a] = f32_fma(impact->direction[a], g, d[a] * k + r_hat[a] * h);
        // Opposing directions can cancel each other out, so the length must be checked before the
        // division.
        const float len = length(v);
        if (!usable_length(len)) return debris_detail::invalid_argument();
        dir = divided(v, len);
    }
    const float s = fraction16(rotl(seed2, 11));
    const auto lo = checked_f32(component.minimumLinearSpeed);
    const auto hi = checked_f32(component.maximumLinearSpeed);
    if (!lo || !hi) return debris_detail::invalid_argument();
    const float speed = f32_fma(*lo, 1.0f - s, s * *hi);
    const Vec3 V = to_vec(ship_transform.linear_velocity);
    // The launch speed is added on top of the ship's velocity, so debris of a moving ship keeps
    // travelling with it.
    const Vec3 velocity{f32_fma(dir[0], speed, V[0]), f32_fma(dir[1], speed, V[1]),
                        f32_fma(dir[2], speed, V[2])};
    const auto spin =
        angular_velocity(component.minimumAngularSpeed, component.maximumAngularSpeed, *q, seed2);
    if (!spin) return std::unexpected(spin.error());
    return motion(*q, P, velocity, to_vec(*spin));
}

// Computes the motion of the whole-ship wreck. It starts at the ship's own position and
// orientation; only the spin, and with an impact also the velocity, differ from the ship's last
// state.
std::expected<DebrisMotion, HostPhysicsError> wreck_motion(
    std::uint32_t seed, const drav_host_api::PhysicsTransform& ship_transform,
    const std::optional<ShipDestructionImpact>& impact) noexcept {
    // The constant gives the wreck a number stream of its own, separate from the seeds used for
    // the components.
    const std::uint32_t h = mix32(seed ^ 0x6F31A89Du);
    const Vec3 a =
        normalized_or({signed16(h), signed16(rotl(h, 9)) * kWreckSideScale, signed16(h >> 11)},
                      {1.0f, 0.0f, 0.0f});
    const Vec3 V = to_vec(ship_transform.linear_velocity);
    const float vs = length(V);
    // Grows from 0 towards 1 with the ship's speed and reaches 0.5 at 220, so faster ships tumble
    // more without an unbounded spin.
    const float travel = vs / (vs + 220.0f);
    const auto& Q = ship_transform.orientation;
    const std::array<float, 4> q{Q.s(), Q.x(), Q.y(), Q.z()};
    const Vec3 P0 = to_vec(ship_transform.position);
    if (!impact) {
        // Without an impact the wreck keeps the ship's velocity unchanged and spins at 0.18 when
        // at rest, rising towards 0.40 with speed.
        const float spin = travel * 0.22f + 0.18f;
        return motion(q, P0, V, {a[0] * spin, a[1] * spin, a[2] * spin});
    }
    const Vec3& D = impact->direction;
    const Vec3 r{impact->position[0] - P0[0], impact->position[1] - P0[1],
                 impact->position[2] - P0[2]};
    // The lever arm from ship centre to impact, crossed with the push direction, is the axis an
    // off-centre hit turns the ship around. A hit straight through the centre gives a zero
    // product, and the random axis is used instead.
    const Vec3 c_hat = normalized_or(cross(r, D), a);
    const float si = impact->speed;
    // The push is a speed share held between 0.18 and 0.72, times 8 for explosive and 5.5 for
    // other impacts. At impact speed 110 the share is 0.5, giving 4.0 or 2.75.
    const float j =
        plain_min(0.72f, plain_max(0.18f, si / (si + 110.0f))) * (impact->explosive ? 8.0f : 5.5f);
    const Vec3 velocity{f32_fma(D[0], j, V[0]), f32_fma(D[1], j, V[1]), f32_fma(D[2], j, V[2])};
    // Mixes some of the random axis into the impact axis so similar hits do not all tumble alike.
    // If the two cancel out, the impact axis is used alone.
    const Vec3 n = normalized_or(
        {f32_fma(c_hat[0], 0.82f, a[0] * 0.18f), f32_fma(c_hat[1], 0.82f, a[1] * 0.18f),
         f32_fma(c_hat[2], 0.82f, a[2] * 0.18f)},
        c_hat);
    // With impact speed 180 and ship speed 220 the sum is 0.21 + 0.18 + 0.09 = 0.48, and an
    // explosive impact raises it to about 0.566.
    const float spin = (((si / (si + 180.0f)) * kWreckSpinShare + 0.18f) + travel * 0.18f) *
                       (impact->explosive ? 1.18f : 1.0f);
    return motion(q, P0, velocity, {n[0] * spin, n[1] * spin, n[2] * spin});
}

// The upper lifetime limit exists because spawn stores the lifetime in a 16-bit countdown.
// Selection, motions and body lookup all work with arrays of exactly three components.
bool validate_product(const drav_ship_data::ShipDestructionProduct& product) noexcept {
    return product.lifetimeTicks >= 1 && product.lifetimeTicks <= 65535 &&
           product.components.size() == 3 && product.maximumHeroBodies == 3;
}

}  // namespace physical_ship_debris

// Wreck ids form one unbroken range, which body_updated relies on to recognise them by id.
drav_host_api::PhysicsBodyId ship_wreck_body_id(std::size_t index) {
    assert(index < kShipWreckSlots && "wreck index below 16");
    return debris_body_id(kFirstShipWreckBodyId + static_cast<std::uint32_t>(index));
}

// Returns empty pools. spawn then marks each death as handled and launches nothing.
PhysicalShipHeroDebris PhysicalShipHeroDebris::disabled() {
    return PhysicalShipHeroDebris{};
}

std::expected<PhysicalShipHeroDebris, PhysicalArenaMaterializationError>
PhysicalShipHeroDebris::materialize(drav_host_api::PhysicsWorld& host,
                                    const drav_ship_data::PreparedShip& ship) {
    const auto fail = std::unexpected(
        PhysicalArenaMaterializationError::of(MaterializationKind::InvalidCollisionPrimitive));
    std::vector<PhysicsShape> storage;
    storage.reserve(drav_host_api::PhysicsBodySpec::kMaxShapes);
    const auto& shapes = ship.manifest().gameplayCollision.shapes;
    // The wreck takes over all gameplay collision boxes as one cluster, so their number has to fit
    // into a single body.
    if (shapes.size() < 2 || shapes.size() > drav_host_api::PhysicsBodySpec::kMaxShapes)
        return fail;
    for (const auto& shape : shapes) {
        if (shape.kind != "box") return fail;
        auto box = box_from(shape.center, shape.halfExtents,
                            drav_host_api::PhysicsShapeKind::box_cluster());
        if (!box) return std::unexpected(box.error());
        storage.push_back(*box);
    }
    const auto properties = PhysicsBodyProperties::try_new_with_damping(
        kWreckMass, kGroupShipDebris, kMaskDebris, false, false, kWreckDamping, kWreckDamping);
    if (!properties) return fail;

    PhysicalShipHeroDebris pools;
    pools.wrecks.reserve(kShipWreckSlots);
    for (std::size_t i = 0; i < kShipWreckSlots; ++i) {
        const auto id = ship_wreck_body_id(i);
        if (auto made = create_switched_off(host, id, *properties, storage); !made)
            return std::unexpected(made.error());
        // The position in wrecks equals the slot number; spawn and upkeep index the pool by slot
        // and depend on this order.
        pools.wrecks.push_back(PhysicalShipWreckBody{resting_transform(), debris_detail::zero(), 0,
                                                     0, 0, id, static_cast<std::uint8_t>(i), false,
                                                     0});
    }
    // A ship without destruction data still gets its wreck pool, but spawn leaves it unused.
    if (const auto& destruction = ship.manifest().destruction) {
        if (auto made = pools.materialize_components(host, *destruction); !made)
            return std::unexpected(made.error());
    }
    // Remembers which product the bodies were built from, so that spawn can refuse a ship whose
    // shapes do not belong to these bodies.
    pools.product_identity = ship_identity(ship);
    return pools;
}

// Creates one body per component for each wreck slot, slot by slot. The id offset n is slot × 3 +
// component, so slot 2 with component 1 gets offset 7. A body keeps its slot and component for
// good; only its motion state changes later.
std::expected<void, PhysicalArenaMaterializationError>
PhysicalShipHeroDebris::materialize_components(
    drav_host_api::PhysicsWorld& host, const drav_ship_data::ShipDestructionProduct& product) {
    const auto fail = std::unexpected(
        PhysicalArenaMaterializationError::of(MaterializationKind::InvalidCollisionPrimitive));
    if (!physical_ship_debris::validate_product(product)) return fail;
    std::vector<PhysicsShape> storage;
    storage.reserve(drav_host_api::PhysicsBodySpec::kMaxShapes);
    debris.reserve(kShipDebrisBodies);
    std::uint32_t n = 0;
    for (std::size_t slot = 0; slot < kShipWreckSlots; ++slot) {
        for (std::size_t c = 0; c < product.components.size(); ++c) {
            const auto& component = product.components[c];
            // Checked before the id is formed, so an id can never run past the range reserved for
            // ship debris.
            if (n > kLastShipDebrisBodyId - kFirstShipDebrisBodyId)
                return std::unexpected(
                    PhysicalArenaMaterializationError::of(MaterializationKind::Capacity));
            const auto& boxes = component.collisionShapes;
            if (boxes.empty() || boxes.size() > drav_host_api::PhysicsBodySpec::kMaxShapes)
                return fail;
            storage.clear();
            for (const auto& shape : boxes) {
                auto box = box_from(shape.center, shape.halfExtents,
                                    drav_host_api::PhysicsShapeKind::box());
                if (!box) return std::unexpected(box.error());
                storage.push_back(*box);
            }
            const auto mass = checked_f32(component.presentationMass);
            // A mass of zero is let through here; only a negative one, or one that does not fit in
            // a float, is refused.
            if (!mass || *mass < 0.0f) return fail;
            const auto properties = PhysicsBodyProperties::try_new_with_damping(
                *mass, kGroupShipDebris, kMaskDebris, false, false,
                debris_detail::kDebrisLinearDamping, debris_detail::kDebrisAngularDamping);
            if (!properties) return fail;
            const auto id = debris_body_id(kFirstShipDebrisBodyId + n);
            if (auto made = create_switched_off(host, id, *properties, storage); !made)
                return std::unexpected(made.error());
            debris.push_back(PhysicalShipDebrisBody{resting_transform(), debris_detail::zero(), 0,
                                                    0, 0, id, static_cast<std::uint8_t>(c),
                                                    static_cast<std::uint8_t>(slot), false, 0});
            ++n;
        }
    }
    return {};
}

// Keeps the kill data until synchronize finds the victim without armor, so it has to run before
// that call to have an effect. A second record for the same player replaces the first.
void PhysicalShipHeroDebris::record_destruction(const CombatEliminationEvent& elimination) {
    assert(elimination.victim_player_id < 24 && "elimination victim is a player slot");
    PendingShipDestruction destruction{elimination.destruction_seed, std::nullopt};
    if (elimination.destruction_impact) {
        switch (elimination.weapon) {
            case CombatWeapon::KineticRocket:
            case CombatWeapon::EmpRocket:
            case CombatWeapon::Explosion:
                destruction.impact =
                    ShipDestructionImpact::from_compact(*elimination.destruction_impact, true);
                break;
            case CombatWeapon::Plasma:
                destruction.impact =
                    ShipDestructionImpact::from_compact(*elimination.destruction_impact, false);
                break;
            // These kills carry no usable impact for the debris, so only the seed is kept and the
            // motions take their paths without an impact.
            case CombatWeapon::ShieldBeam:
            case CombatWeapon::Ramming:
                break;
        }
    }
    pending[elimination.victim_player_id] = destruction;
}

// Returns the positions in debris of the three bodies tied to a slot, in creation order. Fewer
// than three is an invalid argument, more than three a capacity error.
std::expected<std::array<std::size_t, 3>, HostPhysicsError>
PhysicalShipHeroDebris::destruction_body_indices(std::size_t slot,
                                                 std::size_t expected_count) const {
    if (expected_count != 3) return debris_detail::invalid_argument();
    std::array<std::size_t, 3> indices{};
    std::size_t found = 0;
    for (std::size_t i = 0; i < debris.size(); ++i) {
        if (debris[i].wreck_slot != slot) continue;
        if (found == 3) return std::unexpected(HostPhysicsError::Capacity);
        indices[found++] = i;
    }
    if (found < 3) return debris_detail::invalid_argument();
    return indices;
}

// Runs over the player slots and spawns debris once per death. The handled flag blocks repeats
// while the player stays dead and is cleared as soon as armor is above zero again.
std::expected<void, HostPhysicsError> PhysicalShipHeroDebris::synchronize(
    drav_host_api::PhysicsWorld& host, const drav_ship_data::PreparedShip* ship,
    std::span<const std::optional<PhysicalPlayerShip>> ships,
    const AuthoritativePlasmaWeaponWorld& plasma) {
    const std::size_t count = std::min<std::size_t>(ships.size(), pending.size());
    for (std::size_t slot = 0; slot < count; ++slot) {
        if (!ships[slot]) continue;
        const PhysicalPlayerShip& victim = *ships[slot];
        if (victim.vitality.armor > 0.0f) {
            handled[slot] = false;
            // Drops a record that was never used, so that it cannot shape a later death of the
            // same player.
            pending[slot].reset();
            continue;
        }
        if (handled[slot]) continue;
        // A missing ship is an error only once a death needs debris; living or already handled
        // players do not get this far.
        if (ship == nullptr) {
            pending[slot].reset();
            return debris_detail::invalid_argument();
        }
        // The record is taken before spawn runs. If spawn fails, handled stays false and the next
        // call tries again, then with the seed built from the player's counter.
        const auto taken = std::exchange(pending[slot], std::nullopt);
        const auto player = plasma.player(drav_gameplay::PlayerId{static_cast<std::uint8_t>(slot)});
        const float pitch = player ? player->cannon_pitch_radians : 0.0f;
        if (auto spawned =
                spawn(host, *ship, victim, static_cast<std::uint8_t>(slot), pitch, taken);
            !spawned)
            return spawned;
    }
    return {};
}

// Works in three stages: check and compute everything, launch the bodies in the host, then update
// the pool state. An error in the first stage leaves host and pools unchanged, and one in the
// second is rolled back.
std::expected<void, HostPhysicsError> PhysicalShipHeroDebris::spawn(
    drav_host_api::PhysicsWorld& host, const drav_ship_data::PreparedShip& ship,
    const PhysicalPlayerShip& victim, std::uint8_t player, float pitch,
    const std::optional<PendingShipDestruction>& pending_destruction) {
    const auto& destruction = ship.manifest().destruction;
    if (debris.empty() || wrecks.empty() || !destruction) {
        // Counts as handled so that the same death is not looked at again on each call.
        handled[player] = true;
        return {};
    }
    if (ship.manifest().shipID != kGameShipId || !product_identity ||
        ship_identity(ship) != product_identity)
        return debris_detail::invalid_argument();
    std::size_t slot = kShipWreckSlots;
    for (std::size_t i = 0; i < kShipWreckSlots; ++i) {
        if (!wreck_slots[i].in_use) {
            slot = i;
            break;
        }
    }
    if (slot == kShipWreckSlots) {
        // With all slots busy the death gets no debris and is only counted; the counter stops at
        // its maximum instead of wrapping to zero.
        if (dropped_destructions != UINT64_MAX) ++dropped_destructions;
        handled[player] = true;
        return {};
    }
    if (slot >= wrecks.size()) return std::unexpected(HostPhysicsError::Capacity);
    const auto indices = destruction_body_indices(slot, 3);
    if (!indices) return std::unexpected(indices.error());
    if (destruction->components.size() != 3) return debris_detail::invalid_argument();
    for (const std::size_t i : *indices)
        if (debris[i].component_index > 2) return debris_detail::invalid_argument();

    std::uint32_t seed = 0;
    std::optional<ShipDestructionImpact> impact;
    if (pending_destruction) {
        seed = pending_destruction->seed;
        impact = pending_destruction->impact;
    } else {
        // Used when no kill was recorded. The counter grows with each successful spawn, so
        // repeated deaths of one player get different seeds.
        seed = physical_ship_debris::destruction_event_seed(player, destruction_counters[player],
                                                            std::nullopt);
    }

    // Motions are computed for all three components, even the one that may not be selected, so
    // that an invalid value is found before the first host call.
    std::array<std::optional<DebrisMotion>, 3> motions{};
    for (std::size_t b = 0; b < 3; ++b) {
        const auto& body = debris[(*indices)[b]];
        auto moved = physical_ship_debris::component_motion(
            ship, destruction->components[body.component_index], seed, victim.transform, pitch,
            impact);
        if (!moved) return std::unexpected(moved.error());
        motions[b] = *moved;
    }
    const auto selected = physical_ship_debris::selected_components(*destruction, seed);
    if (!selected) return debris_detail::invalid_argument();
    const auto wreck = physical_ship_debris::wreck_motion(seed, victim.transform, impact);
    if (!wreck) return std::unexpected(wreck.error());

    auto& wreck_body = wrecks[slot];
    // A refused call takes back every body this spawn switched on.
    auto roll_back = [&](std::size_t launched) {
        (void)host.set_physics_body_active(wreck_body.body, false);
        // The count includes the body whose launch just failed, so that one is switched off too.
        // Results are ignored because the caller needs the error that started the rollback.
        for (std::size_t b = 0; b < launched; ++b)
            if ((*selected)[debris[(*indices)[b]].component_index])
                (void)host.set_physics_body_active(debris[(*indices)[b]].body, false);
    };
    if (auto launched = debris_detail::launch(host, wreck_body.body, *wreck); !launched) {
        roll_back(0);
        return launched;
    }
    for (std::size_t b = 0; b < 3; ++b) {
        const auto& body = debris[(*indices)[b]];
        if (!(*selected)[body.component_index]) continue;
        if (auto launched = debris_detail::launch(host, body.body, *motions[b]); !launched) {
            roll_back(b + 1);
            return launched;
        }
    }

    // Pool state changes only after every launch has succeeded, so a failed spawn never leaves a
    // slot or body marked as in use.
    for (std::size_t b = 0; b < 3; ++b) {
        auto& body = debris[(*indices)[b]];
        if ((*selected)[body.component_index]) {
            body.transform = motions[b]->transform;
            body.angular_velocity = motions[b]->angular_velocity;
            body.in_use = true;
            body.player = player;
            body.age = 0;
            body.resting_count = 0;
            body.update_state = kDebrisFollowed;
        } else {
            // A component that was not selected stays out of use; body_updated and the aging in
            // upkeep then pass over it.
            body.in_use = false;
            body.angular_velocity = debris_detail::zero();
        }
    }
    wreck_body.transform = wreck->transform;
    wreck_body.angular_velocity = wreck->angular_velocity;
    wreck_body.in_use = true;
    wreck_body.player = player;
    wreck_body.age = 0;
    wreck_body.resting_count = 0;
    wreck_body.update_state = kDebrisFollowed;
    wreck_slots[slot] =
        ShipWreckSlot{static_cast<std::uint16_t>(destruction->lifetimeTicks), player, true};
    ++destruction_counters[player];
    handled[player] = true;
    return {};
}

// Tells the caller whether the body belongs to these pools. An update for a pooled body that is
// not in use still returns true, but its content is dropped.
bool PhysicalShipHeroDebris::body_updated(const drav_host_api::PhysicsBodyUpdate& update) {
    const std::uint32_t id = update.body.get();
    if (id >= kFirstShipWreckBodyId && id <= kLastShipWreckBodyId) {
        for (auto& wreck : wrecks) {
            if (wreck.body != update.body) continue;
            if (wreck.in_use) debris_detail::take_followed_update(wreck, update);
            return true;
        }
        return false;
    }
    if (id >= kFirstShipDebrisBodyId && id <= kLastShipDebrisBodyId) {
        for (auto& body : debris) {
            if (body.body != update.body) continue;
            if (body.in_use) debris_detail::take_followed_update(body, update);
            return true;
        }
    }
    return false;
}

// Takes one step off the countdown of every busy slot per call. A lifetime of 3 goes to 2, then to
// 1, and the third call switches the bodies off and frees the slot.
std::expected<void, HostPhysicsError> PhysicalShipHeroDebris::upkeep(
    drav_host_api::PhysicsWorld& host) {
    for (std::size_t slot = 0; slot < kShipWreckSlots; ++slot) {
        auto& entry = wreck_slots[slot];
        if (!entry.in_use) continue;
        if (entry.countdown > 1) {
            if (slot < wrecks.size() && wrecks[slot].in_use) {
                // The wreck is aged without an age limit, whereas its components get
                // kDebrisAgeLimit.
                if (auto aged = debris_detail::age(host, wrecks[slot], std::nullopt); !aged)
                    return aged;
            }
            for (auto& body : debris) {
                if (body.wreck_slot != slot || !body.in_use) continue;
                if (auto aged = debris_detail::age(host, body, kDebrisAgeLimit); !aged) return aged;
            }
            --entry.countdown;
            continue;
        }
        // Covers all bodies of the slot, including a component that was not selected for launch.
        for (auto& body : debris) {
            if (body.wreck_slot != slot) continue;
            if (auto off = debris_detail::switch_off(host, body); !off) return off;
            body.in_use = false;
        }
        if (slot < wrecks.size()) {
            if (auto off = debris_detail::switch_off(host, wrecks[slot]); !off) return off;
            wrecks[slot].in_use = false;
        }
        // Cleared last, so after a refused switch-off the slot is still busy and the next upkeep
        // repeats the cleanup before spawn can reuse it.
        entry = ShipWreckSlot{};
    }
    return {};
}

}  // namespace drav_runtime
