/*
 * Finds what a projectile touches during one fixed step and hands the touches out nearest first.
 * Contacts come from two places: a sweep of the projectile against the ships' shields and hulls,
 * and collisions reported by the physics engine, which are classified by body number. They are
 * meant for the same table, which has one entry for each ship's shield and hull and one for each
 * other kind of target. The ships' swept hulls can be built once in a cache and shared by many
 * projectiles; the cache has to be prepared from the same ship positions that the sweep then
 * reads.
 */
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/math_vector.h"
#include "drav_runtime/compound_contact.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/physical_strategic_world.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_runtime/plasma_weapon_world_error.h"
#include "drav_runtime/projectile_contacts.h"
#include "world_helpers.h"

namespace drav_runtime {

namespace {

using drav_core::math::dot3_fma;
using drav_core::math::f32_fma;
using drav_core::math::f32_sqrt;
using Vec3 = physics_frame::Vec3;
using Target = ProjectileContactTarget;

using detail::kFixedStepSeconds;
// Compared with a squared length, the relative travel within one step: below about 0.0001 units
// the projectile and the shield count as not moving against each other, which also keeps the
// division by that square away from zero.
constexpr float kDegenerateSpeed = 1e-8f;
static_assert(drav_core::bit_cast<std::uint32_t>(kDegenerateSpeed) == 0x322bcc77u);
// Also a limit on a squared length, so offsets up to about 0.000345 units count as having no
// usable direction.
constexpr float kShortestOffset = 1.1920929e-7f;
static_assert(drav_core::bit_cast<std::uint32_t>(kShortestOffset) == 0x34000000u);

// Layout of the pending table: relay shield 0, player shields 1 to 24, player hulls 25 to 48, then
// four single entries, 53 in all. These are table positions, not body numbers; among physics
// bodies, hulls take 1 to 24 and shields 25 to 48, the other way round.
constexpr std::size_t kRelayEntry = 0;
constexpr std::size_t kShieldEntry = 1;
constexpr std::size_t kHullEntry = 25;
constexpr std::size_t kTowerEntry = 49;
constexpr std::size_t kHangarEntry = 50;
constexpr std::size_t kDeployableEntry = 51;
constexpr std::size_t kArenaEntry = 52;

// Stops at the largest value instead of wrapping to zero.
void saturating_increment(std::uint64_t& counter) {
    if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

// Orders contacts that compete for one table entry by body number, then by the bits of the point,
// so the survivor doesn't depend on the order of recording. The bits compare as unsigned numbers,
// so negative coordinates sort after positive ones. Without a point the zeros sort first for the
// same body.
std::array<std::uint32_t, 4> contact_key(const PendingProjectileContact& contact) {
    if (contact.point_state != PendingProjectileContact::kWithPoint) {
        return {contact.other_body, 0, 0, 0};
    }
    return {contact.other_body, drav_core::bit_cast<std::uint32_t>(contact.point[0]),
            drav_core::bit_cast<std::uint32_t>(contact.point[1]),
            drav_core::bit_cast<std::uint32_t>(contact.point[2])};
}

Vec3 vec(const drav_host_api::PhysicsVector3& v) {
    return {v.x(), v.y(), v.z()};
}

Vec3 sub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

float dot(const Vec3& a, const Vec3& b) {
    return dot3_fma(a[0], a[1], a[2], b[0], b[1], b[2]);
}

bool finite(const Vec3& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

PendingProjectileContact contact_of(Target target, std::uint32_t body, const Vec3& point) {
    PendingProjectileContact contact;
    contact.point_state = PendingProjectileContact::kWithPoint;
    contact.point = point;
    contact.target = target;
    contact.other_body = body;
    return contact;
}

Target ship_target(Target::Kind kind, std::size_t slot) {
    Target target;
    target.kind = kind;
    target.slot = static_cast<std::uint8_t>(slot);
    return target;
}

// Each box covers its centre's path widened by its bound: from 0 to 4 with bound 1 it spans -1 to
// 5. Ranges that just touch count as overlapping, and one separated axis is enough to reject. This
// is a coarse filter before the exact sweep.
bool bounds_overlap(const compound_contact::SweptBox& a, const compound_contact::SweptBox& b) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const float a_min = std::fmin(a.start_center[axis], a.end_center[axis]) - a.bound[axis];
        const float a_max = std::fmax(a.start_center[axis], a.end_center[axis]) + a.bound[axis];
        const float b_min = std::fmin(b.start_center[axis], b.end_center[axis]) - b.bound[axis];
        const float b_max = std::fmax(b.start_center[axis], b.end_center[axis]) + b.bound[axis];
        if (a_max < b_min || b_max < a_min) return false;
    }
    return true;
}

// The box at the end of its sweep, without motion, for tests that need a single pose.
compound_contact::OrientedBox standing(const compound_contact::SweptBox& box) {
    return compound_contact::OrientedBox{box.end_center, box.axes, box.half_extents, box.bound};
}

// The start pose borrows the orientation of the end pose, so the sweep covers the ship's travel
// but not its turning. The caller must have checked that the start is finite, as the checked
// vector is dereferenced below.
compound_contact::SweptCompound sweep_hull(const PhysicalPlayerShip& ship, const Vec3& start,
                                           const PhysicalShipProfile& profile) {
    assert(profile.hull_shapes.size() <= compound_contact::kMaxCompoundBoxes &&
           "at most 16 swept ship boxes");
    std::array<compound_contact::CompoundBox, compound_contact::kMaxCompoundBoxes> boxes{};
    const std::size_t count = compound_contact::compound_boxes(profile.hull_shapes, boxes);
    const auto start_position =
        drav_host_api::PhysicsVector3::try_new(start[0], start[1], start[2]);
    assert(start_position && "ship start position checked finite");
    const drav_host_api::PhysicsTransform from{*start_position, ship.transform.orientation,
                                               ship.transform.linear_velocity};
    return compound_contact::swept_compound(std::span(boxes.data(), count), from, ship.transform);
}

// Encloses all swept boxes of the hull. With no boxes the minimum stays at plus infinity and the
// maximum at minus infinity, a region that finite bounds can't reach.
void bounds_of(ShipSweepCache::Ship& ship) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
        float lo = std::numeric_limits<float>::infinity();
        float hi = -std::numeric_limits<float>::infinity();
        for (std::size_t b = 0; b < ship.hull.count; ++b) {
            const auto& box = ship.hull.boxes[b];
            lo = std::fmin(
                lo, std::fmin(box.start_center[axis], box.end_center[axis]) - box.bound[axis]);
            hi = std::fmax(
                hi, std::fmax(box.start_center[axis], box.end_center[axis]) + box.bound[axis]);
        }
        ship.min[axis] = lo;
        ship.max[axis] = hi;
    }
}

