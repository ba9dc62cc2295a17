/*
 * Moves a player ship through one fixed step by working on copies and writing the ship's pose and
 * flight state at the end. move_ship checks the control slot and fleet entry, counts down the
 * timers, steps a copy of the flight state and hands it to stage_motion, which runs MotionSteps
 * through footprint, flight, sweep, hover, attitude and orientation. The staged result goes first
 * to the energy account, then to the hull and shield bodies in the host, then to the ship record,
 * so a refused charge leaves pose, flight and hover as they were. The remaining entry points copy
 * out the ships' transforms and report their rounded ground positions to the match.
 */
#include "drav_runtime/physical_ship_motion.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/physical_ship_world_error.h"
#include "drav_runtime/physics_frame.h"
#include "drav_runtime/player_control_world.h"
#include "drav_simulation/fixed_step.h"
#include "drav_simulation/power_grid/match_state.h"
#include "physical_constants.h"

namespace drav_runtime::physical_ship_motion {

namespace {

using drav_core::math::f32_fma;
using drav_core::math::f32_sqrt;
using drav_simulation::SimulationInputError;
using ErrorKind = PhysicalShipWorldUpdateErrorKind;

// One sixtieth of a second. The assert below it, like the later ones, pins the exact bits, since
// another rounding of the literal would shift the positions computed from it.
constexpr float kStep = 0.016666668f;
static_assert(drav_core::bit_cast<std::uint32_t>(kStep) == 0x3c888889u);
constexpr float kDegreesToRadians = 0.017453292f;
static_assert(drav_core::bit_cast<std::uint32_t>(kDegreesToRadians) == 0x3c8efa35u);
constexpr float kBankPerLateralSpeed = 0.12217305f;  // 7 degrees at 100 units per second
static_assert(drav_core::bit_cast<std::uint32_t>(kBankPerLateralSpeed) == 0x3dfa35ddu);
// A step has to cover at least 4 units on the ground, about 240 units per second, before it is
// swept; a shorter one is taken as flown.
constexpr float kSweepDistance = 4.0f;
constexpr float kSweepOvershoot = 0.05f;
static_assert(drav_core::bit_cast<std::uint32_t>(kSweepOvershoot) == 0x3d4ccccdu);
// Serves both as the shortest axis length that may be divided by and as the fraction of a move up
// to which a contact counts as being at its start.
constexpr float kTiny = 1e-4f;
static_assert(drav_core::bit_cast<std::uint32_t>(kTiny) == 0x38d1b717u);
// Bits 1 to 3 stop a sweep, while the support query is given bits 0 and 1, so a box that has bit 0
// alone does not end a fast move.
constexpr std::uint32_t kSolidCategories = 0x0e;
constexpr std::uint32_t kSupportCategories = 3;
// Counted in the milli units of the fleet's energy and charged for each tick in which lift is
// delivered.
constexpr std::uint32_t kLiftCost = 250;
// Five seconds at sixty steps a second.
constexpr std::uint16_t kMaterializationTicks = 300;
constexpr float kAttitudeSupportGap = 2.0f;

// The error helpers return std::unexpected itself, so a function can return them whatever value
// type its own std::expected carries.
std::unexpected<PhysicalShipWorldUpdateError> simulation(SimulationInputError inner) {
    auto error = PhysicalShipWorldUpdateError::of(ErrorKind::Simulation);
    error.simulation = inner;
    return std::unexpected(error);
}

std::unexpected<PhysicalShipWorldUpdateError> arena_error(arena_data::ArenaCollisionQueryError e) {
    auto error = PhysicalShipWorldUpdateError::of(ErrorKind::Arena);
    error.arena = e;
    return std::unexpected(error);
}

std::unexpected<PhysicalShipWorldUpdateError> fleet_error(
    drav_simulation::power_grid::FleetMutationErrorKind kind) {
    auto error = PhysicalShipWorldUpdateError::of(ErrorKind::Fleet);
    error.fleet.kind = kind;
    return std::unexpected(error);
}

using drav_core::math::total_order_key;

// The length test has to come first: with a suffix longer than the text the subtraction would wrap
// and substr would throw.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Carries the sweep's inputs and its running result through the visitor's untyped context pointer.
// The pointers are borrowed from earliest_contact, so the struct must not outlive that call.
struct SweepSearch {
    const arena_data::PreparedArenaData* arena;
    const compound_contact::SweptCompound* compound;
    std::optional<float> earliest;
};

// Called for each candidate box. The broad search knows only the planar rectangle, so the category
// filter and the exact test against the moving hull happen here.
void visit_solid(void* context, std::uint32_t index) {
    auto& search = *static_cast<SweepSearch*>(context);
    const auto& box = search.arena->collision_boxes[index];
    if ((box.category_bits & kSolidCategories) == 0) return;
    const auto solid = compound_contact::StaticSolid::from_box(box);
    const auto t = compound_contact::static_contact(solid, *search.compound);
    // Keeps the minimum, so neither the order in which boxes are visited nor a box visited twice
    // changes the result.
    if (t && (!search.earliest || *t < *search.earliest)) search.earliest = t;
}

// Moves hull and shield as a pair. The caller must leave ship.transform at the old pose until this
// succeeds, because the rollback reads it.
std::expected<void, PhysicalShipWorldUpdateError> set_both(
    drav_host_api::PhysicsWorld& host, PhysicalPlayerShip& ship,
    const drav_host_api::PhysicsTransform& t) {
    if (auto set = host.set_physics_body_transform(ship.body, t); !set) {
        return std::unexpected(PhysicalShipWorldUpdateError::of_host(set.error()));
    }
    // When the shield is refused, the hull is sent back to its old pose. The outcome of that
    // restore is dropped, and the caller gets the shield's error.
    if (auto set = host.set_physics_body_transform(ship.shield_body, t); !set) {
        (void)host.set_physics_body_transform(ship.body, ship.transform);
        return std::unexpected(PhysicalShipWorldUpdateError::of_host(set.error()));
    }
    return {};
}

// Pins the ship where it is: the same position and orientation are sent again with zero velocity.
// Flight and hover state are not touched.
std::expected<void, PhysicalShipWorldUpdateError> hold(drav_host_api::PhysicsWorld& host,
                                                       PhysicalPlayerShip& ship) {
    const drav_host_api::PhysicsTransform held{ship.transform.position, ship.transform.orientation,
                                               zero_vector()};
    if (auto set = set_both(host, ship, held); !set) return set;
    ship.transform = held;
    return {};
}

// Clamps at zero, so a cooldown with 0.01 seconds left ends at 0 and not at about -0.0067.
float count_down(float seconds) {
    return std::max(seconds - kStep, 0.0f);
}

}  // namespace

// The axis check exists only where assert is enabled; the void casts keep value and name from
// being reported as unused elsewhere. The axes pass through unchanged.
drav_simulation::ShipFlightInput flight_control(const drav_gameplay::ShipFlightControl& control) {
    const auto discrete = [](drav_gameplay::ControlAxis axis, const char* name) {
        const auto value = static_cast<int>(axis);
        assert(value >= -1 && value <= 1 && "game-domain control axes are always discrete");
        (void)value;
        (void)name;
    };
    discrete(control.forward, "forward");
    discrete(control.strafe, "strafe");
    discrete(control.yaw, "yaw");
    return drav_simulation::ShipFlightInput{control.boost, control.forward, control.strafe,
                                            control.yaw};
}

namespace {

// The staging of one ship's motion in its steps: the planar footprint, the flown move swept
// against the arena, the hover over the highest admissible support, the surface attitude and the
// orientation, then the staged transform. Every expression keeps its operands' order: the
// client's prediction stages the same motion bit for bit.
struct MotionSteps {
    using Error = PhysicalShipWorldUpdateError;

