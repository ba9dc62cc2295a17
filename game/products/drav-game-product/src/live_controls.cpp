// The composition rules of the live command that need no application state.

#include "drav_game_product/live_controls.h"

#include "drav_core/math.h"
#include "drav_core/numeric.h"

#include <algorithm>
#include <cmath>

namespace drav_game_product::live_controls {

// 1.5 world units become 1500; a value beyond the 32-bit range ends at its limit instead of
// overflowing.
std::int32_t millimetres(float world) noexcept {
    return drav_core::numeric::f32_to_i32_saturating(world * 1000.0f);
}

namespace {

// Sums are formed in 64 bits and narrowed here, so a point near the edge of the 32-bit range stops
// there and does not wrap.
std::int32_t saturate(std::int64_t value) noexcept {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

// A point inside or exactly on the circle comes back unchanged; one outside is pulled in along the
// line to the anchor. With a radius of 5000, an offset of (6000, 8000) has length 10000, is scaled
// by 0.5 and becomes (3000, 4000).
PlacementPoint clamp_to_anchor(PlacementPoint point, PlacementPoint anchor) noexcept {
    // Widened before subtracting, since the difference of two 32-bit values may not fit in 32
    // bits.
    const double dx = static_cast<double>(point.x) - static_cast<double>(anchor.x);
    const double dz = static_cast<double>(point.z) - static_cast<double>(anchor.z);
    const double distance = drav_core::math::f64_hypot(dx, dz);
    const double radius = static_cast<double>(kPlacementRadius);
    if (!(distance > radius)) return point;
    const double scale = radius / distance;
    auto ox = static_cast<std::int64_t>(std::llround(dx * scale));
    auto oz = static_cast<std::int64_t>(std::llround(dz * scale));
    // Rounding both axes away from the anchor can leave the circle by a fraction of a
    // millimetre; then both are taken toward the anchor instead.
    if (drav_core::math::f64_hypot(static_cast<double>(ox), static_cast<double>(oz)) > radius) {
        ox = static_cast<std::int64_t>(std::trunc(dx * scale));
        oz = static_cast<std::int64_t>(std::trunc(dz * scale));
    }
    return {saturate(ox + anchor.x), saturate(oz + anchor.z)};
}

// Forward moves along (fx, fz) and strafe along (-fz, fx): with the heading (0, 1), a strafe of 1
// lowers x by one step and leaves z alone. The factor 1000 turns world units into millimetres.
PlacementPoint move_placement(PlacementPoint point, PlacementPoint anchor, float fx, float fz,
                              float forward, float strafe, float delta) noexcept {
    // A negative delta counts as zero and cannot move the point backwards.
    const float step = std::max(delta, 0.0f) * kPlacementSpeed * 1000.0f;
    const float mx = step * (fx * forward - fz * strafe);
    const float mz = step * (fz * forward + fx * strafe);
    const std::int64_t x = std::int64_t{point.x} + drav_core::numeric::f32_to_i64_saturating(mx);
    const std::int64_t z = std::int64_t{point.z} + drav_core::numeric::f32_to_i64_saturating(mz);
    return clamp_to_anchor({saturate(x), saturate(z)}, anchor);
}

// The result lies from -180000 up to, but not including, 180000: 190000 becomes -170000 and 180000
// becomes -180000.
std::int32_t wrap_yaw(std::int64_t yaw) noexcept {
    std::int64_t wrapped = (yaw + 180000) % 360000;
    // The remainder keeps the sign of its left side, so -190000 first gives -10000, is lifted to
    // 350000 and ends as 170000.
    if (wrapped < 0) wrapped += 360000;
    return static_cast<std::int32_t>(wrapped - 180000);
}

// A difference within 0.1 of zero does not turn. Beyond that the step is fixed, whatever the size
// of the difference or the length of the frame.
std::int32_t yaw_turn(float axis_difference) noexcept {
    if (axis_difference > 0.1f) return kYawStep;
    if (axis_difference < -0.1f) return -kYawStep;
    return 0;
}

// For player 7 the names "player-7", "player-+7" and "player-007" match.
bool operator_name_matches(std::string_view name, std::uint8_t player) noexcept {
    constexpr std::string_view kPrefix = "player-";
    if (!name.starts_with(kPrefix)) return false;
    std::string_view digits = name.substr(kPrefix.size());
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // Three digits keep the value at 999 or less. It is compared unnarrowed, so "player-263" does
    // not wrap round to player 7.
    if (digits.empty() || digits.size() > 3) return false;
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value == player;
}

// Takes canvas points as `lobby_canvas_point` returns them, not window pixels. Left and top edges
// belong to a control, right and bottom edges do not.
std::optional<std::uint8_t> lobby_control_at(float x, float y) noexcept {
    if (x >= 28.0f && x < 2020.0f && y >= 110.0f && y < 178.0f) return 0;
    if (x >= 950.0f && x < 1098.0f && y >= 1086.0f && y < 1130.0f) return 1;
    return std::nullopt;
}

// The 2048 by 1152 canvas is fitted by the smaller ratio and centred. In a 1920 by 1200 window the
// scale is 0.9375 and the top bar 60 pixels, so pixel (960, 600) maps to (1024, 576). Pixels in
// the bars map to points outside the canvas.
std::optional<std::array<float, 2>> lobby_canvas_point(std::int32_t x, std::int32_t y,
                                                       std::uint32_t width,
                                                       std::uint32_t height) noexcept {
    if (width == 0 || height == 0) return std::nullopt;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float scale = std::min(w / 2048.0f, h / 1152.0f);
    if (!(scale > 0.0f)) return std::nullopt;
    const float left = (w - 2048.0f * scale) / 2.0f;
    const float top = (h - 1152.0f * scale) / 2.0f;
    return std::array<float, 2>{(static_cast<float>(x) - left) / scale,
                                (static_cast<float>(y) - top) / scale};
}

// Absent metrics get a fixed 1280 by 720 display, but metrics that are present and invalid give
// none, so the caller has to handle both.
std::optional<drav_host_api::DisplayMetrics> overlay_display_metrics(
    const std::optional<drav_host_api::DisplayMetrics>& host) noexcept {
    if (!host) return drav_host_api::DisplayMetrics{1280, 720, 1280, 720};
    if (!host->is_valid()) return std::nullopt;
    return host;
}

// Rounds to the nearest whole unit and keeps each side at 1 or more: 1920 at density 1.5 gives
// 1280. A density that is zero, negative or not finite leaves the size unscaled.
std::array<std::uint32_t, 2> logical_canvas(std::uint32_t width, std::uint32_t height,
                                            float density) noexcept {
    const auto side = [&](std::uint32_t value) {
        if (!(density > 0.0f) || !std::isfinite(density)) return std::max<std::uint32_t>(value, 1);
        const double scaled = std::floor(static_cast<double>(value) / density + 0.5);
        return std::max<std::uint32_t>(static_cast<std::uint32_t>(scaled), 1);
    };
    return {side(width), side(height)};
}

std::uint8_t ui_mode(bool lobby, std::uint8_t phase, std::uint8_t previous,
                     bool snapshot_held) noexcept {
    if (!lobby) return 0;
    switch (phase) {
        case 0:
            return 1;
        case 1:
            // Mode 4 is sticky within this phase: once it was the previous mode it stays, even
            // when no snapshot is held any more.
            return previous == 4 || snapshot_held ? 4 : 3;
        case 2:
            return 4;
        case 3:
            return 2;
        default:
            return 0;
    }
}

}  // namespace drav_game_product::live_controls
