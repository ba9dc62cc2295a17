// The deck groove visual fixture over hand-built arena tables: the subject choice, the three
// views around the deck's footprint centre and the lines of a run.

#include "drav_game_product/tooling/deck_groove.h"
#include "visual_fixture_support.h"

#include <gtest/gtest.h>

namespace deck_groove_visual_test {

namespace {

using namespace drav_game_product::tooling;
using namespace drav_game_product_test;
using drav_presentation::Vec3;

// The cases fix a total order for the choice. More relief wins, an absent relief ranks above -5
// and below 40, and equal relief falls back to the smaller id in plain string order, so deck-1
// comes before deck-10. In the two tie cases the winner stands second in the list, so taking the
// first module found would fail them.
TEST(DeckGrooveVisual, SubjectIsTheDeckWithTheMostRelief) {
    struct Case {
        const char* what;
        std::vector<arena_data::ArenaModule> modules;
        const char* subject;
    };
    const std::vector<Case> cases = {
        {"relief 40 beats absent", {deck("deck-a", std::nullopt), deck("deck-b", 40)}, "deck-b"},
        {"equal relief: smaller id", {deck("deck-b", 40), deck("deck-a", 40)}, "deck-a"},
        {"a proper prefix is smaller", {deck("deck-10", 40), deck("deck-1", 40)}, "deck-1"},
        {"-5 loses to absent", {deck("deck-a", -5), deck("deck-b", std::nullopt)}, "deck-b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        arena_data::PreparedArenaData data;
        data.modules = c.modules;
        const auto fixture = DeckGrooveVisualFixture::create(arena_of(std::move(data)));
        ASSERT_TRUE(fixture.has_value());
        EXPECT_EQ(fixture->module_id(), c.subject);
    }
}

// The first three decks carry relief 90 and miss one condition each: material set, layer or model.
// With none of them eligible, create gives an error rather than falling back to some other module.
TEST(DeckGrooveVisual, OnlyIndustrialDarkPlatformDecksAreCandidates) {
    auto other_material = deck("deck-a", 90);
    other_material.material_set = "industrial-light";
    auto structures = deck("deck-b", 90);
    structures.layer = arena_data::ArenaModuleLayer::Structures;
    auto other_model = deck("deck-c", 90);
    other_model.model = "models/modules/platform-4x2.glb";
    arena_data::PreparedArenaData data;
    data.modules = {other_material, structures, other_model};
    EXPECT_EQ(DeckGrooveVisualFixture::create(arena_of(data)).error(), kFixtureFailed);

    // This deck has no relief at all and still wins against three modules of 90, so eligibility is
    // settled before relief is compared.
    data.modules.push_back(deck("deck-d", std::nullopt));
    const auto fixture = DeckGrooveVisualFixture::create(arena_of(data));
    ASSERT_TRUE(fixture.has_value());
    EXPECT_EQ(fixture->module_id(), "deck-d");
    // The index counts through the arena's whole module list, rejected modules included, hence 3
    // and not 0.
    EXPECT_EQ(fixture->module_index(), 3u);
}

// With tiles of 8 and the deck placed at 100, 200, the expected centre is 116, 216, two tiles in
// from the corner on both axes. The targets share that x and z, and the eyes step further back
// from view to view.
TEST(DeckGrooveVisual, ViewsCircleTheFootprintCentre) {
    arena_data::PreparedArenaData data;
    data.tile_size = 8;
    data.modules = {deck("deck-a", 10, 100, 200)};
    auto fixture = DeckGrooveVisualFixture::create(arena_of(data));
    ASSERT_TRUE(fixture.has_value());
    FakeHost host;
    struct View {
        Vec3 eye;
        Vec3 target;
        float fov;
    };
    const std::vector<View> views = {
        {{12.0f, 9.0f, 124.0f}, {116.0f, 1.2f, 216.0f}, 44.0f},
        {{-2.0f, 86.0f, 84.0f}, {116.0f, 0.0f, 216.0f}, 48.0f},
        {{-139.0f, 168.0f, -54.0f}, {116.0f, 0.0f, 216.0f}, 31.0f},
    };
    for (std::size_t phase = 0; phase < views.size(); ++phase) {
        SCOPED_TRACE(phase);
        // The camera is read before the phase's updates, so the first view must already be in
        // place on a fixture that was never updated.
        const auto& camera = fixture->camera();
        EXPECT_EQ(camera.eye, views[phase].eye);
        EXPECT_EQ(camera.target, views[phase].target);
        EXPECT_EQ(camera.vertical_fov_degrees, views[phase].fov);
        EXPECT_EQ(camera.near_clip, 0.1f);
        EXPECT_EQ(camera.far_clip, 2000.0f);
        EXPECT_FALSE(camera.up.has_value());
        EXPECT_TRUE(camera.is_valid());
        // One phase's worth of updates brings the next view for the following pass. After the last
        // pass there is no fourth view: the fixture reports finished and stays on phase 2.
        for (std::uint32_t u = 0; u < DeckGrooveVisualFixture::kPhaseFrames; ++u)
            (void)fixture->update(*host);
    }
    EXPECT_TRUE(fixture->finished());
    EXPECT_EQ(fixture->phase(), 2u);
}

TEST(DeckGrooveVisual, LinesOfARun) {
    auto subject = deck("deck-a", std::nullopt);
    subject.panel_density_permille = -12;
    subject.surface_seed = 4242;
    arena_data::PreparedArenaData data;
    data.modules = {subject};
    auto fixture = DeckGrooveVisualFixture::create(arena_of(data, "visual-fixtures"));
    ASSERT_TRUE(fixture.has_value());
    FakeHost host;
    // The 500 updates run past the last expected one at 396, and the whole map is compared, so a
    // line printed after the run has passed would fail the test.
    const auto lines =
        lines_by_update(host, 500, [&](std::uint32_t) { (void)fixture->update(*host); });
    // The keys count updates from 1. Captures fall on frame 64 of their phase and lie 132 updates
    // apart: 64, 64 + 132 = 196 and 196 + 132 = 328. The run passes at 3 x 132 = 396.
    const std::multimap<std::uint32_t, std::string> expected = {
        {1,
         "[deck-groove-visual] armed arena=visual-fixtures module=deck-a seed=4242 "
         "reliefPermille=null panelDensityPermille=-12 phases=grazing,flight,mid "
         "renderer=shipping-module"},
        {64,
         "[deck-groove-visual] capture arena=visual-fixtures phase=grazing "
         "evidence=recess-shoulder-and-floor module=deck-a frame=64"},
        {196,
         "[deck-groove-visual] capture arena=visual-fixtures phase=flight "
         "evidence=ordinary-gameplay-angle module=deck-a frame=64"},
        {328,
         "[deck-groove-visual] capture arena=visual-fixtures phase=mid "
         "evidence=middle-distance-lod module=deck-a frame=64"},
        {396,
         "[deck-groove-visual] passed arena=visual-fixtures captures=3 "
         "views=grazing,flight,mid collision=unchanged"},
    };
    EXPECT_EQ(lines, expected);
}

TEST(DeckGrooveVisual, OptionalNumbersInLines) {
    EXPECT_EQ(deck_groove::optional_i32(std::nullopt), "null");
    EXPECT_EQ(deck_groove::optional_i32(-12), "-12");
    // A present zero must stay distinct from an absent value, which prints as null.
    EXPECT_EQ(deck_groove::optional_i32(0), "0");
    // The smallest value has no positive counterpart in 32 bits, so it can't be printed by
    // negating it first.
    EXPECT_EQ(deck_groove::optional_i32(INT32_MIN), "-2147483648");
}

}  // namespace

}  // namespace deck_groove_visual_test
