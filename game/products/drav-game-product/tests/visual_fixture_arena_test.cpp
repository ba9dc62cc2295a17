// The generated test arena of the visual fixtures: it passes admission and every arena-driven
// fixture finds its subject on it, through the driver as a run would create it.

#include "arena_data/arena.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/tooling/game_tooling.h"
#include "fake_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace visual_fixture_arena_test {

namespace {

using namespace drav_game_product;
using namespace drav_game_product::tooling;
using drav_game_product_test::FakeHost;

// Loads the generated arena from disk and runs the tooling's visual fixtures on it. The test gives
// each selector from 8 to 15 its own GameTooling, which must place a valid camera and then keep it
// valid over 200 updates against one shared host. Four of the selectors are then launched again to
// check which arena objects they picked. A failed load is recorded here but still returns a
// candidate, so a caller must check the arena before using it.
std::unique_ptr<GameArenaCandidate> fixture_arena() {
    std::ifstream in(DRAV_VISUAL_FIXTURE_ARENA, std::ios::binary);
    EXPECT_TRUE(in.good()) << DRAV_VISUAL_FIXTURE_ARENA;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto prepared = arena_data::arena::prepare(bytes.str());
    EXPECT_TRUE(prepared.has_value());
    auto arena = std::make_unique<GameArenaCandidate>();
    if (prepared) arena->arena = std::move(*prepared);
    return arena;
}

ToolingLaunch playtest(std::uint8_t selector) {
    ToolingLaunch launch;
    launch.mode = launch::ToolingMode::Playtest;
    launch.camera = launch::kNone;
    launch.visual_fixture = selector;
    return launch;
}

TEST(VisualFixtureArena, EveryFixtureFindsItsSubject) {
    const auto arena = fixture_arena();
    // The loader's checks do not stop the test, so this assertion keeps the fixtures from running
    // on an arena that was not prepared.
    ASSERT_EQ(arena->arena.arena_id, "visual-fixtures");
    FakeHost host;
    for (std::uint8_t selector = 8; selector <= 15; ++selector) {
        SCOPED_TRACE(static_cast<int>(selector));
        GameTooling tooling(playtest(selector), std::nullopt);
        // The outer value tells success from an error and the inner one tells whether there is a
        // camera at all, so both are asserted before the camera is read.
        const auto placed = tooling.place_camera(*arena);
        ASSERT_TRUE(placed.has_value()) << placed.error();
        ASSERT_TRUE(placed->has_value());
        EXPECT_TRUE((*placed)->is_valid());
        for (int u = 0; u < 200; ++u) {
            const auto camera = tooling.update_camera(*host, arena.get(), 0.016f, true);
            ASSERT_TRUE(camera.has_value() && camera->has_value());
            ASSERT_TRUE((*camera)->is_valid());
        }
    }

    const auto& data = arena->arena.data;
    GameTooling groove(playtest(10), std::nullopt);
    ASSERT_TRUE(groove.place_camera(*arena).has_value());
    EXPECT_EQ(groove.deck_groove()->module_id(), "deck-relief-high");

    GameTooling screen(playtest(12), std::nullopt);
    ASSERT_TRUE(screen.place_camera(*arena).has_value());
    EXPECT_EQ(screen.tower_screen()->socket_id(), "gen-b-relay-screen");
    EXPECT_EQ(screen.tower_screen()->screen_ids(),
              (std::array<std::string, 2>{"gen-barrier-tower-screen-b-long",
                                          "gen-barrier-tower-screen-b-short"}));

    GameTooling motion(playtest(8), std::nullopt);
    ASSERT_TRUE(motion.place_camera(*arena).has_value());
    EXPECT_EQ(motion.arena_motion()->deck_id(), "deck-relief-high");
    EXPECT_EQ(motion.arena_motion()->hab_id(), "hab-a1");
    EXPECT_EQ(motion.arena_motion()->deck_quarter_turns(), 0u);

    GameTooling core(playtest(13), std::nullopt);
    ASSERT_TRUE(core.place_camera(*arena).has_value());
    // The index is asserted first because the next line uses it on the hangar table without a
    // bounds check.
    ASSERT_LT(core.hangar_core()->hangar_index(), data.hangars.size());
    EXPECT_EQ(data.hangars[core.hangar_core()->hangar_index()].team_slot, "team-b");
}

}  // namespace

}  // namespace visual_fixture_arena_test