// Whether the swept box's bounds reach the region; a NaN bound never rejects.
bool bounds_reach(const compound_contact::SweptBox& box, const std::array<float, 3>& min,
                  const std::array<float, 3>& max) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const float lo = std::fmin(box.start_center[axis], box.end_center[axis]) - box.bound[axis];
        const float hi = std::fmax(box.start_center[axis], box.end_center[axis]) + box.bound[axis];
        if (hi < min[axis] || max[axis] < lo) return false;
    }
    return true;
}

}  // namespace

// Fills the cache for ships that are active and have armour. The stored transform is the end of
// the step, so the start is found by going back along the velocity for one step.
void ShipSweepCache::prepare(const PhysicalShipSlots& slots, const PhysicalShipProfile& profile) {
    for (std::size_t slot = 0; slot < ships.size(); ++slot) {
        Ship& entry = ships[slot];
        // Cleared before the checks, so a slot that is now empty or destroyed can't offer the hull
        // of an earlier step.
        entry.ready = false;
        if (!slots[slot]) continue;
        const PhysicalPlayerShip& ship = *slots[slot];
        // Written as a negated comparison so that a NaN armour value is skipped as well.
        if (!(ship.vitality.armor > 0.0f) || !ship.active) continue;
        const Vec3 end = vec(ship.transform.position);
        const Vec3 velocity = vec(ship.transform.linear_velocity);
        entry.start = {f32_fma(velocity[0], -kFixedStepSeconds, end[0]),
                       f32_fma(velocity[1], -kFixedStepSeconds, end[1]),
                       f32_fma(velocity[2], -kFixedStepSeconds, end[2])};
        if (!finite(entry.start)) continue;
        entry.hull = sweep_hull(ship, entry.start, profile);
        bounds_of(entry);
        // Set last: readers take hull and bounds as valid only when this is true.
        entry.ready = true;
    }
}