    // Although the input is const, stop_at writes through its flight member. The caller therefore
    // passes working copies and keeps them only if the whole step succeeds.
    const MotionInput& in;
    const drav_host_api::PhysicsOrientation& q = in.ship.transform.orientation;
    // Built from the pose at the start of the step, so footprint and flight direction follow the
    // old heading; the yaw that the flight step has just produced is used by the attitude and by
    // orient. Members are initialised in the order of declaration, so q must stay above m and the
    // start position above the candidate one.
    physics_frame::RotationMatrix m = physics_frame::rotation_matrix(q);
    float px = in.ship.transform.position.x();
    float py = in.ship.transform.position.y();
    float pz = in.ship.transform.position.z();
    float hx = 0.0f, hz = 0.0f;
    // The candidate position starts at the present one, which is what hover() and staged() work
    // with when fly() is not called.
    float cx = px, cz = pz, cy = py;
    float vx = in.ship.transform.linear_velocity.x();
    float vz = in.ship.transform.linear_velocity.z();
    bool blocked = false;
    arena_data::ArenaSupportQuery support{};
    drav_simulation::HoverSuspensionStep hovered{};
    drav_simulation::SurfaceAttitudeState attitude = in.ship.surface_attitude;
    drav_host_api::PhysicsOrientation orientation = q;

