// Clustered local lighting: tier budgets, ranking, the malformed-light failures, the grid and its
// binning, the hysteresis and fades across frames, the signature finalizer, and the uniform's
// bytes read back by Python's struct module (tools/oracles/local_lighting_uniform.py).
#include "scene/local_lighting.h"

#include "drav_core/hex.h"
#include "drav_test/python.h"
#include "scene/camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace drav_native {
namespace local_lighting_test {

namespace {

// A power of two, so products such as 1028 * kKeyUnit are exact in a float and the tests can
// compare intensities with EXPECT_EQ rather than a tolerance.
constexpr float kKeyUnit = 1.0F / 1048576.0F;  // an intensity that gives rank key 1 at the eye

// Makes a point light in the plane y = 0. Fields not assigned here keep HostLightRecord's
// defaults; the outer cone cosine is one of them, and a point light that is given a cone fails the
// build.
HostLightRecord point(std::uint32_t identity, float x, float z, float range, float intensity,
                      std::uint32_t priority = 0) {
    HostLightRecord l{};
    l.position[0] = x;
    l.position[2] = z;
    l.range = range;
    l.color[0] = 1.0F;
    l.color[1] = 0.5F;
    l.color[2] = 0.25F;
    l.color_w = 1.0F;
    l.host_kind = kHostLightPoint;
    l.intensity = intensity;
    l.priority = priority;
    l.identity = identity;
    return l;
}

// Holds the lights, the camera and the state that passes from one build to the next. The selection
// survives between calls of build, which is what lets a test play several frames and see
// hysteresis. The unique_ptr member rules out copying, so the raw camera pointer has one owner and
// is destroyed once; helpers take a Scene by reference.
struct Scene {
    std::vector<HostLightRecord> lights;
    std::vector<const HostLightRecord*> pointers;
    HostCamera* camera = createDefaultCamera();
    std::unique_ptr<LocalLightingUniform> uniform = std::make_unique<LocalLightingUniform>();
    LocalLightingSelection selection{};
    LocalLightingTelemetry telemetry{};
    ~Scene() { destroyCamera(camera); }

