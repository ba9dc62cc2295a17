// The launch-origin run's line texts, cameras and the cannon angle of a pitch command.
#include "drav_scenarios/weapon_launch_origin.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "drav_core/float_text.h"
#include "drav_runtime/guided_weapon_events.h"
#include "drav_runtime/plasma_weapon_events.h"
#include "drav_ship_data/prepared_ship.h"

namespace drav_game_product::acceptance::weapon_launch_origin {

namespace {

// Binary32 machine epsilon, used as the length at or below which a vector has no usable direction.
// normalised and basis test against the same value, so a vector too short for one is too short for
// the other.
constexpr float kDegenerate = 1.1920929e-7f;

// Floats in this file's lines pass through here instead of fmt's own float formatting, so a value
// has one spelling wherever it appears. The view is copied into an owning string before the
// expression ends.
std::string f(float value) {
    return std::string(drav_core::text::shortest_float(value).view());
}

// Joined by commas without spaces, so a vector stays one token in the space-separated key=value
// lines.
std::string triple(const Vec3& v) {
    return f(v[0]) + "," + f(v[1]) + "," + f(v[2]);
}

// Goes through the Vec3 overload so that simulation vectors and scenario vectors print
// identically.
std::string triple(const drav_simulation::Float3& v) {
    return triple(Vec3{v.x, v.y, v.z});
}

Vec3 add(const Vec3& a, const Vec3& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 scaled(const Vec3& a, float s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
// The squares are summed in binary32, so a component above roughly 1.8e19 makes the result
// infinite. Callers that divide by it must test for that first.
float length(const Vec3& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
// v / |v|, or `fallback` when |v| is not finite or too small to divide by.
Vec3 normalised(const Vec3& v, const Vec3& fallback) {
    const float l = length(v);
    // The isfinite test has to stay: a NaN length compares false with `<=` and would slip past the
    // second condition. For {0, 3, 4} the length is 5 and the result {0, 0.6, 0.8}.
    if (!std::isfinite(l) || l <= kDegenerate) return fallback;
    return scaled(v, 1.0f / l);
}
// Argument order sets the sign: +y crossed with +z gives +x, and swapping them gives -x. basis
// passes up first, which decides which side of the ship the side view looks from.
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// f and u have unit length, while s has the length of the requested side distance. u is not made
// perpendicular to f, so offsets along the two are not independent when the inputs lean towards
// each other.
struct Basis {
    Vec3 f;
    Vec3 u;
    Vec3 s;  // the side, already scaled
};

// Turns a ship's forward and up into the three offset directions of the camera functions. With
// forward +z, up +y and side 160, s becomes {160, 0, 0}.
Basis basis(const Vec3& forward, const Vec3& up, float side) {
    Basis b;
    // Both vectors fall back to +y. A zero forward with an upright ship therefore makes f and u
    // parallel, their cross product vanishes, and the side fallback below takes over.
    b.f = normalised(forward, {0.0f, 1.0f, 0.0f});
    b.u = normalised(up, {0.0f, 1.0f, 0.0f});
    const Vec3 c = cross(b.u, b.f);
    const float l = length(c);
    // Dividing side by the cross product's length keeps s at exactly the wanted distance even when
    // f and u are not perpendicular. At 30 degrees apart the length is 0.5, the factor 160 / 0.5 =
    // 320, and the result is 160 long again. Parallel vectors have no side, so the eye goes
    // straight along y instead of being divided by zero.
    b.s = !std::isfinite(l) || l <= kDegenerate ? Vec3{0.0f, side, 0.0f} : scaled(c, side / l);
    return b;
}

// Launch and impact views share this lens and these clip distances, so their pictures differ by
// eye and target alone.
drav_presentation::Camera camera(const Vec3& eye, const Vec3& target) {
    drav_presentation::Camera c;
    c.eye = {eye[0], eye[1], eye[2]};
    c.target = {target[0], target[1], target[2]};
    c.vertical_fov_degrees = 60.0f;
    c.near_clip = 0.1f;
    c.far_clip = 10000.0f;
    return c;
}

// The common start of the per-case lines. The index wraps at kCaseCount, so it cannot read past
// the table: an index equal to kCaseCount names the first case.
std::string head(std::string_view phase, std::uint8_t case_index, std::uint8_t view) {
    return fmt::format("[weapon-launch-origin] phase={} case={} view={}", phase,
                       kCases[case_index % kCaseCount].name, view_word(view));
}

}  // namespace

std::string_view view_word(std::uint8_t view) noexcept {
    // The position in this array is the view number that launch_camera and impact_camera switch
    // on, so reordering it would label pictures with the wrong camera. An unknown number reads
    // "side", matching the default branch of both switches.
    constexpr std::array<std::string_view, 5> words{"side", "front", "chase", "tactical",
                                                    "distant-chase"};
    return view < words.size() ? words[view] : words[0];
}

std::string_view kind_word(Kind kind) noexcept {
    return kind == Kind::Rocket ? "rocket" : "plasma";
}

// Symmetric in its arguments, and NaN if a coordinate is NaN. Some line functions below have a
// parameter of the same name, which hides this function inside them.
float distance(const Vec3& a, const Vec3& b) noexcept {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Just the sign of the command counts: -1 and -500 both select the joint's minimum, 0 its neutral
// angle and a positive value its maximum. A null ship, a manifest without the joint and an
// unusable angle all give kScenarioFailed.
std::expected<float, std::uint32_t> target_cannon_pitch(const drav_ship_data::PreparedShip* ship,
                                                        std::int32_t pitch_command) {
    if (ship == nullptr) return std::unexpected(kScenarioFailed);
    for (const auto& joint : ship->manifest().joints) {
        if (joint.id != "cannon-pitch") continue;
        const double value = pitch_command < 0    ? joint.minimumRadians
                             : pitch_command == 0 ? joint.neutralRadians
                                                  : joint.maximumRadians;
        // Checked while still a double, because converting a value outside float's range is
        // undefined. isfinite is needed beside the magnitude test, since NaN is not greater than
        // the maximum. A bad value in the first matching joint ends the search.
        if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
            return std::unexpected(kScenarioFailed);
        return static_cast<float>(value);
    }
    return std::unexpected(kScenarioFailed);
}

// The anchor is both the point looked at and the base of the eye offset, so moving it shifts the
// whole camera without changing the viewing angle.
drav_presentation::Camera launch_camera(std::uint8_t view, const Vec3& origin, const Vec3& forward,
                                        const Vec3& up, Kind kind) {
    const Basis b = basis(forward, up, 160.0f);
    Vec3 anchor = origin;
    // A plasma shot is framed ahead of the muzzle, further ahead in the tactical view, while a
    // rocket is framed at its origin. For plasma at the world origin with forward +z and up +y,
    // view 2 has its anchor at z = 24 and its eye at y = 9, z = 24 - 48 = -24.
    if (kind == Kind::Plasma) anchor = add(origin, scaled(b.f, view == 3 ? 55.0f : 24.0f));
    Vec3 eye{};
    switch (view) {
        case 1:
            eye = add(add(anchor, scaled(b.f, 160.0f)), scaled(b.u, 6.0f));
            break;
        case 2:
            eye = add(add(anchor, scaled(b.f, -48.0f)), scaled(b.u, 9.0f));
            break;
        case 3:
            // Offset along world axes, so this view does not roll with the ship. The -4 in z keeps
            // the line of sight from being exactly vertical.
            eye = add(anchor, {0.0f, 180.0f, -4.0f});
            break;
        case 4:
            eye = add(add(anchor, scaled(b.f, -160.0f)), scaled(b.u, 2.0f));
            break;
        default:
            // View 0 and unknown numbers. b.s already carries the 160 of distance, so it is added
            // unscaled.
            eye = add(add(anchor, b.s), scaled(b.u, 8.0f));
            break;
    }
    return camera(eye, anchor);
}

// Frames the target with the view numbers of launch_camera but at much shorter distances. The
// unnamed launch origin does not affect the result.
drav_presentation::Camera impact_camera(std::uint8_t view, const Vec3&, const Vec3& forward,
                                        const Vec3& up, const Vec3& target) {
    const Basis b = basis(forward, up, 32.0f);
    Vec3 eye{};
    switch (view) {
        case 1:
            eye = add(add(target, scaled(b.f, 34.0f)), scaled(b.u, 6.0f));
            break;
        // Both chase views share one eye here, although view_word still gives them different names
        // in the log.
        case 2:
        case 4:
            eye = add(add(target, scaled(b.f, -28.0f)), scaled(b.u, 9.0f));
            break;
        case 3:
            eye = add(target, {0.0f, 34.0f, -4.0f});
            break;
        default:
            // With the target at zero, forward +z and up +y, the eye is {32, 8, -2}: beside, above
            // and slightly behind the target.
            eye = add(add(add(target, b.s), scaled(b.u, 8.0f)), scaled(b.f, -2.0f));
            break;
    }
    return camera(eye, target);
}

drav_presentation::Camera proof_camera(std::uint8_t phase, std::uint8_t view, const Vec3& origin,
                                       const Vec3& forward, const Vec3& up, const Vec3& target,
                                       Kind kind) {
    // Phases 6, 7 and 8 look at the target. Other numbers, including those above 8, keep the
    // launch framing.
    if (phase >= 6 && phase <= 8) return impact_camera(view, origin, forward, up, target);
    return launch_camera(view, origin, forward, up, kind);
}

// fmt prints std::uint8_t as a number, not as a character, so the ids need no cast.
std::string armed_line(std::uint8_t owner, std::uint8_t target) {
    return fmt::format(
        "[weapon-launch-origin] armed isolatedActors=true inputOwner=scenario owner={} target={}",
        owner, target);
}

// The velocity comes from the caller, while the rest is read from the launch event. Milli and
// permille quantities are printed as stored, without division.
std::string plasma_spawn_line(const drav_runtime::PlasmaLaunchEvent& l, const Vec3& velocity) {
    return fmt::format(
        "[weapon-event] phase=authority-spawn kind=plasma owner={} controller=human "
        "eventSequence={} shotSequence={} projectile={} chargePermille={} damageMilli={} "
        "energyCostMilli={} energyBeforeMilli={} energyAfterMilli={} cannonPitchRadians={} "
        "position={} velocity={} inheritedVelocity={}",
        l.player_id.value, l.event_sequence, l.shot_sequence, l.projectile_id,
        l.shot.charge_permille, l.shot.damage_milli, l.shot.energy_cost_milli,
        l.energy_before_milli, l.energy_after_milli, f(l.cannon_pitch_radians),
        triple(l.muzzle.position), triple(velocity), triple(l.inherited_velocity));
}

// Some keys differ from the event's field names: projectile is the slot, spentEnergyMilli the
// reserved energy, and inheritedVelocity the launcher's velocity.
std::string rocket_spawn_line(const drav_runtime::GuidedLaunchEvent& l, const Vec3& velocity) {
    return fmt::format(
        "[weapon-event] phase=authority-spawn kind=kinetic-rocket owner={} controller=human "
        "eventSequence={} transactionSequence={} projectile={} cell={} spentEnergyMilli={} "
        "target={} position={} velocity={} inheritedVelocity={}",
        l.player_id.value, l.event_sequence, l.transaction_sequence, l.projectile_slot,
        l.cell_index, l.reserved_energy_milli, l.target_player_id.value, triple(l.launch_position),
        triple(velocity), triple(l.launcher_velocity));
}

std::string authority_stage_error_line(std::string_view error) {
    return fmt::format("[weapon-launch-origin] phase=authority-stage error={}", error);
}

std::string rocket_retire_error_line(std::string_view error) {
    return fmt::format("[weapon-launch-origin] phase=rocket-retire error={}", error);
}

// The kind and cell come from the case table, while the pitch, owner and muzzle origin are the
// caller's values. The origin is labelled expected because the shot has yet to be compared with
// it.
std::string baseline_ready_line(std::uint8_t case_index, std::uint8_t view, float pitch,
                                std::uint8_t owner, const Vec3& origin, const Vec3& forward) {
    const Case& c = kCases[case_index % kCaseCount];
    return fmt::format("{} kind={} pitchRadians={} cell={} owner={} expected={} forward={}",
                       head("baseline-ready", case_index, view), kind_word(c.kind), f(pitch),
                       c.cell, owner, triple(origin), triple(forward));
}

std::string trigger_line(std::uint8_t case_index, std::uint8_t view) {
    return head("trigger", case_index, view);
}

// The 1000 permille is fixed text, a full charge, unlike release_line, which prints the charge of
// the case table.
std::string charge_window_line(std::uint8_t case_index, std::uint8_t view, bool starved,
                               const Vec3& origin) {
    return fmt::format("{} chargePermille=1000 starved={} position={}",
                       head("charge-window", case_index, view), starved, triple(origin));
}

std::string release_line(std::uint8_t case_index, std::uint8_t view) {
    const Case& c = kCases[case_index % kCaseCount];
    return fmt::format("{} heldTicks={} chargePermille={}", head("release", case_index, view),
                       c.hold_frames, c.charge_permille);
}

// Mixes two sources: kind and cell are the table's, while pitch, charge, damage and positions are
// those of the given window.
std::string launch_window_line(std::uint8_t case_index, std::uint8_t view, const LaunchWindow& w) {
    const Case& c = kCases[case_index % kCaseCount];
    return fmt::format(
        "{} kind={} pitchRadians={} cell={} owner={} chargePermille={} damage={} expected={} "
        "projectile={} alpha={} scale={}",
        head("launch-window", case_index, view), kind_word(c.kind), f(w.pitch), c.cell, w.owner,
        w.charge_permille, f(w.damage), triple(w.origin), triple(w.projectile), f(w.alpha),
        f(w.scale));
}

// Reports a mismatch that the caller has already decided on. Each actual value stands before its
// expected one; the expected shot sequence and position are arguments, and the charge, energy cost
// and damage are the table's.
std::string plasma_rejected_line(std::uint8_t case_index, const drav_runtime::PlasmaLaunchEvent& l,
                                 std::int32_t expected_shot_sequence, const Vec3& origin,
                                 float distance) {
    const Case& c = kCases[case_index % kCaseCount];
    return fmt::format(
        "[weapon-launch-origin] phase=launch-rejected case={} kind=plasma eventSequence={} "
        "shotSequence={} expectedShotSequence={} chargePermille={} expectedChargePermille={} "
        "energyCostMilli={} expectedEnergyCostMilli={} damageMilli={} expectedDamageMilli={} "
        "actual={} expected={} distance={}",
        c.name, l.event_sequence, l.shot_sequence, expected_shot_sequence, l.shot.charge_permille,
        c.charge_permille, l.shot.energy_cost_milli, c.energy_cost_milli, l.shot.damage_milli,
        c.damage_milli, triple(l.muzzle.position), triple(origin), f(distance));
}

std::string rocket_rejected_line(std::uint8_t case_index, const drav_runtime::GuidedLaunchEvent& l,
                                 std::optional<std::uint8_t> cell, const Vec3& origin,
                                 float distance) {
    const Case& c = kCases[case_index % kCaseCount];
    // An absent cell prints None and a present one is wrapped, as in cell=Some(3), so a missing
    // cell cannot be mistaken for a number. The cell is the caller's argument, not the event's
    // cell_index.
    const std::string shown = cell ? fmt::format("Some({})", *cell) : std::string("None");
    return fmt::format(
        "[weapon-launch-origin] phase=launch-rejected case={} kind=rocket eventSequence={} "
        "cell={} expectedCell={} actual={} expected={} distance={}",
        c.name, l.event_sequence, shown, c.cell, triple(l.launch_position), triple(origin),
        f(distance));
}

std::string reveal_line(std::uint8_t case_index, std::uint8_t view, std::uint32_t frame,
                        float alpha, float distance, std::uint64_t flash_active) {
    return fmt::format("{} frame={} alpha={} distance={} flashActive={}",
                       head("reveal", case_index, view), frame, f(alpha), f(distance),
                       flash_active);
}

std::string bolt_window_line(std::uint8_t case_index, std::uint8_t view, float scale, float alpha,
                             std::uint64_t flash_active) {
    const Case& c = kCases[case_index % kCaseCount];
    return fmt::format("{} chargePermille={} scale={} alpha={} flashActive={}",
                       head("bolt-window", case_index, view), c.charge_permille, f(scale), f(alpha),
                       flash_active);
}

std::string impact_camera_enter_line(std::uint8_t case_index, std::uint8_t view) {
    return head("impact-camera-enter", case_index, view);
}

std::string impact_baseline_ready_line(std::uint8_t case_index, std::uint8_t view) {
    return head("impact-baseline-ready", case_index, view);
}

// The loss is subtracted in binary32 before it is turned into text: 100 and 62.5 give 37.5. It is
// negative if the shield rose, and can differ in the last digits from subtracting the two printed
// numbers.
std::string impact_window_line(std::uint8_t case_index, std::uint8_t view, float shield_before,
                               float shield_after, std::uint64_t impact_active) {
    const Case& c = kCases[case_index % kCaseCount];
    return fmt::format(
        "{} chargePermille={} shieldBefore={} shieldAfter={} shieldLoss={} impactActive={}",
        head("impact-window", case_index, view), c.charge_permille, f(shield_before),
        f(shield_after), f(shield_before - shield_after), impact_active);
}

// The peak lines belong to no single case, so they spell out their own start instead of using
// head.
std::string peak_baseline_ready_line(std::uint8_t view) {
    return fmt::format("[weapon-launch-origin] phase=peak-baseline-ready view={} capacity={}",
                       view_word(view), kFlashCapacity);
}

std::string peak_window_line(std::uint8_t view, std::uint64_t active, std::uint64_t dropped) {
    return fmt::format(
        "[weapon-launch-origin] phase=peak-window view={} capacity={} active={} dropped={}",
        view_word(view), kFlashCapacity, active, dropped);
}

// cases and peak are the compile-time limits. The spawned, active, retired and dropped counts are
// the caller's and are not checked against each other here.
std::string passed_line(std::uint8_t view, std::uint64_t spawned, std::uint64_t active,
                        std::uint64_t retired, std::uint64_t dropped) {
    return fmt::format(
        "[weapon-launch-origin] phase=passed view={} cases={} peak={} spawned={} active={} "
        "retired={} dropped={} duplicates=0",
        view_word(view), kCaseCount, kFlashCapacity, spawned, active, retired, dropped);
}

}  // namespace drav_game_product::acceptance::weapon_launch_origin
