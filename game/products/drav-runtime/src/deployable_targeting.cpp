/*
 * Picks what a turret should shoot at and the angles to do it. solution lets cannons and lasers
 * look for an opposing deployable first and turns to ships when none qualifies; other kinds go
 * straight to ships. Both searches feed visible_candidate, which derives the aim, places the
 * muzzle through muzzle_frame and traces the line of sight, carrying the best candidate so far to
 * skip needless traces. Ranges and ties are settled in exact integer millimetres, while directions
 * and traces use floating point. An empty result means no target, and a collision query failure is
 * passed up as an error.
 */
#include "drav_runtime/deployable_targeting.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/math_vector.h"
#include "drav_runtime/physical_ship_world.h"

namespace drav_runtime {

namespace deployable_targeting {

namespace {

namespace pg = drav_simulation::power_grid;
namespace math = drav_core::math;
namespace numeric = drav_core::numeric;
using drav_core::numeric::i128;
using drav_core::numeric::u128;

// Every built-in turret keeps its pivot on the box's centre line; the muzzle position ignores
// the offset, so a non-zero one would make the box exit and the muzzle disagree.
static_assert(pg::kDeployableRules.profiles[0].lateral_offset == 0 &&
              pg::kDeployableRules.profiles[1].lateral_offset == 0 &&
              pg::kDeployableRules.profiles[2].lateral_offset == 0 &&
              pg::kDeployableRules.profiles[3].lateral_offset == 0);

// The assertions after these constants pin their exact bit patterns, so an edit that changes a
// value even in its last bit fails to build.
constexpr double kPi = 3.141592653589793;
static_assert(drav_core::bit_cast<std::uint64_t>(kPi) == 0x400921FB54442D18u);
constexpr float kThousand = 1000.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kThousand) == 0x447A0000u);
// A direction component this small counts as parallel to the box face, which avoids dividing by
// nearly zero.
constexpr float kAxisEpsilon = 0.00001f;
static_assert(drav_core::bit_cast<std::uint32_t>(kAxisEpsilon) == 0x3727C5ACu);
constexpr float kMuzzleMargin = 0.05f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMuzzleMargin) == 0x3D4CCCCDu);
constexpr double kLeadEpsilon = 2.220446049250313e-16;
static_assert(drav_core::bit_cast<std::uint64_t>(kLeadEpsilon) == 0x3CB0000000000000u);
// Same unit as the velocity given to cannon_lead_point, since the two are combined in one
// equation.
constexpr double kBoltSpeed = 400.0;
constexpr std::uint32_t kLineOfSightMask = 14;
constexpr std::uint16_t kMaterializedTicks = 300;

double millidegrees_to_radians(std::int32_t millidegrees) {
    return static_cast<double>(millidegrees) * kPi / 180.0 / 1000.0;
}

// Clamps instead of wrapping, so a turret near the edge of the 32-bit range keeps its pivot on the
// right side. The sum itself is formed in 64 bits.
std::int32_t saturating_add(std::int32_t a, std::int64_t b) {
    const std::int64_t sum = std::int64_t{a} + b;
    if (sum > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (sum < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(sum);
}

std::int64_t capped_i32(std::uint32_t value) {
    return std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max());
}

// The unsigned overload keeps rule values above the signed 32-bit range positive; positions use
// the signed one.
float milli(std::uint32_t value) {
    return numeric::u32_to_f32(value) / kThousand;
}

float milli(std::int32_t value) {
    return numeric::i32_to_f32(value) / kThousand;
}

// Two 32-bit coordinates can differ by almost 2^32, and the square of that nearly fills 64 bits,
// so adding three of them needs the wider type.
u128 squared_distance(const MillimetrePoint& a, const MillimetrePoint& b) {
    u128 sum = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const i128 d = i128{b[i]} - i128{a[i]};
        sum += static_cast<u128>(d * d);
    }
    return sum;
}

// A whole millimetre count rounded up.
std::uint64_t ceil_sqrt(u128 value) {
    // The double estimate can be off by rounding, so the loops correct it with exact integers:
    // down until the square fits, then up until it covers the value. For 10 the estimate 3 has the
    // square 9, so the result is 4; 16 stays at 4.
    std::uint64_t root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(value)));
    while (u128{root} * root > value)
        --root;
    while (u128{root} * root < value)
        ++root;
    return root;
}

