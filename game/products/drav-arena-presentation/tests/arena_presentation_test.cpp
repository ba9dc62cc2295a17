/*
 * Builds small arenas in memory, runs them through ArenaPresentation and checks the frame at the
 * front of its store. A test activates an arena, which already puts out a first frame, sets the
 * camera, scene kind or tooling, then publishes with an optional strategic state and with fakes
 * for the UI, front end or world in the inputs. Meshes and lights are looked up by id, whose top
 * digits tell the kind of object. Visibility, shown progress and the viewer carry over from one
 * publish to the next, so the order of calls is part of what several tests check.
 */
#include "drav_game_product/arena_presentation/arena_presentation.h"

#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_game_product/arena_presentation/strategic_scene.h"
#include "drav_ship_data/prepared_ship.h"
#include "drav_test/python.h"
#include "fakes.h"
#include "fixture.h"
#include "strategic_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

namespace drav_game_product::arena_presentation {
namespace arena_presentation_test {

namespace {

using arena_data::ArenaSocketKind;
using drav_game_presentation::test::powered;
using drav_game_presentation::test::strategic_state;
using drav_presentation::DebugColor;
using drav_presentation::Vec3;

// A grid of 5 by 4 samples: each list holds 20 values, and the indices make 12 cells of two
// triangles, 72 in all. The normals point straight up, 32767 being the largest signed 16-bit
// value.
arena_data::ArenaTerrainProduct terrain_product() {
    arena_data::ArenaTerrainProduct p;
    auto& r = p.render;
    r.domain = {-6000, 4000, 2000, 5, 4};
    for (int i = 0; i < 20; ++i) {
        // Gives uneven heights from 0 to 481: sample 13 is 481, and sample 14 wraps from 518 to
        // 18.
        r.heights_millimeters.push_back((i * 37) % 500);
        r.normal_x_snorm16.push_back(0);
        r.normal_y_snorm16.push_back(32767);
        r.normal_z_snorm16.push_back(0);
    }
    for (std::uint32_t row = 0; row < 3; ++row) {
        for (std::uint32_t k = 0; k < 4; ++k) {
            // The cell's first corner; b + 1 is its neighbour in the row and b + 5 the sample one
            // row on. The last cell has b = 2 * 5 + 3 = 13, so its far corner, 19, is the last
            // sample and no index runs past the grid.
            const std::uint32_t b = row * 5 + k;
            r.triangle_indices.insert(r.triangle_indices.end(),
                                      {b, b + 5, b + 1, b + 1, b + 5, b + 6});
        }
    }
    // Taken from the samples themselves, so the bounds stay right when the height formula changes.
    p.minimum_height_millimeters =
        *std::min_element(r.heights_millimeters.begin(), r.heights_millimeters.end());
    p.maximum_height_millimeters =
        *std::max_element(r.heights_millimeters.begin(), r.heights_millimeters.end());
    p.render_sha256 = std::string(64, 'c');
    return p;
}

// Makes a square module. The position is in world units but the footprint counts cells: with tiles
// of 8, the 4-cell hangar at x 64 reaches to x 96.
arena_data::ArenaModule module(std::uint32_t index, std::string model, std::int32_t x,
                               std::uint32_t cells) {
    arena_data::ArenaModule m;
    m.index = index;
    m.model = std::move(model);
    m.world_x = x;
    m.footprint_width_cells = cells;
    m.footprint_height_cells = cells;
    return m;
}

// A hab block, a hangar module, a cover module, three sockets and a terrain product.
std::shared_ptr<ActiveArena> fixture_arena(std::uint32_t width = 100, std::uint32_t depth = 60) {
    auto data = std::make_shared<arena_data::PreparedArenaData>();
    // With tiles of 8 the default grid measures 800 by 480 units. The sky tests depend on this
    // product, and pass more columns to get a larger radius.
    data->tile_size = 8;
    data->grid_width = width;
    data->grid_height = depth;
    auto hab = module(0, "models/modules/hab-block-c-8x7-l3.glb", 0, 2);
    hab.footprint_occupancy = arena_data::ArenaModuleOccupancy{};
    auto cover = module(2, "models/modules/cover-1x1.glb", -32, 1);
    cover.surface_seed = 4;
    cover.layer = arena_data::ArenaModuleLayer::Cover;
    data->modules = {hab, module(1, "models/modules/hangar-bay-4x4.glb", 64, 4), cover};
    data->sockets.resize(3);
    const ArenaSocketKind kinds[] = {ArenaSocketKind::Relay, ArenaSocketKind::PowerCore,
                                     ArenaSocketKind::HangarRoot};
    // Places the sockets at x 8, 24 and 40, all at z 16. Index and list position agree, so the
    // first entry in a test's list of socket states belongs to the relay, the second to the power
    // core and the third to the hangar root.
    for (std::uint32_t i = 0; i < 3; ++i) {
        data->sockets[i].index = i;
        data->sockets[i].kind = kinds[i];
        data->sockets[i].world_x = 8 + 16 * static_cast<std::int32_t>(i);
        data->sockets[i].world_z = 16;
    }
    arena_data::ArenaHangar hangar;
    hangar.module_index = 1;
    // Ties module 1 to the third socket, whose state therefore decides the colour of the hangar's
    // overlay.
    hangar.root_socket_index = 2;
    data->hangars = {hangar};
    data->terrain_products = {terrain_product()};
    auto arena = std::make_shared<ActiveArena>();
    arena->data = data;
    return arena;
}

// Returns the first mesh with the id, or null when the frame has none, which some tests expect.
// The pointer reaches into the frame's own list, so look the mesh up again after each publish.
const drav_presentation::MeshInstance* mesh_of(const drav_presentation::PresentationFrame& f,
                                               std::uint64_t id) {
    for (const auto& m : f.meshes) {
        if (m.id.get() == id) return &m;
    }
    return nullptr;
}

// Looks one unit along +z, so eye and target differ and the view has a direction. Tests that
// depend on position need to vary only the eye.
drav_presentation::Camera camera_at(Vec3 eye) {
    drav_presentation::Camera c;
    c.eye = eye;
    c.target = {eye.x, eye.y, eye.z + 1.0f};
    return c;
}

// Follows the generation number from 0 in a fresh store. The loading screen needs no arena, and a
// reset puts out a new frame instead of taking the count back.
TEST(ArenaPresentationLifecycle, FreshLoadingAndResets) {
    ArenaPresentation p;
    EXPECT_EQ(p.store().front().generation, 0u);
    EXPECT_EQ(p.store().front().ui.commands().size(), 0u);
    EXPECT_EQ(p.sky_radius(), 2400.0f);

    ASSERT_TRUE(p.publish_startup_loading());
    const auto& f = p.store().front();
    EXPECT_EQ(f.generation, 1u);
    EXPECT_EQ(f.canvas_width, 1280u);
    ASSERT_EQ(f.ui.commands().size(), 2u);
    ASSERT_EQ(f.ui.texts().size(), 2u);
    const auto& first = f.ui.commands()[0];
    EXPECT_EQ(first.base.key, 1u);
    // Centred across the canvas: (1280 - 800) / 2 = 240. The clip is the whole 1280 by 720 canvas.
    EXPECT_EQ(first.base.rect, (drav_presentation::PixelRect{240, 320, 800, 40}));
    EXPECT_EQ(first.base.clip, (drav_presentation::PixelRect{0, 0, 1280, 720}));
    EXPECT_EQ(first.base.color, 0x55D9D0FFu);
    EXPECT_EQ(f.ui.texts()[0].text.as_str(), "PREPARING ARENA");
    const auto& style = f.ui.texts()[0].style;
    EXPECT_EQ(style.family.as_str(), "ui");
    EXPECT_EQ(style.size, 24.0f);
    EXPECT_EQ(style.line_height, 32.0f);
    EXPECT_EQ(style.tracking, 0.2f);
    EXPECT_EQ(style.weight, 400);
    EXPECT_EQ(style.max_lines, 1);
    EXPECT_EQ(style.align, 1);
    EXPECT_EQ(f.ui.commands()[1].base.key, 2u);
    EXPECT_EQ(f.ui.commands()[1].base.rect.y, 365);
    EXPECT_EQ(f.ui.commands()[1].base.color, 0x86A0A6FFu);
    EXPECT_EQ(f.ui.texts()[1].text.as_str(), "ESC TO QUIT");

    p.reset();
    EXPECT_EQ(p.store().front().generation, 2u);
    // A second reset in a row still publishes, taking the generation from 2 to 3, and leaves the
    // 1-pixel canvas behind.
    p.reset();
    EXPECT_EQ(p.store().front().generation, 3u);
    EXPECT_EQ(p.store().front().canvas_width, 1u);
}

// set_camera returns 0 when it takes the camera and a nonzero code when it refuses, and a refusal
// must leave the stored one alone. An empty optional is no error: it clears the camera.
TEST(ArenaPresentationLifecycle, CameraRefusedKeepsThePreviousOne) {
    ArenaPresentation p;
    ASSERT_EQ(p.set_camera(camera_at({1, 2, 3})), 0);
    auto wide = camera_at({9, 9, 9});
    // Half of 180 degrees is 90, where the tangent a perspective projection needs has no finite
    // value.
    wide.vertical_fov_degrees = 180.0f;
    EXPECT_EQ(p.set_camera(wide), 1);
    ASSERT_TRUE(p.camera());
    EXPECT_EQ(p.camera()->eye, (Vec3{1, 2, 3}));
    EXPECT_EQ(p.set_camera(std::nullopt), 0);
    EXPECT_FALSE(p.camera());
}

// The expected radii fit twice the longer side with a floor of 2400: 100 cells give 2 * 800 =
// 1600, raised to 2400, and 200 cells give 2 * 1600 = 3200. A reset returns to the floor.
TEST(ArenaPresentationLifecycle, SkyRadiusFromTheArenaExtent) {
    ArenaPresentation p;
    const auto first = p.activate(fixture_arena(100, 60));
    ASSERT_TRUE(first);
    EXPECT_EQ(p.sky_radius(), 2400.0f);
    ASSERT_TRUE(p.activate(fixture_arena(200, 60)));
    EXPECT_EQ(p.sky_radius(), 3200.0f);
    p.reset();
    EXPECT_EQ(p.sky_radius(), 2400.0f);
}

// Activation is all or nothing. Both refused arenas are 200 cells wide, so a radius of 3200
// instead of 2400 afterwards would show that part of a refused arena had been taken over.
TEST(ArenaPresentationLifecycle, FailedActivationKeepsThePreviousArena) {
    ArenaPresentation p;
    ASSERT_TRUE(p.activate(fixture_arena()));
    const auto generation = p.store().front().generation;
    const auto meshes = p.store().front().meshes.size();
    ASSERT_EQ(p.terrain().size(), 1u);

    auto bad_terrain = fixture_arena(200, 60);
    auto data = std::make_shared<arena_data::PreparedArenaData>(*bad_terrain->data);
    // The first product stays valid and only the second is broken, so the refusal comes with one
    // good terrain ahead of it. That good one must not replace the terrain already active.
    data->terrain_products.push_back(terrain_product());
    // Index 99 lies beyond the 20 samples, and a 73rd index no longer divides into triangles.
    data->terrain_products[1].render.triangle_indices.push_back(99);
    bad_terrain->data = data;
    const auto refused = p.activate(bad_terrain);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), 703);

