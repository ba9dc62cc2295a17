/*
 * Turns rounded rectangles, borders, thick lines and rounded images into plain quads, points and
 * coverage masks, holding no state between calls. A rounded rectangle becomes a plan of bands and
 * corner pieces, and the plan's whole-pixel radius and border are the numbers from which the
 * matching corner mask is rasterized. The mask covers just the top-left corner, so the plan
 * numbers its corners for the caller to mirror it. Lines are clipped along their centre before
 * they are widened.
 */
#include "scene/ui/ui_primitives.h"

#include <cmath>

#include "drav_core/numeric.h"

namespace drav_native {

namespace {

bool finite_ui_value(float v) {
    return std::isfinite(v);
}

void add_quad(UiRoundedPlan* plan, float x, float y, float width, float height,
              std::uint32_t corner, bool is_corner) {
    // A filled plan needs at most seven quads and a bordered one eight, so a freshly cleared plan
    // has room. A quad beyond that is dropped, not written past the array.
    if (plan->quad_count >= kUiRoundedPlanQuads) return;
    plan->quads[plan->quad_count++] = {x, y, width, height, is_corner ? 1u : 0u, corner};
}

// The corner number tells the drawing code how to mirror the one mask: 1 and 3 lie on the right, 2
// and 3 at the bottom.
void add_corners(UiRoundedPlan* plan, float x, float y, float width, float height, float r) {
    add_quad(plan, x, y, r, r, 0, true);
    add_quad(plan, x + width - r, y, r, r, 1, true);
    add_quad(plan, x, y + height - r, r, r, 2, true);
    add_quad(plan, x + width - r, y + height - r, r, r, 3, true);
    plan->has_corners = 1;
}

// Rounds up so that a mask has at least one texel per pixel covered: a radius of 7.2 takes an
// 8-texel mask, while the corner quad stays 7.2 wide.
std::int32_t ceil_pixels(float v) {
    return drav_core::numeric::f32_to_i32_saturating(std::ceil(v));
}

// Narrows [t0, t1] to where p + t d lies within [low, high]; false when nothing is left.
bool clip_axis(float p, float d, float low, float high, float& t0, float& t1) {
    // Along this axis the line hardly moves, so dividing by d would give huge or undefined values.
    // The start point alone decides whether the whole line is in or out.
    if (std::fabs(d) <= 0.000001f) return p >= low && p <= high;
    float enter = (low - p) / d;
    float leave = (high - p) / d;
    // A negative d reaches the high side first, so the two crossings are put in order. With p = 0,
    // d = 10 and limits 2 and 6 the crossings are 0.2 and 0.6.
    if (enter > leave) {
        const float swap = enter;
        enter = leave;
        leave = swap;
    }
    if (enter > t0) t0 = enter;
    if (leave < t1) t1 = leave;
    return t0 < t1;
}

}  // namespace

// Adds to the plan without clearing it, so the caller passes an empty one. It doesn't test for
// non-finite values either; uiRoundedPrimitivePlan does both before it comes here.
bool appendFilledPlan(float x, float y, float width, float height, float radius,
                      UiRoundedPlan* plan) {
    if (plan == nullptr) return false;
    // Half the shorter side is the largest radius at which opposite corners still don't overlap; a
    // larger one gives a pill.
    const float half = 0.5f * std::fmin(width, height);
    const float r = std::fmin(std::fmax(radius, 0.0f), half);
    plan->radius_pixels = ceil_pixels(r);
    if (r < 1.0f) {
        add_quad(plan, x, y, width, height, 0, false);
        return true;
    }
    // The pieces tile the shape without overlapping, so a translucent colour is not blended twice.
    // A 100 by 40 box with radius 10 gets a 100 by 20 middle band, two 80 by 10 strips and four 10
    // by 10 corners.
    if (height - 2.0f * r > 0.0f) add_quad(plan, x, y + r, width, height - 2.0f * r, 0, false);
    if (width - 2.0f * r > 0.0f) {
        add_quad(plan, x + r, y, width - 2.0f * r, r, 0, false);
        add_quad(plan, x + r, y + height - r, width - 2.0f * r, r, 0, false);
    }
    add_corners(plan, x, y, width, height, r);
    return true;
}

// False means a null plan or a non-finite argument. An empty rectangle is not an error: it returns
// true with no quads.
bool uiRoundedPrimitivePlan(float x, float y, float width, float height, float radius,
                            float border_width, UiRoundedPlan* plan) {
    if (plan == nullptr || !finite_ui_value(x) || !finite_ui_value(y) || !finite_ui_value(width) ||
        !finite_ui_value(height) || !finite_ui_value(radius) || !finite_ui_value(border_width))
        return false;
    *plan = {};
    if (!(width > 0.0f) || !(height > 0.0f)) return true;
    const float half = 0.5f * std::fmin(width, height);
    const float r = std::fmin(std::fmax(radius, 0.0f), half);
    const float b = std::fmin(std::fmax(border_width, 0.0f), half);
    plan->radius_pixels = ceil_pixels(r);
    if (!(b > 0.0f)) return appendFilledPlan(x, y, width, height, r, plan);
    // The straight edges of a border thinner than a pixel are a pixel wide, as its corner masks
    // are (they take whole pixels): an edge under half a pixel wide covers no pixel centre, and
    // an outline scaled down with its canvas (a 1-unit stroke of the 2048-unit design canvas in a
    // 960-pixel window) would show only its corners.
    const float e = std::fmin(std::fmax(b, 1.0f), half);

    if (r < 1.0f) {
        // A square frame: no corners, so no ring mask and no border pixels.
        add_quad(plan, x, y, width, e, 0, false);
        add_quad(plan, x, y + height - e, width, e, 0, false);
        // The side bands leave out the rows that the top and bottom bands already cover, so the
        // frame's corners are not blended twice.
        if (height - 2.0f * e > 0.0f) {
            add_quad(plan, x, y + e, e, height - 2.0f * e, 0, false);
            add_quad(plan, x + width - e, y + e, e, height - 2.0f * e, 0, false);
        }
        return true;
    }
    // A border at least as wide as the radius is drawn filled.
    if (r <= b) return appendFilledPlan(x, y, width, height, r, plan);
    // Here b is less than r, so its rounded-up value can't exceed radius_pixels, which the corner
    // rasterizer demands. A border of 0.47 gives a ring one texel wide, in step with the one-pixel
    // edges.
    plan->border_pixels = ceil_pixels(b);
    if (width - 2.0f * r > 0.0f) {
        add_quad(plan, x + r, y, width - 2.0f * r, e, 0, false);
        add_quad(plan, x + r, y + height - e, width - 2.0f * r, e, 0, false);
    }
    if (height - 2.0f * r > 0.0f) {
        add_quad(plan, x, y + r, e, height - 2.0f * r, 0, false);
        add_quad(plan, x + width - e, y + r, e, height - 2.0f * r, 0, false);
    }
    add_corners(plan, x, y, width, height, r);
    return true;
}

bool uiRoundedRasterizeTopLeftCorner(std::uint8_t* destination, std::int32_t row_pitch,
                                     std::int32_t radius, std::int32_t border) {
    // The pitch test runs in 64 bits because four times a large radius would overflow 32.
    if (destination == nullptr || radius < 1 || border < 0 || border > radius ||
        static_cast<std::int64_t>(row_pitch) < 4 * static_cast<std::int64_t>(radius))
        return false;
    static constexpr double kSamples[4] = {0.125, 0.375, 0.625, 0.875};
    // Doubles hold every sample's squared distance exactly.
    const double n = radius;
    const double outer = n * n;
    // A border equal to the radius makes this 0, so the ring test lets the whole disc through.
    const double inner = (n - border) * (n - border);
    for (std::int32_t i = 0; i < radius; ++i) {
        std::uint8_t* row = destination + static_cast<std::int64_t>(i) * row_pitch;
        for (std::int32_t j = 0; j < radius; ++j) {
            std::int32_t count = 0;
            for (const double a : kSamples)
                for (const double c : kSamples) {
                    // Distance from a sample to the circle's centre at (n, n). Four sample
                    // positions on each axis give 16 samples per pixel.
                    const double dx = j + a - n;
                    const double dy = i + c - n;
                    const double d2 = dx * dx + dy * dy;
                    if (d2 <= outer && (border == 0 || d2 >= inner)) ++count;
                }
            std::uint8_t* pixel = row + 4 * j;
            pixel[0] = 255;
            pixel[1] = 255;
            pixel[2] = 255;
            // Scales 0 to 16 hits to 0 to 255 with rounding: 8 hits give 2048 >> 4 = 128, and 16
            // give 4088 >> 4 = 255.
            pixel[3] = static_cast<std::uint8_t>((count * 255 + 8) >> 4);
        }
    }
    return true;
}

// The 64 indices run clockwise on screen from the left end of the top-left arc, 16 to a corner.
// The straight sides need no points of their own: they appear when the last point of one arc is
// joined to the first of the next.
bool uiRoundedImageBoundaryPoint(float x, float y, float width, float height, float radius,
                                 std::int32_t index, float* out_x, float* out_y) {
    if (out_x == nullptr || out_y == nullptr || !finite_ui_value(x) || !finite_ui_value(y) ||
        !finite_ui_value(width) || !finite_ui_value(height) || !finite_ui_value(radius) ||
        !(width > 0.0f) || !(height > 0.0f) || !(radius > 0.0f) || index < 0 || index > 63)
        return false;
    constexpr float kQuarter = 1.5707964f;  // pi / 2 in binary32
    const float r = std::fmin(0.5f * std::fmin(width, height), radius);
    // Index 20 gives corner 1 and step 4, so the angle is 22.5 - 90 = -67.5 degrees about the
    // top-right centre.
    const std::int32_t q = index / 16;
    const std::int32_t s = index % 16;
    const float angle =
        static_cast<float>(s) * kQuarter / 16.0f + static_cast<float>(q - 2) * kQuarter;
    const float cx = q == 0 || q == 3 ? x + r : x + width - r;
    const float cy = q <= 1 ? y + r : y + height - r;
    *out_x = cx + r * std::cos(angle);
    *out_y = cy + r * std::sin(angle);
    return true;
}

bool uiLinePrimitivePlan(float x0, float y0, float x1, float y1, float thickness, float clip_x,
                         float clip_y, float clip_width, float clip_height, UiLinePlan* plan) {
    if (plan == nullptr || !finite_ui_value(x0) || !finite_ui_value(y0) || !finite_ui_value(x1) ||
        !finite_ui_value(y1) || !finite_ui_value(thickness) || !finite_ui_value(clip_x) ||
        !finite_ui_value(clip_y) || !finite_ui_value(clip_width) || !finite_ui_value(clip_height) ||
        !(thickness > 0.0f) || !(clip_width > 0.0f) || !(clip_height > 0.0f))
        return false;
    // The centre line is clipped to the rectangle shrunk by half the thickness, which keeps the
    // widened quad inside the clip. With a clip from 0 to 100 and thickness 4, the centre may run
    // from 2 to 98.
    const float h = thickness / 2.0f;
    const float low_x = clip_x + h;
    const float high_x = clip_x + clip_width - h;
    const float low_y = clip_y + h;
    const float high_y = clip_y + clip_height - h;
    // The clip is no wider than the line is thick, so nothing can be drawn.
    if (low_x >= high_x || low_y >= high_y) return false;
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    float t0 = 0.0f;
    float t1 = 1.0f;
    if (!clip_axis(x0, dx, low_x, high_x, t0, t1)) return false;
    if (!clip_axis(y0, dy, low_y, high_y, t0, t1)) return false;
    if (t0 >= t1) return false;
    const float ax = x0 + t0 * dx;
    const float ay = y0 + t0 * dy;
    const float bx = x0 + t1 * dx;
    const float by = y0 + t1 * dy;
    const float length = std::sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay));
    if (!finite_ui_value(length) || !(length > 0.000001f)) return false;
    // The normal, scaled to half the thickness. The corners go round the outline, so 0-1-2 and
    // 0-2-3 are its two triangles: a line from (10, 10) to (50, 10) with thickness 4 gives (10,
    // 12), (50, 12), (50, 8), (10, 8).
    const float nx = -(by - ay) / length * h;
    const float ny = (bx - ax) / length * h;
    *plan = {{ax + nx, bx + nx, bx - nx, ax - nx}, {ay + ny, by + ny, by - ny, ay - ny}};
    return true;
}

}  // namespace drav_native
