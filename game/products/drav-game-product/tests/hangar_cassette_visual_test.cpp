// The hangar cassette visual fixture over hand-built arena tables: team A's hangar and its pads,
// the 22 views derived from them and the lines of a run.

#include "drav_game_product/tooling/hangar_cassette.h"
#include "visual_fixture_support.h"

#include <gtest/gtest.h>

namespace hangar_cassette_visual_test {

namespace {

using namespace drav_game_product::tooling;
using namespace drav_game_product_test;
using drav_presentation::Vec3;

// Rows a-d of the first column along Z, two more pads of row a further along X.
std::vector<arena_data::ArenaSpawnPad> cassette_pads() {
    // The pad helper takes id, x, z and then height, so spawn-b1 stands at (-30, 6, 10). Rows a to
    // d have heights 4, 6, 8 and 10, and the two extra a pads pull the mean x to (4 * -30 + 10 +
    // 20) / 6 = -15, away from the minimum of -30. The expected views below are worked from these
    // numbers, so moving a pad means working them out again.
    return {pad("spawn-a1", -30, 0, 4),   pad("spawn-b1", -30, 10, 6), pad("spawn-c1", -30, 20, 8),
            pad("spawn-d1", -30, 30, 10), pad("spawn-a2", 10, 0, 4),   pad("spawn-a3", 20, 0, 4)};
}

// The arena name given here comes back in the armed line as arena=visual-fixtures, so the expected
// text in LinesOfARun depends on it.
arena_data::PreparedArena cassette_arena(std::vector<arena_data::ArenaHangar> hangars) {
    arena_data::PreparedArenaData data;
    data.hangars = std::move(hangars);
    return arena_of(std::move(data), "visual-fixtures");
}

// Twelve of the 22 views are checked in full: the six fixed framings at 0 to 5 and a sample of the
// close views that follow. LinesOfARun covers the labels of the remaining ones through the armed
// line.
TEST(HangarCassetteVisual, ViewsFromThePads) {
    auto fixture = HangarCassetteVisualFixture::create(
        cassette_arena({hangar("hangar-a", "team-a", cassette_pads())}));
    ASSERT_TRUE(fixture.has_value());
    const auto& phases = fixture->phases();
    // Six framings plus four rows, two sides and two directions give 6 + 4 * 2 * 2 = 22. The close
    // views run rear, rear-middle, forward-middle, forward, with right before left and
    // arena-to-base before base-to-arena. This size check is fatal because the loop below indexes
    // phases directly.
    ASSERT_EQ(phases.size(), 22u);
    // A close view aims at the row's x and height, row_distance(height) to one side of z 10. For
    // rear-right the height is 11 and the distance 76.5, so the target is (-30, 11, 10 - 76.5 =
    // -66.5). The eye sits 3 higher and 30 nearer the middle, at z -36.5. It is shifted 3 in x, to
    // -27 for arena-to-base and -33 for base-to-arena. The left side mirrors this around z 10,
    // giving a target z of 86.5.
    struct View {
        std::size_t phase;
        const char* label;
        Vec3 eye;
        Vec3 target;
        float fov;
    };
    // minX -30, meanX -15, meanZ 10, b1 at (-30, 6, 10).
    const std::vector<View> views = {
        {0, "centered-overview", {-75.0f, 27.0f, 10.0f}, {-3.0f, 2.0f, 10.0f}, 54.0f},
        {1, "central-power-trunk", {-70.0f, 8.0f, -7.0f}, {-13.0f, -11.0f, 10.0f}, 38.0f},
        {2,
         "right-bay-deployment-course-seam",
         {-32.0f, 10.0f, -20.0f},
         {2.0f, -16.0f, -20.0f},
         48.0f},
        {3,
         "central-launch-ramp-course-seam",
         {20.0f, 14.0f, 10.0f},
         {58.0f, -13.0f, 10.0f},
         48.0f},
        {4, "spawn-pad-ramp-approach-floor", {25.0f, 9.0f, 25.0f}, {46.0f, 3.0f, 25.0f}, 45.0f},
        {5,
         "rear-right-first-spawn-runway-ramp-split",
         {-30.0f, 38.0f, 44.0f},
         {-30.0f, 12.0f, -18.0f},
         62.0f},
        {6,
         "rear-right-arena-to-base-close",
         {-27.0f, 14.0f, -36.5f},
         {-30.0f, 11.0f, -66.5f},
         30.0f},
        {7,
         "rear-right-base-to-arena-close",
         {-33.0f, 14.0f, -36.5f},
         {-30.0f, 11.0f, -66.5f},
         30.0f},
        {8, "rear-left-arena-to-base-close", {-27.0f, 14.0f, 56.5f}, {-30.0f, 11.0f, 86.5f}, 30.0f},
        {13,
         "rear-middle-left-base-to-arena-close",
         {-33.0f, 8.0f, 53.5f},
         {-30.0f, 5.0f, 83.5f},
         30.0f},
        {14,
         "forward-middle-right-arena-to-base-close",
         {-27.0f, 22.0f, -40.5f},
         {-30.0f, 19.0f, -70.5f},
         30.0f},
        {21,
         "forward-left-base-to-arena-close",
         {-33.0f, 13.0f, 56.0f},
         {-30.0f, 10.0f, 86.0f},
         30.0f},
    };
    // The floats are compared exactly, which works because the expected coordinates are whole or
    // half numbers that a float holds without rounding.
    for (const auto& view : views) {
        SCOPED_TRACE(view.label);
        const auto& phase = phases[view.phase];
        EXPECT_EQ(phase.label, view.label);
        EXPECT_EQ(phase.camera.eye, view.eye);
        EXPECT_EQ(phase.camera.target, view.target);
        EXPECT_EQ(phase.camera.vertical_fov_degrees, view.fov);
        EXPECT_EQ(phase.camera.far_clip, 2400.0f);
        EXPECT_TRUE(phase.camera.is_valid());
    }
    // Evidence is a separate text from the label and ends up in the capture line. Phase 13 is the
    // left rear-middle row seen from base to arena, so side, row and direction order must all
    // agree for this to match.
    EXPECT_EQ(phases[13].evidence, "exact-left-rear-middle-backing-mount-fascia");
}

// The four heights fit 71 + height / 2, for example 71 + 11 / 2 = 76.5. Odd heights need the half
// kept, since integer division would give 76 for 11. These are the same heights as in the close
// views above, so a change here moves those cameras too.
TEST(HangarCassetteVisual, RowDistances) {
    for (const auto& [height, distance] : std::vector<std::pair<std::int32_t, float>>{
             {11, 76.5f}, {5, 73.5f}, {19, 80.5f}, {10, 76.0f}}) {
        EXPECT_EQ(hangar_cassette::row_distance(height), distance) << height;
    }
    const auto pads = cassette_pads();
    // A row takes its x from the pad with the given id, while the label is passed through. An id
    // that no pad has gives kFixtureFailed instead of a row at some default place.
    const auto row = hangar_cassette::row(pads, "forward", "spawn-d1", 10);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->label, "forward");
    EXPECT_EQ(row->x, -30.0f);
    EXPECT_EQ(row->height, 10.0f);
    EXPECT_EQ(hangar_cassette::row(pads, "forward", "spawn-e1", 10).error(), kFixtureFailed);
}

// Each refused case breaks one condition of a usable hangar, so a failure points at a single rule.
// The one accepted case also carries a decoy hangar.
TEST(HangarCassetteVisual, TheHangarAndItsPads) {
    auto pads = cassette_pads();
    auto no_height = pads;
    // Index 1 is spawn-b1 and index 3, used further down, is spawn-d1. Both rely on the pad order
    // in cassette_pads.
    no_height[1].world_y.reset();
    no_height.push_back(pad("spawn-b1", -30, 10, 6));  // a second b1 with a height does not help
    auto b10 = pads;
    // Ids are matched whole: a prefix search for spawn-b1 would accept spawn-b10 and let this case
    // through.
    b10[1].id = "spawn-b10";
    auto no_d1 = pads;
    no_d1.erase(no_d1.begin() + 3);
    struct Case {
        const char* what;
        std::vector<arena_data::ArenaHangar> hangars;
        const char* hangar;  // null: refused
    };
    const std::vector<Case> cases = {
        {"no hangars", {}, nullptr},
        {"slot, not id, names the team",
         {hangar("team-a", "team-b", pads), hangar("hangar-a", "team-a", pads)},
         "hangar-a"},
        {"only a team-b hangar", {hangar("team-a", "team-b", pads)}, nullptr},
        {"no staging pads", {hangar("hangar-a", "team-a", {})}, nullptr},
        {"first spawn-b1 without height", {hangar("hangar-a", "team-a", no_height)}, nullptr},
        {"spawn-b10 is not spawn-b1", {hangar("hangar-a", "team-a", b10)}, nullptr},
        {"a row pad missing", {hangar("hangar-a", "team-a", no_d1)}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fixture = HangarCassetteVisualFixture::create(cassette_arena(c.hangars));
        // A refused case ends here, because the rest of the loop reads the fixture's value.
        if (c.hangar == nullptr) {
            ASSERT_FALSE(fixture.has_value());
            EXPECT_EQ(fixture.error(), kFixtureFailed);
            continue;
        }
        ASSERT_TRUE(fixture.has_value());
        // A new host per case keeps the log to this case's output, so one update must leave
        // exactly one line, the armed one.
        FakeHost host;
        (void)fixture->update(*host);
        const auto lines = log_lines(host);
        ASSERT_EQ(lines.size(), 1u);
        // The spaces on both sides make this match the whole hangar field. The decoy has id team-a
        // but slot team-b, so choosing by id would print hangar=team-a and fail.
        EXPECT_NE(lines[0].find(std::string(" hangar=") + c.hangar + " "), std::string::npos);
    }
}

TEST(HangarCassetteVisual, OverviewFromTheWestmostPad) {
    // The first pad now has x 10 and the four x values average 5, while the minimum stays at -30.
    // The resize drops a2 and a3 but keeps one pad for each of the rows a to d.
    auto pads = cassette_pads();
    pads[0].world_x = 10;
    pads[1].world_x = -30;
    pads[2].world_x = 20;
    pads[3].world_x = 20;
    pads.resize(4);
    auto fixture =
        HangarCassetteVisualFixture::create(cassette_arena({hangar("hangar-a", "team-a", pads)}));
    ASSERT_TRUE(fixture.has_value());
    // The eye stays 45 beyond the smallest x: -30 - 45 = -75. Counting from the first pad would
    // give -35, and keeping the earlier distance of 60 from the mean would give -55.
    EXPECT_EQ(fixture->camera().eye.x, -75.0f);
}

TEST(HangarCassetteVisual, LinesOfARun) {
    auto fixture = HangarCassetteVisualFixture::create(
        cassette_arena({hangar("hangar-a", "team-a", cassette_pads())}));
    ASSERT_TRUE(fixture.has_value());
    FakeHost host;
    drav_presentation::Camera last;
    // The run goes past the passing line at 1936, so the last 164 updates show that a finished
    // fixture logs nothing more and still returns a camera.
    const auto lines =
        lines_by_update(host, 2100, [&](std::uint32_t) { last = fixture->update(*host); });
    ASSERT_EQ(lines.count(1), 1u);
    const std::string armed = lines.find(1)->second;
    EXPECT_EQ(armed,
              "[hangar-cassette-visual] armed arena=visual-fixtures hangar=hangar-a "
              "phases=centered-overview,central-power-trunk,right-bay-deployment-course-seam,"
              "central-launch-ramp-course-seam,spawn-pad-ramp-approach-floor,"
              "rear-right-first-spawn-runway-ramp-split,rear-right-arena-to-base-close,"
              "rear-right-base-to-arena-close,rear-left-arena-to-base-close,"
              "rear-left-base-to-arena-close,rear-middle-right-arena-to-base-close,"
              "rear-middle-right-base-to-arena-close,rear-middle-left-arena-to-base-close,"
              "rear-middle-left-base-to-arena-close,forward-middle-right-arena-to-base-close,"
              "forward-middle-right-base-to-arena-close,forward-middle-left-arena-to-base-close,"
              "forward-middle-left-base-to-arena-close,forward-right-arena-to-base-close,"
              "forward-right-base-to-arena-close,forward-left-arena-to-base-close,"
              "forward-left-base-to-arena-close renderer=assembled-packed-product "
              "dynamicWorld=hidden authoritativeArena=live");
    const auto& phases = fixture->phases();
    for (std::uint32_t k = 0; k < 22; ++k) {
        SCOPED_TRACE(k);
        // A phase lasts 88 updates and captures on its 48th, with updates counted from 1. Phase 0
        // captures at 48, phase 1 at 136 and phase 21 at 1896.
        const std::uint32_t update = 88 * k + 48;
        ASSERT_EQ(lines.count(update), 1u);
        EXPECT_EQ(lines.find(update)->second,
                  "[hangar-cassette-visual] capture phase=" + phases[k].label +
                      " evidence=" + phases[k].evidence + " frame=48");
    }
    // 22 phases of 88 updates end at 1936, so the pass is reported on the last update of the last
    // phase, 40 updates after its capture.
    ASSERT_EQ(lines.count(1936), 1u);
    EXPECT_EQ(lines.find(1936)->second,
              "[hangar-cassette-visual] passed captures=22 banks=mirrored "
              "reverseGrazing=covered centralBus=live-authoritative");
    // One armed line, 22 captures and one passing line make 24, which rules out any extra output
    // in between.
    EXPECT_EQ(lines.size(), 24u);
    EXPECT_TRUE(fixture->finished());
    EXPECT_EQ(last, phases.back().camera);
}

}  // namespace

}  // namespace hangar_cassette_visual_test