    void planar_footprint();
    void fly();
    std::expected<void, Error> sweep();
    std::expected<std::array<float, 3>, Error> sweep_bound(
        const compound_contact::SweptCompound& swept) const;
    std::expected<std::optional<float>, Error> earliest_contact(
        const compound_contact::SweptCompound& swept, const std::array<float, 3>& bound) const;
    void stop_at(float t, float d, float dx, float dz);
    std::expected<void, Error> hover();
    float chase_volume_weight(float height) const;
    std::expected<drav_simulation::SurfaceAttitudeInput, Error> attitude_input() const;
    std::expected<void, Error> step_attitude();
    std::expected<void, Error> orient();
    std::expected<StagedShipMotion, Error> staged() const;
};

// The half extents of the hull's bounds turned by the ship's heading, on the ground plane.
void MotionSteps::planar_footprint() {
    const float ex = in.bounds_half_extents[0], ez = in.bounds_half_extents[2];
    // The first and third matrix columns are the hull's x and z axes in the world. Only their
    // ground parts are taken, and dividing by their lengths below undoes the shortening that pitch
    // or roll causes.
    const float xx = f32_fma(m.m02, 0.0f, m.m00), xz = f32_fma(m.m22, 0.0f, m.m20);
    const float zx = m.m00 * 0.0f + m.m02, zz = m.m20 * 0.0f + m.m22;
    const float x_len = f32_sqrt(f32_fma(xx, xx, xz * xz));
    const float z_len = f32_sqrt(f32_fma(zx, zx, zz * zz));
    // An axis that points almost straight up has no usable direction on the ground, so its extent
    // is counted along the unturned axis instead of dividing by a length near zero.
    if (x_len < kTiny) {
        hx = ex;
    } else {
        // With half extents of 3 across and 5 along, a quarter turn gives hx = 0 + 5 and hz = 3 +
        // 0, and an eighth turn gives about 5.66 for both.
        hx = std::fabs(xx / x_len) * ex;
        hz = ex * std::fabs(xz / x_len);
    }
    if (z_len < kTiny) {
        hz = hz + ez;
    } else {
        hx = hx + ez * std::fabs(zx / z_len);
        hz = hz + std::fabs(zz / z_len) * ez;
    }
}

// The world velocity of the flight's local velocity and the position it reaches in one step.
void MotionSteps::fly() {
    const float lateral = in.flight.local_lateral_velocity;
    const float forward = in.flight.local_forward_velocity;
    // Lateral speed runs along the matrix's first column and forward speed along its third.
    vx = f32_fma(m.m02, forward, lateral * m.m00);
    // A pitched ship climbs or sinks through this. It stays local because it only shifts the
    // height given to hover(); the staged vertical velocity comes from the suspension.
    const float vy = f32_fma(m.m12, forward, lateral * m.m10);
    vz = f32_fma(m.m22, forward, lateral * m.m20);
    cx = vx * kStep + px;
    cz = vz * kStep + pz;
    cy = vy * kStep + py;
}

// A fast move is swept against the arena's solids and ends just past the first contact.
std::expected<void, MotionSteps::Error> MotionSteps::sweep() {
    // The distance is measured on the ground, so vertical movement does not count towards the
    // sweep threshold.
    const float dx = cx - px, dz = cz - pz;
    const float d = f32_sqrt(f32_fma(dx, dx, dz * dz));
    // Written as a negation so that a distance that is not a number also leaves here. At 200 units
    // per second a step covers 3.33 units and is not swept; at 300 it covers 5 and is.
    if (!(d >= kSweepDistance)) return {};
    const auto candidate = drav_host_api::PhysicsVector3::try_new(cx, cy, cz);
    if (!candidate) return simulation(SimulationInputError::non_finite("sweep position"));
    // The end pose keeps the starting orientation, so the sweep tests a pure translation and this
    // step's turn is not part of it.
    const drav_host_api::PhysicsTransform end{*candidate, q, in.ship.transform.linear_velocity};
    const auto swept = compound_contact::swept_compound(in.hull, in.ship.transform, end);
    const auto bound = sweep_bound(swept);
    if (!bound) return std::unexpected(bound.error());
    const auto earliest = earliest_contact(swept, *bound);
    if (!earliest) return std::unexpected(earliest.error());
    // Two layers are read here: the outer one held a query error, and an empty inner one means
    // that nothing was hit and the full move stands.
    if (*earliest) stop_at(**earliest, d, dx, dz);
    return {};
}

// How far the swept boxes reach from the start position along each axis.
std::expected<std::array<float, 3>, MotionSteps::Error> MotionSteps::sweep_bound(
    const compound_contact::SweptCompound& swept) const {
    std::array<float, 3> bound{0.0f, 0.0f, 0.0f};
    const std::array<float, 3> p{px, py, pz};
    bool first = true;
    for (std::size_t b = 0; b < swept.count; ++b) {
        for (std::size_t k = 0; k < 3; ++k) {
            // The offset of the box's centre plus its bound gives its farthest extent from the
            // start position: a centre 2 units away with a bound of 1.5 reaches 3.5. The largest
            // value over the boxes is kept for each axis.
            const float reach =
                std::fabs(swept.boxes[b].start_center[k] - p[k]) + swept.boxes[b].bound[k];
            bound[k] = first ? reach : std::max(bound[k], reach);
        }
        first = false;
    }
    for (const float b : bound) {
        if (b < 0.0f) {
            return arena_error(
                {arena_data::ArenaCollisionQueryErrorKind::InvalidInput, "sweep half extent"});
        }
    }
    // A bound that is not a number passes the sign test above, since comparisons with it are
    // false; it is refused here, together with infinite values, before the search rectangle is
    // formed.
    for (const float v : {bound[0], bound[1], bound[2], px, pz, cx, cz}) {
        if (!std::isfinite(v)) {
            return arena_error(
                {arena_data::ArenaCollisionQueryErrorKind::InvalidInput, "sweep geometry"});
        }
    }
    return bound;
}

// The earliest contact of the swept hull with a solid under the move's planar rectangle.
std::expected<std::optional<float>, MotionSteps::Error> MotionSteps::earliest_contact(
    const compound_contact::SweptCompound& swept, const std::array<float, 3>& bound) const {
    SweepSearch search{&in.arena, &swept, std::nullopt};
    // The rectangle covers both ends of the move and is widened by the hull's reach: from x 10 to
    // 16 with a reach of 3 it runs from 7 to 19. Taking the minimum and maximum makes it hold for
    // moves in either direction.
    const auto walked = in.scratch.visit_candidate_boxes(
        in.arena, std::min(px, cx) - bound[0], std::max(px, cx) + bound[0],
        std::min(pz, cz) - bound[2], std::max(pz, cz) + bound[2], &visit_solid, &search);
    if (!walked) return arena_error(walked.error());
    return search.earliest;
}

// The move ends a little past the contact; a contact at the start blocks the ship, and its
// flight stops with its boost.
void MotionSteps::stop_at(float t, float d, float dx, float dz) {
    // The overshoot is a length, so it is divided by the distance to become a fraction; sweep()
    // guarantees a distance of at least 4. With d = 5 and t = 0.4 the fraction is 0.41, or 2.05
    // units, and the cap at 1 keeps a late contact from lengthening the move.
    const float f = t > kTiny ? std::min(t + kSweepOvershoot / d, 1.0f) : 0.0f;
    cx = px + dx * f;
    cz = pz + dz * f;
    // For a later contact only the position is cut. The velocity and the flight state stay, and so
    // does the height that fly() reached.
    if (t > kTiny) return;
    blocked = true;
    // These writes go to the caller's copy of the flight state and reach the ship when move_ship
    // commits it. With the lateral speed at zero, orient() adds no bank in this step either.
    in.flight.local_lateral_velocity = 0.0f;
    in.flight.local_forward_velocity = 0.0f;
    in.flight.boost_elapsed_seconds = 0.0f;
    in.flight.post_boost_velocity = 0.0f;
    in.flight.boost_active = false;
    in.flight.boost_input_armed = false;
}

// The hover over the highest support the suspension admits under the footprint.
std::expected<void, MotionSteps::Error> MotionSteps::hover() {
    // The query is kept as a member because attitude_input() reuses it with a lower ceiling. Its
    // centre is the position after the sweep, so support is sought where the ship really ends.
    support.center_x = cx;
    support.center_z = cz;
    support.half_extent_x = hx;
    support.half_extent_z = hz;
    support.category_mask = kSupportCategories;
    // The suspension sets the ceiling from the candidate height, which keeps surfaces too high for
    // it out of the search.
    support.maximum_top = in.hover.maximum_admissible_support_top(cy);
    support.include_overhead_structures = false;
    const auto top = in.scratch.support_surface_top_within_including_terrain(in.arena, support);
    if (!top) return arena_error(top.error());
    // The top may be empty when no surface qualifies and is passed on that way; here that is not
    // an error. The vertical velocity is last step's, while the ground speed is this step's.
    const auto stepped = in.hover.step(cy, in.ship.transform.linear_velocity.y(), *top, in.lift,
                                       f32_sqrt(f32_fma(vx, vx, vz * vz)), kStep);
    if (!stepped) return simulation(stepped.error());
    hovered = *stepped;
    return {};
}

// The strongest blend weight of the chase and underpass volumes at the hovered position; a tie
// goes to the volume of the lower index.
float MotionSteps::chase_volume_weight(float height) const {
    float weight = 0.0f;
    std::optional<std::uint32_t> winner;
    for (const auto& volume : in.arena.camera_volumes) {
        if (!ends_with(volume.id, "/hangar-chase") && !ends_with(volume.id, "/underpass-camera")) {
            continue;
        }
        const float w =
            arena_data::collision_query::camera_volume_blend_weight(volume, cx, height, cz);
        const auto key = total_order_key(w), best = total_order_key(weight);
        // The search starts at weight 0 without a winner, so a volume that merely equals that
        // start is not recorded; the index rule settles ties between two volumes.
        if (key > best || (key == best && winner && volume.index < *winner)) {
            weight = w;
            winner = volume.index;
        }
    }
    return weight;
}

// Inside a volume, the attitude follows the support's normal (in the ship's yaw frame) below the
// hover gap.
std::expected<drav_simulation::SurfaceAttitudeInput, MotionSteps::Error>
MotionSteps::attitude_input() const {
    // Needs the hovered height, so hover() must have run first.
    const float height = hovered.position_y;
    const float weight = chase_volume_weight(height);
    drav_simulation::SurfaceAttitudeInput input;
    input.volume_weight = weight;
    // With no weight the support query is skipped, and the normal and clearance keep their default
    // values.
    if (weight > 0.0f) {
        arena_data::ArenaSupportQuery below = support;
        // Works on a copy so that the hover's own query stays as it was. At a height of 12,
        // surfaces with tops up to 10 are considered.
        below.maximum_top = height - kAttitudeSupportGap;
        const auto surface = in.scratch.support_surface_within(in.arena, below);
        if (!surface) return arena_error(surface.error());
        if (*surface) {
            const auto& n = (*surface)->normal;
            const auto sc = drav_core::math::f32_sincos(in.flight.yaw_degrees * kDegreesToRadians);
            // Turns the world normal back by the new yaw. At a yaw of 90 degrees a normal along
            // world x becomes one along the ship's z, which is forward.
            input.support_normal = {sc.cos * n.x - sc.sin * n.z, n.y, sc.cos * n.z + sc.sin * n.x};
            input.clearance = height - (*surface)->top;
        }
    }
    return input;
}

// Advances the working copy of the attitude; the ship gets it through the staged result.
std::expected<void, MotionSteps::Error> MotionSteps::step_attitude() {
    const auto input = attitude_input();
    if (!input) return std::unexpected(input.error());
    if (auto stepped = attitude.step(*input, kStep); !stepped) return simulation(stepped.error());
    return {};
}

// The orientation yaw x pitch x roll, banked by the lateral speed and normalised.
std::expected<void, MotionSteps::Error> MotionSteps::orient() {
    const float yaw_half = (in.flight.yaw_degrees * kDegreesToRadians) * 0.5f;
    const float pitch_half = attitude.pitch_radians * 0.5f;
    // The bank constant is given per 100 units of speed, hence the division, and the minus sign
    // rolls against the lateral speed: 50 units per second adds -3.5 degrees to the surface roll.
    const float roll_half = (attitude.roll_radians +
                             (in.flight.local_lateral_velocity / -100.0f) * kBankPerLateralSpeed) *
                            0.5f;
    // The trailing underscore keeps this cosine from hiding the member cy, which holds the
    // candidate height.
    const auto [sy, cy_] = drav_core::math::f32_sincos(yaw_half);
    const auto [sp, cp] = drav_core::math::f32_sincos(pitch_half);
    const auto [sr, cr] = drav_core::math::f32_sincos(roll_half);
    float w = cr * (cy_ * cp) + sr * (sy * sp);
    float x = cr * (sp * cy_) + sr * (cp * sy);
    float y = cr * (sy * cp) - sr * (cy_ * sp);
    float z = sr * (cy_ * cp) - cr * (sp * sy);
    // This sum nests from w outwards and the norm below starts from z. The two can round
    // differently, so neither order may be replaced by the other.
    const float inverse =
        1.0f / f32_sqrt(f32_fma(z, z, f32_fma(y, y, f32_fma(x, x, f32_fma(w, w, 0.0f)))));
    w *= inverse;
    x *= inverse;
    y *= inverse;
    z *= inverse;
    const float norm = f32_fma(w, w, f32_fma(x, x, f32_fma(y, y, z * z)));
    const auto built = drav_host_api::PhysicsOrientation::try_new(w, x, y, z);
    // Checks the normalised parts once more, since a zero or non-finite length above would spread
    // through the inverse into all four.
    if (!std::isfinite(w) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) ||
        !detail::unit_norm(norm) || !built) {
        return simulation(SimulationInputError::non_finite("orientation"));
    }
    orientation = *built;
    return {};
}

// A blocked ship keeps only its vertical velocity.
std::expected<StagedShipMotion, MotionSteps::Error> MotionSteps::staged() const {
    const auto velocity = drav_host_api::PhysicsVector3::try_new(
        blocked ? 0.0f : vx, hovered.vertical_velocity, blocked ? 0.0f : vz);
    if (!velocity) return simulation(SimulationInputError::non_finite("velocity"));
    const auto position = drav_host_api::PhysicsVector3::try_new(cx, hovered.position_y, cz);
    if (!position) return simulation(SimulationInputError::non_finite("position"));
    return StagedShipMotion{{*position, orientation, *velocity}, attitude};
}

}  // namespace

