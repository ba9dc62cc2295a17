// The title cinematic: five shots, each a smoothed move between two camera poses over the title
// arena, with the scene light fading at the ends of each shot, in 32-bit floats throughout.

#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_game_product/frontend/game_frontend.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>

namespace drav_game_product::frontend {
namespace {

using drav_presentation::Vec3;

// Indexed by shot order, so the entries must line up with kShotSeconds and the cases in shot_pose.
constexpr std::array<std::string_view, kTitleShotCount> kShotNames{
    "tactical_overview", "deployment_flythrough", "infrastructure_flythrough", "hull_reveal",
    "blackout_return"};
// Every entry must stay above zero, because title_step divides by it and subtracts it in a loop.
constexpr std::array<float, kTitleShotCount> kShotSeconds{10.0f, 9.0f, 9.0f, 7.0f, 1.5f};

bool ship_shown(std::uint8_t order) {
    return order == 3 || order == 4;
}

struct Pose {
    Vec3 eye_start, eye_end, target_start, target_end;
    float fov_start, fov_end;
};

// w and d are the arena's width and depth in world units and s is the size of one cell. r sets the
// flythrough heights: with s = 2 and a longer side of 100 it is max(3.6, 8) = 8. x lies 12 cells
// outside the arena's low-x edge.
Pose shot_pose(std::uint8_t order, float w, float d, float s) {
    const float m = std::max(w, d);
    const float r = std::max(1.8f * s, 0.08f * m);
    const float x = -(w + 12.0f * s);
    const float z = d / 2.0f;
    switch (order) {
        case 0:
            // Each pair of long factors forms a unit vector, so both eye positions lie 0.72 * m
            // from the arena centre horizontally. The lerp between them follows the chord, not the
            // arc.
            return {
                {w / 2.0f - 0.72f * m * 0.46177918f, 0.34f * m, d / 2.0f - 0.72f * m * 0.8869949f},
                {w / 2.0f - 0.72f * m * 0.31456655f, 0.34f * m, d / 2.0f - 0.72f * m * 0.94923544f},
                {w / 2.0f, 0.08f * s, d / 2.0f},
                {w / 2.0f, 0.08f * s, d / 2.0f},
                49.0f,
                47.0f};
        case 1:
            return {{-0.14f * w, 3.0f * r - 0.44f * s, -0.64f * d},
                    {0.16f * w, 2.46f * r - 0.36f * s, 0.14f * d},
                    {0.34f * w, 0.22f * s, 0.44f * d},
                    {0.52f * w, 0.18f * s, 0.8f * d},
                    28.0f,
                    26.0f};
        case 2:
            return {{1.22f * w, 3.54f * r - 0.48f * s, 1.32f * d},
                    {0.9f * w, 2.64f * r - 0.4f * s, 0.82f * d},
                    {0.68f * w, 0.24f * s, 0.54f * d},
                    {0.42f * w, 0.2f * s, 0.16f * d},
                    28.0f,
                    26.0f};
        case 3:
            // These offsets are fixed distances that do not scale with s, so the framing around
            // (x, z) is the same for every arena.
            return {{x - 14.0f, 4.8f, z + 22.0f},
                    {x - 10.0f, 3.8f, z + 18.0f},
                    {x, 0.45f, z - 0.6f},
                    {x + 0.8f, 0.5f, z - 0.5f},
                    36.0f,
                    32.0f};
        case 4:
            // Start and end are equal, so progress has no effect: the camera rests at the pose
            // where shot 3 began.
            return {{x - 14.0f, 4.8f, z + 22.0f},
                    {x - 14.0f, 4.8f, z + 22.0f},
                    {x, 0.45f, z - 0.6f},
                    {x, 0.45f, z - 0.6f},
                    36.0f,
                    36.0f};
        default:
            assert(false && "title shot order wraps after 4");
            return {};
    }
}

Vec3 lerp(Vec3 a, Vec3 b, float p) {
    return {a.x + p * (b.x - a.x), a.y + p * (b.y - a.y), a.z + p * (b.z - a.z)};
}

// Smoothstep for u in 0..1, with zero slope at both ends; 0.25 gives 0.15625.
float smooth(float u) {
    return u * u * (3.0f - 2.0f * u);
}

float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

// Depends on its arguments alone. Progress must already lie in 0..1, since the pose blend does not
// clamp it.
TitleShotRecord title_shot(std::uint8_t order, float progress, float wait_fade, bool reduced,
                           const TitleArena& arena) {
    using drav_core::numeric::u32_to_f32;
    const float s = u32_to_f32(arena.unit_size);
    const float w = u32_to_f32(arena.width_cells) * s;
    const float d = u32_to_f32(arena.depth_cells) * s;
    const float m = std::max(w, d);
    const float p = smooth(progress);
    const Pose pose = shot_pose(order, w, d, s);
    TitleShotRecord record;
    record.eye = lerp(pose.eye_start, pose.eye_end, p);
    record.target = lerp(pose.target_start, pose.target_end, p);
    record.fov_degrees = pose.fov_start + p * (pose.fov_end - pose.fov_start);
    record.ship_shown = ship_shown(order);
    record.near_clip = record.ship_shown ? 0.5f : 2.0f;
    // The 10000 floor wins until the longer side passes about 2840 units; beyond that the far
    // plane grows with the arena.
    record.far_clip =
        std::max(1.7320508f * std::max(2.0f * std::max(m, 1.0f), 2400.0f) + 160.0f, 10000.0f);
    // Must match x and z in shot_pose, or shots 3 and 4 aim away from the ship.
    record.ship = {-(w + 12.0f * s), 0.0f, d / 2.0f};
    if (reduced) {
        record.lighting = 1.0f;
    } else if (order == 4) {
        record.lighting = 0.035f;
    } else {
        // Light rises over the first 24% of a shot and falls over the last 24%. At 0.12, u is 0.5
        // and v is 1, giving 0.035 + 0.965 * 0.5 = 0.5175. Taking the larger input lets wait_fade
        // raise the light while progress stands still.
        const float a = clamp01(std::max(progress, wait_fade));
        const float u = clamp01(a / 0.24f);
        const float v = clamp01((1.0f - a) / 0.24f);
        record.lighting = 0.035f + 0.965f * std::min(smooth(u), smooth(v));
    }
    return record;
}

std::string_view title_shot_name(std::uint8_t order) noexcept {
    return order < kShotNames.size() ? kShotNames[order] : std::string_view{};
}

float title_shot_seconds(std::uint8_t order) noexcept {
    return order < kShotSeconds.size() ? kShotSeconds[order] : 0.0f;
}

// Advances the title by one frame and stores the shot record that title_camera reads, along with
// the pending log data for the two take functions. Without an arena it drops the record, so there
// is no title camera.
void GameFrontend::title_step(float dt_in, const std::optional<TitleArena>& title_arena) {
    TitleCinematic& c = title_cinematic;
    if (!title_arena) {
        c.running_arena.reset();
        c.shot_record.reset();
        return;
    }
    // A change of identity or of any dimension restarts the sequence from shot 0 and forgets
    // pending captures and logs.
    const bool same = c.running_arena && c.running_arena->identity == title_arena->identity &&
                      c.running_arena->width_cells == title_arena->width_cells &&
                      c.running_arena->depth_cells == title_arena->depth_cells &&
                      c.running_arena->unit_size == title_arena->unit_size;
    if (!same) {
        c.running_arena = title_arena;
        c.shot = 0;
        c.shot_seconds = 0.0f;
        c.wait_fade = 0.0f;
        c.overview_hold_seconds = 0.0f;
        c.reveal_hold_seconds = 0.0f;
        c.captures_done = 0;
        c.last_logged_shot.reset();
        c.pending_shot_log.reset();
    }
    // A frame time that is not finite counts as 0.
    const float dt = std::isfinite(dt_in) ? dt_in : 0.0f;
    const bool armed = showcase.has_value();
    const bool reduced = armed && showcase->reduced;
    const float scale = armed ? showcase->time_scale : 1.0f;
    // Until residency is ready the shot clock and the holds stand still; wait_fade uses dt instead
    // and keeps moving.
    const float e = c.title_residency_ready ? dt : 0.0f;

    // Reduced mode stays on shot 0 with progress 1, which is its end pose at full light, and takes
    // no captures.
    if (reduced) {
        c.shot = 0;
        c.shot_seconds = 0.0f;
    } else {
        // Bits 1 and 4 record that the capture in shot 0 or shot 3 has been taken. Clearing them
        // outside that shot lets it happen again on the next loop, while bits 2 and 8, the unread
        // log lines, are left alone.
        if (c.shot != 0) c.captures_done &= static_cast<std::uint8_t>(~1u);
        if (c.shot != 3) c.captures_done &= static_cast<std::uint8_t>(~4u);
        // Holds count down in unscaled time, so time_scale does not shorten them.
        const float step = std::clamp(e, 0.0f, 0.1f);
        if (c.overview_hold_seconds > 0.0f) {
            c.overview_hold_seconds = std::max(c.overview_hold_seconds - step, 0.0f);
        } else if (c.reveal_hold_seconds > 0.0f) {
            c.reveal_hold_seconds = std::max(c.reveal_hold_seconds - step, 0.0f);
        } else {
            // The clamp comes after scaling, so one frame advances a shot by at most 0.1 s at any
            // time_scale.
            c.shot_seconds += std::clamp(scale * e, 0.0f, 0.1f);
            // The remainder carries over: 10.05 s in shot 0 becomes 0.05 s in shot 1. Afterwards
            // shot_seconds is below the current duration.
            while (c.shot_seconds >= kShotSeconds[c.shot]) {
                c.shot_seconds -= kShotSeconds[c.shot];
                c.shot = static_cast<std::uint8_t>((c.shot + 1) % kTitleShotCount);
            }
        }
        if (armed) {
            // Snapping back to 5 of 10 seconds gives exactly the 0.5 progress that the capture log
            // reports, however far the frame overshot. Setting bit 1 stops this from firing again
            // while the clock is held at 5.
            if (c.shot == 0 && (c.captures_done & 1u) == 0 && c.shot_seconds >= 5.0f) {
                c.shot_seconds = 5.0f;
                c.captures_done |= 1u | 2u;
                c.overview_hold_seconds = 3.0f;
            }
            // Here 1.4 of 7 seconds matches the logged progress of 0.2.
            if (c.shot == 3 && (c.captures_done & 4u) == 0 && c.shot_seconds >= 1.4f) {
                c.shot_seconds = 1.4f;
                c.captures_done |= 4u | 8u;
                c.reveal_hold_seconds = 1.0f;
            }
        }
    }
    const float duration = kShotSeconds[c.shot];
    const float progress = reduced ? 1.0f : clamp01(c.shot_seconds / duration);
    // The cap of 0.24 is where the fade-in reaches full light; in shot 0 that takes 2.4 s of
    // waiting. Once ready, the value is kept until progress catches up, so the light does not drop
    // back.
    if (!c.title_residency_ready) {
        c.wait_fade = std::min(c.wait_fade + std::clamp(dt, 0.0f, 0.1f) / duration, 0.24f);
    } else if (c.wait_fade <= progress) {
        c.wait_fade = 0.0f;
    }

    const TitleShotRecord record = title_shot(c.shot, progress, c.wait_fade, reduced, *title_arena);
    c.shot_record = record;
    // An empty last_logged_shot differs from any shot, so the first one is logged too. There is
    // one slot, and a later shot replaces an unread entry.
    if (armed && c.last_logged_shot != c.shot) {
        c.last_logged_shot = c.shot;
        c.pending_shot_log =
            TitleShotLog{c.shot, record.ship_shown, record.lighting, record.near_clip};
    }
}

// Hands out each entry once; off the title screen the entry stays pending. The printed index
// counts from 1.
std::optional<std::string> GameFrontend::take_title_acceptance_shot_log() {
    if (current_screen() != FrontendScreen::Title || !title_cinematic.pending_shot_log) {
        return std::nullopt;
    }
    const TitleShotLog log = *title_cinematic.pending_shot_log;
    title_cinematic.pending_shot_log.reset();
    return fmt::format("[title-cinematic] shot={} index={}/{} ship={} lighting={} nearClip={}",
                       kShotNames[log.order], log.order + 1, kTitleShotCount,
                       log.ship_shown ? "true" : "false", camera::format_log_float(log.lighting),
                       camera::format_log_float(log.near_clip));
}

// Returns at most one line per call, the overview first, so a pending reveal waits for the next
// call.
std::optional<std::string> GameFrontend::take_title_acceptance_capture_log() {
    if (current_screen() != FrontendScreen::Title) return std::nullopt;
    auto& bits = title_cinematic.captures_done;
    if ((bits & 2u) != 0) {
        bits &= static_cast<std::uint8_t>(~2u);
        return fmt::format(
            "[title-cinematic] capture=tactical_overview progress={} "
            "dwellSeconds={}",
            camera::format_log_float(0.5f), camera::format_log_float(3.0f));
    }
    const bool reveal = (bits & 8u) != 0;
    bits &= static_cast<std::uint8_t>(~(2u | 8u));
    if (!reveal) return std::nullopt;
    return fmt::format("[title-cinematic] capture=hull_reveal progress={} dwellSeconds={}",
                       camera::format_log_float(0.2f), camera::format_log_float(1.0f));
}

std::optional<drav_presentation::Camera> GameFrontend::title_camera() const {
    if (current_screen() != FrontendScreen::Title || !title_cinematic.shot_record) {
        return std::nullopt;
    }
    const TitleShotRecord& r = *title_cinematic.shot_record;
    drav_presentation::Camera camera;
    camera.eye = r.eye;
    camera.target = r.target;
    camera.vertical_fov_degrees = r.fov_degrees;
    camera.near_clip = r.near_clip;
    camera.far_clip = r.far_clip;
    camera.projection_offset = 0.0f;
    return camera;
}

namespace camera {

// Whole numbers keep one decimal, so 3 prints as "3.0"; other values use the shortest text that
// reads back as the same float.
std::string format_log_float(float value) {
    if (std::isfinite(value) && std::trunc(value) == value) return fmt::format("{:.1f}", value);
    char out[64];
    const auto written = std::to_chars(out, out + sizeof out, value);
    return std::string(out, written.ptr);
}

}  // namespace camera
}  // namespace drav_game_product::frontend

// These pin the exact bits of literals used above. They repeat the literals, so a changed constant
// must be changed here as well.
static_assert(drav_core::bit_cast<std::uint32_t>(0.46177918f) == 0x3eec6e52u);
static_assert(drav_core::bit_cast<std::uint32_t>(1.7320508f) == 0x3fddb3d7u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.035f) == 0x3d0f5c29u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.965f) == 0x3f770a3du);
static_assert(drav_core::bit_cast<std::uint32_t>(0.24f) == 0x3e75c28fu);