// Rounds to the nearest millidegree and maps a non-finite angle to 0, so that no NaN reaches the
// integer conversion.
std::int32_t angle_millidegrees(double radians) {
    const double value = std::round(radians * 180.0 / kPi * 1000.0);
    if (!std::isfinite(value)) return 0;
    return numeric::f64_to_i32_saturating(value);
}

// Ship before deployable, then the lower handle or id.
bool ranks_before(const TargetRef& a, const TargetRef& b) {
    if (a.kind != b.kind) return a.kind == TargetRef::Kind::Ship;
    if (a.kind == TargetRef::Kind::Ship) return a.ship.value < b.ship.value;
    return a.deployable.value < b.deployable.value;
}

}  // namespace

// Stacks the mount height and the kind's pivot height on the base of the turret, saturating at
// each step. Searches measure range and aim from this point, not from the muzzle.
MillimetrePoint pivot(const pg::DeployableSnapshot& turret, const pg::DeployableRules& rules) {
    const pg::DeployableProfile& kind = rules.profile(turret.configuration);
    const std::int32_t mount = saturating_add(turret.position.y, capped_i32(rules.mount_height));
    return {turret.position.x, saturating_add(mount, capped_i32(kind.pivot_height)),
            turret.position.z};
}

// Places the muzzle on the aim ray from the pivot, far enough out to clear the turret's own box.
// Returns nothing when the direction, the box exit or the position is not a usable finite number.
std::optional<PlasmaMuzzleFrame> muzzle_frame(const pg::DeployableSnapshot& turret,
                                              DeployableKind kind, std::int32_t yaw_millidegrees,
                                              std::int32_t pitch_millidegrees,
                                              const pg::DeployableRules& rules) {
    // 1. The world direction.
    const double a = millidegrees_to_radians(yaw_millidegrees);
    const double b = millidegrees_to_radians(pitch_millidegrees);
    const float dx = numeric::f64_to_f32(std::sin(a) * std::cos(b));
    const float dy = numeric::f64_to_f32(std::sin(b));
    const float dz = numeric::f64_to_f32(std::cos(a) * std::cos(b));
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(dz)) return std::nullopt;

    // 2. The box grown by the clearance, and the pivot relative to its centre.
    const pg::DeployableProfile& profile = rules.profile(kind);
    const float clearance = milli(profile.clearance);
    const float pivot_height = milli(profile.pivot_height);
    const std::array<float, 3> extent{milli(rules.half_width) + clearance,
                                      milli(rules.half_height) + clearance,
                                      milli(rules.half_length) + clearance};
    // The turret's position is its base, so the box centre lies one half height above it. With a
    // mount at 1.5, a pivot at 0.3 and a half height of 1.0, the pivot sits 0.8 above the centre.
    const std::array<float, 3> offset{
        milli(profile.lateral_offset),
        (milli(rules.mount_height) + pivot_height) - milli(rules.half_height), 0.0f};

    // 3. The direction in the box's axes.
    const float theta = numeric::f64_to_f32(millidegrees_to_radians(turret.yaw));
    const math::SinCos turn = math::f32_sincos(theta);
    // Undoes the turret's yaw. An aim yaw of 90 degrees on a turret also turned by 90 degrees
    // becomes (0, 0, 1), straight ahead in the box. Pitch is unaffected, so dy passes through.
    const std::array<float, 3> local{math::f32_fma(dx, turn.cos, -(dz * turn.sin)), dy,
                                     math::f32_fma(dx, turn.sin, dz * turn.cos)};

    // 4. Where the aim ray leaves the grown box.
    float exit = 0.0f;
    // With the pivot outside the grown box there is no exit to compute, and exit stays 0. The Z
    // offset is always zero, so on that axis just a negative extent can put it outside.
    const bool outside =
        std::fabs(offset[0]) > extent[0] || extent[2] < 0.0f || std::fabs(offset[1]) > extent[1];
    if (!outside) {
        exit = std::numeric_limits<float>::infinity();
        // From inside, the ray leaves through the face it reaches first, hence the smallest t. An
        // axis that the ray runs parallel to is skipped; if that happens on all three, exit stays
        // infinite and the frame is refused.
        for (std::size_t i = 0; i < 3; ++i) {
            float t = 0.0f;
            if (local[i] > kAxisEpsilon) {
                t = (extent[i] - offset[i]) / local[i];
            } else if (local[i] < -kAxisEpsilon) {
                t = (-extent[i] - offset[i]) / local[i];
            } else {
                continue;
            }
            if (t < exit) exit = t;
        }
        if (!std::isfinite(exit) || exit < 0.0f) return std::nullopt;
    }

    // 5, 6. The muzzle on the aim ray.
    const float distance = std::max(milli(profile.barrel_length), exit + kMuzzleMargin);
    const std::int32_t mount_y = saturating_add(turret.position.y, rules.mount_height);
    const PlasmaMuzzleFrame frame{{math::f32_fma(dx, distance, milli(turret.position.x)),
                                   math::f32_fma(dy, distance, milli(mount_y) + pivot_height),
                                   math::f32_fma(dz, distance, milli(turret.position.z))},
                                  {dx, dy, dz},
                                  {0.0f, 1.0f, 0.0f}};
    if (!std::isfinite(frame.position.x) || !std::isfinite(frame.position.y) ||
        !std::isfinite(frame.position.z)) {
        return std::nullopt;
    }
    return frame;
}

