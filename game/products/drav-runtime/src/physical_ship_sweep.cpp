/*
 * Resolves collisions between ships in one tick, first along the path each ship moved and then
 * where hulls still interpenetrate. The swept pass filters every eligible pair with a coarse
 * separating-axis test, asks for the first hull contact, moves both records to that moment and
 * hands them to the ram resolver. Up to kOverlapPasses further passes then rebuild bounding boxes
 * and separate what still overlaps. Both passes change world.ships first and copy the result to
 * the host bodies afterwards. The starting transforms must describe the tick's beginning while the
 * ship records already hold its end.
 */
#include "drav_runtime/physical_ship_sweep.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_runtime/compound_contact.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/physical_ship_contacts.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/physics_frame.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_runtime/runtime_error.h"

namespace drav_runtime::physical_ship_sweep {

namespace {

using drav_core::math::f32_fma;
using drav_core::math::f32_sqrt;
using ErrorKind = PhysicalShipWorldUpdateErrorKind;

// Floor for lengths and relative travel. Below it a direction is not normalised and a division is
// not attempted.
constexpr float kTiny = 1e-4f;
// Pins the exact bits, so an edit to the literal that rounds to another float fails to compile
// instead of shifting collision results.
static_assert(drav_core::bit_cast<std::uint32_t>(kTiny) == 0x38d1b717u);
// A distance, not a time fraction. It is used twice for a swept contact: divided by the relative
// travel to adjust the contact time, and as the separation given to the ram resolver.
constexpr float kPullBack = 0.05f;
static_assert(drav_core::bit_cast<std::uint32_t>(kPullBack) == 0x3d4ccccdu);
constexpr float kOverlapClearance = 0.02f;
static_assert(drav_core::bit_cast<std::uint32_t>(kOverlapClearance) == 0x3ca3d70au);

// Stays at the maximum instead of wrapping, so a full counter does not fall back to zero.
std::uint64_t saturating_increment(std::uint64_t v) {
    return v == std::numeric_limits<std::uint64_t>::max() ? v : v + 1;
}

// Half-height of a rotated box along world Y, summed from the absolute Y parts of its three local
// axes. With no rotation and half sizes {3, 1, 2} only m11 counts and the result is 1.
float radius_y(const physics_frame::RotationMatrix& m, const std::array<float, 3>& h) {
    return std::fabs(m.m10) * h[0] + std::fabs(m.m11) * h[1] + std::fabs(m.m12) * h[2];
}

// Half-width of a rotated box along the horizontal direction (ux, 0, uz). Row 1 of the matrix is
// left out because the direction has no Y part. The direction must have unit length, or the result
// is scaled by its length.
float radius_planar(const physics_frame::RotationMatrix& m, const std::array<float, 3>& h, float ux,
                    float uz) {
    return std::fabs(ux * m.m00 + uz * m.m20) * h[0] + std::fabs(ux * m.m01 + uz * m.m21) * h[1] +
           std::fabs(ux * m.m02 + uz * m.m22) * h[2];
}

std::array<float, 3> position(const drav_host_api::PhysicsTransform& t) {
    return {t.position.x(), t.position.y(), t.position.z()};
}

std::size_t hull_boxes(
    const PhysicalShipProfile& profile,
    std::array<compound_contact::CompoundBox, compound_contact::kMaxCompoundBoxes>& out) {
    return compound_contact::compound_boxes(profile.hull_shapes, out);
}

}  // namespace

// The empty test comes first because the later terms dereference the slot. The comparison also
// turns away a NaN armor value, and the 300-tick limit is inclusive.
bool eligible(const std::optional<PhysicalPlayerShip>& ship) {
    return ship && ship->vitality.armor > 0.0f && ship->active &&
           ship->materialization_elapsed_ticks >= 300;
}

namespace {

// The rotations of the start and end of both ships' sweeps, in that order.
using SweepRotations = std::array<physics_frame::RotationMatrix, 4>;

// Coarse swept test that treats both ships as boxes and ship j as standing still, so only relative
// motion matters. It intersects the time spans in which the boxes overlap on world Y and on up to
// eight horizontal axes; an empty intersection proves a miss on the tested axes. The order of m is
// fixed: start and end of i, then start and end of j.
bool fraction_with(const drav_host_api::PhysicsTransform& start_i,
                   const drav_host_api::PhysicsTransform& end_i,
                   const drav_host_api::PhysicsTransform& start_j,
                   const drav_host_api::PhysicsTransform& end_j,
                   const std::array<float, 3>& reach_i, const std::array<float, 3>& reach_j,
                   const SweepRotations& m) {
    const auto si = position(start_i), ei = position(end_i);
    const auto sj = position(start_j), ej = position(end_j);
    const float ax = (ei[0] - si[0]) - (ej[0] - sj[0]);
    const float az = (ei[2] - si[2]) - (ej[2] - sj[2]);
    // Only horizontal travel is measured, so a pair that moves together or only vertically
    // relative to each other is rejected here and left to the overlap passes.
    if (f32_sqrt(f32_fma(ax, ax, az * az)) < kTiny) return false;

    // The span of the tick, as fractions from 0 to 1, during which no axis has separated the boxes
    // yet.
    float entry = 0.0f, exit = 1.0f;
    {
        // Taking the larger of the start and end half-heights covers both poses of a turning ship
        // with one constant, which keeps the overlap condition linear in time.
        const float r = std::max(radius_y(m[0], reach_i), radius_y(m[1], reach_i)) +
                        std::max(radius_y(m[2], reach_j), radius_y(m[3], reach_j));
        // The boxes overlap on this axis while |f + g*t| <= r. With r = 2, f = 5 and g = -6 the
        // two solutions are about 1.17 and 0.5, so the span becomes 0.5 to 1 after clamping.
        const float f = si[1] - sj[1];
        const float g = (ei[1] - si[1]) - (ej[1] - sj[1]);
        // Without real vertical travel the division would blow up. The starting offset then
        // decides for the whole tick.
        if (std::fabs(g) >= kTiny) {
            const float t0 = (-r - f) / g, t1 = (r - f) / g;
            entry = std::max(std::min(t0, t1), 0.0f);
            exit = std::min(std::max(t0, t1), 1.0f);
            if (exit < entry) return false;
        } else if (r < std::fabs(f)) {
            return false;
        }
    }
    for (const auto& rotation : m) {
        // Horizontal images of the box's local X and Z axes. For finite entries the zero products
        // leave the other term's value as it is.
        const float xx = f32_fma(rotation.m02, 0.0f, rotation.m00);
        const float xz = f32_fma(rotation.m22, 0.0f, rotation.m20);
        const float zx = rotation.m00 * 0.0f + rotation.m02;
        const float zz = rotation.m20 * 0.0f + rotation.m22;
        for (const auto& [px, pz] : {std::pair{xx, xz}, std::pair{zx, zz}}) {
            const float length = f32_sqrt(f32_fma(px, px, pz * pz));
            // An axis pointing almost straight up has no usable horizontal direction. Written in
            // the negative so that a NaN length is skipped too; dropping an axis can only let more
            // pairs through to the exact test.
            if (!(length >= kTiny)) continue;
            const float ux = px / length, uz = pz / length;
            const float r = std::max(radius_planar(m[0], reach_i, ux, uz),
                                     radius_planar(m[1], reach_i, ux, uz)) +
                            std::max(radius_planar(m[2], reach_j, ux, uz),
                                     radius_planar(m[3], reach_j, ux, uz));
            const float f = ux * (si[0] - sj[0]) + uz * (si[2] - sj[2]);
            const float g = ux * ax + uz * az;
            // No relative travel along this axis: it either separates the boxes for the whole tick
            // or puts no limit on the span.
            if (std::fabs(g) < kTiny) {
                if (r < std::fabs(f)) return false;
                continue;
            }
            const float t0 = (-r - f) / g, t1 = (r - f) / g;
            // Narrows the shared span. If one axis allows 0 to 0.3 and another 0.5 to 1, entry
            // passes exit and the boxes are not together on both at any moment.
            entry = std::max(entry, std::min(t0, t1));
            exit = std::min(exit, std::max(t0, t1));
            if (exit < entry) return false;
        }
    }
    return entry <= 1.0f && exit >= 0.0f;
}

}  // namespace

// Entry point for callers without cached rotations; resolve_ship_sweeps calls fraction_with
// directly to reuse its own.
bool swept_pair_fraction(const drav_host_api::PhysicsTransform& start_i,
                         const drav_host_api::PhysicsTransform& end_i,
                         const drav_host_api::PhysicsTransform& start_j,
                         const drav_host_api::PhysicsTransform& end_j,
                         const std::array<float, 3>& reach_i, const std::array<float, 3>& reach_j) {
    return fraction_with(start_i, end_i, start_j, end_j, reach_i, reach_j,
                         {physics_frame::rotation_matrix(start_i.orientation),
                          physics_frame::rotation_matrix(end_i.orientation),
                          physics_frame::rotation_matrix(start_j.orientation),
                          physics_frame::rotation_matrix(end_j.orientation)});
}

// Only the position is blended; orientation and velocity come from the end, even at f = 0. From x
// = 10 to x = 14 with f = 0.425 gives 11.7. A position that the vector type refuses becomes
// InvalidAcceptancePosition.
std::expected<drav_host_api::PhysicsTransform, PhysicalShipWorldUpdateError> interpolated_transform(
    const drav_host_api::PhysicsTransform& start, const drav_host_api::PhysicsTransform& end,
    float f) {
    const auto s = position(start), e = position(end);
    const auto p = drav_host_api::PhysicsVector3::try_new(f32_fma(e[0] - s[0], f, s[0]),
                                                          f32_fma(e[1] - s[1], f, s[1]),
                                                          f32_fma(e[2] - s[2], f, s[2]));
    if (!p)
        return std::unexpected(
            PhysicalShipWorldUpdateError::of(ErrorKind::InvalidAcceptancePosition));
    return drav_host_api::PhysicsTransform{*p, end.orientation, end.linear_velocity};
}

// Brings the contact normal to unit length before the ram resolver sees it, so separation stays a
// plain distance. Both passes go through here.
std::expected<void, PhysicalShipWorldUpdateError> resolve_swept_ram_pair(
    ShipSlots& ships, std::size_t i, std::size_t j, std::array<float, 3> n, float separation,
    drav_simulation::power_grid::PowerGridMatch& match) {
    const float length =
        f32_sqrt(f32_fma(n[2], n[2], f32_fma(n[1], n[1], f32_fma(n[0], n[0], 0.0f))));
    // Also true for a NaN length, so a degenerate normal is reported instead of being divided by.
    if (!(length >= kTiny)) {
        auto error = PhysicalShipWorldUpdateError::of(ErrorKind::Simulation);
        error.simulation = drav_simulation::SimulationInputError::non_finite("swept ram normal");
        return std::unexpected(error);
    }
    return physical_ship_contacts::resolve_ram_pair(
        ships, i, j, {n[0] / length, n[1] / length, n[2] / length}, separation, match);
}

// Copies the resolved transforms to the hull and shield bodies of both ships, as all or nothing
// towards the host. The ship records are read only and keep their new transforms even when a write
// fails.
std::expected<void, PhysicalShipWorldUpdateError> commit_pair_transforms(
    drav_host_api::PhysicsWorld& host, const ShipSlots& ships, std::size_t i, std::size_t j,
    const PhysicalPlayerShip& before_i, const PhysicalPlayerShip& before_j) {
    assert(ships[i] && "resolved source ship");
    assert(ships[j] && "resolved target ship");
    const std::array<std::pair<drav_host_api::PhysicsBodyId, const PhysicalPlayerShip*>, 4> writes{
        std::pair{ships[i]->body, &*ships[i]}, std::pair{ships[i]->shield_body, &*ships[i]},
        std::pair{ships[j]->body, &*ships[j]}, std::pair{ships[j]->shield_body, &*ships[j]}};
    // Must line up with writes index by index, since the rollback pairs the two arrays.
    const std::array<const PhysicalPlayerShip*, 4> copies{&before_i, &before_i, &before_j,
                                                          &before_j};
    for (std::size_t k = 0; k < writes.size(); ++k) {
        if (auto set =
                host.set_physics_body_transform(writes[k].first, writes[k].second->transform);
            !set) {
            // Undoes only the writes before the failed one: a failure at k = 2 restores both
            // bodies of ship i. Rollback results are dropped so that the first error is the one
            // reported.
            for (std::size_t back = 0; back < k; ++back) {
                (void)host.set_physics_body_transform(writes[back].first, copies[back]->transform);
            }
            return std::unexpected(PhysicalShipWorldUpdateError::of_host(set.error()));
        }
    }
    return {};
}

// Builds world-aligned boxes for the eligible ships from their current transforms, sorted by
// lowest x. The candidate search depends on that order for its early exit.
Broadphase retained_ship_broadphase(const ShipSlots& ships, const PhysicalShipProfiles& profiles) {
    Broadphase out;
    bool any = false;
    for (const auto& ship : ships)
        any = any || eligible(ship);
    if (!any) return out;
    const auto& h = profiles.get().compound_reach;
    for (std::size_t s = 0; s < kShipSlots; ++s) {
        if (!eligible(ships[s])) continue;
        const auto& t = ships[s]->transform;
        const auto m = physics_frame::rotation_matrix(t.orientation);
        // Columns: local X and Z as in the planar images, the middle one their cross product.
        const std::array<float, 3> x{m.m00, m.m10, m.m20};
        const std::array<float, 3> z{m.m02, m.m12, m.m22};
        const std::array<float, 3> y{z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2],
                                     z[0] * x[1] - z[1] * x[0]};
        BroadphaseEntry entry;
        entry.slot = s;
        const auto p = position(t);
        for (std::size_t k = 0; k < 3; ++k) {
            // Half-size along world axis k: the absolute share of each local axis times its reach,
            // the same sum as radius_y when k is 1.
            const float extent =
                std::fabs(x[k]) * h[0] + std::fabs(y[k]) * h[1] + std::fabs(z[k]) * h[2];
            entry.min[k] = p[k] - extent;
            entry.max[k] = p[k] + extent;
        }
        // Insertion sort by min x (total order), ties by slot.
        std::size_t at = out.count++;
        out.entries[at] = entry;
        const auto key = drav_core::math::total_order_key;
        // Entries below the new one are already sorted, so it sinks until its neighbour is not
        // larger.
        while (at > 0) {
            const auto& before = out.entries[at - 1];
            const auto& current = out.entries[at];
            const bool earlier =
                key(current.min[0]) < key(before.min[0]) ||
                (key(current.min[0]) == key(before.min[0]) && current.slot < before.slot);
            if (!earlier) break;
            std::swap(out.entries[at - 1], out.entries[at]);
            --at;
        }
    }
    return out;
}