// Maps a target to its table entry. Only shields and hulls use the slot; all towers share one
// entry, as do all hangars, deployables, relay shields and arena bodies.
std::size_t ProjectileContactTarget::entry() const {
    switch (kind) {
        case Kind::RelayShield:
            return kRelayEntry;
        case Kind::PlayerShield:
            assert(slot < kShipSlots && "ship slot payload below 24");
            return kShieldEntry + slot;
        case Kind::PlayerHull:
            assert(slot < kShipSlots && "ship slot payload below 24");
            return kHullEntry + slot;
        case Kind::StrategicTower:
            return kTowerEntry;
        case Kind::Hangar:
            return kHangarEntry;
        case Kind::Deployable:
            return kDeployableEntry;
        case Kind::Arena:
            break;
    }
    return kArenaEntry;
}

// Keeps one contact per entry, the one with the smallest key and not the nearest: if arena bodies
// 60 and 57 are both recorded, 57 stays whichever came first.
void PendingProjectileContacts::record(const PendingProjectileContact& contact) {
    PendingProjectileContact& entry = entries[contact.target.entry()];
    if (entry.point_state == PendingProjectileContact::kEmpty ||
        contact_key(contact) < contact_key(entry)) {
        entry = contact;
    }
}

bool PendingProjectileContacts::empty() const {
    for (const auto& entry : entries) {
        if (entry.point_state != PendingProjectileContact::kEmpty) return false;
    }
    return true;
}

// Removes and returns the contact closest to where the projectile was one step ago, so repeated
// calls walk through the contacts in order of distance until none is left.
std::optional<PendingProjectileContact> PendingProjectileContacts::take_nearest(
    drav_simulation::Float3 position, drav_simulation::Float3 velocity) {
    // Plain operations, as the shared reference point is defined.
    const Vec3 reference{position.x - velocity.x * kFixedStepSeconds,
                         position.y - velocity.y * kFixedStepSeconds,
                         position.z - velocity.z * kFixedStepSeconds};
    const Vec3 current{position.x, position.y, position.z};
    // Which entry is scanned first matters only for contacts equal in distance, rank, slot and
    // body; there the earlier one stays.
    static constexpr std::array<std::size_t, kPendingContactEntries> kOrder = [] {
        std::array<std::size_t, kPendingContactEntries> order{};
        std::size_t n = 0;
        for (const std::size_t entry :
             {kRelayEntry, kTowerEntry, kHangarEntry, kDeployableEntry, kArenaEntry}) {
            order[n++] = entry;
        }
        for (std::size_t s = 0; s < 24; ++s)
            order[n++] = kShieldEntry + s;
        for (std::size_t s = 0; s < 24; ++s)
            order[n++] = kHullEntry + s;
        return order;
    }();
    std::optional<std::size_t> best;
    std::int32_t best_key = 0;
    for (const std::size_t index : kOrder) {
        const PendingProjectileContact& entry = entries[index];
        if (entry.point_state == PendingProjectileContact::kEmpty) continue;
        // A contact without a point is measured as if it lay at the projectile's current position,
        // a full step's travel from the reference.
        const Vec3 d =
            sub(entry.point_state == PendingProjectileContact::kWithPoint ? entry.point : current,
                reference);
        // The squared distance is compared as an integer key, so even a NaN gets a definite place;
        // as floats, a NaN would compare false both ways and make the result depend on the scan
        // order.
        const std::int32_t key = drav_core::math::total_order_key(dot(d, d));
        bool better = !best || key < best_key;
        // Equal distances are settled by target rank, then slot, then body number, which keeps the
        // choice repeatable.
        if (best && key == best_key) {
            const auto& held = entries[*best];
            const auto mine = std::tuple(entry.target.rank(), entry.target.slot, entry.other_body);
            const auto theirs = std::tuple(held.target.rank(), held.target.slot, held.other_body);
            better = mine < theirs;
        }
        if (better) {
            best = index;
            best_key = key;
        }
    }
    if (!best) return std::nullopt;
    // Copied before the entry is emptied; emptying it lets the next call reach the next contact.
    const PendingProjectileContact taken = entries[*best];
    entries[*best] = PendingProjectileContact{};
    return taken;
}

// Clears only batches whose flag is set. Whoever adds contacts to a batch must set its flag, or
// they remain for the next round.
void ProjectileContactBatch::reset_dirty() {
    for (std::size_t i = 0; i < kPlasmaContactBatches; ++i) {
        if (!plasma_dirty[i]) continue;
        plasma_contacts[i].clear();
        plasma_dirty[i] = false;
    }
    for (std::size_t i = 0; i < kGuidedContactBatches; ++i) {
        if (!guided_dirty[i]) continue;
        guided_contacts[i].clear();
        guided_dirty[i] = false;
    }
}

