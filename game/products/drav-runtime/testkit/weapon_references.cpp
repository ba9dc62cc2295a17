/*
 * Recomputes projectile contacts with ships in a plain, slot-by-slot way and provides a helper
 * that advances a runtime by fixed ticks. The sweep entry point clears the tables marked in the
 * previous call, turns each live bolt and then each live rocket into a one-tick movement record,
 * and hands it to the contact routine. That routine tests the shield sphere first and the hull
 * boxes second, recording points in the projectile's table. Dirty flags and counters in the batch
 * carry over between calls. Fused operations are written out in a set order, since regrouping them
 * can change the last bits of a result.
 */
#include "weapon_references.h"

#include <bit>
#include <cmath>
#include <limits>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_runtime/compound_contact.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/physics_frame.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_runtime/runtime.h"
#include "drav_runtime/runtime_update.h"

namespace drav_runtime_test {

using drav_core::math::f32_fma;
using drav_core::math::f32_sqrt;
using drav_runtime::PendingProjectileContact;
using drav_runtime::ProjectileContactTarget;
using Vec3 = drav_runtime::physics_frame::Vec3;
namespace cc = drav_runtime::compound_contact;

std::expected<void, drav_simulation::power_grid::MatchAdvanceError> advance_fixed_ticks(
    drav_runtime::DravRuntime& runtime, std::uint32_t n) {
    // The strategic tick goes first and the control tick second. An error stops at once, leaving
    // the control world one tick behind for that round.
    for (std::uint32_t i = 0; i < n; ++i) {
        auto advanced = drav_runtime::runtime_update::advance_strategic_tick(
            true, runtime.rules.strategic_ticks_per_second, runtime.strategic_phase,
            runtime.power_grid_match ? &*runtime.power_grid_match : nullptr,
            runtime.physical_ship_world ? &*runtime.physical_ship_world : nullptr,
            runtime.deployable_collisions);
        if (!advanced) return advanced;
        if (runtime.player_control_world) runtime.player_control_world->advance_tick();
    }
    return {};
}

namespace {

void count(std::uint64_t& counter) {
    // Sticks at the maximum instead of wrapping to zero.
    if (counter != std::numeric_limits<std::uint64_t>::max()) counter = counter + 1;
}

float fused_dot(const Vec3& a, const Vec3& b) {
    // The z product is rounded on its own, then y and x are fused onto it.
    return f32_fma(a[0], b[0], f32_fma(a[1], b[1], a[2] * b[2]));
}

}  // namespace

bool reference_record_swept_player_contacts(drav_runtime::PendingProjectileContacts& table,
                                            const drav_runtime::ProjectileSweepRecord& query,
                                            const drav_runtime::PhysicalShipSlots& ships,
                                            const drav_runtime::PhysicalShipProfile& profile,
                                            drav_runtime::ProjectileSweepCounters& counters) {
    bool recorded = false;
    for (std::size_t slot = 0; slot < 24; ++slot) {
        if (!ships[slot].has_value()) continue;
        const drav_runtime::PhysicalPlayerShip& ship = *ships[slot];
        // Written as a negation so that NaN armor is skipped along with zero and below.
        if (!(ship.vitality.armor > 0.0f)) continue;
        if (!ship.active) continue;
        // 1. The ship's start position.
        const float step = 1.0f / 60.0f;
        const Vec3 ship_end{ship.transform.position.x(), ship.transform.position.y(),
                            ship.transform.position.z()};
        const Vec3 ship_velocity{ship.transform.linear_velocity.x(),
                                 ship.transform.linear_velocity.y(),
                                 ship.transform.linear_velocity.z()};
        // The stored position is the end of the tick, so the start is found by running back along
        // the velocity: end 10 and velocity 60 give start 9.
        Vec3 ship_start{};
        for (int k = 0; k < 3; ++k)
            ship_start[k] = f32_fma(ship_velocity[k], -step, ship_end[k]);
        if (!std::isfinite(ship_start[0]) || !std::isfinite(ship_start[1]) ||
            !std::isfinite(ship_start[2])) {
            continue;
        }
        // Stays true when the shield body is off, so such a ship goes directly to the hull test.
        bool hull_test = true;
        // 2. A switched-off shield body goes straight to the hull.
        if (!ship.shield_body_inactive) {
            // 3. Shield sphere.
            count(counters.shield_tests);
            // Adding the projectile's radius to the shield's lets the projectile be treated as a
            // point.
            const float R = query.contact_radius + profile.shield_radius;
            // Zero, subnormal, infinite, NaN and negative radii skip the ship altogether, hull
            // included.
            if (!std::isnormal(R) || R < 0.0f) continue;
            const Vec3 projectile_start{query.start.position.x(), query.start.position.y(),
                                        query.start.position.z()};
            const Vec3 projectile_end{query.end.position.x(), query.end.position.y(),
                                      query.end.position.z()};
            // Offset from ship to projectile at the start, then the projectile's and the ship's
            // movement over the tick.
            Vec3 d0{}, D{}, s{};
            for (int k = 0; k < 3; ++k) {
                d0[k] = projectile_start[k] - ship_start[k];
                D[k] = projectile_end[k] - projectile_start[k];
                s[k] = ship_end[k] - ship_start[k];
            }
            bool hit = false;
            float t = 0.0f;
            // Already inside or touching at the start of the tick counts as a hit at time 0.
            if (R * R >= fused_dot(d0, d0)) {
                hit = true;
                t = 0.0f;
            } else {
                // Movement relative to the ship, which reduces the problem to a moving point
                // against a fixed sphere.
                Vec3 V{};
                for (int k = 0; k < 3; ++k)
                    V[k] = D[k] - s[k];
                const float a = fused_dot(V, V);
                // With almost no relative movement a point that starts outside stays outside, and
                // dividing by this value would be meaningless.
                if (!(a < 1e-8f)) {
                    const float b = fused_dot(d0, V);
                    const float disc = b * b - a * (fused_dot(d0, d0) - R * R);
                    if (!(disc < 0.0f)) {
                        // The smaller root is the moment of entry. With an offset of 10 on x,
                        // relative movement -8 and R = 4: a = 64, b = -80, disc = 1024, so t = (80
                        // - 32) / 64 = 0.75. Only times within the tick count.
                        t = (-b - f32_sqrt(disc)) / a;
                        hit = t >= 0.0f && t <= 1.0f;
                    }
                }
            }
            // Missing an active shield also rules out the hull for this ship.
            if (!hit) continue;
            // 4. The contact on the shield sphere.
            count(counters.shield_hits);
            // Projectile and ship centres at the time of contact, and the offset between them.
            Vec3 P{}, C{}, v{};
            for (int k = 0; k < 3; ++k) {
                P[k] = f32_fma(t, D[k], projectile_start[k]);
                C[k] = f32_fma(t, s[k], ship_start[k]);
                v[k] = P[k] - C[k];
            }
            const float v_sq = fused_dot(v, v);
            // Fallback when the two centres nearly coincide and no outward direction can be taken.
            Vec3 point = P;
            if (std::isfinite(v_sq) && v_sq > 1.1920929e-7f) {
                // Pulls the point back onto the shield itself: with shield radius 3.68 and contact
                // radius 0.32 the centres are 4 apart on entry, and the point lands 3.68 from the
                // ship.
                const float scale = profile.shield_radius / f32_sqrt(v_sq);
                for (int k = 0; k < 3; ++k)
                    point[k] = f32_fma(v[k], scale, C[k]);
            }
            if (std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2])) {
                PendingProjectileContact contact;
                contact.point_state = PendingProjectileContact::kWithPoint;
                contact.point = point;
                contact.target.kind = ProjectileContactTarget::Kind::PlayerShield;
                contact.target.slot = static_cast<std::uint8_t>(slot);
                contact.other_body = ship.shield_body.get();
                table.record(contact);
                recorded = true;
            }
            // The shooter's own ship can get a shield contact here, but then no hull contact, and
            // it does not count as a shield stop.
            if (ship.fleet_handle == query.source) hull_test = false;
            // A shield equal to the damage is enough: 60 against 60 stops here, while 59 goes on,
            // so that ship can get both a shield and a hull contact.
            if (hull_test && ship.vitality.shield >= query.damage) {
                count(counters.shield_stops);
                hull_test = false;
            }
        }
        if (!hull_test) continue;
        // 5. Hull compound.
        count(counters.hull_tests);
        const std::array<cc::CompoundBox, 1> box{
            cc::CompoundBox{{0, 0, 0},
                            {query.impact_parameters[0], query.impact_parameters[1], query.factor},
                            query.code}};
        const auto projectile = cc::swept_compound(box, query.start, query.end);
        std::array<cc::CompoundBox, cc::kMaxCompoundBoxes> boxes{};
        const std::size_t n = cc::compound_boxes(profile.hull_shapes, boxes);
        // The start pose borrows the end orientation, so the hull is swept along a line without
        // rotation.
        const drav_host_api::PhysicsTransform ship_from{
            *drav_host_api::PhysicsVector3::try_new(ship_start[0], ship_start[1], ship_start[2]),
            ship.transform.orientation, ship.transform.linear_velocity};
        const auto hull = cc::swept_compound(std::span(boxes.data(), n), ship_from, ship.transform);
        const cc::SweptBox& b0 = projectile.boxes[0];
        std::optional<cc::SweptContact> kept;
        for (std::size_t i = 0; i < hull.count; ++i) {
            const cc::SweptBox& b1 = hull.boxes[i];
            // Cheap rejection first: each box's bounds are stretched over its whole movement and
            // compared per axis. Bounds that just touch still count as overlapping.
            bool overlap = true;
            for (int k = 0; k < 3; ++k) {
                const float lo0 = std::fmin(b0.start_center[k], b0.end_center[k]) - b0.bound[k];
                const float hi0 = std::fmax(b0.start_center[k], b0.end_center[k]) + b0.bound[k];
                const float lo1 = std::fmin(b1.start_center[k], b1.end_center[k]) - b1.bound[k];
                const float hi1 = std::fmax(b1.start_center[k], b1.end_center[k]) + b1.bound[k];
                if (hi0 < lo1 || hi1 < lo0) overlap = false;
            }
            if (!overlap) continue;
            std::optional<cc::SweptContact> contact = cc::swept_box_contact(b0, b1);
            // If the sweep finds no contact, the boxes are tested where they stand at the end of
            // the tick, and an overlap there counts as contact at time 1.
            if (!contact) {
                const auto standing =
                    cc::box_overlap({b0.end_center, b0.axes, b0.half_extents, b0.bound},
                                    {b1.end_center, b1.axes, b1.half_extents, b1.bound});
                if (standing) contact = cc::SweptContact{1.0f, standing->normal, 0.0f};
            }
            // Keeps the earliest contact; on equal times the hull box listed first stays.
            if (contact && (!kept || contact->time < kept->time)) kept = contact;
        }
        if (!kept) continue;
        // 6. The point on the projectile box facing the hull.
        Vec3 centre{};
        for (int k = 0; k < 3; ++k) {
            centre[k] =
                f32_fma(kept->time, b0.end_center[k] - b0.start_center[k], b0.start_center[k]);
        }
        // How far the projectile box reaches along the contact normal.
        const float e =
            cc::projected_radius({b0.end_center, b0.axes, b0.half_extents, b0.bound}, kept->normal);
        // Steps from the box centre against the normal by that reach: centre 5 on x, normal (1, 0,
        // 0) and reach 0.32 give 4.68.
        Vec3 point{};
        for (int k = 0; k < 3; ++k)
            point[k] = f32_fma(-kept->normal[k], e, centre[k]);
        // A point that is not finite is neither recorded nor counted as a hull hit.
        if (!std::isfinite(point[0]) || !std::isfinite(point[1]) || !std::isfinite(point[2])) {
            continue;
        }
        PendingProjectileContact contact;
        contact.point_state = PendingProjectileContact::kWithPoint;
        contact.point = point;
        contact.target.kind = ProjectileContactTarget::Kind::PlayerHull;
        contact.target.slot = static_cast<std::uint8_t>(slot);
        contact.other_body = ship.body.get();
        table.record(contact);
        count(counters.hull_hits);
        recorded = true;
    }
    return recorded;
}