// The order matters: hover() needs the footprint and the swept position, the attitude needs the
// hovered height, and orient() needs the new attitude. Without motion the ship still hovers but
// keeps its ground position, planar velocity, attitude and orientation.
std::expected<StagedShipMotion, PhysicalShipWorldUpdateError> stage_motion(const MotionInput& in) {
    MotionSteps steps{in};
    steps.planar_footprint();
    if (in.motion) {
        steps.fly();
        if (auto swept = steps.sweep(); !swept) return std::unexpected(swept.error());
    }
    if (auto hovered = steps.hover(); !hovered) return std::unexpected(hovered.error());
    if (in.motion) {
        if (auto stepped = steps.step_attitude(); !stepped) return std::unexpected(stepped.error());
        if (auto oriented = steps.orient(); !oriented) return std::unexpected(oriented.error());
    }
    return steps.staged();
}

// Charges flight and lift as one sum, so the match accepts or refuses them together.
std::expected<void, PhysicalShipWorldUpdateError> commit_flight_energy(
    drav_simulation::power_grid::PowerGridMatch& match, std::uint8_t fleet_handle,
    std::uint32_t flight_cost, std::uint32_t lift_cost) {
    std::uint32_t total = 0;
    // The builtin returns true when the sum does not fit in 32 bits; a wrapped total would charge
    // almost nothing.
    if (__builtin_add_overflow(flight_cost, lift_cost, &total)) {
        return simulation(SimulationInputError::out_of_range("flight energy"));
    }
    // A tick that cost nothing does not touch the match at all.
    if (total == 0) return {};
    if (auto spent = match.spend_flight_energy(
            drav_simulation::power_grid::ActorHandle{fleet_handle}, total);
        !spent) {
        auto error = PhysicalShipWorldUpdateError::of(ErrorKind::Fleet);
        error.fleet = spent.error();
        return std::unexpected(error);
    }
    return {};
}

