/*
 * Runs a fixed pool of physics bodies that stand in for the large pieces of a collapsing tower.
 * Materializing creates the bodies up front, three per variant of each destructible product in
 * use, and leaves them inactive in the host. A spawn claims a free entry and an idle variant,
 * derives each piece's position, velocity and spin from socket data, a seed and an optional
 * impact, then launches it. Host updates are then fed back into the pool records, and upkeep ages
 * the pieces and switches them off when the entry's countdown ends. Entries and bodies are linked
 * by product index and variant, not by pointer.
 */
#include "drav_runtime/physical_tower_debris.h"

#include <bit>
#include <cassert>
#include <cmath>

#include "arena_data/destruction.h"
#include "arena_data/tables.h"
#include "debris_bodies.h"
#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "drav_runtime/physical_ship_world.h"

namespace drav_runtime {

namespace {

using arena_data::ArenaInfrastructureDestructionComponent;
using drav_core::math::f32_fma;
using drav_core::math::f32_hypot;
using drav_core::math::f32_sqrt;
using drav_core::math::plain_max;
using drav_core::math::plain_min;
using drav_core::numeric::i32_to_f32;
using drav_core::numeric::u32_to_f32;
using drav_host_api::HostPhysicsError;
using MaterializationKind = PhysicalArenaMaterializationErrorKind;

// Lower bound for a length that may be used as a divisor; the assert below pins the exact bit
// pattern so that the cut-off cannot drift.
constexpr float kBad = 1.1920929e-7f;  // 2^-23
static_assert(drav_core::bit_cast<std::uint32_t>(kBad) == 0x34000000u);
constexpr std::array<float, 3> kMass{4.0f, 9.0f, 18.0f};
// Indexed by mass class together with kSpinBase: spin is base plus a 0 to 1 fraction of range, so
// class 0 gives 0.75 to 1.20 and class 2 gives 0.35 to 0.60.
constexpr std::array<float, 3> kSpinRange{0.45f, 0.35f, 0.25f};
static_assert(drav_core::bit_cast<std::uint32_t>(kSpinRange[0]) == 0x3EE66666u);
static_assert(drav_core::bit_cast<std::uint32_t>(kSpinRange[1]) == 0x3EB33333u);
static_assert(drav_core::bit_cast<std::uint32_t>(kSpinRange[2]) == 0x3E800000u);
constexpr std::array<float, 3> kSpinBase{0.75f, 0.55f, 0.35f};
static_assert(drav_core::bit_cast<std::uint32_t>(kSpinBase[1]) == 0x3F0CCCCDu);
static_assert(drav_core::bit_cast<std::uint32_t>(kSpinBase[2]) == 0x3EB33333u);
constexpr std::uint32_t kSeedBase = 0x50C00000u;
constexpr std::uint32_t kGolden = 0x9E3779B9u;

bool bad(float x) noexcept {
    // The negated comparison makes NaN count as bad, which x <= kBad would let through. Infinity
    // is rejected too, so a length that passes can be divided by.
    return !(x > kBad) || !std::isfinite(x);
}

drav_host_api::PhysicsBodyId tower_debris_body_id(std::uint32_t n) {
    // The dereference below depends on a non-zero sum, and the assert disappears in NDEBUG builds,
    // so callers must keep n in the reserved id range, as materialize does before calling.
    const auto id = drav_host_api::PhysicsBodyId::try_new(kFirstTowerDebrisBodyId + n);
    assert(id && "tower debris ids are non-zero");
    return *id;
}

float millimetres(std::int32_t value) noexcept {
    return i32_to_f32(value) / 1000.0f;
}

}  // namespace

namespace physical_tower_debris {

// Resolves a socket to the product it deploys. The result holds pointers into the arena, so it
// must not outlive it. An unknown socket, one with no assembly, or an assembly index past the
// product list gives nullopt.
std::optional<SocketProduct> product_for_socket(const arena_data::PreparedArenaData& arena,
                                                std::uint32_t socket_index) {
    for (const auto& socket : arena.sockets) {
        if (socket.index != socket_index) continue;
        if (!socket.deployment_assembly_index ||
            *socket.deployment_assembly_index >= arena.infrastructure_products.size())
            return std::nullopt;
        return SocketProduct{&socket,
                             &arena.infrastructure_products[*socket.deployment_assembly_index]};
    }
    return std::nullopt;
}

// Searches by the stored component_index, not by position in the span, since the destruction list
// need not line up with product.components. Returns null when nothing matches.
const ArenaInfrastructureDestructionComponent* destruction_component(
    std::span<const ArenaInfrastructureDestructionComponent> components,
    std::uint32_t component_index) {
    for (const auto& component : components)
        if (component.component_index == component_index) return &component;
    return nullptr;
}

// Counts the sockets that deploy the product, capped at 4, because that is how many towers of one
// kind can have debris at once. Sockets with an empty optional never compare equal. This compares
// with product.index while product_for_socket uses the same value as a list position, so the two
// must agree.
std::uint32_t deployed_product_pool_slots(const arena_data::PreparedArenaData& arena,
                                          std::uint32_t product_index) {
    std::uint32_t count = 0;
    for (const auto& socket : arena.sockets)
        if (socket.deployment_assembly_index == product_index) ++count;
    return std::min<std::uint32_t>(count, 4);
}

std::expected<drav_host_api::PhysicsVector3, PhysicalArenaMaterializationError> physics_vector(
    float x, float y, float z) {
    const auto v = drav_host_api::PhysicsVector3::try_new(x, y, z);
    if (!v)
        return std::unexpected(
            PhysicalArenaMaterializationError::of(MaterializationKind::InvalidCollisionPrimitive));
    return *v;
}

// Builds the boxes relative to the component's collision centre, which debris_transform adds back
// into the body position. With a shape centre of 2500, a collision centre of 2000 and scale 1.5,
// the local offset is 0.5 * 1.5 = 0.75.
std::expected<std::vector<drav_host_api::PhysicsShape>, PhysicalArenaMaterializationError>
tower_debris_shapes(const ArenaInfrastructureDestructionComponent& component, float scale) {
    const auto fail = std::unexpected(
        PhysicalArenaMaterializationError::of(MaterializationKind::InvalidCollisionPrimitive));
    std::vector<drav_host_api::PhysicsShape> shapes;
    shapes.reserve(component.collision_shapes.size());
    // Converting to float before subtracting avoids signed integer overflow for centres that lie
    // far apart.
    const float dcx = i32_to_f32(component.collision_center_x_millimeters);
    const float dcy = i32_to_f32(component.collision_center_y_millimeters);
    const float dcz = i32_to_f32(component.collision_center_z_millimeters);
    for (const auto& shape : component.collision_shapes) {
        const auto center =
            physics_vector((i32_to_f32(shape.center_x_millimeters) - dcx) / 1000.0f * scale,
                           (i32_to_f32(shape.center_y_millimeters) - dcy) / 1000.0f * scale,
                           (i32_to_f32(shape.center_z_millimeters) - dcz) / 1000.0f * scale);
        if (!center) return std::unexpected(center.error());
        const std::array<float, 3> half{millimetres(shape.half_extent_x_millimeters) * scale,
                                        millimetres(shape.half_extent_y_millimeters) * scale,
                                        millimetres(shape.half_extent_z_millimeters) * scale};
        const auto box = drav_host_api::PhysicsShape::try_new(
            *center, half, drav_host_api::PhysicsShapeKind::box());
        if (!box) return fail;
        shapes.push_back(*box);
    }
    return shapes;
}

// Computes where a piece starts and how fast it leaves. Without an impact, or with a near-zero
// detachment speed, the seeded detachment velocity is used unchanged; otherwise only its direction
// is bent and its speed L is kept.
std::expected<drav_host_api::PhysicsTransform, HostPhysicsError> debris_transform(
    const arena_data::ArenaSocket& socket, const arena_data::ArenaInfrastructureProduct& product,
    const ArenaInfrastructureDestructionComponent& component, std::uint32_t seed_base,
    const std::optional<StructureImpact>& impact) {
    // Socket coordinates are used undivided while product and component offsets are in
    // thousandths, so only the fallback height goes through millimetres.
    const float e =
        socket.world_y ? i32_to_f32(*socket.world_y) : millimetres(product.root_y_millimeters);
    if (component.component_index >= product.components.size())
        return debris_detail::invalid_argument();
    const float k =
        i32_to_f32(product.components[component.component_index].scale_permille) / 1000.0f;
    // Only the collision centre is multiplied by the component scale; the local centre is not.
    // Regrouping these float sums can change rounding and so the resulting bits.
    const float x =
        (i32_to_f32(socket.world_x) + millimetres(component.local_center_x_millimeters)) +
        millimetres(component.collision_center_x_millimeters) * k;
    const float y = (e + millimetres(component.local_center_y_millimeters)) +
                    millimetres(component.collision_center_y_millimeters) * k;
    const float z =
        (millimetres(component.local_center_z_millimeters) + i32_to_f32(socket.world_z)) +
        millimetres(component.collision_center_z_millimeters) * k;
    // Unsigned arithmetic wraps by design. The multiplier is odd, so different socket indices
    // always give different products modulo 2^32. spawn builds the same sum for the tumble, and
    // the two must stay equal for velocity and spin to share a seed.
    const std::uint32_t t = seed_base + component.deterministic_seed + socket.index * kGolden;
    const auto detached =
        arena_data::destruction::infrastructure_destruction_detachment_velocity(component, t);
    std::array<float, 3> v{detached.x, detached.y, detached.z};
    const float L = f32_sqrt(debris_detail::squared_length(v[0], v[1], v[2]));
    if (impact && L > kBad) {
        const std::array<float, 3> u{v[0] / L, v[1] / L, v[2] / L};
        const float hu = f32_hypot(u[0], u[2]);
        // The horizontal directions fall back in a chain: detachment defaults to +X, impact
        // direction defaults to detachment, and the offset towards the impact point defaults to
        // the impact direction. Each is therefore unit length even for a purely vertical input.
        float hux = 1.0f, huz = 0.0f;
        if (!bad(hu)) {
            hux = u[0] / hu;
            huz = u[2] / hu;
        }
        const auto& D = impact->direction;
        const float hd = f32_hypot(D[0], D[2]);
        float a = hux, b = huz;
        if (!bad(hd)) {
            a = D[0] / hd;
            b = D[2] / hd;
        }
        const float rx = impact->position[0] - x;
        const float rz = impact->position[2] - z;
        const float hr = f32_hypot(rx, rz);
        float hrx = a, hrz = b;
        if (!bad(hr)) {
            hrx = rx / hr;
            hrz = rz / hr;
        }
        // The lowest seed bit picks which side the small sideways push goes to.
        const float sigma = (t & 1u) == 0 ? 1.0f : -1.0f;
        const float s = impact->speed;
        // Faster impacts pull the heading more strongly towards their own direction, within
        // limits: speed 0 gives 0.48, speed 60 gives 60/120 = 0.5, and speed 240 gives 0.8, cut to
        // 0.78.
        const float w = plain_min(0.78f, plain_max(0.48f, s / (s + 60.0f)));
        // What remains after the impact weight and the 0.1 sideways share goes to the detachment
        // direction; with w = 0.5 that is 0.4.
        const float k2 = (1.0f - w) + (-0.1f);
        // Blends three horizontal parts: impact direction, detachment direction, and a vector at
        // right angles to the offset towards the impact point, (-hrz, hrx) times sigma.
        float X = f32_fma(a, w, k2 * hux + (hrz * sigma) * (-0.1f));
        float Z = f32_fma(b, w, (sigma * hrx) * 0.1f + k2 * huz);
        const float n = f32_hypot(X, Z);
        // The parts can cancel out, leaving no heading to normalise, so the detachment heading is
        // used instead.
        if (bad(n)) {
            X = hux;
            Z = huz;
        } else {
            X = X / n;
            Z = Z / n;
        }
        // Vertical impact direction can shift the rise by at most 0.35 * 0.18 = 0.063 either way.
        const float sy = plain_min(0.35f, plain_max(-0.35f, D[1])) * 0.18f;
        // The lower limit keeps every deflected piece moving upwards at first, and the upper one
        // leaves a horizontal share of at least about 0.69.
        const float Y = plain_min(0.72f, plain_max(0.12f, f32_fma(u[1], 0.82f, sy)));
        // Sizing the horizontal part as sqrt(1 - Y*Y) keeps the direction at unit length, so
        // multiplying by L restores the original speed. Y = 0.6 gives h = 0.8.
        const float h = f32_sqrt(plain_max(1.0f - Y * Y, 0.0f));
        v = {(X * h) * L, Y * L, (Z * h) * L};
    }
    const auto position = debris_detail::vector({x, y, z});
    const auto velocity = debris_detail::vector(v);
    if (!position || !velocity) return debris_detail::invalid_argument();
    return drav_host_api::PhysicsTransform{*position, drav_host_api::PhysicsOrientation::identity(),
                                           *velocity};
}

// Derives a spin from separate seed bits: bits 8 to 15 and 24 to 31 for a spare axis, 16 to 23 for
// strength and tilt size, and bit 6 for tilt sign. The same inputs give the same spin.
std::array<float, 3> deterministic_tumble_angular_velocity(
    std::uint8_t mass_class, const drav_host_api::PhysicsVector3& linear_velocity,
    std::uint32_t seed) {
    // Classes above 2 share the last table entry instead of reading past the arrays.
    const std::size_t c = std::min<std::size_t>(mass_class, 2);
    // Maps a byte to -1 to 1: 0 gives -1 and 255 gives 1.
    const float a = u32_to_f32((seed >> 8) & 0xFFu) / 127.5f - 1.0f;
    const float b = u32_to_f32(seed >> 24) / 127.5f - 1.0f;
    const float hab = f32_hypot(a, b);
    const float m = u32_to_f32((seed >> 16) & 0xFFu) / 255.0f;
    float tilt = m * 0.08f + 0.1f;
    if ((seed & 0x40u) != 0) tilt = -tilt;
    const float spin = m * kSpinRange[c] + kSpinBase[c];
    const float vx = linear_velocity.x();
    const float vz = linear_velocity.z();
    const float d = f32_hypot(vx, vz);
    float hx = 0.0f, hz = -1.0f;
    if (!bad(d)) {
        // The axis is horizontal and at right angles to the travel direction, signed so that the
        // piece rolls forwards: travel along +X gives the axis (0, -1) in X and Z.
        hx = vz / d;
        hz = -(vx / d);
    } else if (!bad(hab)) {
        hx = b / hab;
        hz = -(a / hab);
    }
    // The horizontal axis has length 1, so this factor normalises it together with the tilt, and
    // the result's length equals spin.
    const float k = 1.0f / f32_sqrt(tilt * tilt + 1.0f);
    return {spin * (k * hx), spin * (k * tilt), (k * hz) * spin};
}

}  // namespace physical_tower_debris

// An empty pool makes spawn return success without doing anything, so callers need no separate
// switch.
PhysicalTowerHeroDebris PhysicalTowerHeroDebris::disabled() {
    return PhysicalTowerHeroDebris{};
}

// Creates the bodies in product, variant, component order, with ids rising from the first reserved
// one. A product deployed by six sockets gets four variants and so twelve bodies. Products without
// destruction data or without sockets take no ids.
std::expected<PhysicalTowerHeroDebris, PhysicalArenaMaterializationError>
PhysicalTowerHeroDebris::materialize(drav_host_api::PhysicsWorld& host,
                                     const arena_data::PreparedArenaData& arena) {
    const auto fail = std::unexpected(
        PhysicalArenaMaterializationError::of(MaterializationKind::InvalidCollisionPrimitive));
    PhysicalTowerHeroDebris pool;
    pool.bodies.reserve(kLastTowerDebrisBodyId - kFirstTowerDebrisBodyId + 1);
    std::uint32_t n = 0;
    for (const auto& product : arena.infrastructure_products) {
        if (!product.destruction) continue;
        const std::uint32_t slots =
            physical_tower_debris::deployed_product_pool_slots(arena, product.index);
        if (slots == 0) continue;
        std::array<const ArenaInfrastructureDestructionComponent*, 3> hero{};
        std::size_t heroes = 0;
        for (const auto& component : product.destruction->components) {
            if (!component.collision_eligible) continue;
            // Exactly three collision-eligible components are required, since spawn always
            // launches pieces in threes; more or fewer fails the whole pool.
            if (heroes == 3) return fail;
            hero[heroes++] = &component;
        }
        if (heroes != 3) return fail;
        for (std::uint32_t v = 0; v < slots; ++v) {
            for (const auto* h : hero) {
                // Checked before the id is formed, so a pool that outgrows the reserved range
                // reports Capacity and does not run into other ids.
                if (kFirstTowerDebrisBodyId + n > kLastTowerDebrisBodyId)
                    return std::unexpected(
                        PhysicalArenaMaterializationError::of(MaterializationKind::Capacity));
                const auto id = tower_debris_body_id(n);
                if (h->component_index >= product.components.size()) return fail;
                const float scale =
                    i32_to_f32(product.components[h->component_index].scale_permille) / 1000.0f;
                auto shapes = physical_tower_debris::tower_debris_shapes(*h, scale);
                if (!shapes) return std::unexpected(shapes.error());
                if (shapes->empty() || shapes->size() > drav_host_api::PhysicsBodySpec::kMaxShapes)
                    return fail;
                const auto properties = drav_host_api::PhysicsBodyProperties::try_new_with_damping(
                    kMass[static_cast<std::size_t>(h->mass_class)], kGroupTowerDebris, kMaskDebris,
                    false, false, debris_detail::kDebrisLinearDamping,
                    debris_detail::kDebrisAngularDamping);
                if (!properties) return fail;
                const auto spec = drav_host_api::PhysicsBodySpec::try_new(id, resting_transform(),
                                                                          *properties, *shapes);
                if (!spec) return fail;
                if (auto created = host.create_physics_body(*spec); !created)
                    return std::unexpected(
                        PhysicalArenaMaterializationError::of_host(created.error()));
                // Bodies wait inactive until spawn launches them, so the resting pose used here
                // takes no part in the simulation.
                if (auto off = host.set_physics_body_active(id, false); !off)
                    return std::unexpected(PhysicalArenaMaterializationError::of_host(off.error()));
                pool.bodies.push_back(PhysicalTowerHeroDebrisBody{
                    0, 0, id, product.index, h->component_index, resting_transform(),
                    debris_detail::zero(), 0, 0, 0, static_cast<std::uint8_t>(v)});
                ++n;
            }
        }
    }
    return pool;
}

// Starts the debris for one collapsed tower. Having no free entry or no idle variant is not an
// error: the collapse is counted as dropped and success is returned, so a busy pool only costs the
// visual pieces.
std::expected<void, HostPhysicsError> PhysicalTowerHeroDebris::spawn(
    drav_host_api::PhysicsWorld& host, const arena_data::PreparedArenaData& arena,
    std::uint32_t socket_index, const std::optional<StructureImpact>& impact) {
    if (bodies.empty()) return {};
    TowerDestructionEntry* entry = nullptr;
    for (auto& candidate : entries) {
        if (candidate.in_use == 0) {
            entry = &candidate;
            break;
        }
    }
    if (entry == nullptr) {
        // The counter stops at its maximum instead of wrapping back to zero.
        if (dropped_collapses != UINT64_MAX) ++dropped_collapses;
        return {};
    }
    const auto found = physical_tower_debris::product_for_socket(arena, socket_index);
    if (!found || !found->product->destruction) return debris_detail::invalid_argument();
    const auto& product = *found->product;

    std::optional<std::uint8_t> variant;
    // A variant qualifies only if it exists for this product and none of its pieces is in use. The
    // limit of 4 must match the cap in deployed_product_pool_slots.
    for (std::uint8_t v = 0; v < 4 && !variant; ++v) {
        bool exists = false, busy = false;
        for (const auto& body : bodies) {
            if (body.product_index != product.index || body.variant != v) continue;
            exists = true;
            busy = busy || body.in_use != 0;
        }
        if (exists && !busy) variant = v;
    }
    if (!variant) {
        if (dropped_collapses != UINT64_MAX) ++dropped_collapses;
        return {};
    }
    std::array<std::size_t, 3> picked{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        if (bodies[i].product_index != product.index || bodies[i].variant != *variant) continue;
        if (count == 3) return std::unexpected(HostPhysicsError::Capacity);
        picked[count++] = i;
    }
    if (count < 3) return debris_detail::invalid_argument();

    // Passed to debris_transform as its seed base, and reused below for the tumble seed.
    const std::uint32_t base = socket_index + kSeedBase;
    std::array<std::optional<DebrisMotion>, 3> motions{};
    for (std::size_t b = 0; b < 3; ++b) {
        const auto& body = bodies[picked[b]];
        const auto* component = physical_tower_debris::destruction_component(
            product.destruction->components, body.component_index);
        if (component == nullptr) return debris_detail::invalid_argument();
        const auto transform = physical_tower_debris::debris_transform(*found->socket, product,
                                                                       *component, base, impact);
        if (!transform) return std::unexpected(transform.error());
        const std::uint32_t t = component->deterministic_seed + base + socket_index * kGolden;
        const auto spin =
            debris_detail::vector(physical_tower_debris::deterministic_tumble_angular_velocity(
                static_cast<std::uint8_t>(component->mass_class), transform->linear_velocity, t));
        if (!spin) return debris_detail::invalid_argument();
        motions[b] = DebrisMotion{*transform, *spin};
        if (auto launched = debris_detail::launch(host, body.body, *motions[b]); !launched) {
            // Undo includes the piece whose launch just failed, because the host may have been
            // partly changed by then. Errors here are dropped so that the launch error is the one
            // reported.
            for (std::size_t undo = 0; undo <= b; ++undo)
                (void)host.set_physics_body_active(bodies[picked[undo]].body, false);
            return launched;
        }
    }
    // Records are written only after all three launches have succeeded, so a failed launch leaves
    // the variant and the entry free for a later collapse.
    for (std::size_t b = 0; b < 3; ++b) {
        auto& body = bodies[picked[b]];
        body.in_use = 1;
        body.socket_index = socket_index;
        body.transform = motions[b]->transform;
        body.angular_velocity = motions[b]->angular_velocity;
        body.age = 0;
        body.resting_count = 0;
        body.update_state = kDebrisFollowed;
    }
    *entry = TowerDestructionEntry{1, product.index, socket_index, kCollapseTicks, *variant};
    return {};
}

// The return value says whether the id belongs to this pool, not whether the update was used. An
// update for an idle body is claimed but ignored, so it cannot overwrite a retired record.
bool PhysicalTowerHeroDebris::body_updated(const drav_host_api::PhysicsBodyUpdate& update) {
    for (auto& body : bodies) {
        if (body.body != update.body) continue;
        if (body.in_use != 0) debris_detail::take_followed_update(body, update);
        return true;
    }
    return false;
}

// Advances each live entry by one tick per call. A host error returns at once, before that entry's
// countdown is changed or cleared, so an expiry that failed is tried again on the next call.
std::expected<void, HostPhysicsError> PhysicalTowerHeroDebris::upkeep(
    drav_host_api::PhysicsWorld& host) {
    for (auto& entry : entries) {
        if (entry.in_use == 0) continue;
        // Testing for 1 makes the entry last as many calls as its countdown: from 3 it drops to 2,
        // then 1, and the third call retires it. It also keeps the decrement below from going
        // under zero.
        const bool expired = entry.countdown <= 1;
        for (auto& body : bodies) {
            if (body.product_index != entry.product_index || body.variant != entry.variant)
                continue;
            if (expired) {
                if (auto off = debris_detail::switch_off(host, body); !off) return off;
                // Cleared only after the host has switched the body off, since this flag is what
                // lets spawn pick the variant again.
                body.in_use = 0;
            } else if (body.in_use != 0) {
                if (auto aged = debris_detail::age(host, body, kAgeLimit); !aged) return aged;
            }
        }
        if (expired) {
            entry = TowerDestructionEntry{};
        } else {
            --entry.countdown;
        }
    }
    return {};
}

}  // namespace drav_runtime