// Turns the sorted boxes into one bit mask per slot, with each pair stored once under its lower
// slot. Slot numbers must stay below the bit width of unsigned int for the shift to be defined.
CandidateMasks retained_ship_candidate_masks(const Broadphase& broadphase) {
    CandidateMasks masks{};
    if (broadphase.count < 2) return masks;
    for (std::size_t a = 0; a < broadphase.count; ++a) {
        const auto& ea = broadphase.entries[a];
        for (std::size_t b = a + 1; b < broadphase.count; ++b) {
            const auto& eb = broadphase.entries[b];
            // Later entries start at least as far along x, so none of them can reach this box
            // either. The strict comparison keeps boxes that merely touch.
            if (eb.min[0] > ea.max[0]) break;
            if (eb.min[1] > ea.max[1] || ea.min[1] > eb.max[1] || eb.min[2] > ea.max[2] ||
                ea.min[2] > eb.max[2]) {
                continue;
            }
            const std::size_t low = std::min(ea.slot, eb.slot);
            const std::size_t high = std::max(ea.slot, eb.slot);
            // For slots 5 and 2 this sets bit 5 in masks[2], adding 32; masks[5] is left alone,
            // which matches the i < j loops of the reader.
            masks[low] |= 1u << high;
        }
    }
    return masks;
}