namespace collision_pipeline {

// Tests one projectile against each live ship, shield before hull, and returns whether a contact
// was recorded. A ship can yield both, when its shield is too weak to stop the shot. The cache is
// optional; a slot it doesn't hold ready is worked out here.
bool record_swept_player_contacts(PendingProjectileContacts& table,
                                  const ProjectileSweepRecord& query,
                                  const PhysicalShipSlots& ships,
                                  const PhysicalShipProfile& profile,
                                  ProjectileSweepCounters& counters, const ShipSweepCache* cache) {
    bool recorded = false;
    const Vec3 projectile_start = vec(query.start.position);
    const Vec3 projectile_end = vec(query.end.position);
    const Vec3 travel = sub(projectile_end, projectile_start);
    const std::array<compound_contact::CompoundBox, 1> projectile_box{compound_contact::CompoundBox{
        {0.0f, 0.0f, 0.0f},
        {query.impact_parameters[0], query.impact_parameters[1], query.factor},
        query.code}};
    // Built at the first hull test and reused for the remaining ships, so a projectile that never
    // gets past the shield stage doesn't pay for it.
    std::optional<compound_contact::SweptCompound> projectile_swept;
    ShipSweepCache::Ship local;

    for (std::size_t slot = 0; slot < ships.size(); ++slot) {
        if (!ships[slot]) continue;
        const PhysicalPlayerShip& ship = *ships[slot];
        if (!(ship.vitality.armor > 0.0f) || !ship.active) continue;
        const ShipSweepCache::Ship* swept = cache ? &cache->ships[slot] : nullptr;
        if (swept == nullptr || !swept->ready) {
            const Vec3 ship_end = vec(ship.transform.position);
            const Vec3 velocity = vec(ship.transform.linear_velocity);
            local.start = {f32_fma(velocity[0], -kFixedStepSeconds, ship_end[0]),
                           f32_fma(velocity[1], -kFixedStepSeconds, ship_end[1]),
                           f32_fma(velocity[2], -kFixedStepSeconds, ship_end[2])};
            // The local entry is shared by all slots, so it must be marked stale here or the hull
            // of an earlier ship would be tested in place of this one.
            local.ready = false;
            swept = &local;
        }
        const Vec3& ship_start = swept->start;
        if (!finite(ship_start)) continue;
        const Vec3 ship_end = vec(ship.transform.position);

        // With the shield body inactive, the test goes straight to the hull.
        if (!ship.shield_body_inactive) {
            saturating_increment(counters.shield_tests);
            const float radius = query.contact_radius + profile.shield_radius;
            // Rejects zero, subnormal, infinite and NaN radii as well as negative ones; the ship
            // is then skipped altogether, hull included.
            if (!std::isnormal(radius) || radius < 0.0f) continue;
            const Vec3 d0 = sub(projectile_start, ship_start);
            const Vec3 s = sub(ship_end, ship_start);
            const float d0_sq = dot(d0, d0);
            const float r_sq = radius * radius;
            std::optional<float> time;
            // The projectile starts inside or on the widened sphere, so it touches at the very
            // start of the step.
            if (r_sq >= d0_sq) {
                time = 0.0f;
            } else {
                // Motion is taken relative to the ship, which leaves a moving point against a
                // resting sphere and a quadratic in time. The smaller root is the entry. Starting
                // 10 away, closing 8 per step with radius 4: a = 64, b = -80, disc = 6400 - 64 *
                // 84 = 1024, so t = (80 - 32) / 64 = 0.75, where the distance is 4.
                const Vec3 v = sub(travel, s);
                const float a = dot(v, v);
                if (!(a < kDegenerateSpeed)) {
                    const float b = dot(d0, v);
                    const float disc = b * b - a * (d0_sq - r_sq);
                    if (!(disc < 0.0f)) {
                        const float t = (-b - f32_sqrt(disc)) / a;
                        // Times outside 0 to 1 lie before or after this step. A NaN passes the two
                        // negated tests above but fails here, and so gives no hit.
                        if (t >= 0.0f && t <= 1.0f) time = t;
                    }
                }
            }
            // Missing an active shield ends the work on this ship; its hull isn't tested.
            if (!time) continue;
            saturating_increment(counters.shield_hits);
            const float t = *time;
            // Both centres at the moment of contact: p for the projectile, c for the ship.
            const Vec3 p{f32_fma(t, travel[0], projectile_start[0]),
                         f32_fma(t, travel[1], projectile_start[1]),
                         f32_fma(t, travel[2], projectile_start[2])};
            const Vec3 c{f32_fma(t, s[0], ship_start[0]), f32_fma(t, s[1], ship_start[1]),
                         f32_fma(t, s[2], ship_start[2])};
            const Vec3 offset = sub(p, c);
            const float offset_sq = dot(offset, offset);
            Vec3 point = p;
            // Moves the point from the projectile's centre onto the shield's own surface: a centre
            // 12 from the ship with a shield radius of 10 gives a point 10 out in the same
            // direction. If the centres almost coincide there is no direction to scale, and the
            // projectile's centre stands.
            if (std::isfinite(offset_sq) && offset_sq > kShortestOffset) {
                const float scale = profile.shield_radius / f32_sqrt(offset_sq);
                point = {f32_fma(offset[0], scale, c[0]), f32_fma(offset[1], scale, c[1]),
                         f32_fma(offset[2], scale, c[2])};
            }
            // A point that isn't finite is left out of the table, but the checks below still
            // decide whether the shield ends the test.
            if (finite(point)) {
                table.record(contact_of(ship_target(Target::Kind::PlayerShield, slot),
                                        ship.shield_body.get(), point));
                recorded = true;
            }
            // On the shooter's own ship the shield contact is recorded, yet neither a stop is
            // counted nor the hull tested.
            if (ship.fleet_handle == query.source) continue;
            // A shield equal to the damage still stops the shot: 50 against 50 stops, 49 against
            // 50 goes on to the hull.
            if (ship.vitality.shield >= query.damage) {
                saturating_increment(counters.shield_stops);
                continue;
            }
        }

        saturating_increment(counters.hull_tests);
        if (!projectile_swept) {
            projectile_swept =
                compound_contact::swept_compound(projectile_box, query.start, query.end);
        }
        const auto& bolt = projectile_swept->boxes[0];
        // Without a cached hull the boxes are swept only now, after the shield had its chance to
        // rule the ship out.
        if (!swept->ready) {
            local.hull = sweep_hull(ship, local.start, profile);
            bounds_of(local);
            local.ready = true;
        }
        // The whole swept hull first: a projectile far from it cannot touch any of its boxes.
        if (!bounds_reach(bolt, swept->min, swept->max)) continue;
        // Holds the earliest contact over all hull boxes; on equal times the first box found
        // stays.
        std::optional<compound_contact::SweptContact> kept;
        for (std::size_t b = 0; b < swept->hull.count; ++b) {
            const auto& box = swept->hull.boxes[b];
            if (!bounds_overlap(bolt, box)) continue;
            auto contact = compound_contact::swept_box_contact(bolt, box);
            if (!contact) {
                // When the sweep reports nothing, the two boxes are also tested at rest in their
                // end poses; an overlap there counts as a contact at the end of the step, time 1.
                if (const auto overlap =
                        compound_contact::box_overlap(standing(bolt), standing(box))) {
                    contact = compound_contact::SweptContact{1.0f, overlap->normal, 0.0f};
                }
            }
            if (contact && (!kept || contact->time < kept->time)) kept = contact;
        }
        if (!kept) continue;
        const float t = kept->time;
        const Vec3 centre{
            f32_fma(t, bolt.end_center[0] - bolt.start_center[0], bolt.start_center[0]),
            f32_fma(t, bolt.end_center[1] - bolt.start_center[1], bolt.start_center[1]),
            f32_fma(t, bolt.end_center[2] - bolt.start_center[2], bolt.start_center[2])};
        // The projectile's reach along the normal. Going back from its centre by that much puts
        // the point on the box's surface: centre x = 5, normal +x and reach 0.5 give x = 4.5.
        const float support = compound_contact::projected_radius(standing(bolt), kept->normal);
        const Vec3 point{f32_fma(-kept->normal[0], support, centre[0]),
                         f32_fma(-kept->normal[1], support, centre[1]),
                         f32_fma(-kept->normal[2], support, centre[2])};
        if (!finite(point)) continue;
        table.record(
            contact_of(ship_target(Target::Kind::PlayerHull, slot), ship.body.get(), point));
        // Counted only once the point proved finite, whereas a shield hit is counted before that
        // check.
        saturating_increment(counters.hull_hits);
        recorded = true;
    }
    return recorded;
}

// Turns a physics collision into a pending contact. Body numbers give the slot directly, 1 to 24
// for hulls and 25 to 48 for shields, so body 30 is the shield of slot 5 and body 6 its hull. The
// ship in that slot must really own the body; otherwise the strategic bodies are searched.
PendingProjectileContact pending_contact(const PhysicalShipSlots& ships,
                                         const PhysicalStrategicBodies& strategic,
                                         const drav_host_api::PhysicsCollision& collision,
                                         std::uint32_t other_body, bool projectile_is_first) {
    PendingProjectileContact contact;
    bool classified = false;
    if (other_body >= 25 && other_body < 49) {
        const std::size_t slot = other_body - 25;
        if (ships[slot] && ships[slot]->shield_body.get() == other_body) {
            contact.target = ship_target(Target::Kind::PlayerShield, slot);
            classified = true;
        }
    }
    if (!classified && other_body >= 1 && other_body < 25) {
        const std::size_t slot = other_body - 1;
        if (ships[slot] && ships[slot]->body.get() == other_body) {
            contact.target = ship_target(Target::Kind::PlayerHull, slot);
            classified = true;
        }
    }
    if (!classified) {
        // The default target remains if no strategic body has this number, or if the one that has
        // it names no target.
        contact.target = Target{};
        for (const auto& body : strategic.bodies) {
            if (body.body.get() != other_body) continue;
            if (const auto target = body.contact_target()) contact.target = *target;
            break;
        }
    }
    contact.other_body = other_body;
    // Only the first contact point is used, and it is the one on the other body, so the side
    // depends on which of the two is the projectile.
    if (!collision.contacts.empty()) {
        const auto& first = collision.contacts[0];
        contact.point_state = PendingProjectileContact::kWithPoint;
        contact.point = projectile_is_first ? first.point_on_second : first.point_on_first;
    } else {
        // Distinct from the empty state, so the contact still occupies its entry and can be taken.
        contact.point_state = PendingProjectileContact::kWithoutPoint;
    }
    return contact;
}

// Searches the slots for the ship with this fleet handle, as the handle isn't a slot index. An
// empty slot is passed over, and finding none is an error, not a default player.
std::expected<drav_gameplay::PlayerId, PlasmaWeaponWorldUpdateError> owner_player_id(
    const PhysicalShipSlots& ships, drav_simulation::power_grid::ActorHandle actor) {
    for (const auto& ship : ships) {
        if (ship && ship->fleet_handle == actor.value) return ship->player_id;
    }
    return std::unexpected(
        PlasmaWeaponWorldUpdateError::of(PlasmaWeaponWorldUpdateError::Kind::MissingPlayer));
}

}  // namespace collision_pipeline

}  // namespace drav_runtime