// Slot numbers are kept, and an empty slot keeps its default entry. Inactive ships are included,
// because only the presence of a record is tested.
StartingTransforms starting_ship_transforms(const ShipSlots& ships) {
    StartingTransforms out{};
    for (std::size_t s = 0; s < kShipSlots; ++s) {
        if (ships[s]) out[s] = StartingTransform{true, ships[s]->transform};
    }
    return out;
}

std::expected<void, PhysicalShipWorldUpdateError> synchronize_physical_ship_positions(
    const ShipSlots& ships, drav_simulation::power_grid::PowerGridMatch& match) {
    using drav_core::numeric::f32_to_i32_saturating;
    // Stops at the first failure; ships handled before it keep their new positions in the match.
    for (const auto& ship : ships) {
        if (!ship || !ship->active) continue;
        // Rounds to the nearest integer with halves going up, so 2.5 becomes 3 and -2.5 becomes
        // -2, where std::round would give -3. The conversion saturates because a plain cast of an
        // out-of-range float is undefined.
        const std::int32_t x =
            f32_to_i32_saturating(std::floor(ship->transform.position.x() + 0.5f));
        const std::int32_t z =
            f32_to_i32_saturating(std::floor(ship->transform.position.z() + 0.5f));
        const drav_simulation::power_grid::ActorHandle handle{ship->fleet_handle};
        const auto fleet = match.fleet().ship_by_handle(handle);
        if (!fleet)
            return fleet_error(drav_simulation::power_grid::FleetMutationErrorKind::ActorMissing);
        if (!fleet->active) {
            return fleet_error(drav_simulation::power_grid::FleetMutationErrorKind::ActorInactive);
        }
        if (auto moved = match.move_physical_ship(handle, x, z); !moved) {
            auto error = PhysicalShipWorldUpdateError::of(ErrorKind::Fleet);
            error.fleet = moved.error();
            return std::unexpected(error);
        }
    }
    return {};
}

