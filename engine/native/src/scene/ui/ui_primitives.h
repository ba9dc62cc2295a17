#pragma once
// The UI renderer's geometry, free of any renderer state: rounded rectangle plans, corner coverage
// masks, thick lines clipped to their clip rectangle and the boundary of a rounded image. All in
// the renderer's pixels (screen pixels, or panel pixels for world panels).

#include <cstdint>

namespace drav_native {

inline constexpr std::int32_t kUiRoundedPlanQuads = 8;

struct UiRoundedQuad {
    float x;
    float y;
    float width;
    float height;
    std::uint32_t is_corner;
    std::uint32_t corner;  // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
};

struct UiRoundedPlan {
    // A bordered plan with rounded corners uses all eight: four bands and four corners.
    UiRoundedQuad quads[kUiRoundedPlanQuads];
    std::uint64_t quad_count;
    std::int32_t radius_pixels;
    std::int32_t border_pixels;
    std::uint8_t has_corners;
};

// Corners c0..c3 as four x values then four y values.
struct UiLinePlan {
    float x[4];
    float y[4];
};

bool uiRoundedPrimitivePlan(float x, float y, float width, float height, float radius,
                            float border_width, UiRoundedPlan* plan);
// The filled case of the plan (no border).
bool appendFilledPlan(float x, float y, float width, float height, float radius,
                      UiRoundedPlan* plan);
// A radius x radius tile of (255, 255, 255, coverage) for the top-left corner, the circle's
// centre at the tile's bottom-right corner; a border k > 0 keeps only the ring of width k.
bool uiRoundedRasterizeTopLeftCorner(std::uint8_t* destination, std::int32_t row_pitch,
                                     std::int32_t radius, std::int32_t border);
bool uiRoundedImageBoundaryPoint(float x, float y, float width, float height, float radius,
                                 std::int32_t index, float* out_x, float* out_y);
bool uiLinePrimitivePlan(float x0, float y0, float x1, float y1, float thickness, float clip_x,
                         float clip_y, float clip_width, float clip_height, UiLinePlan* plan);

}  // namespace drav_native
