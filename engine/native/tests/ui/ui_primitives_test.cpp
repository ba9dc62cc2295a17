// Rounded plans, corner masks (checked against tools/oracles/ui_corner_mask.py), line plans and
// the rounded image boundary.

#include "scene/ui/ui_primitives.h"

#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace drav_native {
namespace ui_primitives_test {

namespace {

// Holds just the fields the plan tests compare, so expected quads can be written as plain brace
// lists.
struct Quad {
    float x, y, width, height;
    std::uint32_t is_corner;
};

std::vector<Quad> quads_of(const UiRoundedPlan& plan) {
    std::vector<Quad> out;
    // Only the first quad_count entries are read; what the plan holds beyond them is not part of
    // the result.
    for (std::uint64_t i = 0; i < plan.quad_count; ++i) {
        const UiRoundedQuad& q = plan.quads[i];
        out.push_back({q.x, q.y, q.width, q.height, q.is_corner});
    }
    return out;
}

TEST(UiRoundedPlan, RadiusIsLimitedByTheShorterSide) {
    UiRoundedPlan plan{};
    // A radius of 30 does not fit twice into the height of 40, so it is cut to 40 / 2 = 20. The
    // width of 100 would have allowed up to 50.
    ASSERT_TRUE(uiRoundedPrimitivePlan(0.0f, 0.0f, 100.0f, 40.0f, 30.0f, 0.0f, &plan));
    EXPECT_EQ(plan.radius_pixels, 20);
    EXPECT_EQ(plan.border_pixels, 0);
    EXPECT_EQ(plan.has_corners, 1);
    const std::vector<Quad> quads = quads_of(plan);
    // The size has to be asserted, not just expected: the loop below indexes quads by position and
    // would run past the end of a shorter list.
    ASSERT_EQ(quads.size(), 6U);  // no middle band: 40 - 2 * 20 = 0
    // Fill bands come first, then the corner tiles. The bands span x 20 to 80, between the
    // corners, and the tiles sit at the four ends of the 100 by 40 box.
    const std::vector<Quad> expected = {
        {20, 0, 60, 20, 0}, {20, 20, 60, 20, 0}, {0, 0, 20, 20, 1},
        {80, 0, 20, 20, 1}, {0, 20, 20, 20, 1},  {80, 20, 20, 20, 1},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(quads[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(quads[i].y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(quads[i].width, expected[i].width) << i;
        EXPECT_FLOAT_EQ(quads[i].height, expected[i].height) << i;
        EXPECT_EQ(quads[i].is_corner, expected[i].is_corner) << i;
    }
    // Corner numbers follow the quad order: 0 top left, 1 top right, 2 bottom left, 3 bottom
    // right. That is row by row, not clockwise.
    for (std::uint32_t c = 0; c < 4; ++c)
        EXPECT_EQ(plan.quads[2 + c].corner, c);
}

TEST(UiRoundedPlan, SmallRadiiBordersAndEmptyShapes) {
    struct Case {
        const char* name;
        float width, height, radius, border;
        std::uint64_t quads;
        std::int32_t radius_pixels, border_pixels;
        std::uint8_t corners;
    };
    // A filled shape with corners has 3 bands and 4 corner tiles, 7 quads; a ring has 4 edges and
    // 4 corners, 8 quads. Border_pixels is 0 whenever no ring corner is drawn, so both the square
    // frame and the border of 4 on a radius of 3 report 0. A radius of 0.5 still reports
    // radius_pixels 1, though it has no corners.
    const std::vector<Case> cases = {
        {"radius 0.5 is one square quad", 50, 30, 0.5f, 0, 1, 1, 0, 0},
        {"radius 1 has corners", 50, 30, 1, 0, 7, 1, 0, 1},
        {"border wider than the radius is filled", 50, 30, 3, 4, 7, 3, 0, 1},
        {"ring of radius 6 and border 2", 50, 30, 6, 2, 8, 6, 2, 1},
        {"square frame", 50, 30, 0, 2, 4, 0, 0, 0},
        {"empty", 0, 30, 6, 2, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        UiRoundedPlan plan{};
        // An empty shape is a success with zero quads. A false return is kept for unusable
        // arguments, such as the non-finite values and the null plan below.
        ASSERT_TRUE(uiRoundedPrimitivePlan(10, 20, c.width, c.height, c.radius, c.border, &plan))
            << c.name;
        EXPECT_EQ(plan.quad_count, c.quads) << c.name;
        EXPECT_EQ(plan.radius_pixels, c.radius_pixels) << c.name;
        EXPECT_EQ(plan.border_pixels, c.border_pixels) << c.name;
        EXPECT_EQ(plan.has_corners, c.corners) << c.name;
    }
    UiRoundedPlan plan{};
    EXPECT_FALSE(uiRoundedPrimitivePlan(NAN, 0, 10, 10, 1, 0, &plan));
    EXPECT_FALSE(uiRoundedPrimitivePlan(0, 0, 10, 10, INFINITY, 0, &plan));
    EXPECT_FALSE(uiRoundedPrimitivePlan(0, 0, 10, 10, 1, 0, nullptr));
}

// The pixel centres a quad covers along one axis: the rasterizer draws a pixel whose centre lies
// inside the quad.
int centres(float low, float extent) {
    int count = 0;
    // The scan starts one pixel early and ends at the pixel holding the far edge, so no centre is
    // missed. The near edge counts and the far edge does not. From 10, an extent of 0.47 ends at
    // 10.47, short of the centre at 10.5, and gives 0; an extent of 1 gives 1.
    for (int i = static_cast<int>(std::floor(low)) - 1; i <= static_cast<int>(low + extent); ++i)
        count += low <= i + 0.5f && i + 0.5f < low + extent ? 1 : 0;
    return count;
}

// A menu row's 1-unit outline on the 2048-unit canvas is 0.47 pixels wide in a 960-pixel window.
// Its corner masks take whole pixels; its straight edges must cover pixels too, or the outline
// shows only its corners.
TEST(UiRoundedPlan, ABorderThinnerThanAPixelKeepsItsEdges) {
    // The edge field is the expected thickness: a border below one pixel is raised to 1, while 1.5
    // stays 1.5 and is not rounded.
    struct Case {
        const char* name;
        float radius, border, edge;
    };
    const std::vector<Case> cases = {
        {"ring, scaled-down hairline", 6, 0.47f, 1},
        {"square frame, scaled-down hairline", 0, 0.47f, 1},
        {"ring, border of one pixel", 6, 1, 1},
        {"ring, border of two pixels keeps its width", 6, 2, 2},
        {"square frame, border of 1.5 pixels keeps its width", 0, 1.5f, 1.5f},
    };
    for (const Case& c : cases) {
        UiRoundedPlan plan{};
        ASSERT_TRUE(uiRoundedPrimitivePlan(10, 20, 200, 30, c.radius, c.border, &plan)) << c.name;
        std::uint64_t edges = 0;
        for (std::uint64_t i = 0; i < plan.quad_count; ++i) {
            const UiRoundedQuad& q = plan.quads[i];
            if (q.is_corner != 0) continue;
            ++edges;
            // Each edge is thin along one axis and spans the frame along the other.
            EXPECT_FLOAT_EQ(std::fmin(q.width, q.height), c.edge) << c.name << " quad " << i;
            EXPECT_GE(centres(q.x, q.width), 1) << c.name << " quad " << i;
            EXPECT_GE(centres(q.y, q.height), 1) << c.name << " quad " << i;
        }
        // Without this count the checks in the loop would pass for a plan that has no edge quads
        // at all.
        EXPECT_EQ(edges, 4U) << c.name;
        // Square frames report border_pixels 0, so the rounded-up width is checked only for rings,
        // where 0.47 becomes 1.
        if (c.radius > 0)
            EXPECT_EQ(plan.border_pixels, static_cast<std::int32_t>(std::ceil(c.border))) << c.name;
    }
}

TEST(UiCornerMask, CoverageMatchesTheSixteenSampleOracle) {
    struct Case {
        std::int32_t radius, border;
    };
    for (const Case c : {Case{6, 2}, Case{6, 0}, Case{1, 0}, Case{13, 3}}) {
        const drav_test::PythonResult oracle = drav_test::run_python(
            "ui_corner_mask.py", {std::to_string(c.radius), std::to_string(c.border)});
        // Stop here if the script failed, so that its error text is reported instead of a missing
        // row later.
        ASSERT_EQ(oracle.status, 0) << oracle.err;
        const auto rows = drav_test::key_value_lines(oracle.out);
        const std::int32_t pitch = 4 * c.radius + 8;  // wider than the tile, as in the atlas
        // The fill value 7 marks untouched bytes. For radius 6 the pitch is 32 bytes, of which the
        // tile uses 24, leaving 8 per row to show a stray write.
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(pitch * c.radius), 7);
        ASSERT_TRUE(uiRoundedRasterizeTopLeftCorner(tile.data(), pitch, c.radius, c.border));
        for (std::int32_t i = 0; i < c.radius; ++i) {
            std::string row;
            for (std::int32_t j = 0; j < c.radius; ++j) {
                // Pixels are four bytes wide: the first three stay 255 even where coverage is
                // zero, and only the fourth carries the mask.
                const std::uint8_t* pixel = tile.data() + i * pitch + 4 * j;
                EXPECT_EQ(pixel[0], 255);
                EXPECT_EQ(pixel[1], 255);
                EXPECT_EQ(pixel[2], 255);
                row += (j == 0 ? "" : ",") + std::to_string(pixel[3]);
            }
            EXPECT_EQ(row, rows.at("row" + std::to_string(i)))
                << "radius " << c.radius << " border " << c.border << " row " << i;
            // The bytes past the tile are left alone.
            EXPECT_EQ(tile[static_cast<std::size_t>(i * pitch + 4 * c.radius)], 7);
        }
    }
    // Radius 4 needs 4 * 4 = 16 bytes per row, so a pitch of 15 is refused. The other calls use a
    // sufficient pitch and fail on a border wider than the radius, a zero radius and a null
    // target.
    std::vector<std::uint8_t> tile(64);
    EXPECT_FALSE(uiRoundedRasterizeTopLeftCorner(tile.data(), 4 * 4 - 1, 4, 0));
    EXPECT_FALSE(uiRoundedRasterizeTopLeftCorner(tile.data(), 16, 4, 5));
    EXPECT_FALSE(uiRoundedRasterizeTopLeftCorner(tile.data(), 16, 0, 0));
    EXPECT_FALSE(uiRoundedRasterizeTopLeftCorner(nullptr, 16, 4, 0));
}

TEST(UiLinePlan, ClipsToTheInsetBoxAndExpandsPerpendicular) {
    UiLinePlan plan{};
    // The clip box shrinks by half the thickness, 2, so the line runs from x 2 to 48. The corners
    // then lie 2 either side of y 10, going out along y 12 and back along y 8.
    ASSERT_TRUE(uiLinePrimitivePlan(0, 10, 100, 10, 4, 0, 0, 50, 50, &plan));
    const float xs[4] = {2, 48, 48, 2};
    const float ys[4] = {12, 12, 8, 8};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(plan.x[i], xs[i]) << i;
        EXPECT_FLOAT_EQ(plan.y[i], ys[i]) << i;
    }
    // A diagonal stays inside its clip rectangle.
    ASSERT_TRUE(uiLinePrimitivePlan(-20, -20, 80, 80, 6, 0, 0, 40, 40, &plan));
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(plan.x[i], -0.0001f);
        EXPECT_LE(plan.x[i], 40.0001f);
        EXPECT_GE(plan.y[i], -0.0001f);
        EXPECT_LE(plan.y[i], 40.0001f);
    }
    struct Refused {
        const char* name;
        float x0, y0, x1, y1, thickness, cx, cy, cw, ch;
    };
    // The last case lies inside the clip rectangle but is still refused: with thickness 4 the
    // inset box starts at x 2, and the line is at x 1. A thickness of 50 in a clip 20 high leaves
    // no inset box.
    for (const Refused& r : std::vector<Refused>{
             {"zero length", 5, 5, 5, 5, 2, 0, 0, 50, 50},
             {"outside the clip", 0, 60, 100, 60, 2, 0, 0, 50, 50},
             {"thicker than the clip", 0, 10, 40, 10, 50, 0, 0, 50, 20},
             {"zero thickness", 0, 10, 40, 10, 0, 0, 0, 50, 50},
             {"not finite", 0, NAN, 40, 10, 2, 0, 0, 50, 50},
             {"vertical beside the box", 1, 0, 1, 40, 4, 0, 0, 50, 50},
         })
        EXPECT_FALSE(
            uiLinePrimitivePlan(r.x0, r.y0, r.x1, r.y1, r.thickness, r.cx, r.cy, r.cw, r.ch, &plan))
            << r.name;
}

TEST(UiRoundedImageBoundary, PointsRunClockwiseFromTheTopLeftArc) {
    float x = 0.0f;
    float y = 0.0f;
    // Point 0: the left end of the top-left arc; point 16: the top end of the top-right arc.
    ASSERT_TRUE(uiRoundedImageBoundaryPoint(10, 20, 100, 40, 8, 0, &x, &y));
    EXPECT_NEAR(x, 10.0f, 1e-4f);
    EXPECT_NEAR(y, 28.0f, 1e-4f);
    ASSERT_TRUE(uiRoundedImageBoundaryPoint(10, 20, 100, 40, 8, 16, &x, &y));
    EXPECT_NEAR(x, 102.0f, 1e-4f);
    EXPECT_NEAR(y, 20.0f, 1e-4f);
    // Point 32 is the right end of the bottom-right arc, at y 20 + 40 - 8 = 52; point 48 is the
    // bottom end of the bottom-left arc, at x 10 + 8 = 18.
    ASSERT_TRUE(uiRoundedImageBoundaryPoint(10, 20, 100, 40, 8, 32, &x, &y));
    EXPECT_NEAR(x, 110.0f, 1e-4f);
    EXPECT_NEAR(y, 52.0f, 1e-4f);
    ASSERT_TRUE(uiRoundedImageBoundaryPoint(10, 20, 100, 40, 8, 48, &x, &y));
    EXPECT_NEAR(x, 18.0f, 1e-4f);
    EXPECT_NEAR(y, 60.0f, 1e-4f);
    // Four arcs of 16 points make 0 to 63 the valid range, so 64 is refused and does not wrap to
    // point 0. A zero radius has no arc to walk and is refused as well.
    EXPECT_FALSE(uiRoundedImageBoundaryPoint(10, 20, 100, 40, 8, 64, &x, &y));
    EXPECT_FALSE(uiRoundedImageBoundaryPoint(10, 20, 100, 40, 0, 1, &x, &y));
}

}  // namespace
}  // namespace ui_primitives_test
}  // namespace drav_native
