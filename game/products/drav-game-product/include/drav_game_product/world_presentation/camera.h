#pragma once
// The match camera's building blocks: the frame-rate independent follow filter, the rig that
// keeps the eye in front of arena geometry, and the authored camera volumes turned into framing
// hints. None of them allocates except the rig's collision scratch, built once per arena.

#include "arena_data/collision_query.h"
#include "arena_data/tables.h"

#include <array>
#include <cstdint>
#include <optional>

namespace drav_game_product::world_presentation {

using Vec3f = std::array<float, 3>;

// Smooths one point. The previous output lives with the caller; the filter keeps the target of
// the previous accepted sample so a moving target can be led.
struct MovingTargetFilter {
    bool has_last_target = false;
    Vec3f last_target{};

    // With `moving_target` the output equals a filter stepped every 1/60 s by
    // out += (rate / 60) (target - out) for a target moving linearly, at any sample rate.
    Vec3f sample(const std::optional<Vec3f>& previous, const Vec3f& target, float dt, float rate,
                 bool moving_target) noexcept;
};

// What a camera volume asks of the rig at the subject's position.
struct CameraFraming {
    float boom_x = 0.0f;
    float boom_height = 0.0f;
    float boom_z = 0.0f;
};

struct CameraEnvironment {
    std::optional<CameraFraming> framing;
    std::optional<Vec3f> forward;  // present exactly with framing
    std::optional<float> hysteresis_seconds;
    float weight = 0.0f;
    Vec3f lateral_nudge{};
    float look_ahead = 0.0f;
    float target_height = 0.0f;
};

// The volume's framing at subject position `p` heading along the unit vector `forward`.
CameraEnvironment camera_environment(const arena_data::ArenaCameraVolume& volume, const Vec3f& p,
                                     const Vec3f& forward) noexcept;

// The strongest volume at the point: highest priority, then strictly greater weight; none without
// an arena or a volume of positive weight.
const arena_data::ArenaCameraVolume* select_camera_volume(
    const arena_data::PreparedArenaData* arena, const Vec3f& point) noexcept;

// The clamp's arithmetic for a sweep that stopped at `fraction` of the way (1 = clear).
Vec3f clear_path_point(const Vec3f& pivot, const Vec3f& desired_eye, float fraction) noexcept;

// The rig's clear fraction after one step: the goal leaves 1.25 m before an obstacle at swept
// fraction `c` of an offset `offset_length` long (1 when clear), approached at 42 per second
// when shrinking and 10 when growing.
float clear_fraction_step(float current, float c, float offset_length, float step) noexcept;

// The far plane of the match camera over the arena: 5000 without one.
float camera_far_plane(const arena_data::PreparedArenaData* arena) noexcept;

// The smoothed camera rig that follows the subject ship.
struct CameraRig {
    std::optional<Vec3f> eye;
    std::optional<Vec3f> target;
    MovingTargetFilter eye_filter;
    MovingTargetFilter target_filter;
    std::optional<arena_data::ArenaCollisionQueryScratch> collision_scratch;
    const arena_data::PreparedArenaData* scratch_arena = nullptr;
    float close_chase_blend = 0.0f;
    float tactical_blend = 0.0f;
    float target_lock_blend = 0.0f;
    float framing_blend = 0.0f;
    float hold_seconds = 0.0f;
    float clear_fraction = 1.0f;
    float field_of_view = 60.0f;
    bool initialized = false;
    std::uint8_t subject = 0;
    std::uint8_t held_pull_steps = 0;  // steps in a row the eye was left short of the clamp

    // Clears the poses, the filters, the collision scratch and the set-up flag.
    void full_reset() noexcept;
    // Clears the poses and blends; the filters, scratch and set-up flag stay.
    void light_reset() noexcept;

    // Builds the scratch for a new arena, drops it without one; a failed allocation leaves it
    // absent so the next step tries again.
    void ensure_scratch(const arena_data::PreparedArenaData* arena);
    // The clamped hit fraction of a 1.25 m box swept from `from` to `to` against camera-blocking
    // geometry; none without arena, scratch or hit, and on a query error.
    std::optional<float> sweep(const arena_data::PreparedArenaData* arena, const Vec3f& from,
                               const Vec3f& to);
    // The desired eye pulled 1.25 m short of the first obstacle between pivot and eye, never
    // nearer the pivot than 3 % of the way.
    Vec3f clamp_to_clear_path(const arena_data::PreparedArenaData* arena, const Vec3f& pivot,
                              const Vec3f& desired_eye);
    // The eye of this step, given the follow filter's eye and where the clamp put it. A clamp
    // that would carry the eye further from the last step's eye than kEyePullSpeed allows in
    // `step` seconds moves it only that far towards the clamped eye, through free space, and
    // for at most kHeldPullSteps steps in a row; otherwise the clamped eye stands.
    Vec3f limit_clamp_pull(const arena_data::PreparedArenaData* arena, const Vec3f& filtered_eye,
                           const Vec3f& clamped_eye, float step);
};

// How fast the clear-path clamp may carry the eye (16 m in a 1/60 s step), how many steps in a
// row the eye may be left short of it, and the clearance the eye keeps while it is.
inline constexpr float kEyePullSpeed = 960.0f;
inline constexpr std::uint8_t kHeldPullSteps = 2;
inline constexpr float kEyePullClearance = 0.25f;

}  // namespace drav_game_product::world_presentation