    auto bad_hab = fixture_arena(200, 60);
    auto repeated = std::make_shared<arena_data::PreparedArenaData>(*bad_hab->data);
    // Repeats module 0 with its index, so two modules would claim the same mesh id.
    repeated->modules.push_back(repeated->modules[0]);
    bad_hab->data = repeated;
    EXPECT_EQ(p.activate(bad_hab).error(), 70);

    EXPECT_EQ(p.store().front().generation, generation);
    EXPECT_EQ(p.store().front().meshes.size(), meshes);
    EXPECT_EQ(p.sky_radius(), 2400.0f);
    ASSERT_EQ(p.terrain().size(), 1u);
    EXPECT_EQ(p.terrain()[0].id.get(), 1u);

    // The same refusal with no earlier arena to fall back on: nothing may be left half active.
    ArenaPresentation fresh;
    EXPECT_EQ(fresh.activate(bad_terrain).error(), 703);
    EXPECT_TRUE(fresh.terrain().empty());
    EXPECT_FALSE(fresh.active());
}

// Checks the frame that activation itself puts out, before any call to publish. The camera is set
// first because the sky is placed at its eye.
TEST(ArenaFrame, FirstFrameOverAFixtureArena) {
    ArenaPresentation p;
    ASSERT_EQ(p.set_camera(camera_at({5, 6, 7})), 0);
    ASSERT_TRUE(p.activate(fixture_arena()));
    const auto& f = p.store().front();
    EXPECT_EQ(f.canvas_width, 1u);  // the first frame asks for no match UI
    ASSERT_GE(f.lights.size(), 2u + 4u);
    EXPECT_EQ(f.lights[0].id.get(), 0x9000000000000001ull);
    EXPECT_EQ(f.lights[0].direction, (Vec3{0.2803226f, -0.8309561f, -0.4805529f}));
    EXPECT_EQ(f.lights[1].id.get(), 0x9000000000000002ull);
    // After the two scene lights come four practical ones, numbered from 0x1000, which belong to
    // the relay and the power core.
    EXPECT_EQ(f.lights[2].id.get(), 0xA000000000000000ull + 0x1000);
    EXPECT_EQ(f.lights[5].id.get(), 0xA000000000000000ull + 0x1003);
    EXPECT_EQ(f.lights.size(), 6u);  // the hangar root has none
    ASSERT_EQ(f.terrain.size(), 1u);
    EXPECT_EQ(f.terrain[0].id.get(), 1u);
    EXPECT_EQ(f.terrain[0].flag, 1);
    const auto* sky = mesh_of(f, 0x8000000000000000ull);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->position, (Vec3{5, 6, 7}));
    // A module's mesh id is 0x1000000000000001 plus its index, so the hangar, module 1, ends in 2
    // and the cover ends in 3.
    for (std::uint64_t i = 0; i < 3; ++i)
        ASSERT_NE(mesh_of(f, 0x1000000000000001ull + i), nullptr);
    const auto* hangar = mesh_of(f, 0x1000000000000002ull);
    // This mask and the overlay's below are exact complements: the overlay takes bits 10 to 17 and
    // bit 36, the module keeps the rest. Both draw the same asset, so a bit set in both would draw
    // a part twice and one set in neither would lose it.
    EXPECT_EQ(hangar->resources.part_mask, 0xffffffeffffc03ffull);
    const auto* overlay = mesh_of(f, 0x4000000000000001ull);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->resources.part_mask, 0x100003fc00ull);
    EXPECT_EQ(overlay->material.debug_color, (DebugColor{0.04f, 0.72f, 0.96f, 1.0f}));
    EXPECT_EQ(overlay->asset, hangar->asset);
    // The asset drawn need not be the one the module names: cover-1x1.glb becomes
    // cover-1x1-v1.glb.
    EXPECT_EQ(mesh_of(f, 0x1000000000000003ull)->asset.as_str(), "models/modules/cover-1x1-v1.glb");
    EXPECT_EQ(mesh_of(f, 0x1000000000000001ull)->resources.reduced_level->as_str(),
              "models/modules/hab-block-c-8x7-l3-lod1.glb");
    EXPECT_EQ(mesh_of(f, 0x1000000000000001ull)->resources.fallback->as_str(),
              "models/blocks/default/block-default.glb");
}

