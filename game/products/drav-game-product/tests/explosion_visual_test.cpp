// The explosion visual fixture: its phase lines by frame, the frames it publishes and the exact
// line format, driven over the fake host's log.

#include "drav_game_product/tooling/explosion_visual.h"
#include "fake_host.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace explosion_visual_test {

namespace {

using namespace drav_game_product::tooling;
using drav_game_product_test::FakeHost;

// Checks the category and level of every record on the way, with EXPECT, so one wrong record is
// reported and the rest are still looked at. run() calls it for these checks and drops the
// messages.
std::vector<std::string> lines(const FakeHost& host) {
    std::vector<std::string> out;
    for (const auto& record : host.fake.log.records) {
        EXPECT_EQ(record.category, "game-tooling");
        EXPECT_EQ(record.level, 1u);
        out.push_back(record.message);
    }
    return out;
}

// Runs the fixture to `frames` and keeps the line of every frame that wrote one.
std::map<std::uint32_t, std::string> run(std::uint8_t profile, std::uint32_t frames) {
    // The host is new for each run, so its log holds this fixture's lines and nothing from another
    // profile.
    FakeHost host;
    auto fixture = ExplosionVisualFixture::create(profile);
    EXPECT_TRUE(fixture.has_value());
    std::map<std::uint32_t, std::string> by_frame;
    for (std::uint32_t f = 1; f <= frames; ++f) {
        // The count before the step shows whether this frame wrote a line. At most one may be
        // added, which is why back() below is this frame's line and the map needs one string per
        // frame.
        const auto before = host.fake.log.records.size();
        EXPECT_TRUE(fixture->step(*host).has_value());
        EXPECT_LE(host.fake.log.records.size(), before + 1);
        if (host.fake.log.records.size() > before) {
            by_frame[f] = host.fake.log.records.back().message;
        }
    }
    (void)lines(host);
    return by_frame;
}

TEST(ExplosionVisual, PhaseLinesByFrame) {
    // Ten frames past the last expected line, so a line written after "finished" would show up in
    // the size comparison.
    const auto written = run(0, 700);
    // The bursts are requested 180 frames apart, at 121, 301 and 481, and each keeps the same
    // offsets: expanded after 12 frames, cooling after 48, retired after 165. For the second burst
    // that gives 313, 349 and 466.
    const std::map<std::uint32_t, std::string> expected = {
        {1, "begin"},     {90, "baseline"}, {121, "requested"}, {133, "expanded"},
        {169, "cooling"}, {286, "retired"}, {301, "requested"}, {313, "expanded"},
        {349, "cooling"}, {466, "retired"}, {481, "requested"}, {493, "expanded"},
        {529, "cooling"}, {646, "retired"}, {690, "finished"},
    };
    // With equal sizes and every expected frame found below, no unexpected frame can have written
    // a line.
    ASSERT_EQ(written.size(), expected.size());
    for (const auto& [frame, phase] : expected) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(written.contains(frame));
        // The space after the phase makes it match as a whole word, not as the start of a longer
        // one.
        EXPECT_TRUE(written.at(frame).starts_with("[explosion-visual] " + phase + " "));
    }
    // Burst numbers count from 1, so the line written before any request says 0, and the finishing
    // line below keeps the number of the last burst, 3.
    EXPECT_EQ(written.at(1),
              "[explosion-visual] begin case=kinetic frame=1 burst=0 requestedPerBurst=1 "
              "scope=synthetic-renderer");
    EXPECT_EQ(written.at(301),
              "[explosion-visual] requested case=kinetic frame=301 burst=2 requestedPerBurst=1 "
              "scope=synthetic-renderer");
    EXPECT_EQ(written.at(690),
              "[explosion-visual] finished case=kinetic frame=690 burst=3 requestedPerBurst=1 "
              "scope=synthetic-renderer");
    // Stops at the first request, the one line wanted here. This profile asks for 65 explosions in
    // a burst where profile 0 asks for one.
    const auto overflow = run(7, 121);
    EXPECT_EQ(overflow.at(121),
              "[explosion-visual] requested case=overflow-65 frame=121 burst=1 "
              "requestedPerBurst=65 scope=synthetic-renderer");
}

// Keeps the order of publication, which the comparisons below rely on: the slab comes first, then
// the burst's meshes.
std::vector<std::uint64_t> mesh_ids(const ExplosionVisualFixture& fixture) {
    std::vector<std::uint64_t> ids;
    for (const auto& mesh : fixture.presentation().meshes.span())
        ids.push_back(mesh.id.get());
    return ids;
}