// Finds when a bolt from the given point meets a ship in steady motion, by solving |d + v * t| =
// kBoltSpeed * t. For a ship 200 ahead and receding at 200, a = -120000, u = 40000 and dd = 40000;
// the roots are -1/3 and 1, so the lead point is 400 ahead. Without a positive finite solution it
// returns the ship's current point.
MillimetrePoint cannon_lead_point(MillimetrePoint from, MillimetrePoint ship_point,
                                  const std::array<float, 3>& velocity) {
    std::array<double, 3> d{};
    std::array<double, 3> v{};
    for (std::size_t i = 0; i < 3; ++i) {
        d[i] = static_cast<double>(std::int64_t{ship_point[i]} - std::int64_t{from[i]}) / 1000.0;
        v[i] = static_cast<double>(velocity[i]);
    }
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    std::optional<double> time;
    if (dd <= kLeadEpsilon) {
        time = 0.0;
    } else {
        const double a = (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) - kBoltSpeed * kBoltSpeed;
        const double u = d[0] * v[0] + d[1] * v[1] + d[2] * v[2];
        // At equal speeds the quadratic term vanishes and dividing by a would blow up, so the
        // linear equation is solved. A receding ship then gives a negative time and a zero u a
        // non-finite one; both fall back below.
        if (std::fabs(a) <= kLeadEpsilon) {
            time = -dd / (2.0 * u);
        } else {
            const double disc = (2.0 * u) * (2.0 * u) - 4.0 * a * dd;
            if (std::isfinite(disc) && disc >= 0.0) {
                const double root = std::sqrt(disc);
                const double t1 = (-2.0 * u + root) / (2.0 * a);
                const double t2 = (-2.0 * u - root) / (2.0 * a);
                const bool p1 = std::isfinite(t1) && t1 > 0.0;
                const bool p2 = std::isfinite(t2) && t2 > 0.0;
                // With two future meetings the earlier is taken; a negative root lies in the past.
                if (p1 && p2) {
                    time = std::min(t1, t2);
                } else if (p1) {
                    time = t1;
                } else if (p2) {
                    time = t2;
                }
            }
        }
    }
    if (!time || !std::isfinite(*time) || !(*time > 0.0)) return ship_point;
    MillimetrePoint lead{};
    for (std::size_t i = 0; i < 3; ++i) {
        const double world = static_cast<double>(ship_point[i]) / 1000.0 + v[i] * *time;
        lead[i] = numeric::f32_to_i32_saturating(numeric::f64_to_f32(world) * kThousand);
    }
    return lead;
}