// The sky is a unit sphere scaled around the eye: a part of it beyond the camera's far plane is
// clipped away, and the frame shows the clear colour there (a black disc around the view's centre).
TEST(ArenaFrame, SkyStaysInsideTheFarPlane) {
    struct Case {
        float far_clip;
        std::uint32_t width_cells;  // tile size 8: 100 cells give a sky of 2400, 400 one of 6400
        float scale;
    };
    // The scale is the smaller of the sky radius and 95% of the far plane. With far 2600 the limit
    // is 2470 and the radius of 2400 stands; with far 2400 it is 2280 and wins. The last two cases
    // do the same for a radius of 6400, with limits of 4750 and 7600.
    const Case cases[] = {
        {10000.0f, 100, 2400.0f}, {2600.0f, 100, 2400.0f}, {2400.0f, 100, 2280.0f},
        {2000.0f, 100, 1900.0f},  {5000.0f, 400, 4750.0f}, {8000.0f, 400, 6400.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "far " << c.far_clip << " width " << c.width_cells);
        ArenaPresentation p;
        auto camera = camera_at({5, 6, 7});
        camera.far_clip = c.far_clip;
        ASSERT_EQ(p.set_camera(camera), 0);
        ASSERT_TRUE(p.activate(fixture_arena(c.width_cells, 60)));
        const auto* sky = mesh_of(p.store().front(), 0x8000000000000000ull);
        ASSERT_NE(sky, nullptr);
        EXPECT_EQ(sky->position, (Vec3{5, 6, 7}));
        EXPECT_FLOAT_EQ(sky->scale.x, c.scale);
        EXPECT_EQ(sky->scale.y, sky->scale.x);
        EXPECT_EQ(sky->scale.z, sky->scale.x);
        EXPECT_LT(sky->scale.x, c.far_clip);
    }
}

