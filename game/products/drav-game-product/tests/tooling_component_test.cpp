// The tooling component over the fake host services: what the rest of the game reads of each kind
// of launch, and the frame's step through an arena that records what it is asked (the editor's
// reload adopted once per digest, the camera the presentation refuses, nothing without tooling).

#include "drav_game_product/tooling_component.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/tooling/game_tooling.h"
#include "fake_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tooling_component_test {

namespace {

using namespace drav_game_product;
using drav_game_product_test::FakeHost;
using tooling::launch::ToolingMode;

constexpr std::uint8_t kArenaMotion = 8;
constexpr std::uint8_t kDeckGroove = 10;
constexpr std::uint8_t kBarrierFamily = 11;

// A launch that sets nothing beyond mode, camera and fixture. The camera has no default, so a
// caller has to say kNone when it wants none, while a missing fixture argument means kNone.
tooling::ToolingLaunch launch_of(ToolingMode mode, std::uint8_t camera,
                                 std::uint8_t fixture = tooling::launch::kNone) {
    tooling::ToolingLaunch launch;
    launch.mode = mode;
    launch.camera = camera;
    launch.visual_fixture = fixture;
    return launch;
}

// A small arena of 16 by 12 tiles with one module. The caller owns it and has to keep it alive for
// as long as RecordingArena::shown points to it.
std::unique_ptr<GameArenaCandidate> small_arena() {
    auto arena = std::make_unique<GameArenaCandidate>();
    arena->arena.arena_id = "rift-crucible";
    auto& data = arena->arena.data;
    data.grid_width = 16;
    data.grid_height = 12;
    data.tile_size = 8;
    arena_data::ArenaModule module;
    module.id = "hab-a";
    data.modules.push_back(module);
    return arena;
}

// An arena that records what the tooling step asks of it.
struct RecordingArena final : ToolingArena {
    // Owns the arena taken in by adopt. It stays null until then, because the tests hand over
    // their first arena through shown alone.
    std::unique_ptr<GameArenaCandidate> held;
    // Does not own. Null stands for no arena at all, which a playtest step passes over and an
    // editor step answers with 79.
    const GameArenaCandidate* shown = nullptr;
    bool ready = true;
    bool camera_accepted = true;
    std::vector<drav_presentation::Camera> cameras;
    // An entry of nullopt means the arena was asked to present with nothing selected; an empty
    // list means it was not asked.
    std::vector<std::optional<std::uint32_t>> presented;
    std::size_t adopted = 0;
    std::size_t asked = 0;