    // Runs one frame over the current lights. The pointer list is made anew each time because a
    // test may have added, removed or swapped lights since the last call, and growth of the vector
    // would leave old pointers dangling.
    bool build(std::uint32_t tier) {
        pointers.clear();
        for (const HostLightRecord& l : lights)
            pointers.push_back(&l);
        const LocalLightsView view{pointers.data(), static_cast<std::uint32_t>(pointers.size()),
                                   static_cast<std::int32_t>(pointers.size()),
                                   static_cast<std::int32_t>(pointers.size())};
        // Telemetry describes a single frame, so it is cleared here, while the selection is left
        // alone as the history for the next build.
        telemetry = {};
        return buildTransitionedLocalLightingUBO(uniform.get(), &telemetry, &selection, camera,
                                                 &view, tier);
    }
    // Identities in slot order, strongest rank first. Only the first count entries belong to the
    // selection.
    std::vector<std::uint32_t> selected_identities() const {
        return {selection.identities, selection.identities + selection.count};
    }
};

// Tiers past the table get a budget of zero, the same as tier 0, rather than the highest one. The
// last line pins the finalizer to one input and output pair, since any change to it would change
// the signatures that decide whether a selection is carried over.
TEST(LocalLighting, TierBudgets) {
    EXPECT_EQ(localLightingSourceBudget(0), 0U);
    EXPECT_EQ(localLightingSourceBudget(1), 24U);
    EXPECT_EQ(localLightingSourceBudget(2), 48U);
    EXPECT_EQ(localLightingSourceBudget(3), 64U);
    EXPECT_EQ(localLightingSourceBudget(9), 0U);
    EXPECT_EQ(localLightingPerClusterBudget(1), 4U);
    EXPECT_EQ(localLightingPerClusterBudget(3), 8U);
    EXPECT_EQ(localLightingPerClusterBudget(4), 0U);
    EXPECT_EQ(localLightingUniformBytes(), 15392U);
    EXPECT_EQ(local_lighting_mix(0x9e3779b97f4a7c15ULL), 0xe220a8397b1dcdafULL);
}

TEST(LocalLighting, LowTierWritesOnlyTheHeaderAndClearsTheSelection) {
    Scene s;
    s.lights = {point(1, 0, 0, 5, 1), point(2, 3, 3, 5, 1)};
    HostLightRecord directional{};
    directional.host_kind = kHostLightDirectional;
    directional.direction[1] = -1.0F;
    s.lights.push_back(directional);
    // The selection is made to look like one from an earlier frame, so the zeros expected below
    // come from the build and not from the initial state.
    s.selection.valid = 1;
    s.selection.count = 3;
    ASSERT_TRUE(s.build(0));
    EXPECT_EQ(s.uniform->dimension, 16U);
    EXPECT_EQ(s.uniform->per_cluster, 0U);
    // Two, not three: the directional light is not local and is left out of both the candidates
    // and the telemetry's source count.
    EXPECT_EQ(s.uniform->candidates, 2U);
    EXPECT_EQ(s.uniform->selected_count, 0U);
    EXPECT_EQ(s.uniform->cell_size, 0.0F);
    EXPECT_EQ(s.telemetry.source, 2U);
    EXPECT_EQ(s.telemetry.source_budget, 0U);
    EXPECT_EQ(s.telemetry.bytes, 15392U);
    EXPECT_EQ(s.selection.valid, 0);
    EXPECT_EQ(s.selection.count, 0U);
}

TEST(LocalLighting, ThirtyLightsAtBalancedKeepTheStrongest) {
    Scene s;
    // Identity i has rank key 1000 + i, except 40 and 41 which tie.
    for (std::uint32_t i = 1; i <= 28; ++i)
        s.lights.push_back(point(i, 0, 0, 1, static_cast<float>(1000 + i) * kKeyUnit));
    s.lights.push_back(point(41, 0, 0, 1, 1020.0F * kKeyUnit));
    // Pushed after 41 on purpose: if ties kept the order of insertion, 41 would come out ahead of
    // 40.
    s.lights.push_back(point(40, 0, 0, 1, 1020.0F * kKeyUnit));
    ASSERT_TRUE(s.build(1));
    // Thirty candidates for 24 slots, so six are dropped. The weakest keys are 1001 to 1006,
    // identities 1 to 6, which leaves 7 to 28 plus 40 and 41.
    EXPECT_EQ(s.telemetry.selected, 24U);
    EXPECT_EQ(s.telemetry.source, 30U);
    const std::vector<std::uint32_t> ids = s.selected_identities();
    ASSERT_EQ(ids.size(), 24U);
    EXPECT_EQ(ids[0], 28U);
    // Equal keys: the lower identity first (20, then 40, then 41).
    const auto at = [&](std::uint32_t id) { return std::find(ids.begin(), ids.end(), id); };
    EXPECT_LT(at(20), at(40));
    EXPECT_LT(at(40), at(41));
    for (std::uint32_t dropped = 1; dropped <= 6; ++dropped)
        EXPECT_EQ(at(dropped), ids.end());
    EXPECT_EQ(s.uniform->lights[0].color_intensity[3], 1028.0F * kKeyUnit);
}

TEST(LocalLighting, PriorityOutranksScore) {
    Scene s;
    // Light 2 is far away, short in range and much dimmer, yet its priority of 1 beats light 1's
    // 0. Score is compared only between lights of equal priority.
    s.lights = {point(1, 0, 0, 10, 100.0F), point(2, 500, 0, 1, 0.001F, 1)};
    ASSERT_TRUE(s.build(1));
    EXPECT_EQ(s.selected_identities(), (std::vector<std::uint32_t>{2, 1}));
}

TEST(LocalLighting, MalformedLightsFailTheBuild) {
    struct Case {
        const char* name;
        HostLightRecord light;
        bool ok;
    };
    HostLightRecord cone = point(1, 0, 0, 5, 1);
    cone.outer_cone_cosine = 0.2F;
    HostLightRecord spot = point(1, 0, 0, 5, 1);
    spot.host_kind = kHostLightSpot;
    spot.outer_cone_cosine = 0.5F;
    HostLightRecord spot_no_direction = spot;
    spot.direction[1] = -2.0F;
    HostLightRecord spot_cone_one = spot;
    spot_cone_one.outer_cone_cosine = 1.0F;
    HostLightRecord negative = point(1, 0, 0, 5, -1);
    HostLightRecord no_range = point(1, 0, 0, 0, -1);  // not local: skipped, not refused
    // Both this light and the one above also have a negative intensity, which would fail the build
    // if they counted as local. Their success shows that the range is judged first and that such
    // lights are passed over.
    HostLightRecord infinite_range = point(1, 0, 0, std::numeric_limits<float>::infinity(), -1);
    const Case cases[] = {
        {"point with a cone", cone, false},
        {"spot", spot, true},
        {"spot without direction", spot_no_direction, false},
        {"spot cone 1", spot_cone_one, false},
        {"negative intensity", negative, false},
        {"zero range", no_range, true},
        {"infinite range", infinite_range, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.lights = {c.light};
        s.telemetry.source = 99;
        EXPECT_EQ(s.build(1), c.ok);
    }
    Scene duplicate;
    // The positions differ, so the shared identity alone is the reason for refusal. Identities
    // must be unique because the selection follows lights across frames by them.
    duplicate.lights = {point(7, 0, 0, 5, 1), point(7, 1, 0, 5, 1)};
    EXPECT_FALSE(duplicate.build(1));
    Scene many;
    // 129 lights with distinct identities are one too many. Removing one leaves 128, which build,
    // and the tier 3 budget then keeps 64 of them.
    for (std::uint32_t i = 0; i < 129; ++i)
        many.lights.push_back(point(i + 1, 0, 0, 1, 1));
    EXPECT_FALSE(many.build(1));
    many.lights.pop_back();
    EXPECT_TRUE(many.build(3));
    EXPECT_EQ(many.telemetry.selected, 64U);

    // The spot light's direction is written at unit length with its cone.
    Scene s;
    s.lights = {spot};
    ASSERT_TRUE(s.build(1));
    EXPECT_EQ(s.uniform->lights[0].direction_cone[1], -1.0F);
    EXPECT_EQ(s.uniform->lights[0].direction_cone[3], 0.5F);

    // Null arguments and a negative count are refused before anything is written.
    const LocalLightsView negative_count{nullptr, 0, -1, 0};
    EXPECT_FALSE(buildLocalLightingUBO(s.uniform.get(), nullptr, s.camera, &negative_count, 1));
    const LocalLightsView missing{nullptr, 0, 2, 2};
    EXPECT_FALSE(buildLocalLightingUBO(s.uniform.get(), nullptr, s.camera, &missing, 1));
    EXPECT_FALSE(buildLocalLightingUBO(s.uniform.get(), nullptr, nullptr, &missing, 1));
}

// The uniform's bytes decoded by the Python reader.
std::map<std::string, std::string> read_back(const LocalLightingUniform& u) {
    // The struct is sent as its raw bytes in hex, so the reader checks the layout in memory and
    // not just the C++ field names. EXPECT is used because ASSERT needs a function returning void;
    // after a failure the callers see missing keys as empty strings and fail there too.
    const std::string hex =
        drav_core::hex::lower(std::span(reinterpret_cast<const std::uint8_t*>(&u), sizeof u));
    const drav_test::PythonResult r = drav_test::run_python("local_lighting_uniform.py", {}, hex);
    EXPECT_EQ(r.status, 0) << r.err;
    return drav_test::key_value_lines(r.out);
}

TEST(LocalLighting, OneLightAtTheOriginFillsClusterZero) {
    Scene s;
    // The light reaches from -4 to 4 on both axes, so the grid starts at -4, the position minus
    // the range. Eight units over 16 columns would need cells of only 0.5, but the cell stays at
    // 16, its floor. Cluster 0 then spans -4 to 12 and holds the whole light.
    s.lights = {point(9, 0, 0, 4, 2.0F)};
    ASSERT_TRUE(s.build(1));
    auto v = read_back(*s.uniform);
    EXPECT_EQ(v["origin_x"], "-4.0");
    EXPECT_EQ(v["origin_z"], "-4.0");
    EXPECT_EQ(v["cell"], "16.0");
    EXPECT_EQ(v["inverse_cell"], "0.0625");
    EXPECT_EQ(v["selected"], "1");
    EXPECT_EQ(v["dimension"], "16");
    EXPECT_EQ(v["per_cluster"], "4");
    EXPECT_EQ(v["candidates"], "1");
    EXPECT_EQ(v["light0 range"], "4.0");
    EXPECT_EQ(v["light0 intensity"], "2.0");
    EXPECT_EQ(v["light0 g"], "0.5");
    EXPECT_EQ(v["light0 cone"], "0.0");
    EXPECT_EQ(v["cluster0 count"], "1");
    // The list holds slots in the uniform's light array, not identities: slot 0 here is the light
    // with identity 9.
    EXPECT_EQ(v["cluster0 list"], "0");
    // Neighbours in x (1) and in z (16, one row of 16 further) must be absent. count is used since
    // operator[] would insert the key it looks for.
    EXPECT_EQ(v.count("cluster1 count"), 0U);
    EXPECT_EQ(v.count("cluster16 count"), 0U);
    EXPECT_EQ(v["tail_zero"], "1");
    EXPECT_EQ(s.telemetry.populated_clusters, 1U);
    EXPECT_EQ(s.telemetry.references, 1U);
    EXPECT_EQ(s.telemetry.cell_size, 16.0F);
}

TEST(LocalLighting, SixLightsInOneCellOverflowTheBudget) {
    Scene s;
    for (std::uint32_t i = 0; i < 6; ++i)
        s.lights.push_back(point(i + 1, 0, 0, 1, static_cast<float>(60 - i)));
    ASSERT_TRUE(s.build(1));
    auto v = read_back(*s.uniform);
    EXPECT_EQ(v["selected"], "6");
    // A cluster takes four lights at tier 1. Slots 4 and 5 are still selected and written to the
    // uniform, but no cluster refers to them, so they count as an overflow of two.
    EXPECT_EQ(v["cluster0 count"], "4");
    EXPECT_EQ(v["cluster0 list"], "0,1,2,3");
    EXPECT_EQ(v["light5 intensity"], "55.0");
    EXPECT_EQ(v["tail_zero"], "1");
    EXPECT_EQ(s.telemetry.overflow, 2U);
    EXPECT_EQ(s.telemetry.references, 4U);
}

TEST(LocalLighting, WideSpreadGrowsTheCell) {
    Scene s;
    s.lights = {point(1, 0, 0, 1, 1), point(2, 998, 0, 1, 1)};
    ASSERT_TRUE(s.build(1));
    // The lights span -1 to 999, and 1000 / 16 = 62.5 is rounded up to 63. The far light covers
    // offsets 998 to 1000, and 998 / 63 is about 15.8, so it falls in column 15 of row 0.
    EXPECT_EQ(s.uniform->cell_size, 63.0F);
    EXPECT_EQ(s.uniform->origin_x, -1.0F);
    // The far light lands in the last column.
    EXPECT_EQ(s.uniform->cluster_counts[15][0], 1U);
    EXPECT_EQ(s.uniform->cluster_lists[15][0], 1U);
}

// 23 strong lights fill all but the last balanced slot, which lights 100 and 200 contest.
void contest(Scene& s, float incumbent, float newcomer) {
    for (std::uint32_t i = 1; i <= 23; ++i)
        s.lights.push_back(point(i, 0, 0, 1, 1.0F));
    // Light 100 sits at index 23 of the vector and light 200 at index 24; the tests below change
    // their intensities through those indices. The other 23 have keys of 1048576, far above the
    // contested range.
    s.lights.push_back(point(100, 0, 0, 1, incumbent * kKeyUnit));
    s.lights.push_back(point(200, 0, 0, 1, newcomer * kKeyUnit));
}

TEST(LocalLighting, HysteresisFadesTheIncumbentAndTheNewcomer) {
    Scene s;
    // There is no earlier selection to favour, so the higher score simply wins the slot.
    contest(s, 1700, 1600);
    ASSERT_TRUE(s.build(1));
    EXPECT_EQ(s.selected_identities().back(), 100U);
    EXPECT_EQ(s.telemetry.hysteresis, 0U);

    // The competitor at 1.0625 times the incumbent's score: kept by the bias at weight 0.5.
    s.lights[23].intensity = 1600 * kKeyUnit;
    s.lights[24].intensity = 1700 * kKeyUnit;
    ASSERT_TRUE(s.build(1));
    EXPECT_EQ(s.selected_identities().back(), 100U);
    EXPECT_EQ(s.telemetry.hysteresis, 1U);
    EXPECT_EQ(s.telemetry.fade_out, 1U);
    // Halving is exact in a float, so equality holds. The ratio 1.0625 lies midway between equal
    // scores and 1.125, the ratio at which the newcomer's 8r − 9 starts from zero.
    EXPECT_EQ(s.uniform->lights[23].color_intensity[3], 1600 * kKeyUnit * 0.5F);

    // At 1.2 times the newcomer enters, fading in at 8r − 9 = 0.6.
    s.lights[23].intensity = 1000 * kKeyUnit;
    s.lights[24].intensity = 1200 * kKeyUnit;
    ASSERT_TRUE(s.build(1));
    EXPECT_EQ(s.selected_identities().back(), 200U);
    EXPECT_EQ(s.telemetry.fade_in, 1U);
    EXPECT_EQ(s.selection.fading_in[23], 1);
    // The partner is the light that was pushed out. The fade is the ratio of the two scores, 1200
    // / 1000 here, so the displaced light must still be known after it has lost its slot.
    EXPECT_EQ(s.selection.partners[23], 100U);
    EXPECT_FLOAT_EQ(s.uniform->lights[23].color_intensity[3], 1200 * kKeyUnit * 0.6F);

    // Past 1.25 times the fade ends.
    s.lights[24].intensity = 1300 * kKeyUnit;
    ASSERT_TRUE(s.build(1));
    EXPECT_EQ(s.telemetry.fade_in, 0U);
    EXPECT_EQ(s.selection.fading_in[23], 0);
    EXPECT_EQ(s.uniform->lights[23].color_intensity[3], 1300 * kKeyUnit);
}

TEST(LocalLighting, MovingALightStartsAFreshSelection) {
    Scene s;
    contest(s, 1700, 1600);
    ASSERT_TRUE(s.build(1));
    const std::uint64_t signature = s.selection.signature;
    s.lights[23].intensity = 1600 * kKeyUnit;
    s.lights[24].intensity = 1700 * kKeyUnit;
    // This tiny move of one of the strong lights changes the signature, so the earlier selection
    // is not used. The same scores kept light 100 in the test above, where only intensities
    // changed; here light 200 takes the slot at once and at full weight.
    s.lights[5].position[1] = 0.001F;
    ASSERT_TRUE(s.build(1));
    EXPECT_NE(s.selection.signature, signature);
    EXPECT_EQ(s.selected_identities().back(), 200U);
    EXPECT_EQ(s.telemetry.hysteresis + s.telemetry.fade_in + s.telemetry.fade_out, 0U);
    for (std::uint32_t i = 0; i < 24; ++i)
        EXPECT_EQ(s.uniform->lights[i].color_intensity[3],
                  s.selection.identities[i] <= 23 ? 1.0F : 1700 * kKeyUnit);
    // A change of tier also starts afresh, and the signature ignores the order of the lights.
    std::swap(s.lights[0], s.lights[1]);
    // Read after the move and before the rebuild. An equal value afterwards shows that neither the
    // order of the lights nor the tier enters the signature, so the tier has to be compared
    // separately.
    const std::uint64_t moved = s.selection.signature;
    ASSERT_TRUE(s.build(2));
    EXPECT_EQ(s.selection.signature, moved);
    EXPECT_EQ(s.selection.tier, 2U);
}

TEST(LocalLighting, SortIsStableInsertion) {
    HostLightRecord a = point(3, 0, 0, 1, 1);
    HostLightRecord b = point(1, 0, 0, 1, 1);
    HostLightRecord c = point(2, 0, 0, 1, 1, 1);
    // a and b have the same rank values and priority, so identity 1 goes ahead of identity 3
    // although it comes later in the array. c has the lowest score but wins by its priority.
    RankedLight ranked[3] = {{&a, 5, 40, 1, 0, 0}, {&b, 5, 40, 1, 0, 0}, {&c, 1, 8, 1, 0, 0}};
    sortRankedLights(ranked, 3);
    EXPECT_EQ(ranked[0].light, &c);
    EXPECT_EQ(ranked[1].light, &b);
    EXPECT_EQ(ranked[2].light, &a);
}

}  // namespace
}  // namespace local_lighting_test
}  // namespace drav_native