namespace drav_runtime {

// Translates a strategic body's kind into a contact target with the payload that kind needs: a
// socket, a team or a deployable's number.
std::optional<ProjectileContactTarget> PhysicalStrategicBody::contact_target() const {
    ProjectileContactTarget target;
    switch (kind.tag) {
        case PhysicalStrategicBodyKindTag::Tower:
            target.kind = ProjectileContactTarget::Kind::StrategicTower;
            target.socket = drav_simulation::power_grid::SocketIndex{kind.socket};
            return target;
        case PhysicalStrategicBodyKindTag::RelayShield:
            target.kind = ProjectileContactTarget::Kind::RelayShield;
            target.socket = drav_simulation::power_grid::SocketIndex{kind.socket};
            return target;
        case PhysicalStrategicBodyKindTag::Hangar:
            target.kind = ProjectileContactTarget::Kind::Hangar;
            // Only the lowest bit counts: even team numbers map to A, odd ones to B.
            target.team = (kind.team & 1) == 0 ? drav_gameplay::Team::A : drav_gameplay::Team::B;
            return target;
        case PhysicalStrategicBodyKindTag::DeployableAnchor:
        case PhysicalStrategicBodyKindTag::DeployableSolid:
            // A deployable body that was never placed belongs to no deployable yet, so it gives no
            // target and its identifier isn't read.
            if (pose.placed == DeployablePoseKey::kNeverPlaced) return std::nullopt;
            target.kind = ProjectileContactTarget::Kind::Deployable;
            target.deployable = drav_simulation::power_grid::DeployableId{pose.deployable_id};
            return target;
    }
    return std::nullopt;
}

}  // namespace drav_runtime