    const GameArenaCandidate* current() const override { return shown; }
    bool scene_ready() const override { return ready; }
    bool set_camera(const drav_presentation::Camera& camera) override {
        // Recorded before the answer is given, so a refused camera is counted and can be compared
        // as well.
        cameras.push_back(camera);
        return camera_accepted;
    }
    std::expected<void, std::uint32_t> present_editor(
        std::optional<std::uint32_t> selected_module) override {
        presented.push_back(selected_module);
        return {};
    }
    bool adopt(drav_host_api::ProductHost&,
               std::unique_ptr<GameArenaCandidate> candidate) override {
        ++adopted;
        // The move frees the arena held before, so shown has to be set again right after it, or a
        // second adopt would leave it pointing to freed memory.
        held = std::move(candidate);
        shown = held.get();
        return true;
    }
};

std::size_t lines_starting(const FakeHost& host, const std::string& prefix) {
    std::size_t count = 0;
    for (const auto& record : host.fake.log.records)
        count += record.message.starts_with(prefix) ? 1 : 0;
    return count;
}

TEST(ToolingComponent, WhatTheGameReadsFollowsTheLaunch) {
    struct Row {
        const char* name;
        std::optional<tooling::ToolingLaunch> launch;
        bool game_network;
        bool camera_path;
        bool playtest;
        bool preview_only;
        bool hides_frontend;
        bool dynamic_world;
        bool arena_alone;
    };
    // Mode and fixture decide together. A plain playtest runs the game network and has no camera
    // path; with arena motion both answers turn round. Deck groove keeps the network but hides the
    // front end and shows the arena alone. The barrier family row differs from the plain one only
    // in the dynamic world, which it drops.
    const Row rows[] = {
        {"no tooling", std::nullopt, true, false, false, false, false, true, false},
        {"editor", launch_of(ToolingMode::Editor, 0), false, true, false, false, true, true, false},
        {"playtest", launch_of(ToolingMode::Playtest, tooling::launch::kNone), true, false, true,
         false, false, true, false},
        {"playtest, arena motion", launch_of(ToolingMode::Playtest, 0, kArenaMotion), false, true,
         true, false, true, false, false},
        {"playtest, deck groove", launch_of(ToolingMode::Playtest, 0, kDeckGroove), true, false,
         true, false, true, true, true},
        {"playtest, barrier family", launch_of(ToolingMode::Playtest, 0, kBarrierFamily), true,
         false, true, false, false, false, false},
        {"asset preview", launch_of(ToolingMode::AssetPreview, tooling::launch::kNone), false,
         false, false, true, true, true, false},
        {"asset preview, arena motion",
         launch_of(ToolingMode::AssetPreview, tooling::launch::kNone, kArenaMotion), false, true,
         false, false, true, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ToolingComponent component;
        if (row.launch) component.adopt_launch(*row.launch);
        EXPECT_EQ(component.active(), row.launch.has_value());
        // The mode is wrapped in an optional by hand because a bare ToolingMode and nullopt have
        // no common type for the conditional.
        EXPECT_EQ(component.mode(),
                  row.launch ? std::optional<ToolingMode>(row.launch->mode) : std::nullopt);
        EXPECT_EQ(component.runs_game_network(), row.game_network);
        EXPECT_EQ(component.camera_path(), row.camera_path);
        EXPECT_EQ(component.playtest(), row.playtest);
        EXPECT_EQ(component.preview_only(), row.preview_only);
        EXPECT_EQ(component.hides_frontend(), row.hides_frontend);
        EXPECT_EQ(component.keeps_dynamic_world(), row.dynamic_world);
        EXPECT_EQ(component.shows_arena_alone(), row.arena_alone);
        EXPECT_EQ(component.publication().has_value(), row.launch.has_value());
        // No fixture was created and no asset view asked for: the host draws the arena.
        EXPECT_EQ(component.presentation(), nullptr);
        // The reset has to undo the launch: the editor row, for one, goes from no game network
        // back to running it, the same answer as in the row without tooling.
        component.reset();
        EXPECT_FALSE(component.active());
        EXPECT_TRUE(component.runs_game_network());
    }
}

TEST(ToolingComponent, WithoutToolingTheFrameAsksNothing) {
    FakeHost host;
    ToolingComponent component;
    RecordingArena arena;
    const auto shown = small_arena();
    // An arena is shown, so the empty lists below come from the missing launch and not from a
    // missing arena.
    arena.shown = shown.get();
    EXPECT_TRUE(component.update(*host, arena, 0.5f));
    EXPECT_TRUE(component.publish(*host, 0.5f));
    EXPECT_TRUE(arena.cameras.empty());
    EXPECT_TRUE(arena.presented.empty());
    EXPECT_EQ(arena.adopted, 0u);
    EXPECT_FALSE(component.camera().has_value());
    EXPECT_TRUE(host.fake.log.records.empty());
}

TEST(ToolingComponent, ACameraThePresentationRefusesIsKeptAndFailsTheStepWith70) {
    FakeHost host;
    ToolingComponent component;
    component.adopt_launch(launch_of(ToolingMode::Playtest, 0));
    RecordingArena arena;
    // Without an arena nothing is placed.
    EXPECT_TRUE(component.update(*host, arena, 0.016f));
    EXPECT_TRUE(arena.cameras.empty());
    const auto shown = small_arena();
    arena.shown = shown.get();
    EXPECT_TRUE(component.update(*host, arena, 0.016f));
    ASSERT_EQ(arena.cameras.size(), 1u);
    ASSERT_TRUE(component.camera().has_value());
    EXPECT_EQ(*component.camera(), arena.cameras.back());
    arena.camera_accepted = false;
    // The second camera is recorded, refused and still kept: the step fails, yet camera() equals
    // the last one handed over.
    EXPECT_EQ(component.update(*host, arena, 0.016f), std::unexpected(70u));
    EXPECT_EQ(arena.cameras.size(), 2u);
    EXPECT_EQ(*component.camera(), arena.cameras.back());
}

TEST(ToolingComponent, TheEditorReloadsItsWatchedMapOncePerDigestThroughTheArena) {
    // Opened as binary so that the bytes reach the component unchanged; a line ending converted on
    // the way would make it another map with another digest.
    std::ifstream in(DRAV_VISUAL_FIXTURE_ARENA, std::ios::binary);
    ASSERT_TRUE(in.good()) << DRAV_VISUAL_FIXTURE_ARENA;
    // The braces build the string from the iterator pair; these iterators do not convert to char,
    // so the list constructor does not apply.
    const std::string map{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    FakeHost host;
    auto launch = launch_of(ToolingMode::Editor, 0);
    launch.watch = true;
    ToolingComponent component;
    component.adopt_launch(launch);
    RecordingArena arena;

    // An editor without an arena fails its step with 79.
    EXPECT_EQ(component.update(*host, arena, 0.1f), std::unexpected(79u));
    const auto shown = small_arena();
    arena.shown = shown.get();
    host.fake.resources.files[{14, ""}] = map;
    // The timer stands at 0.1 s: the map is read once it reaches half a second.
    EXPECT_TRUE(component.update(*host, arena, 0.3f));
    // The failed step's 0.1 s plus 0.3 s makes 0.4 s, short of the 0.5 s the timer needs. The next
    // update adds the last 0.1 s and the map is adopted.
    EXPECT_EQ(arena.adopted, 0u);
    EXPECT_TRUE(component.update(*host, arena, 0.1f));
    EXPECT_EQ(arena.adopted, 1u);
    ASSERT_NE(arena.held, nullptr);
    EXPECT_EQ(lines_starting(host, "[preview] reload accepted hash="), 1u);
    EXPECT_EQ(lines_starting(host, "[preview] reload complete arena=" + arena.held->arena.arena_id +
                                       " cameraPreserved=true"),
              1u);
    // The reloaded arena is presented without a selection, under the camera placed on it.
    EXPECT_EQ(arena.presented, (std::vector<std::optional<std::uint32_t>>{std::nullopt}));
    ASSERT_EQ(arena.cameras.size(), 1u);
    EXPECT_EQ(component.camera(), arena.cameras.back());

    // The same map again: read, not adopted.
    EXPECT_TRUE(component.update(*host, arena, 0.5f));
    // This update added another full 0.5 s, so the timer was due again and the equal digest is
    // what keeps the count at one.
    EXPECT_EQ(arena.adopted, 1u);
    EXPECT_EQ(lines_starting(host, "[preview] reload accepted hash="), 1u);

    // A map that is not an arena fails the step with 79.
    host.fake.resources.files[{14, ""}] = "not an arena";
    EXPECT_EQ(component.update(*host, arena, 0.5f), std::unexpected(79u));
    // Text that cannot be read as an arena does not get as far as adopt, so the arena taken in
    // before stays in place.
    EXPECT_EQ(arena.adopted, 1u);
}

}  // namespace

}  // namespace tooling_component_test