// Runs the swept pass once and then the overlap passes. An error returns at once and leaves the
// pairs already resolved as they are.
std::expected<void, PhysicalShipWorldUpdateError> resolve_ship_sweeps(
    drav_host_api::PhysicsWorld& host, AuthoritativePhysicalShipWorld& world,
    const physical_ship_motion::StartingTransforms& starting,
    drav_simulation::power_grid::PowerGridMatch& match) {
    auto& ships = world.ships;
    bool any = false;
    for (const auto& ship : ships)
        any = any || eligible(ship);
    if (!any) return {};
    assert(world.resources && "a running physical world holds its resources");
    const auto& profile = world.resources->profiles.get();
    std::array<compound_contact::CompoundBox, compound_contact::kMaxCompoundBoxes> boxes{};
    // A view into boxes, which must outlive it. Both ships of a pair use the same hull because one
    // profile serves all slots.
    const std::span<const compound_contact::CompoundBox> hull(boxes.data(),
                                                              hull_boxes(profile, boxes));

    // Swept pass. Each ship's rotations are found once, not once per pair; a resolved pair
    // finds its two ships' end rotations again.
    std::array<physics_frame::RotationMatrix, kShipSlots> start_rotation{};
    std::array<physics_frame::RotationMatrix, kShipSlots> end_rotation{};
    for (std::size_t s = 0; s < kShipSlots; ++s) {
        // Skipped slots keep zeroed matrices; the pair loop checks for a starting transform and an
        // eligible ship again before reading them.
        if (!starting[s].present || !ships[s]) continue;
        start_rotation[s] = physics_frame::rotation_matrix(starting[s].transform.orientation);
        end_rotation[s] = physics_frame::rotation_matrix(ships[s]->transform.orientation);
    }
    for (std::size_t i = 0; i + 1 < kShipSlots; ++i) {
        if (!starting[i].present) continue;
        for (std::size_t j = i + 1; j < kShipSlots; ++j) {
            if (!starting[j].present) continue;
            // Tested per pair, because a ram earlier in this pass works on the same records and
            // may have changed either ship.
            if (!eligible(ships[i]) || !eligible(ships[j])) continue;
            const auto& si = starting[i].transform;
            const auto& sj = starting[j].transform;
            // The coarse boxes spare most of the work of the hull test below, which has to compare
            // the separate boxes of both hulls.
            if (!fraction_with(
                    si, ships[i]->transform, sj, ships[j]->transform, profile.compound_reach,
                    profile.compound_reach,
                    {start_rotation[i], end_rotation[i], start_rotation[j], end_rotation[j]})) {
                continue;
            }
            // A ship moved by an earlier pair is swept from its tick start to its new place, not
            // to where it first ended.
            const auto contact = compound_contact::first_swept_compound_contact(
                si, ships[i]->transform, hull, sj, ships[j]->transform, hull);
            if (!contact) continue;
            // Taken before anything moves: these copies supply the end points for the blend and
            // the transforms for a host rollback.
            const PhysicalPlayerShip before_i = *ships[i];
            const PhysicalPlayerShip before_j = *ships[j];
            const float dxi = before_i.transform.position.x() - si.position.x();
            const float dzi = before_i.transform.position.z() - si.position.z();
            const float dxj = before_j.transform.position.x() - sj.position.x();
            const float dzj = before_j.transform.position.z() - sj.position.z();
            const float rx = dxi - dxj, rz = dzi - dzj;
            // Horizontal distance the ships travelled relative to each other, floored so the
            // division below stays finite.
            const float length = std::max(f32_sqrt(f32_fma(rx, rx, rz * rz)), kTiny);
            // Converts the 0.05 distance to a fraction of the tick and adds it to the contact
            // time, capped at the tick's end. Two units of relative travel and contact at 0.4 give
            // 0.025 + 0.4 = 0.425. Contact at the very start uses 0, the starting positions.
            const float f =
                contact->time > kTiny ? std::min(kPullBack / length + contact->time, 1.0f) : 0.0f;
            const auto ti = interpolated_transform(si, before_i.transform, f);
            if (!ti) return std::unexpected(ti.error());
            const auto tj = interpolated_transform(sj, before_j.transform, f);
            if (!tj) return std::unexpected(tj.error());
            // Both records must stand at the contact pose before the ram call, which receives the
            // slots but no separate transforms.
            ships[i]->transform = *ti;
            ships[j]->transform = *tj;
            if (auto rammed =
                    resolve_swept_ram_pair(ships, i, j, contact->normal, kPullBack, match);
                !rammed) {
                return rammed;
            }
            // Counted before the host write, so a resolved ram counts even if the commit then
            // fails.
            world.contact_count = saturating_increment(world.contact_count);
            if (auto committed = commit_pair_transforms(host, ships, i, j, before_i, before_j);
                !committed) {
                return committed;
            }
            // Later pairs with either ship read these cached matrices, which would otherwise
            // describe the pose before the ram. Start rotations stay valid because the starting
            // transforms do not change.
            for (const std::size_t k : {i, j})
                if (ships[k])
                    end_rotation[k] =
                        physics_frame::rotation_matrix(ships[k]->transform.orientation);
        }
    }

    // Overlap passes.
    for (std::size_t pass = 0; pass < kOverlapPasses; ++pass) {
        // Rebuilt for each pass because separating one pair can push a ship into another. Within a
        // pass the masks are a snapshot, so a new neighbour is picked up by the next pass.
        const auto masks = retained_ship_candidate_masks(
            retained_ship_broadphase(ships, world.resources->profiles));
        bool resolved = false;
        for (std::size_t i = 0; i + 1 < kShipSlots; ++i) {
            for (std::size_t j = i + 1; j < kShipSlots; ++j) {
                if ((masks[i] & (1u << j)) == 0) continue;
                if (!eligible(ships[i]) || !eligible(ships[j])) continue;
                // Uses the current transforms, so a pair whose boxes met may have no hull overlap,
                // or may have been parted earlier in this pass.
                const auto overlap = compound_contact::deepest_compound_overlap(
                    ships[i]->transform, hull, ships[j]->transform, hull);
                if (!overlap) continue;
                const PhysicalPlayerShip before_i = *ships[i];
                const PhysicalPlayerShip before_j = *ships[j];
                // Asks for slightly more than the measured depth: an overlap of 0.3 requests a
                // separation of 0.32.
                if (auto rammed = resolve_swept_ram_pair(ships, i, j, overlap->normal,
                                                         overlap->depth + kOverlapClearance, match);
                    !rammed) {
                    return rammed;
                }
                world.contact_count = saturating_increment(world.contact_count);
                if (auto committed = commit_pair_transforms(host, ships, i, j, before_i, before_j);
                    !committed) {
                    return committed;
                }
                resolved = true;
            }
        }
        // A pass without a resolved pair moved nothing, so another would find the same result.
        if (!resolved) break;
    }
    return {};
}

}  // namespace drav_runtime::physical_ship_sweep
