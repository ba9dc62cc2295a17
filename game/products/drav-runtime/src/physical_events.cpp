#include "drav_runtime/physical_events.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "drav_core/math.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/physical_ship_contacts.h"
#include "drav_runtime/plasma_weapon_world.h"

namespace drav_runtime {

namespace {

using drav_core::math::f32_fma;
using drav_core::math::f32_sqrt;

constexpr float kRamClearance = 0.02f;
static_assert(std::bit_cast<std::uint32_t>(kRamClearance) == 0x3ca3d70au);
constexpr float kNormalThreshold = 1e-4f;
static_assert(std::bit_cast<std::uint32_t>(kNormalThreshold) == 0x38d1b717u);

bool in_range(std::uint32_t id, std::uint32_t first, std::uint32_t count) {
    return id >= first && id < first + count;
}

// The slot of a ship hull body, or none.
std::optional<std::size_t> ship_slot(const AuthoritativePhysicalShipWorld& world,
                                     std::uint32_t id) {
    if (id < kHullBodyIdBase || id >= kHullBodyIdBase + kShipSlots) return std::nullopt;
    const std::size_t slot = id - kHullBodyIdBase;
    const auto& ship = world.ships[slot];
    if (!ship || ship->body.get() != id) return std::nullopt;
    return slot;
}

// The first point of the smallest separation; NaN separations never win a comparison, so the
// first point stands unless a smaller one follows.
const drav_host_api::PhysicsContact* deepest(
    std::span<const drav_host_api::PhysicsContact> points) {
    if (points.empty()) return nullptr;
    const drav_host_api::PhysicsContact* best = &points[0];
    for (const auto& point : points.subspan(1)) {
        if (point.distance < best->distance) best = &point;
    }
    return best;
}

template <class World>
void add_pending(World& world, std::uint8_t slot, std::uint32_t other) {
    if (world.pending_count < world.pending_contacts.size()) {
        world.pending_contacts[world.pending_count++] = PendingProjectileContact{slot, other};
    } else if (world.dropped_pending != std::numeric_limits<std::uint64_t>::max()) {
        ++world.dropped_pending;
    }
}

}  // namespace

void PhysicalEvents::body_updated(const drav_host_api::PhysicsBodyUpdate& update) {
    if (world_.ship_debris.body_updated(update)) return;
    if (world_.tower_debris.body_updated(update)) return;
    if (world_.deployable_debris.body_updated(update)) return;
    const auto slot = ship_slot(world_, update.body.get());
    if (!slot) return;
    PhysicalPlayerShip& ship = *world_.ships[*slot];
    if (!ship.active) return;
    ship.transform = update.transform;
}

void PhysicalEvents::collision(const drav_host_api::PhysicsCollision& collision) {
    if (world_.contact_count != std::numeric_limits<std::uint64_t>::max()) ++world_.contact_count;
    if (error) return;
    const std::uint32_t a = collision.first.get();
    const std::uint32_t b = collision.second.get();
    const auto slot_a = ship_slot(world_, a);
    const auto slot_b = ship_slot(world_, b);
    if (!slot_a && !slot_b) return;

    std::expected<void, PhysicalShipWorldUpdateError> resolved;
    if (!slot_a || !slot_b) {
        const bool ship_is_b = slot_b.has_value();
        std::optional<physical_ship_contacts::StaticContact> contact;
        const auto* point = deepest(collision.contacts);
        // A NaN separation counts as penetrating.
        if (point != nullptr && !(point->distance >= 0.0f)) {
            contact = physical_ship_contacts::StaticContact{
                point->distance, ship_is_b ? point->point_on_first : point->point_on_second,
                ship_is_b
                    ? std::array<float, 3>{-point->normal[0], -point->normal[1], -point->normal[2]}
                    : point->normal};
        }
        assert(world_.resources && "a running physical world holds its resources");
        physical_ship_contacts::StaticContactContext context{world_.ships,
                                                             world_.wall_impacts,
                                                             arena_,
                                                             world_.arena_bodies,
                                                             world_.resources->query_scratch,
                                                             match_};
        resolved = physical_ship_contacts::resolve_static_collision(
            context, ship_is_b ? *slot_b : *slot_a, ship_is_b ? a : b, contact);
    } else {
        if (*slot_a == *slot_b) return;
        const auto* point = deepest(collision.contacts);
        if (point == nullptr || !(point->distance < 0.0f)) return;
        const auto& n = point->normal;
        const float length =
            f32_sqrt(f32_fma(n[2], n[2], f32_fma(n[1], n[1], f32_fma(n[0], n[0], 0.0f))));
        if (!(length >= kNormalThreshold)) return;
        resolved = physical_ship_contacts::resolve_ram_pair(
            world_.ships, *slot_a, *slot_b, {n[0] / length, n[1] / length, n[2] / length},
            std::fabs(point->distance) + kRamClearance, match_);
    }
    if (!resolved) error = resolved.error();
}

RuntimePhysicsEvents::RuntimePhysicsEvents(PhysicalEvents& physical,
                                           AuthoritativePlasmaWeaponWorld& plasma,
                                           AuthoritativeGuidedWeaponWorld& guided)
    : physical_(physical), plasma_(plasma), guided_(guided) {
    plasma_.pending_count = 0;
    guided_.pending_count = 0;
}

void RuntimePhysicsEvents::body_updated(const drav_host_api::PhysicsBodyUpdate& update) {
    physical_.body_updated(update);
}

void RuntimePhysicsEvents::collision(const drav_host_api::PhysicsCollision& collision) {
    const std::uint32_t a = collision.first.get();
    const std::uint32_t b = collision.second.get();
    const bool plasma_a = in_range(a, kFirstPlasmaBodyId, kPlasmaBodyCount);
    const bool plasma_b = in_range(b, kFirstPlasmaBodyId, kPlasmaBodyCount);
    if (plasma_a || plasma_b) {
        if (plasma_a && plasma_b) return;
        const std::uint32_t own = plasma_a ? a : b;
        add_pending(plasma_, static_cast<std::uint8_t>(own - kFirstPlasmaBodyId), plasma_a ? b : a);
        return;
    }
    const bool rocket_a = in_range(a, kFirstGuidedBodyId, kGuidedBodyCount);
    const bool rocket_b = in_range(b, kFirstGuidedBodyId, kGuidedBodyCount);
    if (rocket_a || rocket_b) {
        if (rocket_a && rocket_b) return;
        const std::uint32_t own = rocket_a ? a : b;
        add_pending(guided_, static_cast<std::uint8_t>(own - kFirstGuidedBodyId), rocket_a ? b : a);
        return;
    }
    physical_.collision(collision);
}

std::expected<void, PlasmaWeaponWorldUpdateError> RuntimePhysicsEvents::resolve_plasma_contacts() {
    return {};
}

std::expected<void, GuidedWeaponWorldUpdateError> RuntimePhysicsEvents::resolve_guided_contacts() {
    return {};
}

namespace explosion_chain {

std::expected<void, PhysicalShipWorldUpdateError> resolve_explosion_chains() {
    return {};
}

}  // namespace explosion_chain

}  // namespace drav_runtime
