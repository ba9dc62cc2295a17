// Level of detail: the class table and its names, surface distance, tier selection with its
// hysteresis, ranges over render views and model data, the component and clip tests, and the
// render-item walk.
#include "renderer/level_of_detail.h"
#include "model/model_data.h"
#include "renderer/renderresources.h"

#include "drav_core/bits.h"

#include <drav_test/python.h>
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <vector>

namespace drav_native {
namespace level_of_detail_test {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// An eye on the x axis at `distance` from the surface of a unit sphere at the origin.
RenderLodSelection select_at(std::uint32_t lodClass, float distance, std::uint32_t previous,
                             bool previousValid, float distanceScale = 1.0F) {
    // The eye sits one radius further out than the distance asked for: 450.5 puts it at x = 451.5,
    // and taking off the radius of 1 gives 450.5 back exactly. Tests can therefore compare
    // distances for equality.
    const float eye[3] = {distance + 1.0F, 0, 0};
    const float center[3] = {0, 0, 0};
    RenderLodSelection s{};
    EXPECT_EQ(
        renderLodSelect(&s, lodClass, eye, center, 1.0F, previous, previousValid, distanceScale),
        &s);
    return s;
}

TEST(RenderLod, ClassAndTierNamesAndPolicies) {
    const char* const classes[] = {"auto",        "sky",        "map-surface", "map-hero",
                                   "power-route", "ship",       "rocket",      "invalid",
                                   "effect",      "map-detail", "fixed",       "invalid"};
    // Index 7 is a gap inside the range and 11 lies past its end; both must be named invalid, as
    // must the largest value below.
    for (std::uint32_t c = 0; c < 12; ++c)
        EXPECT_STREQ(renderLodClassName(c), classes[c]) << c;
    EXPECT_STREQ(renderLodClassName(0xFFFFFFFFU), "invalid");
    EXPECT_STREQ(renderLodTierName(0), "full");
    EXPECT_STREQ(renderLodTierName(1), "reduced");
    EXPECT_STREQ(renderLodTierName(2), "coarse");
    EXPECT_STREQ(renderLodTierName(3), "invalid");

    struct Row {
        std::uint32_t lodClass;
        bool policy;
        float reduced, coarse;
        std::uint8_t fixed, culled;
    };
    // Classes 0, 7 and 11 have no policy, and 1, 8 and 10 are fixed with zero distances. Class 9
    // is the only one culled at coarse.
    const Row rows[] = {
        {0, false, 0, 0, 0, 0},     {1, true, 0, 0, 1, 0},     {2, true, 480, 960, 0, 0},
        {3, true, 600, 1440, 0, 0}, {4, true, 360, 960, 0, 0}, {5, true, 450, 1000, 0, 0},
        {6, true, 300, 800, 0, 0},  {7, false, 0, 0, 0, 0},    {8, true, 0, 0, 1, 0},
        {9, true, 360, 720, 0, 1},  {10, true, 0, 0, 1, 0},    {11, false, 0, 0, 0, 0}};
    for (const Row& row : rows) {
        // Starts from values no row expects, so a refused class passes only if the call really
        // writes zeros.
        RenderLodPolicy policy{99, 99, 9, 9};
        EXPECT_EQ(renderLodGetPolicy(row.lodClass, &policy), row.policy) << row.lodClass;
        EXPECT_EQ(policy.reducedDistance, row.reduced) << row.lodClass;
        EXPECT_EQ(policy.coarseDistance, row.coarse) << row.lodClass;
        EXPECT_EQ(policy.fixed, row.fixed) << row.lodClass;
        EXPECT_EQ(policy.culledAtCoarse, row.culled) << row.lodClass;
    }
    for (std::uint32_t c = 0; c < 12; ++c) {
        for (std::uint32_t t = 0; t < 4; ++t) {
            EXPECT_EQ(renderLodTierCullsComponent(c, t), c == 9 && t == 2) << c << " " << t;
            // Class 2 uses the full resource for its shadow at each tier, and tier 3, which is not
            // valid, falls back to full for all classes. Elsewhere the shadow follows the tier.
            EXPECT_EQ(renderLodShadowResourceTier(c, t), c == 2 || t > 2 ? 0U : t) << c << t;
        }
    }
}

TEST(RenderLod, SurfaceDistanceRefusalsAndClamp) {
    const float origin[3] = {0, 0, 0};
    const float eye[3] = {3, 4, 0};
    float d = -1;
    EXPECT_TRUE(renderLodMeasureSurfaceDistance(eye, origin, 2.0F, &d));
    // The eye is 5 from the centre, and 5 - 2 = 3.
    EXPECT_EQ(d, 3.0F);
    EXPECT_TRUE(renderLodMeasureSurfaceDistance(eye, origin, 10.0F, &d));
    // Here 5 - 10 would be -5, so the result is clamped to 0.
    EXPECT_EQ(d, 0.0F);  // inside the sphere
    const float far_eye[3] = {FLT_MAX, FLT_MAX, 0};
    const float far_center[3] = {-FLT_MAX, -FLT_MAX, 0};
    // The difference of these points exceeds the float range. That is still a valid measurement,
    // clamped to FLT_MAX rather than refused.
    EXPECT_TRUE(renderLodMeasureSurfaceDistance(far_eye, far_center, 0.0F, &d));
    EXPECT_EQ(d, FLT_MAX);
    const float nan_eye[3] = {0, std::nanf(""), 0};
    const float inf_eye[3] = {kInf, 0, 0};
    // Set to a value other than 0 so that the next check proves a refusal writes the output.
    d = 5;
    EXPECT_FALSE(renderLodMeasureSurfaceDistance(nan_eye, origin, 1.0F, &d));
    EXPECT_EQ(d, 0.0F);
    EXPECT_FALSE(renderLodMeasureSurfaceDistance(inf_eye, origin, 1.0F, &d));
    EXPECT_FALSE(renderLodMeasureSurfaceDistance(eye, origin, -1.0F, &d));
    EXPECT_FALSE(renderLodMeasureSurfaceDistance(eye, origin, kInf, &d));
    EXPECT_FALSE(renderLodMeasureSurfaceDistance(nullptr, origin, 1.0F, &d));
}

// The bands are 10 percent either side of a threshold: 405 to 495 around 450, and 900 to 1100
// around 1000. The transition flag says the tier differs from the previous one; the retain flag
// says the bands changed what the bare thresholds would have chosen.
TEST(RenderLod, ThresholdsAndHysteresisOfAShip) {
    struct Case {
        float distance;
        std::uint32_t previous;
        bool valid;
        std::uint32_t tier;
        std::uint8_t transition, retain;
    };
    // At 1050 coming from tier 0 both flags are set: the bare thresholds say tier 2, but 1100 has
    // not been passed, so the ship moves only to tier 1. Thresholds belong to the nearer tier:
    // 450.0 is still full and 450.5 is reduced. A jump may skip a tier, as 404.5 from tier 2 does.
    const Case cases[] = {
        {450.0F, 0, false, 0, 0, 0},  {450.5F, 0, false, 1, 0, 0}, {1000.0F, 0, false, 1, 0, 0},
        {1000.5F, 0, false, 2, 0, 0}, {1100.0F, 1, true, 1, 0, 1}, {1100.5F, 1, true, 2, 1, 0},
        {405.0F, 1, true, 1, 0, 1},   {404.5F, 1, true, 0, 1, 0},  {1050.0F, 0, true, 1, 1, 1},
        {495.0F, 0, true, 0, 0, 1},   {495.5F, 0, true, 1, 1, 0},  {1100.5F, 0, true, 2, 1, 0},
        {900.5F, 2, true, 2, 0, 1},   {899.5F, 2, true, 1, 1, 0},  {404.5F, 2, true, 0, 1, 0},
        {300.0F, 0, true, 0, 0, 0}};
    for (const Case& c : cases) {
        const RenderLodSelection s = select_at(5, c.distance, c.previous, c.valid);
        EXPECT_EQ(s.tier, c.tier) << c.distance << " from " << c.previous;
        EXPECT_EQ(s.transition, c.transition) << c.distance << " from " << c.previous;
        EXPECT_EQ(s.hysteresisRetain, c.retain) << c.distance << " from " << c.previous;
        EXPECT_EQ(s.distance, c.distance);
        EXPECT_EQ(s.reducedDistance, 450.0F);
        EXPECT_EQ(s.coarseDistance, 1000.0F);
        // Joining the flags with a bitwise or checks in one comparison that all five are 0.
        EXPECT_EQ(s.forcedFull | s.fallback | s.fixedTier | s.mapDetail | s.culled, 0);
    }
}

// In a picture 360 rows high a ship's distances and their hysteresis bands are halved; a scale
// outside (0, 1) leaves them whole.
TEST(RenderLod, AShorterPictureShortensTheDistances) {
    struct Case {
        float scale;
        float distance;
        std::uint32_t previous;
        bool valid;
        std::uint32_t tier;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // At scale 0.5 the thresholds are 225 and 500 and the bands run from 202.5 to 247.5 and from
    // 450 to 550. So 247 from tier 0 stays while 248 moves, and 203 from tier 1 stays while 202
    // returns to full.
    const Case cases[] = {
        {0.5F, 225.0F, 0, false, 0}, {0.5F, 225.5F, 0, false, 1}, {0.5F, 500.0F, 0, false, 1},
        {0.5F, 500.5F, 0, false, 2}, {0.5F, 247.0F, 0, true, 0},  {0.5F, 248.0F, 0, true, 1},
        {0.5F, 203.0F, 1, true, 1},  {0.5F, 202.0F, 1, true, 0},  {0.5F, 550.5F, 1, true, 2},
        {0.5F, 449.0F, 2, true, 1},  {0.0F, 450.5F, 0, false, 1}, {-1.0F, 450.0F, 0, false, 0},
        {nan, 450.5F, 0, false, 1},  {1.5F, 450.0F, 0, false, 0}, {kInf, 1000.5F, 0, false, 2},
        {1.0F, 450.0F, 0, false, 0}};
    for (const Case& c : cases) {
        const RenderLodSelection s = select_at(5, c.distance, c.previous, c.valid, c.scale);
        // Comparisons with NaN are false, so NaN ends up at 1 here together with zero, negative,
        // infinite and larger scales.
        const float applied = c.scale > 0.0F && c.scale < 1.0F ? c.scale : 1.0F;
        EXPECT_EQ(s.tier, c.tier) << c.distance << " from " << c.previous << " at " << c.scale;
        EXPECT_EQ(s.reducedDistance, 450.0F * applied) << c.scale;
        EXPECT_EQ(s.coarseDistance, 1000.0F * applied) << c.scale;
        EXPECT_EQ(s.distance, c.distance);
    }
    // Fixed classes stay fixed.
    EXPECT_EQ(select_at(1, 5000.0F, 0, false, 0.5F).fixedTier, 1);
    // The scale is the row count over 720, capped at 1, so 540 rows give 0.75 and taller pictures
    // change nothing. Zero rows also give 1, not a scale of 0.
    const struct {
        std::uint32_t rows;
        float scale;
    } pictures[] = {
        {0, 1.0F},   {1, 1.0F / 720.0F}, {360, 0.5F}, {540, 0.75F}, {719, 719.0F / 720.0F},
        {720, 1.0F}, {1080, 1.0F},       {4320, 1.0F}};
    for (const auto& picture : pictures)
        EXPECT_EQ(render_lod_distance_scale(picture.rows), picture.scale) << picture.rows;
}

// Every class from every previous tier over distances around each threshold and hysteresis band,
// against tools/oracles/render_lod.py.
TEST(RenderLod, SelectionMatchesTheReference) {
    // The script prints one case per line, inputs first, then the expected tier, seven flags and
    // distance.
    const drav_test::PythonResult oracle = drav_test::run_python("render_lod.py");
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    std::istringstream lines(oracle.out);
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        unsigned c = 0, prev = 0, valid = 0, tier = 0, flags[7] = {};
        unsigned eye_bits = 0, radius_bits = 0, distance_bits = 0;
        // Floats travel as the hex of their bits, so no decimal rounding can push a distance
        // across a threshold. A line that does not yield all 14 fields stops the test.
        ASSERT_EQ(
            std::sscanf(line.c_str(), "%u %x %x %u %u %u %u %u %u %u %u %u %u %x", &c, &eye_bits,
                        &radius_bits, &prev, &valid, &tier, &flags[0], &flags[1], &flags[2],
                        &flags[3], &flags[4], &flags[5], &flags[6], &distance_bits),
            14)
            << line;
        const float eye[3] = {drav_core::bit_cast<float>(eye_bits), 0, 0};
        const float center[3] = {0, 0, 0};
        RenderLodSelection s{};
        renderLodSelect(&s, c, eye, center, drav_core::bit_cast<float>(radius_bits), prev,
                        valid != 0);
        // The order must match the flag columns of the script, because the loop below compares
        // them by position.
        const unsigned got[7] = {s.transition, s.hysteresisRetain, s.forcedFull, s.fallback,
                                 s.fixedTier,  s.mapDetail,        s.culled};
        EXPECT_EQ(s.tier, tier) << line;
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(got[i], flags[i]) << line << " flag " << i;
        // Compares bit patterns, which is stricter than float equality: it also tells 0 from -0.
        EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(s.distance), distance_bits) << line;
        ++checked;
    }
    // An empty or shortened output would otherwise pass, as the loop would simply have less to
    // compare.
    EXPECT_GT(checked, 2800);
}

TEST(RenderLod, MapDetailCullsAtCoarse) {
    // Just past the coarse distance of 720 the component is culled; at exactly 720 it is still
    // drawn at the reduced tier, as the second half checks.
    const RenderLodSelection far = select_at(9, 720.5F, 0, false);
    EXPECT_EQ(far.tier, 2U);
    EXPECT_EQ(far.culled, 1);
    EXPECT_EQ(far.mapDetail, 1);
    const RenderLodSelection near = select_at(9, 720.0F, 0, false);
    EXPECT_EQ(near.tier, 1U);
    EXPECT_EQ(near.culled, 0);
}

TEST(RenderLod, ForcedAndFallbackSelections) {
    struct Case {
        std::uint32_t lodClass;
        float distance;
        std::uint32_t previous;
        bool valid;
        std::uint8_t fixed, forced, fallback, transition;
    };
    // Classes without a policy report a fallback, while fixed classes are forced to full without
    // one. A previous tier of 3 is not valid: it causes a fallback even for fixed class 10 and for
    // a ship, which at 2000 would otherwise be coarse, and it never counts as a transition.
    const Case cases[] = {{0, 2000, 0, false, 0, 1, 1, 0},  {7, 2000, 0, false, 0, 1, 1, 0},
                          {11, 2000, 0, false, 0, 1, 1, 0}, {0, 2000, 2, true, 0, 1, 1, 1},
                          {10, 2000, 0, false, 1, 1, 0, 0}, {1, 2000, 1, true, 1, 1, 0, 1},
                          {8, 2000, 0, true, 1, 1, 0, 0},   {10, 2000, 3, true, 1, 1, 1, 0},
                          {5, 2000, 3, true, 0, 1, 1, 0}};
    for (const Case& c : cases) {
        const RenderLodSelection s = select_at(c.lodClass, c.distance, c.previous, c.valid);
        EXPECT_EQ(s.tier, 0U) << c.lodClass;
        EXPECT_EQ(s.fixedTier, c.fixed) << c.lodClass;
        EXPECT_EQ(s.forcedFull, c.forced) << c.lodClass;
        EXPECT_EQ(s.fallback, c.fallback) << c.lodClass;
        EXPECT_EQ(s.transition, c.transition) << c.lodClass << " prev " << c.previous;
        // The distance is reported as 0 although the eye is 2000 away, since these selections do
        // not use a measurement.
        EXPECT_EQ(s.distance, 0.0F);
    }
    // Unmeasurable spheres and eyes: full with a fallback, the class's distances kept.
    const float center[3] = {0, 0, 0};
    const float eye[3] = {5000, 0, 0};
    const float inf_eye[3] = {kInf, 0, 0};
    RenderLodSelection s{};
    // The eye is far enough for the coarse tier, so a full tier here shows that a sphere that
    // cannot be measured is drawn in full rather than reduced.
    for (float radius : {-1.0F, kInf}) {
        renderLodSelect(&s, 5, eye, center, radius, 0, false);
        EXPECT_EQ(s.tier, 0U);
        EXPECT_EQ(s.fallback, 1);
        EXPECT_EQ(s.forcedFull, 1);
        EXPECT_EQ(s.reducedDistance, 450.0F);
    }
    renderLodSelect(&s, 5, inf_eye, center, 1.0F, 1, true);
    EXPECT_EQ(s.tier, 0U);
    EXPECT_EQ(s.fallback, 1);
    // The previous tier was 1, so falling back to full still counts as a change.
    EXPECT_EQ(s.transition, 1);
}

// Only the x bounds are filled in; the range tests compare the address of the bounds, not their
// values.
ModelComponentRange component(std::uint32_t first, std::uint32_t count, std::uint32_t bit) {
    ModelComponentRange r{};
    r.firstIndex = first;
    r.indexCount = count;
    r.component = bit;
    r.min[0] = -1.0F;
    r.max[0] = 1.0F;
    return r;
}

ModelVisibilityCluster cluster(std::uint32_t first, std::uint32_t count) {
    ModelVisibilityCluster c{};
    c.firstIndex = first;
    c.indexCount = count;
    return c;
}

// Builds up one view step by step: with no tables the whole mesh is a single range, clusters
// replace that, and components replace the clusters.
TEST(RenderRanges, ComponentsOverClustersOverWholeMesh) {
    const ModelComponentRange components[] = {component(0, 6, 0), component(6, 3, 5),
                                              component(9, 3, 63)};
    const ModelVisibilityCluster clusters[] = {cluster(0, 3), cluster(3, 3), cluster(6, 3),
                                               cluster(9, 3), cluster(0, 12)};
    ModelPromotionRenderView view{};
    view.indexCount = 12;
    RenderRange range{};
    EXPECT_EQ(renderMeshRangeCount(&view), 1U);
    ASSERT_TRUE(renderMeshRangeAt(&view, 0, &range));
    EXPECT_EQ(range.first, 0U);
    EXPECT_EQ(range.count, 12U);
    EXPECT_EQ(range.bounds, nullptr);
    EXPECT_EQ(range.hasBounds, 0);
    EXPECT_FALSE(renderMeshRangeAt(&view, 1, &range));

    // The cast only satisfies the type of the field. The arrays are const objects, so nothing may
    // write through this pointer.
    view.metadata.visibilityClusters = const_cast<ModelVisibilityCluster*>(clusters);
    view.metadata.visibilityClusterCount = 5;
    EXPECT_EQ(renderMeshRangeCount(&view), 5U);
    // Cluster 4 covers all 12 indices and overlaps the others; ranges are handed out as the table
    // gives them.
    ASSERT_TRUE(renderMeshRangeAt(&view, 4, &range));
    EXPECT_EQ(range.count, 12U);
    // The range points into the table instead of holding a copy, so the table must outlive it.
    EXPECT_EQ(range.bounds, clusters[4].min);
    EXPECT_EQ(range.hasBounds, 1);
    EXPECT_EQ(range.isComponent, 0);

    view.metadata.componentRanges = const_cast<ModelComponentRange*>(components);
    view.metadata.componentRangeCount = 3;
    // The five clusters are still attached, but the count is now that of the components.
    EXPECT_EQ(renderMeshRangeCount(&view), 3U);
    ASSERT_TRUE(renderMeshRangeAt(&view, 1, &range));
    EXPECT_EQ(range.first, 6U);
    EXPECT_EQ(range.count, 3U);
    EXPECT_EQ(range.isComponent, 1);
    EXPECT_EQ(range.component, 5U);
    EXPECT_EQ(range.bounds, components[1].min);
    EXPECT_FALSE(renderMeshRangeAt(&view, 3, &range));

    // A component 64 and ranges past the indices are not valid.
    ModelComponentRange broken[] = {component(0, 3, 64), component(9, 6, 1), component(6, 0, 1)};
    view.metadata.componentRanges = broken;
    // Component 64 lies past the 64 bits of a mask, 9 + 6 = 15 runs past the 12 indices, and the
    // last range is empty. Each is refused on its own when it is asked for.
    for (std::uint64_t i = 0; i < 3; ++i)
        EXPECT_FALSE(renderMeshRangeAt(&view, i, &range)) << i;

    // Missing tables answer no ranges.
    ModelPromotionRenderView missing{};
    missing.indexCount = 6;
    missing.metadata.componentRangeCount = 2;
    EXPECT_EQ(renderMeshRangeCount(&missing), 0U);
    missing.metadata.componentRanges = broken;
    // The components now have their table, but the cluster count has none, and the answer stays 0.
    missing.metadata.visibilityClusterCount = 1;
    EXPECT_EQ(renderMeshRangeCount(&missing), 0U);
    ModelPromotionRenderView empty{};
    EXPECT_EQ(renderMeshRangeCount(&empty), 0U);
    EXPECT_EQ(renderMeshRangeCount(nullptr), 0U);
}

TEST(RenderRanges, OverrideAndWholeComponentSet) {
    const ModelComponentRange components[] = {component(0, 6, 0), component(6, 6, 1)};
    ModelPromotionRenderView view{};
    view.indexCount = 12;
    view.metadata.componentRanges = const_cast<ModelComponentRange*>(components);
    view.metadata.componentRangeCount = 2;
    RenderRange range{};
    // An override stands for the whole mesh, so two components become one range.
    EXPECT_EQ(renderMeshRangeCountWithOverride(&view, true), 1U);
    struct Case {
        std::uint64_t index;
        std::uint32_t first, count;
        bool accepted;
    };
    // Accepted overrides start and end within the 12 indices and hold whole triangles. A count of
    // 4 is no multiple of 3, 6 + 9 = 15 runs past the end, 0 is empty, and only index 0 exists.
    const Case cases[] = {{0, 0, 12, true}, {0, 3, 9, true},  {0, 0, 4, false},
                          {0, 6, 9, false}, {0, 0, 0, false}, {1, 0, 3, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(renderMeshRangeAtWithOverride(&view, c.index, true, c.first, c.count, &range),
                  c.accepted)
            << c.first << "+" << c.count;
        if (c.accepted) {
            EXPECT_EQ(range.first, c.first);
            EXPECT_EQ(range.count, c.count);
            EXPECT_EQ(range.hasBounds, 0);
            EXPECT_EQ(range.isComponent, 0);
        }
    }
    EXPECT_EQ(renderMeshRangeCountWithOverride(&view, false), 2U);
    EXPECT_TRUE(renderMeshCanSubmitWholeComponentSet(&view, ~std::uint64_t{0}));
    // Drawing the set as a whole needs all 64 mask bits. One missing bit is enough to refuse, and
    // so is mask 3, although it covers both components present.
    EXPECT_FALSE(renderMeshCanSubmitWholeComponentSet(&view, ~std::uint64_t{0} >> 1));
    EXPECT_FALSE(renderMeshCanSubmitWholeComponentSet(&view, 3));
    // A count of 2 to the power 32 no longer fits in 32 bits. Even the first component, which
    // covers just six indices, is refused then.
    view.indexCount = std::uint64_t{1} << 32;
    EXPECT_FALSE(renderMeshCanSubmitWholeComponentSet(&view, ~std::uint64_t{0}));
    EXPECT_FALSE(renderMeshRangeAt(&view, 0, &range));
}

// Repeats the main checks on ModelData, so both forms must keep the same precedence, override and
// mask rules.
TEST(RenderRanges, ModelDataFormsMatchTheViewForms) {
    ModelComponentRange components[] = {component(0, 3, 2), component(3, 3, 4)};
    ModelVisibilityCluster clusters[] = {cluster(0, 6)};
    ModelData data{};
    data.indexCount = 6;
    data.visibilityClusters = clusters;
    data.visibilityClusterCount = 1;
    RenderRange range{};
    EXPECT_EQ(renderClusterRangeCount(&data), 1U);
    ASSERT_TRUE(renderClusterRangeAt(&data, 0, &range));
    EXPECT_EQ(range.bounds, clusters[0].min);
    data.componentRanges = components;
    data.componentRangeCount = 2;
    EXPECT_EQ(renderClusterRangeCount(&data), 2U);
    // With the override off, the two zeros for first and count are ignored and the table entry is
    // returned.
    ASSERT_TRUE(renderClusterRangeAtWithOverride(&data, 1, false, 0, 0, &range));
    EXPECT_EQ(range.component, 4U);
    EXPECT_EQ(renderClusterRangeCountWithOverride(&data, true), 1U);
    ASSERT_TRUE(renderClusterRangeAtWithOverride(&data, 0, true, 0, 6, &range));
    EXPECT_EQ(range.count, 6U);
    EXPECT_FALSE(renderClusterRangeAtWithOverride(&data, 0, true, 0, 5, &range));
    EXPECT_TRUE(renderClusterCanSubmitWholeComponentSet(&data, ~std::uint64_t{0}));
    // 0x14 has bits 2 and 4 set, exactly the components present, yet the whole set still needs the
    // full mask.
    EXPECT_FALSE(renderClusterCanSubmitWholeComponentSet(&data, 0x14));
    EXPECT_EQ(renderClusterRangeCount(nullptr), 0U);
}

TEST(RenderRanges, EnabledByMaskAndClipStandIn) {
    const RenderRange part{0, 3, nullptr, 1, 1, 5};
    const RenderRange plain{0, 3, nullptr, 0, 0, 0};
    EXPECT_TRUE(renderClusterRangeEnabled(&part, std::uint64_t{1} << 5));
    // Each bit but the range's own is set, so the answer depends on bit 5 alone.
    EXPECT_FALSE(renderClusterRangeEnabled(&part, ~(std::uint64_t{1} << 5)));
    // A range that is not a component has no bit of its own, so any mask other than 0 enables it;
    // the same holds for a null range.
    EXPECT_TRUE(renderClusterRangeEnabled(&plain, 1));
    EXPECT_TRUE(renderClusterRangeEnabled(nullptr, 1));
    for (const RenderRange* r : {&part, &plain, static_cast<const RenderRange*>(nullptr)})
        EXPECT_FALSE(renderClusterRangeEnabled(r, 0));
    // With no clip volume there is nothing to test against, so the range counts as visible.
    EXPECT_TRUE(renderClusterRangeIntersectsClipVolume(nullptr, nullptr, nullptr));
    EXPECT_TRUE(renderClusterRangeIntersectsClipVolume(&plain, nullptr, nullptr));
}

TEST(RenderWinding, MirroredAndDegenerateAxes) {
    struct Case {
        float sx, sy, sz;
        std::uint32_t expected;
    };
    // The sign of the product of the three scales decides: one or three negative axes give a
    // mirrored transform, 2, and a zero axis gives 0 because the volume collapses.
    const Case cases[] = {{1, 1, 1, 1}, {1, -1, 1, 2}, {1, 1, 0, 0}, {-1, -1, -1, 2}};
    for (const Case& c : cases) {
        const float m[16] = {c.sx, 0, 0, 0, 0, c.sy, 0, 0, 0, 0, c.sz, 0, 0, 0, 0, 1};
        EXPECT_EQ(classifyRenderTransformWinding(m), c.expected);
    }
}

TEST(RenderItemTraversal, OrdinalsAndKeysPerEntity) {
    RenderResources full{}, a1{}, a3{};
    RenderEntity first{}, second{}, third{}, fourth{};
    first.renderResourcesFull = &full;
    first.attachments[1] = RenderAttachment{1, &a1, {}, {}, {}, {}, 0, {}};
    // Inactive although it has resources. It must be skipped without using up an ordinal, so
    // attachment 3 gets ordinal 2.
    first.attachments[2] = RenderAttachment{0, &a1, {}, {}, {}, {}, 0, {}};  // inactive
    first.attachments[3] = RenderAttachment{1, &a3, {}, {}, {}, {}, 0, {}};
    third.attachments[0] = RenderAttachment{1, &a3, {}, {}, {}, {}, 0, {}};
    third.attachments[2] = RenderAttachment{1, &a1, {}, {}, {}, {}, 0, {}};
    // The opposite case: active but without resources, and skipped as well.
    third.attachments[3] = RenderAttachment{1, nullptr, {}, {}, {}, {}, 0, {}};
    fourth.renderResourcesFull = &full;
    // The null entry and the entity without resources yield no items but keep their places, so the
    // later entities still have indices 3 and 4.
    RenderEntity* list[] = {&first, nullptr, &second, &third, &fourth};
    RenderItemTraversal traversal{};
    ASSERT_TRUE(renderItemTraversalInitialize(&traversal, list, 5));
    struct Seen {
        RenderResources* resources;
        std::uint64_t entityIndex;
        std::uint32_t ordinal;
        std::uint64_t key;
        std::int32_t attachment;
        std::uint8_t isAttachment;
        const float* transform;
    };
    // The key is the entity index times 5 plus the ordinal, 5 being the full resource and four
    // attachments. Entity 3 therefore starts at 15 and entity 4 at 20. Ordinals count the items
    // produced, not the attachment slots.
    const std::vector<Seen> expected = {{&full, 0, 0, 0, -1, 0, first.modelMatrix},
                                        {&a1, 0, 1, 1, 1, 1, first.attachments[1].worldMatrix},
                                        {&a3, 0, 2, 2, 3, 1, first.attachments[3].worldMatrix},
                                        {&a3, 3, 0, 15, 0, 1, third.attachments[0].worldMatrix},
                                        {&a1, 3, 1, 16, 2, 1, third.attachments[2].worldMatrix},
                                        {&full, 4, 0, 20, -1, 0, fourth.modelMatrix}};
    RenderItem item{};
    for (const Seen& e : expected) {
        ASSERT_TRUE(renderItemTraversalNext(&traversal, &item));
        EXPECT_EQ(item.resources, e.resources);
        EXPECT_EQ(item.entityIndex, e.entityIndex);
        EXPECT_EQ(item.ordinal, e.ordinal);
        EXPECT_EQ(item.itemKey, e.key);
        EXPECT_EQ(item.attachment, e.attachment);
        EXPECT_EQ(item.isAttachment, e.isAttachment);
        // Compares addresses: an item refers to the matrix inside the entity, so the entities must
        // stay in place while items are in use.
        EXPECT_EQ(item.transform, e.transform);
    }
    EXPECT_FALSE(renderItemTraversalNext(&traversal, &item));
    // The end of the walk also resets the item, so nothing of the last entity remains in it.
    EXPECT_EQ(item.entity, nullptr);
    EXPECT_EQ(item.attachment, -1);

    EXPECT_FALSE(renderItemTraversalInitialize(&traversal, nullptr, 1));
    EXPECT_FALSE(renderItemTraversalInitialize(nullptr, list, 1));
    EXPECT_FALSE(
        renderItemTraversalInitialize(&traversal, list, kRenderItemTraversalMaxEntities + 1));
    // Claims far more entities than the five in the list, which works only because initialising
    // does not read the list. The traversal must not be advanced in this state, and the next line
    // sets it up again.
    EXPECT_TRUE(renderItemTraversalInitialize(&traversal, list, kRenderItemTraversalMaxEntities));
    // A null list is allowed when the count is 0, and the walk then ends at once.
    ASSERT_TRUE(renderItemTraversalInitialize(&traversal, nullptr, 0));
    EXPECT_FALSE(renderItemTraversalNext(&traversal, &item));
}

}  // namespace
}  // namespace level_of_detail_test
}  // namespace drav_native