// Runs through a powered socket of each team, an unpowered one, which gets a darker red, and a
// default state, which gets the same cyan as a frame with no state at all.
TEST(ArenaFrame, HangarOverlayTakesTheRootSocketsTeam) {
    ArenaPresentation p;
    ASSERT_TRUE(p.activate(fixture_arena()));
    test::RecordingMatchUi ui;
    ArenaFrameInputs in;
    in.match_ui = &ui;
    auto off = powered(2);
    off.powered = false;
    const std::pair<drav_protocol::StrategicSocketState, Vec3> cases[] = {
        {powered(1), {0.06f, 1.0f, 0.24f}},
        {powered(2), {1.0f, 0.04f, 0.08f}},
        {off, {0.34f, 0.035f, 0.055f}},
        {{}, {0.04f, 0.72f, 0.96f}}};
    for (const auto& [root, color] : cases) {
        // The root's state goes third because the fixture's hangar names socket 2.
        const drav_protocol::StrategicSocketState sockets[] = {{}, {}, root};
        const auto state = strategic_state(10, sockets);
        ASSERT_TRUE(p.publish(&state, 0.016f, in));
        EXPECT_EQ(mesh_of(p.store().front(), 0x4000000000000001ull)->material.debug_color,
                  (DebugColor{color.x, color.y, color.z, 1.0f}));
    }
}