namespace {

// A projectile's move of the tick: orientation from its heading with up (0, 1, 0), starting at
// fma(v, -1/60, p) per component.
std::optional<drav_runtime::ProjectileSweepRecord> reference_move(
    const drav_simulation::Float3& p, const drav_simulation::Float3& heading,
    const drav_simulation::Float3& v) {
    using drav_host_api::PhysicsVector3;
    // A position, heading, velocity or start that is refused gives an empty result, which makes
    // the caller stop the whole sweep.
    const auto position = PhysicsVector3::try_new(p.x, p.y, p.z);
    if (!position) return std::nullopt;
    const auto q = drav_runtime::physics_frame::frame_orientation({heading.x, heading.y, heading.z},
                                                                  {0.0f, 1.0f, 0.0f});
    if (!q) return std::nullopt;
    const auto orientation =
        drav_host_api::PhysicsOrientation::try_new((*q)[0], (*q)[1], (*q)[2], (*q)[3]);
    const auto velocity = PhysicsVector3::try_new(v.x, v.y, v.z);
    if (!orientation || !velocity) return std::nullopt;
    constexpr float kMinusStep = -0.016666668f;
    // Pins the literal to exact bits, so editing its digits cannot silently shift start positions.
    static_assert(drav_core::bit_cast<std::uint32_t>(kMinusStep) == 0xbc888889u);
    const auto start =
        PhysicsVector3::try_new(f32_fma(v.x, kMinusStep, p.x), f32_fma(v.y, kMinusStep, p.y),
                                f32_fma(v.z, kMinusStep, p.z));
    if (!start) return std::nullopt;
    // Both ends share one orientation and velocity; only the position differs.
    return drav_runtime::ProjectileSweepRecord{{*start, *orientation, *velocity},
                                               {*position, *orientation, *velocity}};
}

}  // namespace