TEST(ExplosionVisual, KineticPublishesItsBurstsForThirtyFrames) {
    FakeHost host;
    auto fixture = ExplosionVisualFixture::create(0);
    ASSERT_TRUE(fixture.has_value());
    // The creation's publication: the slab and the lights under the fixed camera.
    EXPECT_EQ(fixture->presentation().generation, 1u);
    EXPECT_EQ(mesh_ids(*fixture), (std::vector<std::uint64_t>{0x75000000}));
    const auto& frame = fixture->presentation();
    ASSERT_TRUE(frame.camera.has_value());
    EXPECT_EQ(frame.camera->eye, (drav_presentation::Vec3{0.0f, 15.0f, -38.0f}));
    EXPECT_EQ(frame.camera->target, (drav_presentation::Vec3{0.0f, 6.0f, 0.0f}));
    EXPECT_EQ(frame.camera->vertical_fov_degrees, 48.0f);
    // The camera accessor and the published frame must agree, since the grid test reads the camera
    // through the accessor alone.
    EXPECT_EQ(frame.camera, fixture->camera());
    EXPECT_EQ(frame.lights.size(), 5u);
    EXPECT_EQ(frame.lights.span()[0].id.get(), 0xE000000000000000u);
    EXPECT_TRUE(frame.particle_emitters.empty());
    EXPECT_FALSE(frame.world_ui.has_value());
    const auto& slab = frame.meshes.span()[0];
    EXPECT_EQ(slab.asset.as_str(), "models/cube.glb");
    EXPECT_EQ(slab.position, (drav_presentation::Vec3{0.0f, -1.0f, 0.0f}));
    EXPECT_EQ(slab.scale, (drav_presentation::Vec3{80.0f, 1.0f, 80.0f}));
    EXPECT_EQ(slab.material.debug_color, (drav_presentation::DebugColor{0.09f, 0.1f, 0.12f, 1.0f}));
    // The slab is the reverse of an explosion mesh: it has a debug colour, no effect and all its
    // parts drawn, where the burst has an effect, no colour and no parts.
    EXPECT_FALSE(slab.material.effect.has_value());
    EXPECT_EQ(slab.render_class, 0u);
    EXPECT_EQ(slab.resources.part_mask, drav_presentation::kAllMeshParts);

    std::map<std::uint32_t, std::vector<std::uint64_t>> seen;
    for (std::uint32_t f = 1; f <= 700; ++f) {
        ASSERT_TRUE(fixture->step(*host).has_value());
        // Creation published generation 1 and every step publishes once more, even when the meshes
        // stay the same, so frame f carries generation f + 1.
        EXPECT_EQ(fixture->presentation().generation, f + 1u);
        seen[f] = mesh_ids(*fixture);
    }
    const std::vector<std::uint64_t> slab_only{0x75000000};
    // The last frame before the first request. The burst is visible from the frame of its request,
    // 121, through 150, which makes thirty frames; the mesh is gone well before the "cooling" line
    // of frame 169.
    EXPECT_EQ(seen[120], slab_only);
    for (std::uint32_t f = 121; f <= 150; ++f)
        EXPECT_EQ(seen[f], (std::vector<std::uint64_t>{0x75000000, 0x75000001})) << f;
    EXPECT_EQ(seen[151], slab_only);
    // Each burst moves its ids on by 100, so the second burst's mesh is a new one to the renderer
    // and not the first one come back. The third starts at 0x75000001 + 200.
    for (std::uint32_t f = 301; f <= 330; ++f)
        EXPECT_EQ(seen[f], (std::vector<std::uint64_t>{0x75000000, 0x75000001 + 100})) << f;
    EXPECT_EQ(seen[331], slab_only);
    EXPECT_EQ(seen[481], (std::vector<std::uint64_t>{0x75000000, 0x75000001 + 200}));
    EXPECT_EQ(seen[511], slab_only);
    EXPECT_EQ(seen[700], slab_only);
}

TEST(ExplosionVisual, TheExplosionMeshOfEachKind) {
    // Profiles 0 to 3 show one explosion each and differ in the effect kind, 9 to 12.
    for (std::uint8_t profile = 0; profile < 4; ++profile) {
        SCOPED_TRACE(explosion_profile_name(profile));
        FakeHost host;
        auto fixture = ExplosionVisualFixture::create(profile);
        ASSERT_TRUE(fixture.has_value());
        // Step 121 is the first request, and the mesh is published by that same step.
        for (int f = 0; f < 121; ++f)
            ASSERT_TRUE(fixture->step(*host).has_value());
        const auto meshes = fixture->presentation().meshes.span();
        ASSERT_EQ(meshes.size(), 2u);
        const auto& mesh = meshes[1];
        EXPECT_EQ(mesh.position, (drav_presentation::Vec3{0.0f, 6.0f, 0.0f}));
        EXPECT_EQ(mesh.scale, (drav_presentation::Vec3{4.0f, 4.0f, 4.0f}));
        EXPECT_EQ(mesh.render_class, 8u);
        // Every part masked out: only the effect pass draws the burst, not the cube.
        EXPECT_EQ(mesh.resources.part_mask, 0u);
        EXPECT_FALSE(mesh.material.debug_color.has_value());
        ASSERT_TRUE(mesh.material.effect.has_value());
        EXPECT_EQ(mesh.material.effect->kind, 9 + profile);
        // Direction (0, 1, 0) and the seed 0x15201800 as its low and high halves.
        EXPECT_EQ(mesh.material.effect->parameters,
                  (std::array<float, 6>{0.0f, 1.0f, 0.0f, 6144.0f, 5408.0f, 0.0f}));
    }
}