// The damage warnings rank equally damaged structures by their distance from where the scene is
// seen: the live arena's viewer while there is one, else the camera's eye.
TEST(ArenaFrame, WarningsRankByTheViewerElseTheCamerasEye) {
    auto arena = fixture_arena();
    auto data = std::make_shared<arena_data::PreparedArenaData>(*arena->data);
    data->sockets[1].kind = ArenaSocketKind::Relay;  // two relays, at x 8 and x 24
    arena->data = data;
    // Equal values leave distance as the only thing that can order the two relays. The third
    // socket stays at its default.
    const drav_protocol::StrategicSocketState sockets[] = {powered(1, 800), powered(1, 800), {}};
    const auto state = strategic_state(10, sockets);
    test::RecordingMatchUi ui;
    ArenaFrameInputs in;
    in.match_ui = &ui;
    struct Case {
        const char* name;
        std::optional<float> live_eye_x;  // a camera set while the scene was the live arena
        SceneKind kind;
        float eye_x;                // the camera then
        std::int32_t first_socket;  // the first warning's socket, plus one
    };
    // With the eye at x 0 the relays are 8 and 24 units away, so the first leads; at x 30 they are
    // 22 and 6 away, so the second does. In the last two cases the live eye and the later one
    // disagree, which shows which of them is used.
    const Case cases[] = {
        {"live, eye by the first relay", std::nullopt, SceneKind::LiveArena, 0.0f, 1},
        {"live, eye by the second relay", std::nullopt, SceneKind::LiveArena, 30.0f, 2},
        {"fixture, eye by the first relay", std::nullopt, SceneKind::VisualFixture, 0.0f, 1},
        {"fixture, eye by the second relay", std::nullopt, SceneKind::VisualFixture, 30.0f, 2},
        {"the live viewer over a fixture's eye", 30.0f, SceneKind::VisualFixture, 0.0f, 2},
        {"the live viewer over a fixture's eye, mirrored", 0.0f, SceneKind::VisualFixture, 30.0f,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArenaPresentation p;
        ASSERT_TRUE(p.activate(arena));
        // This camera has to be set before the scene kind changes: only an eye given while the
        // scene is live becomes the viewer. Set after the switch, it would just be replaced by the
        // next camera.
        if (c.live_eye_x) {
            ASSERT_EQ(p.set_camera(camera_at({*c.live_eye_x, 0.0f, 16.0f})), 0);
        }
        p.set_scene_kind(c.kind);
        ASSERT_EQ(p.set_camera(camera_at({c.eye_x, 0.0f, 16.0f})), 0);
        ASSERT_TRUE(p.publish(&state, 0.016f, in));
        const auto& emitters = p.store().front().particle_emitters;
        // Finds the emitter by id, since its place in the list is not part of the rule. This id is
        // the top-ranked warning.
        const auto first = std::ranges::find(emitters, 0xb000000000000001ull,
                                             [](const auto& e) { return e.id.get(); });
        ASSERT_NE(first, emitters.end());
        EXPECT_EQ(first->counters[0], 2);  // both critical
        EXPECT_EQ(first->counters[1], c.first_socket);
    }
}

// A hidden module appears within 38 cells and a visible one goes beyond 40. The same spot at 39
// cells therefore gives either answer, depending on the frame before, which keeps a viewer near
// the edge from making the module flicker.
TEST(ArenaFrame, ModuleVisibilityHysteresis) {
    ArenaPresentation p;
    ASSERT_TRUE(p.activate(fixture_arena()));
    test::RecordingMatchUi ui;
    ArenaFrameInputs in;
    in.match_ui = &ui;
    // The cover module spans x −32 … −24 (cells −4 … −3), z 0 … 8: a viewer 39 cells beyond
    // its edge along x.
    const float far = (-4.0f - 39.0f) * 8.0f;
    // 30 cells from the edge, x -272, is well inside the range and makes the module visible to
    // start with. The eye's z of 4 is the middle of the module's depth, so only the distance along
    // x counts.
    ASSERT_EQ(p.set_camera(camera_at({(-4.0f - 30.0f) * 8.0f, 0.0f, 4.0f})), 0);
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_EQ(p.module_visibility()[2], 1);
    ASSERT_EQ(p.set_camera(camera_at({far, 0.0f, 4.0f})), 0);
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_EQ(p.module_visibility()[2], 1);  // visible stays visible inside 40
    // 41 cells, x -360, is past the outer limit and hides the module, so the return to 39 cells
    // starts from hidden.
    ASSERT_EQ(p.set_camera(camera_at({(-4.0f - 41.0f) * 8.0f, 0.0f, 4.0f})), 0);
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_EQ(p.module_visibility()[2], 0);
    ASSERT_EQ(p.set_camera(camera_at({far, 0.0f, 4.0f})), 0);
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_EQ(p.module_visibility()[2], 0);  // hidden stays hidden outside 38
    EXPECT_EQ(mesh_of(p.store().front(), 0x1000000000000003ull)->visible, 0);
    // Focus on one module hides the others in the frame, even near ones: the hangar starts only 8
    // cells from this eye.
    in.focus_module = 0;
    ASSERT_EQ(p.set_camera(camera_at({0.0f, 0.0f, 4.0f})), 0);
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_EQ(mesh_of(p.store().front(), 0x1000000000000001ull)->visible, 1);
    EXPECT_EQ(mesh_of(p.store().front(), 0x1000000000000002ull)->visible, 0);
}

// Tells two things apart: the distance flag in module_visibility and whether the mesh is shown.
// The isolated view leaves the flag at 1 and hides the mesh, and the selection follows what is
// shown.
TEST(ArenaFrame, TheSelectionIsSuppressedWhileNoModuleCanShow) {
    ArenaPresentation p;
    ASSERT_TRUE(p.activate(fixture_arena()));
    test::RecordingMatchUi ui;
    test::RecordingFrontend front;
    test::RecordingWorld world;
    ArenaFrameInputs in;
    in.match_ui = &ui;
    ASSERT_EQ(p.set_camera(camera_at({(-4.0f - 30.0f) * 8.0f, 0.0f, 4.0f})), 0);
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_EQ(p.module_visibility()[2], 1);
    EXPECT_EQ(mesh_of(p.store().front(), 0x1000000000000003ull)->visible, 1);
    EXPECT_FALSE(p.selection_suppressed());
    // The isolated view hides every module whatever its flag.
    p.set_tooling({true, false, false});
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_EQ(p.module_visibility()[2], 1);
    EXPECT_EQ(mesh_of(p.store().front(), 0x1000000000000003ull)->visible, 0);
    EXPECT_TRUE(p.selection_suppressed());
    p.set_tooling({});
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_FALSE(p.selection_suppressed());
    // So does the systems archive; any other screen shows them all.
    in.front_end = &front;
    in.world = &world;
    // Screen 5 is the archive; 6 stands for a screen that leaves the modules shown.
    front.screen = 5;
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_TRUE(p.selection_suppressed());
    front.screen = 6;
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_FALSE(p.selection_suppressed());
    EXPECT_EQ(mesh_of(p.store().front(), 0x1000000000000003ull)->visible, 1);
    // Isolates the view again so that the reset below has a suppression to clear.
    p.set_tooling({true, false, false});
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    p.reset();
    EXPECT_FALSE(p.selection_suppressed());
}

// Follows the progress shown for one socket, which trails the state's value at 750 per second.
// Several publishes reuse a state with the same tick, so only the frame time moves the value.
TEST(ArenaFrame, DisplayedProgressJumpsTo840ThenRises) {
    ArenaPresentation p;
    ASSERT_TRUE(p.activate(fixture_arena()));
    test::RecordingMatchUi ui;
    ArenaFrameInputs in;
    in.match_ui = &ui;
    auto building = powered(1);
    building.construction = 100;
    const drav_protocol::StrategicSocketState at100[] = {building};
    auto s100 = strategic_state(1, at100);
    // The first frame showed 0 (no state); 100 is reached at 750 per second.
    ASSERT_TRUE(p.publish(&s100, 0.1f, in));
    EXPECT_EQ(p.socket_progress()[0], 75.0f);
    // Another 75 would make 150, so the value stops at its target of 100.
    ASSERT_TRUE(p.publish(&s100, 0.1f, in));
    EXPECT_EQ(p.socket_progress()[0], 100.0f);
    building.construction = 900;
    const drav_protocol::StrategicSocketState at900[] = {building};
    auto s900 = strategic_state(2, at900);
    const float want[] = {840.0f, 900.0f};
    // A target above 840 takes the shown value from 100 straight to 840, and this frame adds no
    // rise on top even though half a second has passed.
    ASSERT_TRUE(p.publish(&s900, 0.5f, in));
    EXPECT_EQ(p.socket_progress()[0], want[0]);
    auto s901 = strategic_state(3, at900);
    // 840 + 750 * 0.05 = 877.5, an ordinary rise again.
    ASSERT_TRUE(p.publish(&s901, 0.05f, in));
    EXPECT_EQ(p.socket_progress()[0], 877.5f);
    ASSERT_TRUE(p.publish(&s901, 0.5f, in));  // at most 75 per frame
    EXPECT_EQ(p.socket_progress()[0], want[1]);
    // A tick that goes back starts the tables over: the next frame shows the target at once.
    building.construction = 300;
    const drav_protocol::StrategicSocketState at300[] = {building};
    auto back = strategic_state(2, at300);
    // Tick 2 after tick 3. The frame time is 0, so the 300 can come only from starting over, not
    // from a rise or a gradual fall.
    ASSERT_TRUE(p.publish(&back, 0.0f, in));
    EXPECT_EQ(p.socket_progress()[0], 300.0f);
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_EQ(p.socket_progress()[0], 0.0f);
}

// Covers where the canvas size comes from, then what the editor preview leaves out. A usable
// drawable gives its own size, a minimised window gives 2048 wide and mode 2 gives 1 by 1.
TEST(ArenaFrame, CanvasAndTheEditorScene) {
    ArenaPresentation p;
    ASSERT_TRUE(p.activate(fixture_arena()));
    test::RecordingMatchUi ui;
    ui.drawable_state = 3;
    ui.drawable_width = 1600;
    ui.drawable_height = 900;
    ArenaFrameInputs in;
    in.match_ui = &ui;
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_EQ(p.store().front().canvas_width, 1600u);
    ui.minimised = true;
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_EQ(p.store().front().canvas_width, 2048u);
    in.match_ui_mode = 2;
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_EQ(p.store().front().canvas_width, 1u);
    EXPECT_EQ(p.store().front().canvas_height, 1u);
    in.match_ui_mode = 1;
    // Both changes are needed: a minimised window would use the fixed size and never look at the
    // zero width. The refused publish must keep the old frame, as the unchanged generation shows.
    ui.minimised = false;
    ui.drawable_width = 0;
    const auto generation = p.store().front().generation;
    EXPECT_EQ(p.publish(nullptr, 0.0f, in).error(), 70);
    EXPECT_EQ(p.store().front().generation, generation);

    ui.drawable_width = 1600;
    // All three sockets are powered, so what is missing from the frame below is missing because of
    // the scene kind and not for want of state.
    const drav_protocol::StrategicSocketState sockets[] = {powered(1), powered(1), powered(1)};
    const auto state = strategic_state(1, sockets);
    p.set_scene_kind(SceneKind::EditorPreview);
    ASSERT_TRUE(p.publish(&state, 0.0f, in));
    const auto& f = p.store().front();
    EXPECT_EQ(mesh_of(f, 0x4000000000000001ull), nullptr);
    EXPECT_EQ(mesh_of(f, 0x6000000000000001ull), nullptr);
    EXPECT_EQ(mesh_of(f, 0x8000000000000001ull), nullptr);
    EXPECT_EQ(f.particle_emitters.size(), 0u);
    // With no overlay to draw the parts it would take, the hangar module keeps all 64 bits of its
    // mask.
    EXPECT_EQ(mesh_of(f, 0x1000000000000002ull)->resources.part_mask, ~std::uint64_t{0});
    EXPECT_FALSE(mesh_of(f, 0x1000000000000001ull)->material.emissive_groups);
    EXPECT_EQ(mesh_of(f, 0x1000000000000001ull)->visible, 1);
}

// The sixteen emitters are there even without a state, so their number does not depend on the
// damage.
TEST(ArenaFrame, WarningEmittersAndAnInvalidStoredCamera) {
    ArenaPresentation p;
    ASSERT_TRUE(p.activate(fixture_arena()));
    test::RecordingMatchUi ui;
    ArenaFrameInputs in;
    in.match_ui = &ui;
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_EQ(p.store().front().particle_emitters.size(), 16u);
    // Frames count from here on: activation and the publish above are not included, hence 1 and a
    // peak equal to this one frame's meshes.
    p.enable_power_grid_ai_observer();
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_EQ(p.power_grid_ai().observed_frames, 1u);
    EXPECT_EQ(p.power_grid_ai().peak_meshes, p.store().front().meshes.size());
}

TEST(SceneControl, VariantNames) {
    EXPECT_EQ(to_string(MatchUiSceneControl::Player), "Player");
    EXPECT_EQ(to_string(MatchUiSceneControl::CloseChase), "CloseChase");
    EXPECT_EQ(to_string(MatchUiSceneControl::Tactical), "Tactical");
    EXPECT_EQ(to_string(MatchUiSceneControl::Replay), "Replay");
}

// Needs no arena: an armed scene, a front end and a ready catalogue are enough. 512 copies of a
// ship with two meshes make the 1024 meshes. The catalogue holds a pointer to the ship, which must
// outlive every publish.
TEST(StressScene, CopiesInFourBandsAndANewShipClearsTheCounters) {
    const auto ship = drav_ship_data::prepare(ship_test::seal(ship_test::fixture_manifest()));
    ASSERT_TRUE(ship);
    ArenaPresentation p;
    p.arm_stress_scene(true);
    test::RecordingFrontend front;
    ArenaFrameInputs in;
    in.front_end = &front;
    in.catalogue = {true, &*ship};
    in.catalogue_ready = true;
    ASSERT_TRUE(p.publish(nullptr, 0.016f, in));
    const auto& f = p.store().front();
    ASSERT_EQ(f.meshes.size(), 1024u);
    // A step of 37 tries 14 copies, 0 to 481, with at least three in each band of 128. Being odd,
    // it also lands in a different column each time.
    for (std::uint32_t i = 0; i < 512; i += 37) {
        const float d = i < 128 ? 70.0f : i < 256 ? 350.0f : i < 384 ? 1400.0f : 4200.0f;
        // Each copy takes two ids in a row: copy 0 has 1 and 2, copy 511 has 1023 and 1024.
        const auto* a = mesh_of(f, 0xe004000000000000ull | (2ull * i + 1));
        const auto* b = mesh_of(f, 0xe004000000000000ull | (2ull * i + 2));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->position.z, 1.0f + d) << i;  // the fake title ship stands at z 1
        EXPECT_EQ(b->position.z, 2.0f + d) << i;
        // Sixteen columns centred on 0 and spread in proportion to distance, so each band fills
        // the same angle. At 70 units they run from 11.2 * -7.5 = -84 to 84.
        EXPECT_EQ(a->position.x, d * 0.16f * (static_cast<float>(i % 16) - 7.5f));
    }
    EXPECT_EQ(f.lights.size(), 2u);
    ASSERT_TRUE(f.camera);
    EXPECT_EQ(f.camera->eye, Vec3{});
    // Without a model residency no frame is settled.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(p.publish(nullptr, 0.016f, in));
    EXPECT_FALSE(p.stress_scene()->started);
    EXPECT_EQ(p.stress_scene()->settle, 0u);
    // The title ship is asked for once over all 201 publishes, not once a frame.
    EXPECT_EQ(front.title_ships, 1);
}

