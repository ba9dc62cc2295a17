// The hangar core visual fixture over hand-built arena tables: the hangar by owner byte, the
// near views from its core point and facing, the phase states and the lines of a run.

#include "drav_game_product/tooling/hangar_core.h"
#include "visual_fixture_support.h"

#include <gtest/gtest.h>

namespace hangar_core_visual_test {

namespace {

using namespace drav_game_product::tooling;
using namespace drav_game_product_test;
using drav_presentation::Vec3;

// This builds a subject that the fixture accepts as long as the facing is a unit step along one
// axis; the other tests then spoil one part of it. The core at (100, 5, 200) lies far from the
// root socket, so a camera built from the wrong point is easy to tell.
arena_data::ArenaHangar core_hangar(std::string id, std::string slot, std::int32_t fx,
                                    std::int32_t fz) {
    auto out = hangar(std::move(id), std::move(slot), {pad("spawn-a1", 0, 0)});
    // Index 0 refers to the single socket that arena_with adds, so a hangar made here is meant to
    // be used with that arena.
    out.root_socket_index = 0;
    out.compiled_objective_world_x = 100;
    out.compiled_objective_world_y = 5;
    out.compiled_objective_world_z = 200;
    out.compiled_power_terminal_forward_x = fx;
    out.compiled_power_terminal_forward_z = fz;
    return out;
}

// The root socket has no height set here, and its position matters for the cameras when a hangar
// has no compiled core point.
arena_data::PreparedArena arena_with(std::vector<arena_data::ArenaHangar> hangars) {
    arena_data::PreparedArenaData data;
    arena_data::ArenaSocket root;
    root.id = "root";
    root.kind = arena_data::ArenaSocketKind::HangarRoot;
    root.world_x = -40;
    root.world_z = 60;
    data.sockets = {root};
    data.hangars = std::move(hangars);
    return arena_of(std::move(data), "visual-fixtures");
}

TEST(HangarCoreVisual, NearViewsFromTheCoreAndItsFacing) {
    auto fixture =
        HangarCoreVisualFixture::create(arena_with({core_hangar("hangar-b", "team-b", 0, 1)}), 2);
    ASSERT_TRUE(fixture.has_value());
    const auto& phases = fixture->phases();
    // The target is the core raised by 19: 5 + 19 = 24.
    const Vec3 target{100.0f, 24.0f, 200.0f};
    // These phases share one view: 310 out along the facing (0, 1), 28 to the side and 34 up. From
    // the core that is (100 - 28, 5 + 34, 200 + 310) = (72, 39, 510).
    for (const std::size_t a : {0u, 1u, 2u}) {
        EXPECT_EQ(phases[a].view.camera.eye, (Vec3{72.0f, 39.0f, 510.0f}));
        EXPECT_EQ(phases[a].view.camera.target, target);
        EXPECT_EQ(phases[a].view.camera.vertical_fov_degrees, 34.0f);
    }
    // The close phases keep the target and move in to 118 along the facing, 54 to the side and 24
    // up, giving (46, 29, 318).
    for (const std::size_t b : {5u, 6u, 7u}) {
        EXPECT_EQ(phases[b].view.camera.eye, (Vec3{46.0f, 29.0f, 318.0f}));
        EXPECT_EQ(phases[b].view.camera.target, target);
        EXPECT_EQ(phases[b].view.camera.vertical_fov_degrees, 40.0f);
    }
    // The two distant views do not use this hangar's core or facing. They look at (-2600, 19,
    // -2600) from 760 and 2050 away along negative x, with the same 28 side step and 34 lift as
    // the first views. The farther one still lies inside the far clip of 2400.
    EXPECT_EQ(phases[3].view.camera.eye, (Vec3{-3360.0f, 34.0f, -2628.0f}));
    EXPECT_EQ(phases[4].view.camera.eye, (Vec3{-4650.0f, 34.0f, -2628.0f}));
    EXPECT_EQ(phases[4].view.camera.target, (Vec3{-2600.0f, 19.0f, -2600.0f}));
    EXPECT_EQ(phases[4].view.camera.vertical_fov_degrees, 7.0f);
    for (const auto& phase : phases) {
        EXPECT_TRUE(phase.view.camera.is_valid());
        EXPECT_EQ(phase.view.camera.far_clip, 2400.0f);
    }
}

TEST(HangarCoreVisual, WithoutCompiledCoreTheRootSocketOnTheGround) {
    // Facing along x instead of z also checks how the side is turned: facing (fx, fz) gives side
    // (-fz, fx), so (-1, 0) gives (0, -1).
    auto subject = core_hangar("hangar-a", "team-a", -1, 0);
    subject.compiled_objective_world_x.reset();
    subject.compiled_objective_world_y.reset();
    subject.compiled_objective_world_z.reset();
    // Owner 1 selects the team-a hangar, as owner 2 selects team-b elsewhere in these tests.
    auto fixture = HangarCoreVisualFixture::create(arena_with({subject}), 1);
    ASSERT_TRUE(fixture.has_value());
    // Facing (-1, 0), side (0, -1) from the root socket at (-40, 0, 60).
    EXPECT_EQ(fixture->camera().eye, (Vec3{-350.0f, 34.0f, 32.0f}));
    // The camera can be read before the first update and is then the first phase's. Its heights of
    // 34 and 19 are the plain lifts, so the ground is taken as 0.
    EXPECT_EQ(fixture->camera().target, (Vec3{-40.0f, 19.0f, 60.0f}));
}

TEST(HangarCoreVisual, RefusedSubjects) {
    struct Case {
        const char* what;
        std::vector<arena_data::ArenaHangar> hangars;
        std::uint8_t owner;
    };
    auto no_pads = core_hangar("hangar-b", "team-b", 0, 1);
    no_pads.staging_pads.clear();
    auto bad_root = core_hangar("hangar-b", "team-b", 0, 1);
    // The arena holds one socket, so index 1 is just past the end. The compiled core is still
    // present here, which shows that the root index is checked even when the core point does not
    // come from it.
    bad_root.root_socket_index = 1;
    auto no_facing = core_hangar("hangar-b", "team-b", 0, 1);
    // Only z is removed and x stays 0, so half a facing counts as none.
    no_facing.compiled_power_terminal_forward_z.reset();
    // A facing must be one unit along exactly one axis. (0, 2) has the right direction but would
    // double the camera distances, (0, 0) has no direction and (1, 1) is diagonal.
    const std::vector<Case> cases = {
        {"facing (1, 1)", {core_hangar("hangar-b", "team-b", 1, 1)}, 2},
        {"facing (0, 0)", {core_hangar("hangar-b", "team-b", 0, 0)}, 2},
        {"facing (0, 2)", {core_hangar("hangar-b", "team-b", 0, 2)}, 2},
        {"owner 0", {core_hangar("hangar-b", "team-b", 0, 1)}, 0},
        {"owner 3", {core_hangar("hangar-b", "team-b", 0, 1)}, 3},
        {"no hangar of the owner", {core_hangar("hangar-b", "team-b", 0, 1)}, 1},
        {"no staging pad", {no_pads}, 2},
        {"root socket out of range", {bad_root}, 2},
        {"no facing", {no_facing}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fixture = HangarCoreVisualFixture::create(arena_with(c.hangars), c.owner);
        ASSERT_FALSE(fixture.has_value());
        EXPECT_EQ(fixture.error(), kFixtureFailed);
    }
}

// Two hangars are given so that owner 2 has to pick the second one. Its index 1 then also appears
// as the suffix of the target and visual names in the armed line.
TEST(HangarCoreVisual, LinesAndStatesOfARun) {
    auto fixture =
        HangarCoreVisualFixture::create(arena_with({core_hangar("hangar-a", "team-a", 0, 1),
                                                    core_hangar("hangar-b", "team-b", 0, -1)}),
                                        2);
    ASSERT_TRUE(fixture.has_value());
    EXPECT_EQ(fixture->hangar_index(), 1u);
    FakeHost host;
    struct State {
        std::uint32_t health;
        std::uint8_t first, second;
    };
    std::vector<State> seen;
    const auto lines = lines_by_update(host, 1100, [&](std::uint32_t u) {
        (void)fixture->update(*host);
        // A phase lasts 120 updates, so a remainder of 1 samples the state right after the first
        // update of a phase: 1, 121, 241 and so on. That shows the state is in place from the
        // phase's start, well before its capture.
        if (u % 120 == 1) {
            const auto& now = fixture->current();
            seen.push_back({now.health, now.first_state, now.second_state});
        }
    });
    ASSERT_EQ(lines.count(1), 1u);
    EXPECT_EQ(lines.find(1)->second,
              "[hangar-core-visual] armed arena=visual-fixtures hangar=hangar-b owner=2 "
              "target=runtime-power-hangar-target-1 visual=runtime-power-hangar-visual-1 "
              "matchingTeamHangar=true phases=fortified,vulnerable-transition,exposed-gameplay,"
              "exposed-reduced,exposed-coarse,exposed-close,damaged-close,disabled-close");
    const std::vector<std::pair<std::string, std::string>> captures = {
        {"fortified", "core-visible-behind-bulkhead health=3000"},
        {"vulnerable-transition", "petals-partially-retracted health=3000"},
        {"exposed-gameplay", "low-radial-silhouette health=3000"},
        {"exposed-reduced", "generated-lod1 health=3000"},
        {"exposed-coarse", "generated-lod2 health=3000"},
        {"exposed-close", "bounded-energy-chamber health=3000"},
        {"damaged-close", "surface-damage-readable health=1000"},
        {"disabled-close", "noncolliding-wreck-readable health=0"},
    };
    for (std::uint32_t k = 0; k < captures.size(); ++k) {
        SCOPED_TRACE(k);
        // The capture falls on the 48th update of a phase: 48 for phase 0, 168 for phase 1 and 7 *
        // 120 + 48 = 888 for the last.
        const std::uint32_t update = 120 * k + 48;
        ASSERT_EQ(lines.count(update), 1u);
        EXPECT_EQ(lines.find(update)->second,
                  "[hangar-core-visual] capture phase=" + captures[k].first +
                      " evidence=" + captures[k].second + " frame=48");
    }
    // Eight phases of 120 updates end at 960, where the pass is logged. With the armed line and
    // eight captures that makes the ten lines counted below.
    ASSERT_EQ(lines.count(960), 1u);
    EXPECT_EQ(lines.find(960)->second,
              "[hangar-core-visual] passed captures=8 fortified=visible-protected "
              "exposed=targetable damaged=surface-wear disabled=visible");
    EXPECT_EQ(lines.size(), 10u);
    EXPECT_TRUE(fixture->finished());
    // After the end the phase index stays on the last phase, 7, instead of moving past the list or
    // starting over.
    EXPECT_EQ(fixture->phase(), 7u);

    // Rows are health, first state and second state. The second state goes 0, 1, 2 over the first
    // three phases and then stays at 2, while the first is 1 just for the two distant views.
    // Health falls to 1000 and then 0 in the last two phases. There are ten rows for eight phases
    // because updates 961 and 1081 come after the pass and must repeat the final state.
    const std::vector<std::array<std::uint32_t, 3>> expected = {
        {3000, 0, 0}, {3000, 0, 1}, {3000, 0, 2}, {3000, 1, 2}, {3000, 1, 2},
        {3000, 0, 2}, {1000, 0, 2}, {0, 0, 2},    {0, 0, 2},    {0, 0, 2}};
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].health, expected[i][0]);
        EXPECT_EQ(seen[i].first, expected[i][1]);
        EXPECT_EQ(seen[i].second, expected[i][2]);
    }
}

}  // namespace

}  // namespace hangar_core_visual_test
