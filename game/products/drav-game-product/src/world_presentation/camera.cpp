// The follow filter, the clear-path clamp and the camera volumes of the match camera.

#include "drav_game_product/world_presentation/camera.h"

#include "drav_core/bits.h"
#include "drav_core/numeric.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>

namespace drav_game_product::world_presentation {

using drav_core::numeric::f64_to_f32;
using drav_core::numeric::i32_to_f32;

namespace {

// Half the side of the box that sweep() moves along the boom. The same length is taken off the hit
// distance in clear_fraction_step and clear_path_point, so change it knowing that all three shift
// together.
constexpr float kProbeHalfExtent = 1.25f;
// Pins the two header constants to exact floats, 960 and 0.25, so the build fails if either is
// edited. At 960 units per second a 1/60 s step may pull the eye 16 units.
static_assert(drav_core::bit_cast<std::uint32_t>(kEyePullSpeed) == 0x44700000u);
static_assert(drav_core::bit_cast<std::uint32_t>(kEyePullClearance) == 0x3e800000u);
// Shared by sweep() and limit_clamp_pull, so both agree on what blocks the camera.
constexpr std::uint32_t kCameraBlockingMask = 14;

float length3(const Vec3f& v) noexcept {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Both bounds ordered first, so a volume narrower than the margins still gives a range.
float clamp_between(float value, float a, float b) noexcept {
    // std::clamp needs its low bound first. With centre 0, half extent 10 and margin 12 the bounds
    // arrive as 2 and -2 and are used as -2 to 2.
    return std::clamp(value, std::min(a, b), std::max(a, b));
}

}  // namespace

// Moves the previous output toward the target. With moving_target set, the result equals that of
// repeated 1/60 s ticks of rate / 60 each over a target moving in a straight line between samples,
// so the trail does not depend on the frame rate. Otherwise it is a plain linear blend for the
// step.
Vec3f MovingTargetFilter::sample(const std::optional<Vec3f>& previous, const Vec3f& target,
                                 float dt, float rate, bool moving_target) noexcept {
    // Without a previous output the filter snaps to the target, which is how a reset eye or look
    // point restarts.
    if (!previous) {
        has_last_target = true;
        last_target = target;
        return target;
    }
    // Also keeps the later division by dt valid. last_target stays untouched, so the next accepted
    // step still sees the whole motion since the last accepted one.
    if (!std::isfinite(dt) || dt <= 0.0f) return *previous;
    // With no remembered target the motion term below becomes zero.
    const Vec3f last = has_last_target ? last_target : target;
    has_last_target = true;
    last_target = target;
    const Vec3f& prev = *previous;
    Vec3f out{};
    if (!moving_target) {
        const float t = std::clamp(dt * rate, 0.0f, 1.0f);
        for (int i = 0; i < 3; ++i)
            out[i] = prev[i] + (target[i] - prev[i]) * t;
        return out;
    }
    // The negated test also catches a NaN rate.
    if (!(rate > 0.0f)) return prev;
    // At 60 or more a single tick covers the whole distance, and log1p(-k) below would have no
    // finite value.
    if (rate / 60.0f >= 1.0f) return target;
    const double r = rate;
    const double k = r / 60.0;
    const double n = 60.0 * static_cast<double>(dt);
    // v is (1 - k)^n - 1, the negated share of the gap closed in n ticks. For rate 20 and dt 1/30,
    // k is 1/3, n is 2 and v is -5/9, so follow is 5/9.
    const double v = std::expm1(n * std::log1p(-k));
    const float follow = f64_to_f32(std::clamp(-v, 0.0, 1.0));
    // Corrects for the target having been nearer its old place during the earlier ticks. For rate
    // 20 it is 0 at dt 1/60 and -1/9 at dt 1/30, the same as two ticks with the target halfway
    // after the first.
    const float lead = f64_to_f32(v * (1.0 / r - 1.0 / 60.0) / static_cast<double>(dt) + 1.0 + v);
    for (int i = 0; i < 3; ++i)
        out[i] = prev[i] + (target[i] - prev[i]) * follow + (target[i] - last[i]) * lead;
    return out;
}

// Turns a volume's integer settings into camera terms for a ship at p. Weight, look-ahead, target
// height and hysteresis are filled in regardless; framing, forward and lateral nudge are set
// together, and only for a one-way volume that the ship roughly flies along.
CameraEnvironment camera_environment(const arena_data::ArenaCameraVolume& volume, const Vec3f& p,
                                     const Vec3f& forward) noexcept {
    CameraEnvironment env;
    env.weight = arena_data::collision_query::camera_volume_blend_weight(volume, p[0], p[1], p[2]);
    env.look_ahead = i32_to_f32(volume.look_ahead);
    env.target_height = i32_to_f32(volume.target_height);
    if (volume.hysteresis_milliseconds)
        env.hysteresis_seconds = i32_to_f32(*volume.hysteresis_milliseconds) / 1000.0f;
    if (!volume.forward_x || !volume.forward_z || volume.bidirectional.value_or(false)) return env;
    const float fx = i32_to_f32(*volume.forward_x);
    const float fz = i32_to_f32(*volume.forward_z);
    const float len = std::sqrt(fx * fx + fz * fz);
    // A direction too short to normalise falls back to +Z.
    Vec3f d{0.0f, 0.0f, 1.0f};
    if (std::isfinite(len) && len > 1e-4f) d = {fx / len, 0.0f, fz / len};
    // 0.35 admits headings within about 69.5 degrees of the volume's direction, given a unit
    // forward. A NaN product also ends here.
    if (!(forward[0] * d[0] + forward[1] * d[1] + forward[2] * d[2] >= 0.35f)) return env;

    const Vec3f c{i32_to_f32(volume.center_x), i32_to_f32(volume.center_y),
                  i32_to_f32(volume.center_z)};
    Vec3f l{};
    constexpr std::string_view kCombatPrefix = "hangar-combat-";
    // For these profiles l is the offset to the volume's centre line: the part along d is removed.
    // With d = (0, 0, 1) and off = (5, 2, 40), l is (5, 2, 0). For other profiles l stays zero, so
    // there is neither recentring nor nudge.
    if (std::string_view(volume.profile).starts_with(kCombatPrefix)) {
        const Vec3f off{c[0] - p[0], c[1] - p[1], c[2] - p[2]};
        const float along = off[0] * d[0] + off[2] * d[2];
        l = {off[0] - d[0] * along, off[1], off[2] - d[2] * along};
    }
    const auto limited = [](const Vec3f& v, float limit) {
        const float n = length3(v);
        // Returns short vectors as they are, which also keeps a zero length out of the division.
        if (!(n > limit)) return v;
        return Vec3f{v[0] * limit / n, v[1] * limit / n, v[2] * limit / n};
    };
    const Vec3f l18 = limited(l, 18.0f);
    const float boom_distance = i32_to_f32(volume.boom_distance);
    const float hx = i32_to_f32(volume.half_extent_x);
    const float hz = i32_to_f32(volume.half_extent_z);
    // The boom end is clamped 12 units inside the volume's walls in world space, then made
    // relative to the ship again.
    const float bx =
        clamp_between(p[0] + l18[0] - d[0] * boom_distance, c[0] - hx + 12.0f, c[0] + hx - 12.0f) -
        p[0];
    const float bz =
        clamp_between(p[2] + l18[2] - d[2] * boom_distance, c[2] - hz + 12.0f, c[2] + hz - 12.0f) -
        p[2];
    const float reach = std::sqrt(bx * bx + bz * bz);
    CameraFraming framing;
    framing.boom_x = bx;
    framing.boom_z = bz;
    // Length lost to the walls is partly given back as height: a boom of 40 that reaches only 20
    // rises by 14.
    framing.boom_height =
        i32_to_f32(volume.boom_height) + 0.7f * std::max(0.0f, boom_distance - reach);
    const Vec3f nudge = limited(l, 6.0f);
    env.lateral_nudge = {-nudge[0], -nudge[1], -nudge[2]};
    env.framing = framing;
    env.forward = d;
    return env;
}

// Among volumes with a positive weight the highest priority wins and weight settles ties; on a
// full tie the earlier one stays. The result points into the arena's own list, so it must not
// outlive the arena.
const arena_data::ArenaCameraVolume* select_camera_volume(
    const arena_data::PreparedArenaData* arena, const Vec3f& point) noexcept {
    if (arena == nullptr) return nullptr;
    const arena_data::ArenaCameraVolume* chosen = nullptr;
    float chosen_weight = 0.0f;
    for (const auto& volume : arena->camera_volumes) {
        const float weight = arena_data::collision_query::camera_volume_blend_weight(
            volume, point[0], point[1], point[2]);
        if (!(weight > 0.0f)) continue;
        if (chosen == nullptr || volume.priority > chosen->priority ||
            (volume.priority == chosen->priority && weight > chosen_weight)) {
            chosen = &volume;
            chosen_weight = weight;
        }
    }
    return chosen;
}

// Eases the boom's clear share, fast inward and slowly outward. For c = 0.5 and a length of 30 the
// goal is 0.5 - 1.25 / 30, about 0.458. At 1/60 s it closes 0.7 of the gap going in and 1/6 going
// out. The 0.03 floor keeps the eye off the pivot.
float clear_fraction_step(float current, float c, float offset_length, float step) noexcept {
    const float goal =
        c >= 1.0f ? 1.0f
                  : std::clamp(c - kProbeHalfExtent / std::max(offset_length, 0.001f), 0.03f, 1.0f);
    const float rate = goal < current ? 42.0f : 10.0f;
    return current + (goal - current) * std::min(1.0f, rate * step);
}

float camera_far_plane(const arena_data::PreparedArenaData* arena) noexcept {
    if (arena == nullptr) return 5000.0f;
    // The spatial index covers the arena: its chunk columns and rows of chunk_size_cells tiles.
    const auto& spatial = arena->spatial;
    const double cell = static_cast<double>(spatial.chunk_size_cells) * arena->tile_size;
    const double extent =
        static_cast<double>(std::max(spatial.chunks_wide, spatial.chunks_high)) * cell;
    const float e = f64_to_f32(extent);
    // Grows with the arena's longer side but never drops below 5000. A side of 2000 gives
    // 1.7320508 x 4000 + 160, about 7088.
    return std::max(5000.0f, 1.7320508f * std::max(2400.0f, 2.0f * std::max(1.0f, e)) + 160.0f);
}

// Beyond the light reset, this forgets the filters' last targets, the collision scratch and the
// subject, so begin_subject starts afresh.
void CameraRig::full_reset() noexcept {
    eye_filter = {};
    target_filter = {};
    collision_scratch.reset();
    scratch_arena = nullptr;
    initialized = false;
    light_reset();
}

// Clearing eye and target makes the next filter samples snap. `initialized` stays set, so for the
// same subject the view blends ramp up from zero instead of being preset by begin_subject.
void CameraRig::light_reset() noexcept {
    held_pull_steps = 0;
    eye.reset();
    target.reset();
    close_chase_blend = 0.0f;
    tactical_blend = 0.0f;
    target_lock_blend = 0.0f;
    framing_blend = 0.0f;
    hold_seconds = 0.0f;
    clear_fraction = 1.0f;
    field_of_view = 60.0f;
}

// Must run before any sweep of a step. The scratch is kept while the arena's address stays the
// same; a failed build leaves both fields empty, so sweeps report nothing and the next call tries
// again.
void CameraRig::ensure_scratch(const arena_data::PreparedArenaData* arena) {
    if (arena == nullptr) {
        collision_scratch.reset();
        scratch_arena = nullptr;
        return;
    }
    if (collision_scratch && scratch_arena == arena) return;
    collision_scratch.reset();
    scratch_arena = nullptr;
    auto built = arena_data::ArenaCollisionQueryScratch::try_for(*arena);
    if (!built) return;
    collision_scratch.emplace(std::move(*built));
    scratch_arena = arena;
}

// No value means no hit, but also a query error or scratch that does not match the arena.
// clamp_to_clear_path and desired_eye read it as a clear path.
std::optional<float> CameraRig::sweep(const arena_data::PreparedArenaData* arena, const Vec3f& from,
                                      const Vec3f& to) {
    if (arena == nullptr || !collision_scratch || scratch_arena != arena) return std::nullopt;
    const auto hit = collision_scratch->first_collision_expanded(
        *arena, {from[0], from[1], from[2]}, {to[0], to[1], to[2]},
        {kProbeHalfExtent, kProbeHalfExtent, kProbeHalfExtent}, kCameraBlockingMask);
    if (!hit || !*hit) return std::nullopt;
    return std::clamp((*hit)->fraction, 0.0f, 1.0f);
}

Vec3f clear_path_point(const Vec3f& pivot, const Vec3f& desired_eye, float fraction) noexcept {
    const Vec3f offset{desired_eye[0] - pivot[0], desired_eye[1] - pivot[1],
                       desired_eye[2] - pivot[2]};
    const float d = length3(offset);
    if (d < 0.001f) return desired_eye;
    if (std::isfinite(fraction) && fraction >= 0.999f) return desired_eye;
    // A non-finite fraction counts as blocked at the pivot, which the next line raises to 0.03.
    const float f = std::isfinite(fraction) ? fraction : 0.0f;
    // Stops the eye a box half extent short of the hit: at distance 10 and fraction 0.5, t is
    // 0.375.
    const float t = std::clamp(f - kProbeHalfExtent / d, 0.03f, 1.0f);
    return {pivot[0] + offset[0] * t, pivot[1] + offset[1] * t, pivot[2] + offset[2] * t};
}

// Keeps a clamp from jerking the eye: it moves from the last eye toward the clamped one by at most
// kEyePullSpeed x step, as long as the spot it stops at is clear. When that cannot be established
// it snaps to the clamped eye.
Vec3f CameraRig::limit_clamp_pull(const arena_data::PreparedArenaData* arena,
                                  const Vec3f& filtered_eye, const Vec3f& clamped_eye, float step) {
    const auto snap = [&] {
        held_pull_steps = 0;
        return clamped_eye;
    };
    // Equal eyes mean the clamp changed nothing. The step cap bounds how long the eye may lag
    // behind the clamp in a row, since each snap restarts the count.
    if (clamped_eye == filtered_eye || !eye || arena == nullptr || !collision_scratch ||
        scratch_arena != arena || held_pull_steps >= kHeldPullSteps)
        return snap();
    const Vec3f from = *eye;
    const Vec3f d{clamped_eye[0] - from[0], clamped_eye[1] - from[1], clamped_eye[2] - from[2]};
    const float distance = length3(d);
    const float limit = kEyePullSpeed * step;
    if (!std::isfinite(distance) || !(limit > 0.0f) || !(distance > limit)) return snap();
    // The free part of the way between the last eye and the clamped eye, from either end; a
    // query error counts as blocked.
    const auto free_fraction = [&](const Vec3f& a, const Vec3f& b) -> std::optional<float> {
        const auto hit = collision_scratch->first_collision_expanded(
            *arena, {a[0], a[1], a[2]}, {b[0], b[1], b[2]},
            {kEyePullClearance, kEyePullClearance, kEyePullClearance}, kCameraBlockingMask);
        if (!hit) return std::nullopt;
        if (!*hit) return 1.0f;
        return std::clamp((*hit)->fraction, 0.0f, 1.0f);
    };
    float travel = limit;
    const auto from_clamped = free_fraction(clamped_eye, from);
    if (!from_clamped) return snap();
    // Free from the clamped eye back to within `limit` of the last eye: go that far, in front of
    // the geometry. Otherwise stay on the last eye's side of it, short of the geometry.
    if ((1.0f - *from_clamped) * distance + kEyePullClearance > limit) {
        const auto from_last = free_fraction(from, clamped_eye);
        if (!from_last) return snap();
        travel = std::min(limit, *from_last * distance - kEyePullClearance);
        if (!(travel > 0.0f)) return snap();
    }
    ++held_pull_steps;
    const float t = travel / distance;
    return {from[0] + d[0] * t, from[1] + d[1] * t, from[2] + d[2] * t};
}

Vec3f CameraRig::clamp_to_clear_path(const arena_data::PreparedArenaData* arena, const Vec3f& pivot,
                                     const Vec3f& desired_eye) {
    return clear_path_point(pivot, desired_eye, sweep(arena, pivot, desired_eye).value_or(1.0f));
}

}  // namespace drav_game_product::world_presentation