// Like mesh_of, but for lights: null when the frame has none with the id, and a pointer valid only
// as long as the frame's list.
const drav_presentation::SceneLight* light_of(const drav_presentation::PresentationFrame& f,
                                              std::uint64_t id) {
    for (const auto& l : f.lights) {
        if (l.id.get() == id) return &l;
    }
    return nullptr;
}

// Follows one light of the relay, socket 0, through the states of its socket. Colours and
// intensities are compared exactly, so multiplying the expected factors in another order can
// change the last bit and fail the test.
TEST(ArenaFrame, PracticalLightsTakeTheirSocketsState) {
    ArenaPresentation p;
    ASSERT_TRUE(p.activate(fixture_arena()));
    test::RecordingMatchUi ui;
    ArenaFrameInputs in;
    in.match_ui = &ui;
    const Vec3 relay{0.075f, 0.58f, 1.0f};
    const Vec3 team1{0.045f, 1.0f, 0.22f};
    const Vec3 team2{1.0f, 0.035f, 0.065f};
    auto unpowered = powered(2);
    unpowered.powered = false;
    auto building = powered(1);
    building.construction = 500;
    auto bare = powered(1);
    bare.structure = 0;
    // 77 must stay the same as the tick given to strategic_state below, or the expected flicker is
    // that of another moment.
    const float flicker = critical_flicker(0, 77);
    struct Case {
        std::optional<drav_protocol::StrategicSocketState> socket;
        Vec3 color;
        float factor;
    };
    // With no state the light keeps its own blue. A team's colour comes with 1.15 when powered and
    // 0.42 when not, while a structure of 0 gives 0.28 alone. At 800 the colour is 58% team and
    // 42% of (1, 0.16, 0.025), so green is 0.58 + 0.0672 = 0.6472, and the flicker sets the
    // strength.
    const Case cases[] = {
        {std::nullopt, relay, 1.0f},
        {powered(1), team1, 1.0f * 1.15f},
        {unpowered, team2, 1.0f * 0.42f},
        {bare, team1, 0.28f},
        {powered(1, 2000), team1, 0.92f * 1.15f},
        {building, team1, 1.0f * 1.15f},
        {powered(1, 800),
         {0.58f * team1.x + 0.42f, 0.58f * team1.y + 0.0672f, 0.58f * team1.z + 0.0105f},
         0.52f * flicker + 0.35f},
    };
    for (const Case& c : cases) {
        std::optional<drav_protocol::StrategicState> state;
        if (c.socket) {
            const drav_protocol::StrategicSocketState sockets[] = {*c.socket};
            state = strategic_state(77, sockets);
        }
        // The missing state goes in as a null pointer, not as an empty state.
        ASSERT_TRUE(p.publish(state ? &*state : nullptr, 0.0f, in));
        const auto* light = light_of(p.store().front(), 0xA000000000000000ull + 0x1001);
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->color, c.color);
        EXPECT_EQ(light->intensity, 4.7f * c.factor);
    }
    // The title screen dims every light unless its state says not to; the archive has none.
    test::RecordingFrontend front;
    test::RecordingWorld world;
    in.front_end = &front;
    in.world = &world;
    front.screen = 0;
    front.title_brightness = 0.5f;
    // No state is given, so the relay's factor is 1 and the title brightness alone halves 4.7 to
    // 2.35.
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_EQ(light_of(p.store().front(), 0x9000000000000001ull)->intensity, 0.72f * 0.5f);
    EXPECT_EQ(light_of(p.store().front(), 0xA000000000000000ull + 0x1001)->intensity, 4.7f * 0.5f);
    // The brightness is still 0.5 here; this state makes the frame ignore it.
    front.title_state = 2;
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_EQ(light_of(p.store().front(), 0x9000000000000001ull)->intensity, 0.72f);
    front.screen = 5;
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_EQ(p.store().front().lights.size(), 2u);
}

