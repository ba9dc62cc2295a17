/*
 * Routes the physics host's callbacks into the ship world. A body update is offered to the three
 * debris members first and otherwise moves an active ship's transform. A collision is sorted by
 * body id: projectile contacts are recorded in per-body batches, while ship contacts are resolved
 * at once through physical_ship_contacts. RuntimePhysicsEvents does that sorting and hands
 * everything else to PhysicalEvents, which keeps the first failure in error and from then on only
 * counts collisions.
 */
#include "drav_runtime/physical_events.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_runtime/combat_world.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/guided_weapon_world_error.h"
#include "drav_runtime/physical_ship_contacts.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_runtime/plasma_weapon_world_error.h"

namespace drav_runtime {

namespace {

using drav_core::math::f32_fma;
using drav_core::math::f32_sqrt;

// Added to the penetration depth so that a rammed pair ends up slightly apart instead of exactly
// touching.
constexpr float kRamClearance = 0.02f;
static_assert(drav_core::bit_cast<std::uint32_t>(kRamClearance) == 0x3ca3d70au);
constexpr float kNormalThreshold = 1e-4f;
static_assert(drav_core::bit_cast<std::uint32_t>(kNormalThreshold) == 0x38d1b717u);

// The range is half-open, so first + count is already outside. The sum must fit in 32 bits for the
// test to hold.
bool in_range(std::uint32_t id, std::uint32_t first, std::uint32_t count) {
    return id >= first && id < first + count;
}

// The slot of a ship hull body, or none.
std::optional<std::size_t> ship_slot(const AuthoritativePhysicalShipWorld& world,
                                     std::uint32_t id) {
    if (id < kHullBodyIdBase || id >= kHullBodyIdBase + kShipSlots) return std::nullopt;
    const std::size_t slot = id - kHullBodyIdBase;
    const auto& ship = world.ships[slot];
    // An id in the hull range is not enough: the slot must hold a ship that still owns this body,
    // otherwise an event could reach a different ship.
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
        // The strict comparison keeps the earlier of two equal points: distances -0.1, -0.3, -0.3
        // yield the second. A NaN in the first point is never replaced, as nothing compares less
        // than NaN.
        if (point.distance < best->distance) best = &point;
    }
    return best;
}

}  // namespace

void PhysicalEvents::body_updated(const drav_host_api::PhysicsBodyUpdate& update) {
    // A true result means the body was claimed, which ends the search, so a claimed body never
    // reaches the ship lookup.
    if (world_.ship_debris.body_updated(update)) return;
    if (world_.tower_debris.body_updated(update)) return;
    if (world_.deployable_debris.body_updated(update)) return;
    const auto slot = ship_slot(world_, update.body.get());
    if (!slot) return;
    PhysicalPlayerShip& ship = *world_.ships[*slot];
    // An inactive ship keeps its last transform, whatever the host still reports for its body.
    if (!ship.active) return;
    ship.transform = update.transform;
}

void PhysicalEvents::collision(const drav_host_api::PhysicsCollision& collision) {
    // Counted before the error check, so the total keeps rising after a failure. It stops at the
    // maximum instead of wrapping to zero.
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
            // The contact is restated from the ship's side: the point lies on the other body and
            // the normal is the direction that pushes the ship out. A ship that comes second with
            // normal (0, 1, 0) therefore gets (0, -1, 0).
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
        // An empty contact, from no points or a separation of zero or more, is still passed on and
        // resolves to nothing.
        resolved = physical_ship_contacts::resolve_static_collision(
            context, ship_is_b ? *slot_b : *slot_a, ship_is_b ? a : b, contact);
    } else {
        // resolve_ram_pair requires two different slots, so a hull reported against itself must
        // stop here.
        if (*slot_a == *slot_b) return;
        const auto* point = deepest(collision.contacts);
        // Unlike the static branch, a NaN separation is dropped here.
        if (point == nullptr || !(point->distance < 0.0f)) return;
        const auto& n = point->normal;
        const float length =
            f32_sqrt(f32_fma(n[2], n[2], f32_fma(n[1], n[1], f32_fma(n[0], n[0], 0.0f))));
        // Written as a negated comparison so that a NaN length is rejected too, before the
        // divisions below.
        if (!(length >= kNormalThreshold)) return;
        // A distance of -0.10 is passed as a separation of 0.12, which the callee splits between
        // both ships.
        resolved = physical_ship_contacts::resolve_ram_pair(
            world_.ships, *slot_a, *slot_b, {n[0] / length, n[1] / length, n[2] / length},
            std::fabs(point->distance) + kRamClearance, match_);
    }
    if (!resolved) error = resolved.error();
}

RuntimePhysicsEvents::RuntimePhysicsEvents(PhysicalEvents& physical,
                                           const WeaponContactContext& context)
    : physical_(physical), context_(context) {}

void RuntimePhysicsEvents::body_updated(const drav_host_api::PhysicsBodyUpdate& update) {
    physical_.body_updated(update);
}

void RuntimePhysicsEvents::record(bool plasma, std::uint32_t projectile_body, std::uint32_t other,
                                  const drav_host_api::PhysicsCollision& collision,
                                  bool projectile_is_first) {
    const auto contact = collision_pipeline::pending_contact(context_.ships, context_.strategic,
                                                             collision, other, projectile_is_first);
    auto& batch = context_.batch;
    if (plasma) {
        // The caller has already matched the id against this range, so the subtraction cannot wrap
        // below zero.
        const std::size_t index = projectile_body - kFirstPlasmaBodyId;
        assert(index < kPlasmaContactBatches && "plasma table index within its batch");
        batch.plasma_contacts[index].record(contact);
        batch.plasma_dirty[index] = true;
    } else {
        const std::size_t index = projectile_body - kFirstGuidedBodyId;
        assert(index < kGuidedContactBatches && "guided table index within its batch");
        batch.guided_contacts[index].record(contact);
        batch.guided_dirty[index] = true;
    }
}

// Plasma is tested before guided bodies, so a plasma body hitting a guided one is recorded once,
// in the plasma batch with the guided body as the other side. Two projectiles of the same kind are
// ignored. Projectile contacts return early and so do not raise contact_count.
void RuntimePhysicsEvents::collision(const drav_host_api::PhysicsCollision& collision) {
    const std::uint32_t a = collision.first.get();
    const std::uint32_t b = collision.second.get();
    const bool plasma_a = in_range(a, kFirstPlasmaBodyId, kPlasmaBodyCount);
    const bool plasma_b = in_range(b, kFirstPlasmaBodyId, kPlasmaBodyCount);
    if (plasma_a) {
        if (!plasma_b) record(true, a, b, collision, true);
        return;
    }
    if (plasma_b) {
        // The ids are swapped so that the projectile comes first in the arguments; the final flag
        // preserves its real place in the collision.
        record(true, b, a, collision, false);
        return;
    }
    const bool rocket_a = in_range(a, kFirstGuidedBodyId, kGuidedBodyCount);
    const bool rocket_b = in_range(b, kFirstGuidedBodyId, kGuidedBodyCount);
    if (rocket_a) {
        if (!rocket_b) record(false, a, b, collision, true);
        return;
    }
    if (rocket_b) {
        record(false, b, a, collision, false);
        return;
    }
    physical_.collision(collision);
}

}  // namespace drav_runtime