std::expected<void, PhysicalShipWorldUpdateError> move_ship(
    drav_host_api::PhysicsWorld& host, PhysicalPlayerShip& ship,
    const AuthoritativePlayerControlWorld& controls,
    drav_simulation::power_grid::PowerGridMatch& match, const arena_data::PreparedArenaData& arena,
    PhysicalWorldResources& resources) {
    // 2. Control slot and fleet entry.
    const auto& slot = controls.slot(ship.player_id);
    if (!slot) return std::unexpected(PhysicalShipWorldUpdateError::of(ErrorKind::MissingPlayer));
    // The slot must still be bound to the same fleet ship as this record; otherwise one ship's
    // controls and energy would drive another's bodies.
    if (!slot->bound || slot->fleet_handle.value != ship.fleet_handle) {
        return std::unexpected(PhysicalShipWorldUpdateError::of(ErrorKind::MissingStrategicActor));
    }
    const auto fleet = match.fleet().ship_by_handle(slot->fleet_handle);
    if (!fleet) {
        return std::unexpected(PhysicalShipWorldUpdateError::of(ErrorKind::MissingStrategicShip));
    }
    // 3. Taken out when its fleet ship died.
    if (!fleet->active) {
        // The flags below change only after both bodies are off, so a host error leaves the record
        // active and the next call tries again.
        for (const auto body : {ship.body, ship.shield_body}) {
            if (auto off = host.set_physics_body_active(body, false); !off) {
                return std::unexpected(PhysicalShipWorldUpdateError::of_host(off.error()));
            }
        }
        ship.shield_body_inactive = true;
        ship.active = false;
        ship.materialization_queued = fleet->respawn_ticks_remaining == 0;
        return {};
    }
    // 4. Materializing ships are held.
    if (ship.materialization_elapsed_ticks < kMaterializationTicks) {
        // The counter stops at the limit. The tick that raises it from 299 to 300 passes the test
        // below and already flies the ship.
        ++ship.materialization_elapsed_ticks;
    }
    if (ship.materialization_elapsed_ticks < kMaterializationTicks) return hold(host, ship);
    // 5. Cooldowns of a flown tick.
    ship.static_damage_cooldown_remaining = count_down(ship.static_damage_cooldown_remaining);
    ship.impact_cue_cooldown = count_down(ship.impact_cue_cooldown);
    ship.ramming_immunity_remaining = count_down(ship.ramming_immunity_remaining);
    // These cooldowns are counted in whole ticks, unlike the ones above, which are in seconds.
    for (auto& ticks : ship.ram_damage_cooldowns) {
        if (ticks > 0) --ticks;
    }
    // Tested after the cooldowns, so they keep running while a ship is held.
    if (ship.held) return hold(host, ship);

    // 6 to 8.
    const std::uint32_t energy = fleet->available_energy_milli;
    // Flight and, further down, hover are stepped on copies, so an error in staging or charging
    // leaves the ship's own state untouched.
    drav_simulation::ShipFlightState flight = ship.flight;
    const auto stepped = flight.step(flight_control(slot->applied.flight), energy);
    if (!stepped) {
        auto error = PhysicalShipWorldUpdateError::of(ErrorKind::Simulation);
        error.simulation = stepped.error();
        return std::unexpected(error);
    }
    // The comparison guards the unsigned subtraction. From 1000 units, a flight cost of 700 leaves
    // 300 and allows lift, while a cost of 800 leaves 200 and denies it.
    const std::uint32_t left =
        energy > stepped->energy_spent_milli ? energy - stepped->energy_spent_milli : 0;
    const bool lift = slot->applied.flight.vertical_thrust && left >= kLiftCost;
    drav_simulation::HoverSuspensionState hover = ship.hover;
    const auto& profile = resources.profiles.get();
    // The boxes live on this stack frame and the motion input only views them, so nothing staged
    // may keep the span.
    std::array<compound_contact::CompoundBox, compound_contact::kMaxCompoundBoxes> boxes{};
    const std::size_t count = compound_contact::compound_boxes(profile.hull_shapes, boxes);
    const auto staged = stage_motion(MotionInput{
        ship, flight, hover, stepped->motion_advanced, lift, arena, resources.query_scratch,
        profile.bounds_half_extents, std::span(boxes.data(), count)});
    if (!staged) return std::unexpected(staged.error());
    // 9 and 10.
    if (auto charged = commit_flight_energy(match, ship.fleet_handle, stepped->energy_spent_milli,
                                            lift ? kLiftCost : 0);
        !charged) {
        return charged;
    }
    if (auto set = set_both(host, ship, staged->transform); !set) return set;
    // 11.
    ship.flight = flight;
    ship.hover = hover;
    ship.manual_lift_delivered = lift;
    ship.surface_attitude = staged->surface_attitude;
    ship.transform = staged->transform;
    return {};
}

}  // namespace drav_runtime::physical_ship_motion