// Runs the tests from cheap to expensive. An empty result rejects the target; an error means the
// collision query itself failed. distance_sq is passed separately from point because a cannon aims
// at a lead point while its range is judged by where the ship is now.
SearchResult TargetSearch::visible_candidate(TargetRef target, MillimetrePoint point,
                                             u128 distance_sq, u128 max_sq,
                                             const std::optional<TargetCandidate>& best) {
    // 1. Reach.
    if (distance_sq > max_sq) return std::nullopt;

    // 2. Aim.
    const double dx = static_cast<double>(std::int64_t{point[0]} - pivot[0]);
    const double dy = static_cast<double>(std::int64_t{point[1]} - pivot[1]);
    const double dz = static_cast<double>(std::int64_t{point[2]} - pivot[2]);
    std::int32_t yaw = angle_millidegrees(std::atan2(dx, dz));
    // Half a turn has two spellings; folding one keeps yaw in [-180000, 180000).
    if (yaw == 180000) yaw = -180000;
    const std::int32_t pitch =
        std::clamp(angle_millidegrees(std::atan2(dy, std::hypot(dx, dz))), -90000, 90000);

    // 3. Muzzle.
    const auto frame = muzzle_frame(turret, turret.configuration, yaw, pitch, rules);
    if (!frame) return std::nullopt;

    // 4. Against the best so far.
    if (best) {
        // An equal distance is settled by ranks_before, so the winner does not depend on the order
        // in which targets are scanned.
        if (distance_sq > best->distance_sq) return std::nullopt;
        if (distance_sq == best->distance_sq && !ranks_before(target, best->target)) {
            return std::nullopt;
        }
    }

    // 5. In front of the muzzle.
    const float tx = milli(point[0]);
    const float ty = milli(point[1]);
    const float tz = milli(point[2]);
    const auto& from = frame->position;
    const auto& forward = frame->forward;
    const float facing =
        math::dot3_fma(tx - from.x, ty - from.y, tz - from.z, forward.x, forward.y, forward.z);
    // Rejects a target nearer than the muzzle: one 1 unit from the pivot with the muzzle at 2
    // gives -1. The negated comparison also rejects NaN.
    if (!(facing > 0.0f)) return std::nullopt;

    // 6. Line of sight, probed last: it is the expensive step.
    const float half = milli(kind_rules.clearance);
    // Sweeps a box with the kind's clearance as half extent rather than a thin ray, so a gap
    // narrower than the shot counts as blocked.
    auto hit = scratch.first_collision_expanded(arena, {from.x, from.y, from.z}, {tx, ty, tz},
                                                {half, half, half}, kLineOfSightMask);
    if (!hit) return std::unexpected(hit.error());
    if (*hit) return std::nullopt;

    return TargetCandidate{target, distance_sq, yaw, pitch};
}

// Starts from an empty best, so ships compete among themselves only. A failed trace ends the scan
// at once with the error.
SearchResult TargetSearch::nearest_ship() {
    std::optional<TargetCandidate> best;
    for (const auto& slot : ships.ships) {
        if (!slot) continue;
        const PhysicalPlayerShip& ship = *slot;
        // Written as a negated comparison so that a NaN armor value disqualifies the ship too.
        if (!(ship.vitality.armor > 0.0f) || !ship.active) continue;
        if (ship.materialization_elapsed_ticks < kMaterializedTicks) continue;
        // The low bit of the ship's team number gives its side, so even numbers share one side and
        // odd numbers the other.
        if ((ship.team & 1u) == static_cast<std::uint8_t>(turret.team)) continue;
        const drav_host_api::PhysicsVector3& p = ship.transform.position;
        const MillimetrePoint ship_point{
            numeric::f64_to_i32_saturating(std::round(static_cast<double>(p.x()) * 1000.0)),
            numeric::f64_to_i32_saturating(std::round(static_cast<double>(p.y()) * 1000.0)),
            numeric::f64_to_i32_saturating(std::round(static_cast<double>(p.z()) * 1000.0))};
        const u128 distance_sq = squared_distance(pivot, ship_point);
        MillimetrePoint aim = ship_point;
        // The lead changes the aim point alone; distance_sq above was taken from the current
        // position.
        if (turret.configuration == DeployableKind::Cannon) {
            const auto& v = ship.transform.linear_velocity;
            aim = cannon_lead_point(pivot, ship_point, {v.x(), v.y(), v.z()});
        }
        auto candidate = visible_candidate(TargetRef::of_ship(pg::ActorHandle{ship.fleet_handle}),
                                           aim, distance_sq, range_sq, best);
        if (!candidate) return candidate;
        if (*candidate) best = *candidate;
    }
    return best;
}