TEST(ExplosionVisual, GridProfilesLayTheirBurstsOut) {
    FakeHost host;
    auto spread = ExplosionVisualFixture::create(4);
    ASSERT_TRUE(spread.has_value());
    for (int f = 0; f < 121; ++f)
        ASSERT_TRUE(spread->step(*host).has_value());
    const auto meshes = spread->presentation().meshes.span();
    ASSERT_EQ(meshes.size(), 17u);
    for (std::uint32_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const auto& mesh = meshes[1 + i];
        EXPECT_EQ(mesh.id.get(), 0x75000001u + i);
        // Four columns and four rows, 12 apart and centred on the origin. Mesh i = 5 is in column
        // 1 and row 1, so x and z are both -6.
        const float x = -18.0f + 12.0f * static_cast<float>(i % 4);
        const float z = -18.0f + 12.0f * static_cast<float>(i / 4);
        EXPECT_EQ(mesh.position, (drav_presentation::Vec3{x, 6.0f, z}));
        // The kind follows the column, so each row shows all four kinds.
        EXPECT_EQ(mesh.material.effect->kind, static_cast<std::int32_t>(9 + i % 4));
        // Each explosion has its own seed. For i = 1 the low half is 6144 + 977 = 7121; even for i
        // = 15 it is 20799, so the high half stays 5408.
        const std::uint32_t seed = 0x15201800u + 977u * i;
        EXPECT_EQ(mesh.material.effect->parameters[3], static_cast<float>(seed & 0xFFFF));
        EXPECT_EQ(mesh.material.effect->parameters[4], static_cast<float>(seed >> 16));
    }
    EXPECT_EQ(spread->camera().eye, (drav_presentation::Vec3{0.0f, 50.0f, -78.0f}));

    auto overlap = ExplosionVisualFixture::create(6);
    ASSERT_TRUE(overlap.has_value());
    for (int f = 0; f < 121; ++f)
        ASSERT_TRUE(overlap->step(*host).has_value());
    const auto packed = overlap->presentation().meshes.span();
    ASSERT_EQ(packed.size(), 65u);
    // An 8 by 8 grid with 0.65 between neighbours, from -2.275 to 2.275. The last mesh, index 63,
    // is in row 7, hence 7 - 3.5 = 3.5 steps from the middle.
    EXPECT_FLOAT_EQ(packed[1].position.x, -3.5f * 0.65f);
    EXPECT_FLOAT_EQ(packed[64].position.z, 3.5f * 0.65f);

    auto overflow = ExplosionVisualFixture::create(7);
    ASSERT_TRUE(overflow.has_value());
    // Runs on to the request of the second burst, so that a full burst is also seen with its ids
    // moved on.
    for (int f = 0; f < 301; ++f)
        ASSERT_TRUE(overflow->step(*host).has_value());
    const auto full = overflow->presentation().meshes.span();
    ASSERT_EQ(full.size(), 66u);  // the store's capacity, with the slab
    // Index 64 within the burst plus 100 for the second burst. It stays below the next burst's ids
    // because a burst has fewer than 100 meshes.
    EXPECT_EQ(full[65].id.get(), 0x75000001u + 64 + 100);
    // The grid has 64 cells, so the 65th explosion wraps round to the first cell, at -3.5 * 12 =
    // -42.
    EXPECT_EQ(full[65].position, full[1].position);
    EXPECT_EQ(full[1].position, (drav_presentation::Vec3{-42.0f, 6.0f, -42.0f}));
    EXPECT_EQ(overflow->camera().eye, (drav_presentation::Vec3{0.0f, 105.0f, -150.0f}));
}

TEST(ExplosionVisual, AnUnknownProfileIsRefused) {
    // Profiles run from 0 to 7. The first number past them gives an error code and no fixture.
    EXPECT_EQ(ExplosionVisualFixture::create(8).error(), 79u);
}

}  // namespace

}  // namespace explosion_visual_test