// Sends the same components to a Python script and to the C++ function and compares the SHA-256
// digests as text, so one differing byte of a transform fails the case.
TEST(AcceptanceDigest, InfrastructureTransformsMatchTheReference) {
    arena_data::PreparedArenaData arena;
    arena.sockets.resize(2);
    arena.sockets[0].index = 0;
    // The second socket has index 5 but list position 1, so a lookup by position instead of index
    // would go wrong. It alone names an assembly.
    arena.sockets[1].index = 5;
    arena.sockets[1].deployment_assembly_index = 0;
    arena_data::ArenaInfrastructureProduct program;
    // Columns: parent or -1, index, role, motion start and end, visible start, then start and
    // final x, y, z. The first three rows form a chain of parents; the last names parent 9, which
    // does not exist. The third has a motion of zero length, where dividing by its span would
    // fail.
    const std::array<std::int32_t, 12> rows[] = {
        {-1, 0, 0, 0, 400, 0, 0, -3000, 0, 100, 500, -200},
        {0, 1, 4, 200, 900, 700, 0, 0, 0, 0, 2500, 0},
        {1, 2, 7, 0, 0, 950, 10, 20, 30, 40, 50, 60},
        {9, 3, 3, 100, 600, 0, 1000, 1000, 1000, -1000, 0, 0},
    };
    for (const auto& r : rows) {
        arena_data::ArenaInfrastructureComponent c;
        if (r[0] >= 0) c.parent = static_cast<std::uint32_t>(r[0]);
        c.index = static_cast<std::uint32_t>(r[1]);
        c.role = static_cast<arena_data::ArenaInfrastructureRole>(r[2]);
        c.motion_start_permille = r[3];
        c.motion_end_permille = r[4];
        c.visible_start_permille = r[5];
        c.start_x_millimeters = r[6];
        c.start_y_millimeters = r[7];
        c.start_z_millimeters = r[8];
        c.final_x_millimeters = r[9];
        c.final_y_millimeters = r[10];
        c.final_z_millimeters = r[11];
        program.components.push_back(c);
    }
    arena.infrastructure_products = {program};
    std::string parts = "[";
    for (const auto& r : rows) {
        parts += parts.size() > 1 ? ",[" : "[";
        for (std::size_t i = 0; i < r.size(); ++i) {
            parts += (i ? "," : "") + std::to_string(r[i]);
        }
        parts += "]";
    }
    parts += "]";
    struct Case {
        float value;
        bool flag;
    };
    // The values fall before, between and after the rows' thresholds: 333.5 lies inside three of
    // the motions, 960 just passes the visible start of 950, and 1500 is beyond 1000 permille.
    const Case cases[] = {{0.0f, false}, {333.5f, true}, {960.0f, true}, {1500.0f, false}};
    std::string requests;
    std::vector<float> values(6, 0.0f);
    for (const Case& c : cases) {
        char value[16];
        // Passes the float as its bit pattern, so both sides start from the same value with no
        // rounding through decimal text.
        std::snprintf(value, sizeof value, "%08x", drav_core::bit_cast<std::uint32_t>(c.value));
        requests += "{\"socket\":5,\"value\":\"" + std::string(value) +
                    "\",\"flag\":" + (c.flag ? "1" : "0") + ",\"parts\":" + parts + "}\n";
    }
    const auto result = drav_test::run_python("infrastructure_transform.py", {}, requests);
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    for (const Case& c : cases) {
        std::string want;
        // The script answers one line for each request, in order, so the cases are walked in the
        // order in which they were written.
        ASSERT_TRUE(std::getline(lines, want));
        values[5] = c.value;
        const auto digest =
            ArenaPresentation::acceptance_infrastructure_transform_sha256(values, 5, arena, c.flag);
        ASSERT_TRUE(digest);
        std::string got;
        for (const auto byte : *digest) {
            // Two digits and the terminator; the padding keeps a byte such as 0x0a from becoming
            // one digit.
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", byte);
            got += hex;
        }
        EXPECT_EQ(got, want) << c.value;
    }
    values[5] = NAN;
    EXPECT_FALSE(
        ArenaPresentation::acceptance_infrastructure_transform_sha256(values, 5, arena, true));
    // Socket 0 has a valid value now, so the refusal is for its lack of an assembly.
    values[0] = 1.0f;
    EXPECT_FALSE(
        ArenaPresentation::acceptance_infrastructure_transform_sha256(values, 0, arena, true));
    // Index 6 is refused too: no socket has it, and the values end at 5.
    EXPECT_FALSE(
        ArenaPresentation::acceptance_infrastructure_transform_sha256(values, 6, arena, true));
}