// ships.resources must be set, as the search borrows its query scratch. Returns a default
// TargetSolution when nothing qualifies.
std::expected<TargetSolution, arena_data::ArenaCollisionQueryError> solution(
    const pg::DeployableSnapshot& turret, const pg::DeployableRules& rules,
    AuthoritativePhysicalShipWorld& ships, const arena_data::PreparedArenaData& arena,
    FieldSnapshot field) {
    assert(ships.resources && "deployable targeting needs the physical world's query scratch");
    const pg::DeployableProfile& kind = rules.profile(turret.configuration);
    const u128 range_mm = u128{kind.shot_parameter} * 1000u;
    const u128 box_sq = u128{rules.half_width} * rules.half_width +
                        u128{rules.half_height} * rules.half_height +
                        u128{rules.half_length} * rules.half_length;
    const u128 box_radius = ceil_sqrt(box_sq);
    // Deployables are measured to their centre, so their reach is shortened by the box's corner
    // radius. Half extents of 1000, 1000 and 2000 give a radius of 2450 after rounding up, and a
    // range of 300000 leaves 297550. The guard keeps the unsigned subtraction from wrapping when
    // the box is larger than the range.
    const u128 reach = range_mm > box_radius ? range_mm - box_radius : 0;
    TargetSearch search{range_mm * range_mm,
                        reach * reach,
                        turret,
                        ships,
                        ships.resources->query_scratch,
                        arena,
                        kind,
                        rules,
                        pivot(turret, rules)};

    std::optional<TargetCandidate> best;
    if (turret.configuration == DeployableKind::Cannon ||
        turret.configuration == DeployableKind::Laser) {
        for (const auto& entry : field) {
            if (!entry) continue;
            const pg::DeployableSnapshot& other = *entry;
            // Skips the turret itself, its own team, and deployables that are dead, without
            // collision or on their way out.
            if (other.id == turret.id || other.health == 0 || other.team == turret.team ||
                !other.collision || other.lifecycle == pg::DeployableLifecycle::Destroyed ||
                other.lifecycle == pg::DeployableLifecycle::Recycling) {
                continue;
            }
            // Aims at the middle of the box, since the position is its base.
            const MillimetrePoint centre{
                other.position.x, saturating_add(other.position.y, capped_i32(rules.half_height)),
                other.position.z};
            auto candidate = search.visible_candidate(TargetRef::of_deployable(other.id), centre,
                                                      squared_distance(search.pivot, centre),
                                                      search.reach_sq, best);
            if (!candidate) return std::unexpected(candidate.error());
            if (*candidate) best = *candidate;
        }
    }
    // Ships are considered only when no deployable qualified, so a distant deployable wins over a
    // nearby ship.
    if (!best) {
        auto ship = search.nearest_ship();
        if (!ship) return std::unexpected(ship.error());
        best = *ship;
    }
    if (!best) return TargetSolution{};
    return TargetSolution{best->target, best->yaw_millidegrees, best->pitch_millidegrees, true,
                          true};
}

}  // namespace deployable_targeting

// Applies the built-in rules, for callers that have no rule set of their own to pass.
std::optional<PlasmaMuzzleFrame> deployable_muzzle_frame(
    const drav_simulation::power_grid::DeployableSnapshot& turret,
    deployable_targeting::DeployableKind kind, std::int32_t yaw_millidegrees,
    std::int32_t pitch_millidegrees) {
    return deployable_targeting::muzzle_frame(turret, kind, yaw_millidegrees, pitch_millidegrees,
                                              drav_simulation::power_grid::kDeployableRules);
}

}  // namespace drav_runtime
