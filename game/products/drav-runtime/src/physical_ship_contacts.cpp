/*
 * Resolves ship contacts by moving ships out of the overlap, correcting their velocity and dealing
 * impact damage. For a ship against another body, resolve_static_collision first tries to lift it
 * over a low step and otherwise applies a normal impact; resolve_ram_pair shares the correction
 * between two ships. Both set native_dirty when they write a transform and report a destroyed ship
 * to the match. Failures come back as values and do not undo writes already made, so the order of
 * the steps matters.
 */
#include "drav_runtime/physical_ship_contacts.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "drav_runtime/physical_arena_world.h"
#include "drav_runtime/physical_ship_world_error.h"
#include "drav_runtime/physics_frame.h"
#include "drav_simulation/power_grid/match_state.h"
#include "drav_simulation/ship_vitality.h"

namespace drav_runtime::physical_ship_contacts {

namespace {

using drav_core::math::f32_fma;
using drav_core::math::f32_sqrt;
using drav_simulation::SimulationInputError;
using ErrorKind = PhysicalShipWorldUpdateErrorKind;

// Added to the penetration depth and to the step lift, so the corrected ship rests just clear of
// the surface.
constexpr float kContactClearance = 0.02f;
static_assert(drav_core::bit_cast<std::uint32_t>(kContactClearance) == 0x3ca3d70au);
// Normals shorter than this, in full or in their horizontal part, are never used as divisors.
constexpr float kNormalThreshold = 1e-4f;
static_assert(drav_core::bit_cast<std::uint32_t>(kNormalThreshold) == 0x38d1b717u);
// Widens a box on every side, so a contact point lying slightly outside its faces still matches
// it.
constexpr float kBoxMargin = 0.25f;
constexpr std::uint32_t kStepProbeCategory = 0x08;
// Horizontal distance from the contact point to each of the two probes, one on either side of the
// wall.
constexpr float kStepProbeOffset = 1.25f;
constexpr float kStepProbeHalfExtent = 0.2f;
static_assert(drav_core::bit_cast<std::uint32_t>(kStepProbeHalfExtent) == 0x3e4ccccdu);
// Limits how high a support surface may lie, first above the ship's position and later above the
// floor that was found.
constexpr float kStepReach = 12.0f;
constexpr float kHoverClearance = 3.25f;
constexpr float kWallDamageThreshold = 35.0f;
constexpr float kWallDamageFactor = 0.1f;
static_assert(drav_core::bit_cast<std::uint32_t>(kWallDamageFactor) == 0x3dcccccdu);
constexpr float kWallDamageCap = 6.0f;
constexpr float kWallDamageCooldown = 0.4f;
static_assert(drav_core::bit_cast<std::uint32_t>(kWallDamageCooldown) == 0x3ecccccdu);
constexpr float kCueThreshold = 18.0f;
constexpr float kCueCooldown = 0.18f;
static_assert(drav_core::bit_cast<std::uint32_t>(kCueCooldown) == 0x3e3851ecu);

// Wraps a simulation input error in the world's error type, already as an unexpected value that
// any of the result types here can return directly.
std::unexpected<PhysicalShipWorldUpdateError> simulation(SimulationInputError inner) {
    auto error = PhysicalShipWorldUpdateError::of(ErrorKind::Simulation);
    error.simulation = inner;
    return std::unexpected(error);
}

std::unexpected<PhysicalShipWorldUpdateError> non_finite(std::string_view what) {
    return simulation(SimulationInputError::non_finite(what));
}

bool finite3(float x, float y, float z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// Returns nothing when the three numbers are refused; the callers then name the position or the
// velocity in their error.
std::optional<drav_host_api::PhysicsVector3> vector(float x, float y, float z) {
    const auto v = drav_host_api::PhysicsVector3::try_new(x, y, z);
    if (!v) return std::nullopt;
    return *v;
}

std::uint64_t saturating_increment(std::uint64_t v) {
    return v == std::numeric_limits<std::uint64_t>::max() ? v : v + 1;
}

// A move of the ship's position; the velocity is only checked.
Result move_ship(PhysicalPlayerShip& ship, float x, float y, float z) {
    // Both checks come before the first write, so a failed move leaves the ship as it was.
    const auto position = vector(x, y, z);
    if (!position) return non_finite("contact position");
    const auto& v = ship.transform.linear_velocity;
    if (!finite3(v.x(), v.y(), v.z())) return non_finite("contact velocity");
    ship.transform.position = *position;
    ship.native_dirty = true;
    return {};
}

Result remove_vertical(PhysicalPlayerShip& ship, float normal_y) {
    const auto& p = ship.transform.position;
    if (!finite3(p.x(), p.y(), p.z())) return non_finite("contact position");
    const auto& v = ship.transform.linear_velocity;
    // Only motion into the surface is removed. With normal_y = 1 a vertical speed of -5 gives a
    // negative product and becomes 0, while +5 is kept.
    const float vy = normal_y * v.y() < 0.0f ? 0.0f : v.y();
    const auto velocity = vector(v.x(), vy, v.z());
    if (!velocity) return non_finite("contact velocity");
    ship.transform.linear_velocity = *velocity;
    ship.native_dirty = true;
    return {};
}

// The flight state holds its own velocity in ship axes, so it must be rewritten after an impact to
// agree with the new world velocity. Any boost ends here as well. The finite check comes first, so
// a failure changes nothing.
Result turn_flight(PhysicalPlayerShip& ship, float vx, float vz) {
    const auto local =
        physical_ship_transform::world_planar_to_local(ship.transform.orientation, {vx, vz});
    if (!std::isfinite(local[0]) || !std::isfinite(local[1])) {
        return non_finite("solid impact velocity");
    }
    ship.flight.local_lateral_velocity = local[0];
    ship.flight.local_forward_velocity = local[1];
    ship.flight.boost_elapsed_seconds = 0.0f;
    ship.flight.post_boost_velocity = 0.0f;
    ship.flight.boost_active = false;
    ship.flight.boost_input_armed = false;
    return {};
}

// Tells the match only; take_damage has already made the ship inactive by the time this is called.
Result destroy_in_match(const PhysicalPlayerShip& ship,
                        drav_simulation::power_grid::PowerGridMatch& match) {
    if (auto destroyed = match.destroy_physical_ship(
            drav_simulation::power_grid::ActorHandle{ship.fleet_handle});
        !destroyed) {
        auto error = PhysicalShipWorldUpdateError::of(ErrorKind::Match);
        error.match = destroyed.error();
        return std::unexpected(error);
    }
    return {};
}

// The shield takes what it can, the armor the rest; true when the armor is gone.
bool take_damage(PhysicalPlayerShip& ship, float x) {
    // A ship with no armor left takes nothing and returns false, so its destruction is reported
    // only once. A NaN armor value is treated the same way.
    if (!(ship.vitality.armor > 0.0f)) return false;
    // With shield 3, armor 5 and a hit of 4, the shield absorbs 3 and the armor drops to 4. The
    // hit must not be negative, or the shield would grow; both callers rule that out beforehand.
    const float c = std::min(ship.vitality.shield, x);
    ship.vitality.shield -= c;
    ship.vitality.armor -= std::min(ship.vitality.armor, x - c);
    if (ship.vitality.armor <= 0.0f) {
        ship.active = false;
        ship.native_dirty = true;
        return true;
    }
    return false;
}

// Boxes store whole-number centers and half extents. Center 10 with half extent 2 accepts 7.75 to
// 12.25, both ends included. A NaN coordinate fails the negated test and counts as outside.
bool box_contains(const arena_data::ArenaCollisionBox& box, float px, float py, float pz) {
    const std::array<std::pair<std::int32_t, std::int32_t>, 3> axes{
        std::pair{box.center_x, box.half_extent_x}, std::pair{box.center_y, box.half_extent_y},
        std::pair{box.center_z, box.half_extent_z}};
    const std::array<float, 3> p{px, py, pz};
    for (std::size_t k = 0; k < 3; ++k) {
        const float c = drav_core::numeric::i128_to_f32(axes[k].first);
        const float e = drav_core::numeric::i128_to_f32(axes[k].second);
        if (!(c - (e + kBoxMargin) <= p[k] && p[k] <= c + (e + kBoxMargin))) return false;
    }
    return true;
}

// Linear search by id. The returned pointer refers into the given bodies, and is null when the id
// is not among them.
const PhysicalArenaCollisionBody* arena_body(const PhysicalArenaBodies& bodies, std::uint32_t id) {
    for (const auto& body : bodies.bodies) {
        if (body.body_id == id) return &body;
    }
    return nullptr;
}

// The result has two layers: the outer one carries a failed query, the inner optional is empty
// when no surface was found at or below the limit. Callers must test both before using the height.
std::expected<std::optional<float>, PhysicalShipWorldUpdateError> support_top(
    StaticContactContext& context, float x, float z, float maximum_top) {
    arena_data::ArenaSupportQuery query;
    query.center_x = x;
    query.center_z = z;
    query.half_extent_x = kStepProbeHalfExtent;
    query.half_extent_z = kStepProbeHalfExtent;
    query.category_mask = 1;
    query.maximum_top = maximum_top;
    query.include_overhead_structures = false;
    auto top = context.scratch.support_surface_top_within_including_terrain(context.arena, query);
    if (!top) {
        auto error = PhysicalShipWorldUpdateError::of(ErrorKind::Arena);
        error.arena = top.error();
        return std::unexpected(error);
    }
    return *top;
}

}  // namespace

// Steps from 1 up to 2147483647 and then back to 1. Zero is never returned, so a ship that has
// been hit always differs from a sequence of zero.
std::uint32_t next_impact_sequence(std::uint32_t sequence) {
    return sequence >= 2'147'483'647u ? 1u : sequence + 1;
}

// The normal must have unit length and point the way ship i is to be pushed; ship j goes the
// opposite way. Positions are corrected first, then velocities, then damage is dealt, and the
// match is told last.
Result resolve_ram_pair(ShipSlots& ships, std::size_t i, std::size_t j, std::array<float, 3> n,
                        float separation, drav_simulation::power_grid::PowerGridMatch& match) {
    assert(i != j && i < kShipSlots && j < kShipSlots && ships[i] && ships[j] &&
           "validated physical ship");
    PhysicalPlayerShip& a = *ships[i];
    PhysicalPlayerShip& b = *ships[j];
    // One inactive ship is enough to skip the pair, so a destroyed ship neither blocks nor damages
    // another.
    if (!a.active || !b.active) return {};
    // An unusable separation becomes zero: the ships are then not pushed apart, but the velocity
    // and damage steps still run.
    const float f = std::isfinite(separation) && separation > 0.0f ? separation : 0.0f;
    const float g = 0.5f * f;
    // The second share is what remains of the first, so together they cover the whole separation:
    // 0.12 becomes 0.06 for each ship.
    const float h = f - g;
    const auto& pa = a.transform.position;
    if (auto moved = move_ship(a, g * n[0] + pa.x(), g * n[1] + pa.y(), g * n[2] + pa.z());
        !moved) {
        return moved;
    }
    const auto& pb = b.transform.position;
    if (auto moved = move_ship(b, pb.x() - h * n[0], pb.y() - h * n[1], pb.z() - h * n[2]);
        !moved) {
        return moved;
    }
    const float planar = f32_sqrt(f32_fma(n[0], n[0], n[2] * n[2]));
    // With a nearly vertical normal, such as one ship on top of the other, there is no horizontal
    // direction to divide by. Only the vertical speeds are corrected and no ram damage is dealt.
    if (!(planar >= kNormalThreshold)) return remove_vertical_pair(a, b, n[1]);

    // Copied before the ships are changed, because the impulses further down need the velocities
    // from before the ram.
    const drav_simulation::PlanarVector va{a.transform.linear_velocity.x(),
                                           a.transform.linear_velocity.z()};
    const drav_simulation::PlanarVector vb{b.transform.linear_velocity.x(),
                                           b.transform.linear_velocity.z()};
    const auto ram = drav_simulation::impact::resolve_ram_impact(
        va, vb, {n[0] / planar, n[2] / planar}, 1.0f, 1.0f);
    if (!ram) return simulation(ram.error());
    // Ships that are not approaching still receive the resolved velocities, but their flight state
    // and boost are left alone.
    const bool closing = ram->closing_speed > 0.0f;
    if (auto turned = apply_ram_velocity(a, n[1], {ram->velocity_a.x, ram->velocity_a.z}, closing);
        !turned) {
        return turned;
    }
    if (auto turned = apply_ram_velocity(b, -n[1], {ram->velocity_b.x, ram->velocity_b.z}, closing);
        !turned) {
        return turned;
    }
    // Damage needs an approaching pair from different teams, with neither ship immune. The pair's
    // cooldown is both read and set in the first ship's table under slot j, which stops a lasting
    // contact from dealing damage on every callback.
    const bool dealt = closing && ram->severity > 0.0f && a.team != b.team &&
                       !(a.ramming_immunity_remaining > 0.0f) &&
                       !(b.ramming_immunity_remaining > 0.0f) && a.ram_damage_cooldowns[j] == 0;
    if (!dealt) return {};
    a.ram_damage_cooldowns[j] = kRamDamageCooldownTicks;
    // Both ships take their damage before either is reported destroyed, so the two can destroy
    // each other in the same ram.
    const auto a_destroyed = apply_damage_only(a, ram->damage_a);
    if (!a_destroyed) return std::unexpected(a_destroyed.error());
    const auto b_destroyed = apply_damage_only(b, ram->damage_b);
    if (!b_destroyed) return std::unexpected(b_destroyed.error());
    a.collision_impact_sequence = next_impact_sequence(a.collision_impact_sequence);
    // The impulse is the horizontal velocity change, after minus before: from 10 to -2 along x it
    // is -12. The raised sequence number marks it as a new impact.
    a.collision_impulse_velocity = {ram->velocity_a.x - va.x, 0.0f, ram->velocity_a.z - va.z};
    b.collision_impact_sequence = next_impact_sequence(b.collision_impact_sequence);
    b.collision_impulse_velocity = {ram->velocity_b.x - vb.x, 0.0f, ram->velocity_b.z - vb.z};
    if (*a_destroyed) {
        if (auto destroyed = destroy_in_match(a, match); !destroyed) return destroyed;
    }
    if (*b_destroyed) {
        if (auto destroyed = destroy_in_match(b, match); !destroyed) return destroyed;
    }
    return {};
}

// Returns true when this hit used up the armor. It does not inform the match, so the caller must
// do that for a destroyed ship. Zero damage changes nothing, while negative or non-finite damage
// is an error.
std::expected<bool, PhysicalShipWorldUpdateError> apply_damage_only(PhysicalPlayerShip& ship,
                                                                    float damage) {
    if (!std::isfinite(damage)) return non_finite("ship damage");
    if (damage < 0.0f) return simulation(SimulationInputError::out_of_range("ship damage"));
    if (damage == 0.0f) return false;
    return take_damage(ship, damage);
}

// normal_y must be given as seen by this ship, which is why the second ship of a pair receives it
// negated. The velocity holds the world x and z parts; the vertical speed is kept unless it runs
// into the contact.
Result apply_ram_velocity(PhysicalPlayerShip& ship, float normal_y, std::array<float, 2> velocity,
                          bool reorient) {
    if (reorient) {
        if (auto turned = turn_flight(ship, velocity[0], velocity[1]); !turned) return turned;
    }
    const auto& p = ship.transform.position;
    // The position is not changed here, but a ship with a non-finite one must not be marked for
    // the host.
    if (!finite3(p.x(), p.y(), p.z())) return non_finite("contact position");
    const float vy = ship.transform.linear_velocity.y();
    const auto v = vector(velocity[0], normal_y * vy < 0.0f ? 0.0f : vy, velocity[1]);
    if (!v) return non_finite("contact velocity");
    ship.transform.linear_velocity = *v;
    ship.native_dirty = true;
    return {};
}

// Both vectors are built before either is stored, so the ship gets the new position and velocity
// together or neither.
Result set_ship_transform(PhysicalPlayerShip& ship, std::array<float, 3> position,
                          std::array<float, 3> velocity) {
    const auto p = vector(position[0], position[1], position[2]);
    if (!p) return non_finite("contact position");
    const auto v = vector(velocity[0], velocity[1], velocity[2]);
    if (!v) return non_finite("contact velocity");
    ship.transform.position = *p;
    ship.transform.linear_velocity = *v;
    ship.native_dirty = true;
    return {};
}

// The normal points towards the first ship, so the second one needs the opposite sign. With
// normal_y = 1 the upper ship loses its downward speed and the lower one its upward speed.
Result remove_vertical_pair(PhysicalPlayerShip& i, PhysicalPlayerShip& j, float normal_y) {
    if (auto removed = remove_vertical(i, normal_y); !removed) return removed;
    return remove_vertical(j, -normal_y);
}

// Leaves the ship unchanged for a missing contact, a degenerate normal or an inactive ship.
// Otherwise it ends either in a step, which lifts the ship and keeps its horizontal speed, or in a
// normal impact, which pushes it out along the normal.
Result resolve_static_collision(StaticContactContext& context, std::size_t slot,
                                std::uint32_t other_body,
                                const std::optional<StaticContact>& contact) {
    // Shield bodies are not solid to hulls, so a contact with the shield of any ship in the slots,
    // including this one's own, is ignored.
    for (const auto& ship : context.ships) {
        if (ship && ship->shield_body.get() == other_body) return {};
    }
    if (!contact) return {};
    const auto& raw = contact->normal;
    const float length =
        f32_sqrt(f32_fma(raw[2], raw[2], f32_fma(raw[1], raw[1], f32_fma(raw[0], raw[0], 0.0f))));
    if (!(length >= kNormalThreshold)) return {};
    assert(slot < kShipSlots && context.ships[slot] && "validated physical ship");
    PhysicalPlayerShip& ship = *context.ships[slot];
    if (!ship.active) return {};

    const std::array<float, 3> n{raw[0] / length, raw[1] / length, raw[2] / length};
    const float planar = f32_sqrt(f32_fma(n[0], n[0], n[2] * n[2]));
    // Wall-like means the surface stands within 30 degrees of vertical. A unit normal of (0.8,
    // 0.6, 0) is already too steep for that and is handled like a floor or ceiling.
    const bool wall_like = std::fabs(n[1]) <= 0.5f && planar >= kNormalThreshold;

    const auto& point = contact->point;
    // The upper bound is exclusive: strategic bodies start there. Bodies outside this range never
    // allow a step and get no wall box, but a wall-like hit on them still deals damage.
    const bool in_static_range = other_body >= kFirstArenaBodyId &&
                                 other_body < context.arena_bodies.first_strategic_body_id;
    bool step_permitted = true;
    std::optional<std::uint32_t> wall_box;
    bool normal_impact_only = !in_static_range;
    const auto& boxes = context.arena.collision_boxes;
    if (finite3(point[0], point[1], point[2])) {
        const auto* body = arena_body(context.arena_bodies, other_body);
        if (body != nullptr) {
            // One matching box with the probe category bit around the contact point is enough to
            // rule out a step.
            for (std::uint8_t b = 0; b < body->box_count; ++b) {
                const std::uint32_t index = body->box_indices[b];
                // Indices beyond the collision box table are skipped instead of read.
                if (index >= boxes.size()) continue;
                if ((boxes[index].category_bits & kStepProbeCategory) != 0 &&
                    box_contains(boxes[index], point[0], point[1], point[2])) {
                    step_permitted = false;
                    break;
                }
            }
        }
        if (in_static_range && body != nullptr) {
            // Takes the first box around the point whatever its category, so it can differ from
            // the one that ruled out the step. It is used only for the wall telemetry.
            for (std::uint8_t b = 0; b < body->box_count; ++b) {
                const std::uint32_t index = body->box_indices[b];
                if (index < boxes.size() &&
                    box_contains(boxes[index], point[0], point[1], point[2])) {
                    wall_box = index;
                    break;
                }
            }
        }
    }

    // These are references into the ship, so all new values are computed from them before anything
    // is stored in the transform.
    const auto& p = ship.transform.position;
    const auto& v = ship.transform.linear_velocity;
    if (!normal_impact_only && step_permitted && wall_like) {
        // The horizontal normal is scaled back to unit length first. Adding the offset lands on
        // the ship's side of the wall, subtracting it lands beyond the wall.
        const float ox = n[0] / planar * kStepProbeOffset;
        const float oz = n[2] / planar * kStepProbeOffset;
        const float limit = p.y() + kStepReach;
        const auto q1 = support_top(context, point[0] + ox, point[2] + oz, limit);
        if (!q1) return std::unexpected(q1.error());
        // This is the fallback floor, directly below the ship. The query runs even when the first
        // one succeeded, so its failure also ends the call.
        const auto q2 = support_top(context, p.x(), p.z(), limit);
        if (!q2) return std::unexpected(q2.error());
        const std::optional<float> floor = *q1 ? *q1 : *q2;
        if (floor) {
            // Looks for a surface beyond the wall, with the limit measured from the floor: a floor
            // at 10 allows tops up to 22.
            const auto q3 = support_top(context, point[0] - ox, point[2] - oz, *floor + kStepReach);
            if (!q3) return std::unexpected(q3.error());
            if (*q3 && drav_simulation::impact::is_glidable_support_step(*floor, **q3)) {
                // A top at 4 puts the ship at 4 + 3.25 + 0.02 = 7.27. The maximum below means a
                // ship that is already higher is not pulled down.
                const float lifted = (**q3 + kHoverClearance) + kContactClearance;
                const float y =
                    std::isnan(std::max(p.y(), lifted)) ? p.y() : std::max(p.y(), lifted);
                // Falling speed is cancelled and rising speed kept. After this the value can be
                // neither NaN nor negative, which is why only positive infinity is tested below.
                const float vy = std::isnan(v.y()) ? 0.0f : std::max(v.y(), 0.0f);
                const auto position = vector(p.x(), y, p.z());
                if (!position) return non_finite("contact position");
                if (!std::isfinite(v.x()) || !std::isfinite(v.z()) ||
                    vy == std::numeric_limits<float>::infinity()) {
                    return non_finite("contact velocity");
                }
                const auto velocity = vector(v.x(), vy, v.z());
                if (!velocity) return non_finite("contact velocity");
                // A step returns from here without damage, cue or telemetry, and the flight state
                // including any boost carries on.
                ship.transform.position = *position;
                ship.transform.linear_velocity = *velocity;
                ship.native_dirty = true;
                return {};
            }
        }
    }

    // Normal impact.
    const float depth = std::fabs(contact->separation) + kContactClearance;
    // Moves the ship along the full normal: a separation of -0.3 with normal (1, 0, 0) shifts it
    // by 0.32 along x.
    const std::array<float, 3> position{depth * n[0] + p.x(), depth * n[1] + p.y(),
                                        depth * n[2] + p.z()};
    const float vx = v.x(), vy = v.y(), vz = v.z();
    const float new_vy = n[1] * vy < 0.0f ? 0.0f : vy;
    std::array<float, 3> velocity{vx, new_vy, vz};
    // Floors, ceilings and slopes skip this block, so they only stop vertical motion and never
    // deal impact damage.
    if (wall_like) {
        const auto impact =
            drav_simulation::impact::resolve_planar_static_impact({vx, vz}, {n[0], n[2]});
        if (!impact) return simulation(impact.error());
        const float nvx = impact->velocity.x, nvz = impact->velocity.z;
        const float u = impact->impact_speed;
        // Without speed into the wall there is no telemetry, cue, flight change or damage, though
        // the resolved velocity is still used.
        if (u > 0.0f) {
            auto& telemetry = context.telemetry[slot];
            if (wall_box) {
                // Projects the new velocity onto the horizontal normal to get the speed away from
                // the wall. Negative or NaN results are recorded as 0.
                const float rebound = f32_fma(nvx, n[0] / planar, (n[2] / planar) * nvz);
                record_static_wall_contact(telemetry, context.arena, *wall_box, u,
                                           std::isnan(rebound) ? 0.0f : std::max(rebound, 0.0f));
            }
            record_static_impact_cue(ship, telemetry, position, u);
            if (auto turned = turn_flight(ship, nvx, nvz); !turned) return turned;
            // No damage up to a speed of 35, then a tenth of the excess: 55 gives 2, and from 95
            // upwards the cap of 6 applies.
            const float damage = std::min(
                kWallDamageCap, std::max(0.0f, (u - kWallDamageThreshold) * kWallDamageFactor));
            // This may deactivate the ship, yet the corrected transform is still stored
            // afterwards. An error returns before that, leaving the old transform in place.
            if (auto damaged = record_static_impact_damage(
                    ship, telemetry, damage, {nvx - vx, 0.0f, nvz - vz}, context.match);
                !damaged) {
                return damaged;
            }
        }
        velocity = {nvx, new_vy, nvz};
    }
    // The transform is written once, at the end, so everything above worked with the position and
    // velocity from before the impact.
    return set_ship_transform(ship, position, velocity);
}

// Counts each inward wall hit that has a known box, without any cooldown. Bounce and inward maxima
// are tracked separately and may come from different hits.
void record_static_wall_contact(StaticWallImpactTelemetry& telemetry,
                                const arena_data::PreparedArenaData& arena, std::uint32_t box,
                                float inward_speed, float bounce_speed) {
    telemetry.static_wall_impact_count = saturating_increment(telemetry.static_wall_impact_count);
    telemetry.last_collision_index = box;
    telemetry.last_map_chunk_index = arena.spatial.collision_owner_chunk_index(box);
    if (inward_speed > telemetry.maximum_inward_speed)
        telemetry.maximum_inward_speed = inward_speed;
    if (bounce_speed > telemetry.maximum_bounce_speed)
        telemetry.maximum_bounce_speed = bounce_speed;
}

void record_static_impact_cue(PhysicalPlayerShip& ship, StaticWallImpactTelemetry& telemetry,
                              std::array<float, 3> position, float inward_speed) {
    // Hits slower than this are dropped without being counted as suppressed; only those blocked by
    // the cooldown are.
    if (inward_speed < kCueThreshold) return;
    if (ship.impact_cue_cooldown > 0.0f) {
        telemetry.cue_cooldown_suppression_count =
            saturating_increment(telemetry.cue_cooldown_suppression_count);
        return;
    }
    ship.impact_cue_cooldown = kCueCooldown;
    telemetry.cue_event_count = saturating_increment(telemetry.cue_event_count);
    // The caller passes the corrected position, so the cue lies where the ship ends up, not at the
    // contact point.
    telemetry.last_cue_position = position;
    telemetry.last_cue_inward_speed = inward_speed;
}

Result record_static_impact_damage(PhysicalPlayerShip& ship, StaticWallImpactTelemetry& telemetry,
                                   float damage, std::array<float, 3> impulse,
                                   drav_simulation::power_grid::PowerGridMatch& match) {
    // A harmless hit leaves before the cooldown is touched, so a light scrape cannot shield the
    // ship from a harder hit that follows.
    if (damage <= 0.0f) return {};
    if (ship.static_damage_cooldown_remaining > 0.0f) {
        telemetry.cooldown_suppressed_damage_count =
            saturating_increment(telemetry.cooldown_suppressed_damage_count);
        return {};
    }
    ship.static_damage_cooldown_remaining = kWallDamageCooldown;
    if (!std::isfinite(damage)) return non_finite("ship damage");
    // Taken before the hit so that the loss can be split between shield and armor afterwards.
    const float shield_before = ship.vitality.shield;
    const float armor_before = ship.vitality.armor;
    if (take_damage(ship, damage)) {
        // If the match refuses, the call ends before the impact sequence and the damage telemetry
        // are updated.
        if (auto destroyed = destroy_in_match(ship, match); !destroyed) return destroyed;
    }
    ship.collision_impact_sequence = next_impact_sequence(ship.collision_impact_sequence);
    ship.collision_impulse_velocity = impulse;
    telemetry.damage_event_count = saturating_increment(telemetry.damage_event_count);
    // The total adds the full hit, while the next two add only what was really lost. A hit of 6 on
    // shield 1 and armor 2 adds 6, 1 and 2.
    telemetry.total_damage += damage;
    telemetry.shield_damage += std::max(shield_before - ship.vitality.shield, 0.0f);
    telemetry.armor_damage += std::max(armor_before - ship.vitality.armor, 0.0f);
    return {};
}

}  // namespace drav_runtime::physical_ship_contacts