bool reference_record_projectile_sweeps(drav_runtime::ProjectileContactBatch& batch,
                                        const drav_runtime::AuthoritativePlasmaWeaponWorld& plasma,
                                        const drav_runtime::AuthoritativeGuidedWeaponWorld& guided,
                                        const drav_runtime::PhysicalShipSlots& ships,
                                        const drav_runtime::PhysicalShipProfile& profile) {
    // 1. The tables used last tick.
    for (std::size_t s = 0; s < batch.plasma_contacts.size(); ++s) {
        // Only tables marked by an earlier sweep are reset, and the flag has to be read before it
        // is cleared.
        if (batch.plasma_dirty[s]) batch.plasma_contacts[s] = {};
        batch.plasma_dirty[s] = false;
    }
    for (std::size_t s = 0; s < batch.guided_contacts.size(); ++s) {
        if (batch.guided_dirty[s]) batch.guided_contacts[s] = {};
        batch.guided_dirty[s] = false;
    }
    // 2. Bolts.
    for (std::uint8_t slot = 0; slot < drav_simulation::kPlasmaProjectileCapacity; ++slot) {
        const auto bolt =
            plasma.pool.projectile(*drav_simulation::PlasmaProjectileId::try_new(slot));
        if (!bolt) continue;
        auto record = reference_move(bolt->position, bolt->direction, bolt->velocity);
        // Stops midway: slots already swept keep their contacts and flags, and the rockets are not
        // reached.
        if (!record) return false;
        // A non-zero damage stored for the slot overrides the shot's own value; zero falls back to
        // the shot.
        const std::uint32_t milli =
            plasma.damage_milli[slot] != 0 ? plasma.damage_milli[slot] : bolt->shot.damage_milli;
        record->contact_radius = 0.32f;
        // Thousandths to whole units: 12500 becomes 12.5.
        record->damage = static_cast<float>(milli) / 1000.0f;
        record->impact_parameters = {0.32f, 0.32f};
        record->factor = 0.85f;
        record->code = 4;
        record->source = plasma.owner_handles[slot];
        record->slot = slot;
        if (reference_record_swept_player_contacts(batch.plasma_contacts[slot], *record, ships,
                                                   profile, batch.sweep_counters)) {
            // Marks the table so that the next call resets it before reuse.
            batch.plasma_dirty[slot] = true;
        }
    }
    // 3. Rockets.
    for (std::uint8_t slot = 0; slot < drav_simulation::kGuidedProjectileCapacity; ++slot) {
        const auto rocket =
            guided.pool.projectile(*drav_simulation::GuidedProjectileId::try_new(slot));
        if (!rocket) continue;
        auto record = reference_move(rocket->position, rocket->direction, rocket->velocity);
        if (!record) return false;
        // The payload tag's low bit picks the damage: 100 when set, 60 when clear.
        const bool emp = (rocket->tags[drav_runtime::kGuidedTagPayload] & 1u) != 0;
        record->contact_radius = 0.21f;
        record->damage = emp ? 100.0f : 60.0f;
        record->impact_parameters = {0.21f, 0.21f};
        static_assert(drav_core::bit_cast<std::uint32_t>(0.8968799f) == 0x3f6599ecu);
        record->factor = 0.8968799f;
        record->code = 4;
        // Rockets carry their owner in a tag, whereas bolts look it up in a per-slot table.
        record->source = rocket->tags[drav_runtime::kGuidedTagOwner];
        record->slot = slot;
        record->guided = true;
        if (reference_record_swept_player_contacts(batch.guided_contacts[slot], *record, ships,
                                                   profile, batch.sweep_counters)) {
            batch.guided_dirty[slot] = true;
        }
    }
    // True means the sweep was completed, even if no contact was recorded.
    return true;
}

}  // namespace drav_runtime_test