// Three lights share one key, so one is kept and two are skipped.
TEST(ArenaPresentationLifecycle, RepeatedPracticalLightKeysAreReportedOncePerActivation) {
    auto arena = fixture_arena();
    auto data = std::make_shared<arena_data::PreparedArenaData>(*arena->data);
    arena_data::ArenaModulePracticalLight light;
    light.kind = arena_data::ArenaPracticalLightKind::Point;
    light.range_millimeters = 5000;
    light.intensity_milli = 1000;
    light.index = 4;  // module 0, emitter 4: the key of module 1's emitter 0
    data->modules[0].practical_lights = {light};
    light.index = 0;
    // Light keys leave four places to a module: 0 * 4 + 4 and 1 * 4 + 0 both give 4, which is the
    // 0x2004 looked up at the end. The second copy here repeats it once more.
    data->modules[1].practical_lights = {light, light};
    arena->data = data;
    ArenaPresentation p;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(p.activate(arena));
    const std::string first = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, "[arena-presentation] practical lights with repeated keys skipped=2\n");
    EXPECT_EQ(p.practical_lights().skipped_keys, 2u);
    // The frame carries each key once: publishing does not fail on them.
    test::RecordingMatchUi ui;
    ArenaFrameInputs in;
    in.match_ui = &ui;
    // A fresh capture, so the line from activation is not seen again and an empty result means
    // that publish itself reports nothing.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(p.publish(nullptr, 0.0f, in));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(light_of(p.store().front(), 0xA000000000000000ull + 0x2004), nullptr);
}

}  // namespace
}  // namespace arena_presentation_test
}  // namespace drav_game_product::arena_presentation
