/*
 * Publishes strategic scenes into a bare frame draft and compares ids, transforms, colours and
 * warning emitters with exact numbers. Most scene tests start from a small hand-built arena, add a
 * strategic state and per-socket progress, publish once and look the meshes up by id. An id is a
 * family base plus an index, so a lookup also checks which socket or part a mesh belongs to. Other
 * tests call the helpers for flicker, light colour, hangar defence, routes and towers directly.
 * Progress arrays are passed as spans and must outlive the publish call.
 */
#include "drav_game_product/arena_presentation/strategic_scene.h"

#include "arena_data/tables.h"
#include "scene_fixture.h"
#include "strategic_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace drav_game_product::arena_presentation {
namespace strategic_scene_test {

namespace {

using arena_data::ArenaInfrastructureRole;
using arena_data::ArenaSocketKind;
using drav_game_presentation::test::powered;
using drav_game_presentation::test::strategic_state;
using drav_presentation::DebugColor;
using drav_presentation::Vec3;
using drav_protocol::StrategicSocketState;

// Three sockets without assemblies (relay, power core, utility), a hangar root and a hangar.
arena_data::PreparedArenaData grid_arena() {
    arena_data::PreparedArenaData arena;
    arena.tile_size = 8;
    arena.sockets = {
        drav_game_presentation::test::arena_socket(0, ArenaSocketKind::Relay, 10, 20),
        drav_game_presentation::test::arena_socket(1, ArenaSocketKind::PowerCore, 30, 40),
        drav_game_presentation::test::arena_socket(2, ArenaSocketKind::Utility, 50, 60),
        drav_game_presentation::test::arena_socket(3, ArenaSocketKind::HangarRoot, 70, 80)};
    arena_data::ArenaHangar hangar;
    hangar.index = 0;
    // Ties the hangar to socket 3, the hangar root in the list above. One test later points this
    // past the end to provoke a refusal.
    hangar.root_socket_index = 3;
    // The launch plane is expected at this compiled point, (70, 12, 90), and not at the root
    // socket.
    hangar.compiled_shield_world_x = 70;
    hangar.compiled_shield_world_y = 12;
    hangar.compiled_shield_world_z = 90;
    hangar.compiled_power_terminal_forward_x = 0;
    hangar.compiled_power_terminal_forward_z = 1;
    arena.hangars = {hangar};
    return arena;
}

// Keeps only a pointer and a span, so the state and the progress array must live until publishing
// is done. The remaining inputs stay at their defaults for the test to set.
StrategicSceneInputs inputs_for(const drav_protocol::StrategicState* state,
                                std::span<const float> progress) {
    StrategicSceneInputs in;
    in.state = state;
    in.socket_progress = progress;
    return in;
}

TEST(StrategicScene, WithoutAStateOnlyShellsShowAndWarningsArePushedEmpty) {
    const auto arena = grid_arena();
    test::Frame f;
    const float progress[4] = {0, 0, 0, 0};
    ASSERT_TRUE(publish_strategic_scene(f.draft, arena, inputs_for(nullptr, progress)));
    for (std::uint64_t s = 0; s < 3; ++s) {
        // Ids count from one: socket s has its structure at 0x6000000000000001 + s and its shell
        // at 0x7000000000000001 + s. Hidden structures are still pushed, with visible 0, so at()
        // finds them.
        EXPECT_EQ(f.at(0x6000000000000001ull + s).visible, 0) << s;
        const auto& shell = f.at(0x7000000000000001ull + s);
        EXPECT_EQ(shell.visible, 1) << s;
        EXPECT_EQ(shell.alpha, 0.48f);
        EXPECT_EQ(shell.render_class, 9u);
        EXPECT_EQ(shell.material.debug_color, (DebugColor{0.05f, 0.76f, 0.96f, 1.0f}));
    }
    EXPECT_EQ(f.mesh(0x6000000000000004ull), nullptr);  // no structure on a hangar root
    EXPECT_EQ(f.at(0x6000000000000002ull).asset.as_str(), "models/modules/power-core-tower.glb");
    EXPECT_EQ(f.at(0x6000000000000002ull).scale, (Vec3{0.6667f, 1.0667f, 0.6667f}));
    EXPECT_EQ(f.at(0x7000000000000003ull).asset.as_str(), "models/modules/relay-tower.glb");
    EXPECT_EQ(f.at(0x7000000000000003ull).scale, (Vec3{0.3867f, 0.2f, 0.3867f}));
    // The height follows the tile size: 8 × 0.155 = 1.24 above the socket's own x and z.
    EXPECT_EQ(f.at(0x7000000000000001ull).position, (Vec3{10.0f, 8.0f * 0.155f, 20.0f}));
    // The hangar core is cyan and undamaged.
    const auto& core = f.at(0x8000000000000001ull);
    EXPECT_EQ(core.material.debug_color, (DebugColor{0.06f, 0.72f, 0.96f, 1.0f}));
    EXPECT_EQ(core.material.surface_treatment->weights,
              (std::array<float, 5>{21700.0f, 0.0f, 0.18f, 0.0f, 0.0f}));
    // Emitters are pushed even when there is nothing to warn about: four slots for structures and
    // twelve for deployables, the idle ones with zero counters.
    ASSERT_EQ(f.draft.frame().particle_emitters.size(), 4u + 12u);
    for (std::uint64_t slot = 0; slot < 4; ++slot) {
        const auto* e = f.emitter(0xb000000000000001ull + slot);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->position, Vec3{});
        EXPECT_EQ(e->counters, (std::array<std::int32_t, 2>{0, 0}));
        EXPECT_EQ(e->config.particle_capacity, 48);
        EXPECT_EQ(e->config.compute_shader.as_str(), "shaders/strategic_damage_warning.comp.spv");
    }
    for (std::uint64_t i = 0; i < 12; ++i) {
        const auto* e = f.emitter(0xf000000000000001ull + i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->config.particle_capacity, 24);
        EXPECT_EQ(e->config.compute_shader.as_str(), "shaders/deployable_damage_warning.comp.spv");
        // Deployable warnings have a compute program of their own but use the same vertex program
        // as the structure warnings.
        EXPECT_EQ(e->config.vertex_shader.as_str(), "shaders/strategic_damage_warning.vert.spv");
    }
}

TEST(StrategicScene, StructuresTakeTheTeamLookAndDamageState) {
    const auto arena = grid_arena();
    // Full health for a power core, so the dark colour expected for socket 1 comes from the
    // missing power and not from damage.
    auto unpowered = powered(2, 3750);
    unpowered.powered = false;
    auto critical = powered(1, 800);  // 800 × 1000 ≤ 2500 × 350
    const StrategicSocketState sockets[] = {critical, unpowered, powered(1, 2000)};
    const auto state = strategic_state(100, sockets);
    test::Frame f;
    const float progress[4] = {1000, 1000, 1000, 0};
    ASSERT_TRUE(publish_strategic_scene(f.draft, arena, inputs_for(&state, progress)));
    const auto& relay = f.at(0x6000000000000001ull);
    EXPECT_EQ(relay.visible, 1);
    EXPECT_EQ(f.at(0x7000000000000001ull).visible, 0);
    EXPECT_EQ(relay.material.debug_color, (DebugColor{0.08f, 0.92f, 0.28f, 1.0f}));
    // Tick 100 is 33 ticks into the second period of 67, where the factor is 0.48. The second
    // value is then 3.2 × 0.48 = 1.536 and the third 0.62 × 0.48 = 0.2976.
    const float flicker = critical_flicker(0, 100);
    EXPECT_EQ(relay.material.procedural_material->values,
              (std::array<float, 4>{0.72f, 3.2f * flicker, 0.62f * flicker, 1.35f}));
    EXPECT_EQ(relay.material.surface_treatment->weights,
              (std::array<float, 5>{12100.0f, 0.46f, 0.4f, 0.48f, 0.38f}));
    const auto& core = f.at(0x6000000000000002ull);
    EXPECT_EQ(core.material.debug_color, (DebugColor{0.3f, 0.06f, 0.08f, 1.0f}));
    // A healthy structure has the raised wear floor of a hero mesh.
    EXPECT_EQ(core.material.surface_treatment->weights,
              (std::array<float, 5>{1.0f * 113 + 12100, 0.05f, 0.2f, 0.04f, 0.03f}));
    // At 2000 of 2500 the utility is dimmed to 0.92 of the full value and does not flicker.
    EXPECT_EQ(f.at(0x6000000000000003ull).material.procedural_material->values[1], 3.2f * 0.92f);
    // A critical relay gives a warning with severity 2; the damaged utility (2000 × 1000 >
    // 2500 × 500) gives none.
    const auto* warning = f.emitter(0xb000000000000001ull);
    ASSERT_NE(warning, nullptr);
    // The first counter is the severity and the second the socket index plus one, so a zero there
    // can mean an idle slot.
    EXPECT_EQ(warning->counters, (std::array<std::int32_t, 2>{2, 1}));
    EXPECT_EQ(warning->second_state, 1.0f);
    // The warning clock is the tick divided by 60.
    EXPECT_EQ(warning->first_state, 100.0f / 60.0f);
    // The height adds the structure's base, 1.24, then 8 × 0.34 = 2.72 and a fixed 0.75, which
    // comes to 4.71.
    EXPECT_EQ(warning->position, (Vec3{10.0f, 8.0f * 0.155f + 8.0f * 0.34f + 0.75f, 20.0f}));
    EXPECT_EQ(f.emitter(0xb000000000000002ull)->counters, (std::array<std::int32_t, 2>{0, 0}));
}

TEST(StrategicScene, CriticalFlickerRepeatsEverySixtySevenTicks) {
    for (std::uint32_t socket_index : {0u, 5u, 31u}) {
        // Ticks 0 to 199 take in nearly three periods, and each is compared with the tick one
        // period later.
        for (std::uint64_t t = 0; t < 200; ++t) {
            EXPECT_EQ(critical_flicker(socket_index, t), critical_flicker(socket_index, t + 67));
        }
    }
    // h = tick for socket 0: the table of factors.
    const std::pair<std::uint64_t, float> table[] = {
        {0, 0.14f},  {2, 0.14f},  {3, 0.48f},  {5, 0.48f},  {6, 1.18f},  {30, 1.18f},
        {31, 0.14f}, {32, 0.14f}, {33, 0.48f}, {35, 0.48f}, {36, 1.18f}, {66, 1.18f}};
    // The rows hold the first and last tick of each run of equal factors: 0 to 2, 3 to 5 and 6 to
    // 30, then 31 to 32, 33 to 35 and 36 to 66. A boundary moved by one tick would show up here.
    for (const auto& [tick, factor] : table)
        EXPECT_EQ(critical_flicker(0, tick), factor) << tick;
    // Socket 1 at tick 0 is expected to match socket 0 at tick 19, so the socket index shifts the
    // phase.
    EXPECT_EQ(critical_flicker(1, 0), critical_flicker(0, 19));
}

TEST(StrategicScene, SocketLightsTakeTheOwnersColourAndTheCriticalTint) {
    const Vec3 base{0.075f, 0.58f, 1.0f};
    const Vec3 team_a{0.045f, 1.0f, 0.22f};
    const Vec3 team_b{1.0f, 0.035f, 0.065f};
    // The critical blend of team A's colour: 0.58 c + (0.42, 0.0672, 0.0105).
    const Vec3 team_a_critical{0.58f * 0.045f + 0.42f, 0.58f * 1.0f + 0.0672f,
                               0.58f * 0.22f + 0.0105f};
    // The arguments run owner, structure, health, construction, so the last two numbers in a row
    // below are health and then construction.
    const auto socket = [](std::uint8_t owner, std::uint8_t structure, std::int32_t health,
                           std::uint16_t construction) {
        StrategicSocketState s;
        s.owner = owner;
        s.structure = structure;
        s.health = health;
        s.construction = construction;
        return s;
    };
    struct Row {
        const char* name;
        std::uint8_t kind;  // arena socket kind
        StrategicSocketState state;
        Vec3 expected;
    };
    // A structure turns critical at 350 thousandths of its full health, the limit included. For a
    // relay 875 × 1000 equals 2500 × 350, so 875 is critical and 876 is not. For a power core the
    // limit is 3750 × 350 = 1312500, which puts the step between 1312 and 1313. Construction below
    // 1000 or a health of 0 rules the critical tint out.
    const Row rows[] = {
        {"unowned and empty", 0, socket(0, 0, 0, 0), base},
        {"team A relay at full health", 0, socket(1, 1, 2500, 1000), team_a},
        {"team B relay damaged, not critical", 0, socket(2, 1, 876, 1000), team_b},
        {"team A relay critical at 875 of 2500", 0, socket(1, 1, 875, 1000), team_a_critical},
        {"team A relay at 875 still being built", 0, socket(1, 1, 875, 999), team_a},
        {"team A power core at 1313 of 3750", 1, socket(1, 2, 1313, 1000), team_a},
        {"team A power core critical at 1312", 1, socket(1, 2, 1312, 1000), team_a_critical},
        {"a relay's 1312 on a power-core socket", 1, socket(1, 1, 1312, 1000), team_a_critical},
        {"hangar root never critical", 3, socket(1, 1, 10, 1000), team_a},
        {"destroyed keeps the owner colour", 0, socket(1, 1, 0, 1000), team_a},
    };
    for (const auto& row : rows) {
        // In the row with a relay on a power-core socket, 1312 would be above the relay limit of
        // 875. It still counts as critical, so full health is taken from the kind of socket and
        // not from the structure field.
        EXPECT_EQ(socket_light_color(base, row.kind, row.state), row.expected) << row.name;
    }
}

// Builds a component at scale 1 and leaves its offsets, motion window and visible window at their
// defaults, so each test sets just the values it is about. The parent is an index into the same
// component list.
arena_data::ArenaInfrastructureComponent part(std::uint32_t index, ArenaInfrastructureRole role,
                                              std::optional<std::uint32_t> parent = {}) {
    arena_data::ArenaInfrastructureComponent c;
    c.index = index;
    c.role = role;
    c.parent = parent;
    c.model = "models/infrastructure/part.glb";
    c.scale_permille = 1000;
    return c;
}

TEST(StrategicScene, AssemblyPartsMoveWithProgressAndBeaconsPulse) {
    auto arena = grid_arena();
    arena_data::ArenaInfrastructureProduct assembly;
    assembly.root_y_millimeters = 2000;
    auto collar = part(0, ArenaInfrastructureRole::BayCollar);
    collar.start_y_millimeters = -3000;
    collar.final_y_millimeters = 1000;
    // The collar rises over the first half of the progress, so each case below, at 839 or more,
    // finds it at its final height.
    collar.motion_start_permille = 0;
    collar.motion_end_permille = 500;
    auto beacon = part(1, ArenaInfrastructureRole::Beacon, 0);
    beacon.final_y_millimeters = 4000;
    // Start and final height are the same, so the beacon has no motion of its own and only follows
    // its parent.
    beacon.start_y_millimeters = 4000;
    // The beacon shows from progress 900 onwards, which is why the 880 case expects it hidden.
    beacon.visible_start_permille = 900;
    beacon.yaw_quarter_turns = 1;
    beacon.scale_permille = 1500;
    assembly.components = {collar, beacon};
    arena.infrastructure_products = {assembly};
    arena.sockets[0].deployment_assembly_index = 0;

    struct Case {
        std::uint16_t construction;
        float shown;
        float beacon_u;
        bool beacon_visible;
    };
    // The pulse factor is 1 at 920, 0 at 839 and 0.28 + 0.36 = 0.64 at 880. Scaled by 0.62 and
    // raised by 0.18, that gives 0.8, 0.18 and 0.5768. The 880 case also shows that a hidden
    // beacon still gets its pulse value.
    const Case cases[] = {
        {920, 920.0f, 0.62f * 1.0f + 0.18f, true},
        {839, 839.0f, 0.62f * 0.0f + 0.18f, false},
        {880, 880.0f, 0.62f * (0.28f + 0.72f * 80.0f / 160.0f) + 0.18f, false},
    };
    for (const Case& c : cases) {
        auto s = powered(1);
        s.construction = c.construction;
        const StrategicSocketState sockets[] = {s};
        const auto state = strategic_state(1, sockets);
        test::Frame f;
        const float progress[4] = {c.shown, 0, 0, 0};
        ASSERT_TRUE(publish_strategic_scene(f.draft, arena, inputs_for(&state, progress)));
        // Assembly parts use the 0x5 family, with the component index added to the base.
        const auto& b = f.at(0x5000000000000001ull + 1);
        EXPECT_EQ(b.material.procedural_material->values[2], c.beacon_u) << c.construction;
        EXPECT_EQ(b.visible, c.beacon_visible ? 1 : 0) << c.construction;
        EXPECT_EQ(b.scale, (Vec3{1.5f, 1.5f, 1.5f}));
        // One quarter turn is 90 degrees, and a quaternion's w is the cosine of half the angle,
        // 0.785398 radians.
        EXPECT_NEAR(b.rotation.w, std::cos(0.785398), 1e-6);
        // The collar has finished rising (progress past its motion end): 2 + 1; the beacon sits
        // 4 above it along the chain.
        EXPECT_EQ(f.at(0x5000000000000001ull).position, (Vec3{10.0f, 3.0f, 20.0f}));
        EXPECT_EQ(b.position.y, 7.0f);
        EXPECT_EQ(f.at(0x5000000000000001ull).visible, 1);
        // A socket with an assembly gets no fallback tower at all, not even a hidden one.
        EXPECT_EQ(f.mesh(0x6000000000000001ull), nullptr);
    }
    // Halfway through the motion the collar is halfway up the smoothstep.
    EXPECT_EQ(infrastructure::presentation_axis(0, 500, 250.0f, -3000.0f, 1000.0f), -1000.0f);
    // Progress beyond the end of the window is clamped and does not overshoot the final value.
    EXPECT_EQ(infrastructure::presentation_axis(0, 500, 2000.0f, -3000.0f, 1000.0f), 1000.0f);
    // A window of zero length gives the final value at once, even for progress before it, so
    // nothing is divided by its length.
    EXPECT_EQ(infrastructure::presentation_axis(500, 500, 0.0f, -3000.0f, 1000.0f), 1000.0f);
    EXPECT_EQ(infrastructure::presentation_axis(0, 500, 0.0f, 7.0f, 7.0f), 7.0f);
}

TEST(StrategicScene, DesignationMarksRelaysOnlyAndLaunchPlanesKeepTheirOwnIds) {
    const auto arena = grid_arena();
    const StrategicSocketState sockets[] = {powered(1), powered(1), powered(1)};
    const auto state = strategic_state(1, sockets);
    const float progress[4] = {1000, 1000, 1000, 0};
    // Socket 0 is a relay and socket 1 a power core; everything else is the same in both passes.
    for (std::uint32_t designated : {0u, 1u}) {
        test::Frame f;
        auto in = inputs_for(&state, progress);
        in.designated_socket = designated;
        ASSERT_TRUE(publish_strategic_scene(f.draft, arena, in)) << designated;
        // The plane and the designation markers share the leading digit 0xa. The plane's base,
        // 0xa1, keeps the first hangar's plane from taking the id of the marker for socket 0.
        const auto* plane = f.mesh(0xa100000000000001ull);
        ASSERT_NE(plane, nullptr);
        EXPECT_EQ(plane->asset.as_str(), "models/plane.glb");
        if (designated == 0) {
            const auto& marker = f.at(0xa000000000000001ull);
            EXPECT_EQ(marker.material.debug_color, (DebugColor{0.96f, 0.08f, 0.1f, 1.0f}));
            EXPECT_EQ(marker.material.surface_treatment->weights,
                      (std::array<float, 5>{7100.0f, 0.08f, 0.19f, 0.05f, 0.04f}));
            // The marker replaces the relay: its structure is still in the frame, with visible 0.
            EXPECT_EQ(f.at(0x6000000000000001ull).visible, 0);
        } else {
            // A power-core socket cannot be designated: no marker, drawn as usual.
            EXPECT_EQ(f.mesh(0xa000000000000002ull), nullptr);
            EXPECT_EQ(f.at(0x6000000000000002ull).visible, 1);
        }
    }
}

TEST(StrategicScene, HangarCorePetalsPlaneAndOverrides) {
    auto arena = grid_arena();
    arena.hangars[0].compiled_power_terminal_world_x = 72;
    arena.hangars[0].compiled_power_terminal_world_z = 84;
    // The first entry belongs to team 2 and has 1500 health, and that is the one the only hangar
    // is expected to show, in red and with a damage weight of 0.5.
    const auto state = strategic_state(1, {}, {}, {},
                                       {drav_protocol::StrategicHangarState{2, 1500, 0, 0},
                                        drav_protocol::StrategicHangarState{1, 3000, 0, 0}});
    const float progress[4] = {};
    const float defence[1] = {0.45f};
    test::Frame f;
    auto in = inputs_for(&state, progress);
    in.hangar_defence = defence;
    ASSERT_TRUE(publish_strategic_scene(f.draft, arena, in));
    const auto& core = f.at(0x8000000000000001ull);
    // The core stands at the power terminal, (72, 84), and not at the root socket at (70, 80). Its
    // height is 8 × 0.08 = 0.64.
    EXPECT_EQ(core.position, (Vec3{72.0f, 8.0f * 0.08f, 84.0f}));
    // Each axis is a share of the tile size divided by a model dimension: 5.76 / 86 is about 0.067
    // across and 4.8 / 36 about 0.133 high.
    EXPECT_EQ(core.scale, (Vec3{8.0f * 0.72f / 86.0f, 8.0f * 0.6f / 36.0f, 8.0f * 0.72f / 86.0f}));
    EXPECT_EQ(core.material.debug_color, (DebugColor{0.96f, 0.08f, 0.1f, 1.0f}));
    EXPECT_EQ(core.material.surface_treatment->weights[1], 0.5f);
    EXPECT_EQ(core.resources.reduced_level->as_str(), "models/modules/hangar-power-core-lod1.glb");
    EXPECT_EQ(core.resources.coarse_level->as_str(), "models/modules/hangar-power-core-lod2.glb");
    const auto& petal = f.at(0x9000000000000001ull + 3);
    // The offset of 29 is in model units, so it shrinks with the core: 29 × 0.067 puts this petal
    // about 1.94 beyond the core in z.
    EXPECT_EQ(petal.position.z, 84.0f + 29.0f * core.scale.x);
    // The petals sink along a smoothstep of the defence value. For 0.45 that is 0.2025 × 2.1 =
    // 0.42525, and 9 times that is a drop of about 3.83.
    const float drop = 9.0f * (0.45f * 0.45f * (3.0f - 2.0f * 0.45f));
    EXPECT_NEAR(petal.position.y, core.position.y + 10.0f * core.scale.y - drop, 1e-3);
    // The core itself has 21700, and the petals follow in steps of 31, so petal 3 is the fourth
    // step: 21700 + 124 = 21824.
    EXPECT_EQ(petal.material.surface_treatment->weights[0], 4.0f * 31 + 21700);
    EXPECT_EQ(petal.material.surface_treatment->value, 3.0f);
    const auto& plane = f.at(0xa100000000000001ull);
    EXPECT_EQ(plane.position, (Vec3{70.0f, 12.0f, 90.0f}));
    EXPECT_EQ(plane.rotation, (drav_presentation::Quaternion{0.70710677f, 0.70710677f, 0, 0}));
    // The scale is a tenth of the extents, so 112 by 64 becomes 11.2 by 6.4.
    EXPECT_EQ(plane.scale, (Vec3{11.2f, 1.0f, 6.4f}));  // default extents 112 and 64
    // At a defence value of 0.45 the fade is complete, which leaves an alpha of 0.34.
    EXPECT_EQ(plane.alpha, 0.54f - 0.2f * (0.45f / 0.45f));
    EXPECT_EQ(plane.material.debug_color, (DebugColor{0.98f, 0.12f, 0.18f, 1.0f}));

    // An override on a fixture core hides the hangar's own core and draws the fixture.
    test::Frame g;
    in.hangar_override = {0, 0, 2, 1, 1};
    ASSERT_TRUE(publish_strategic_scene(g.draft, arena, in));
    // The hangar's own core and plane stay in the frame under their usual ids and are only
    // switched to invisible.
    EXPECT_EQ(g.at(0x8000000000000001ull).visible, 0);
    EXPECT_EQ(g.at(0xa100000000000001ull).visible, 0);
    const auto& fixture = g.at(0xe000000000000001ull);
    EXPECT_EQ(fixture.position, (Vec3{-2600.0f, 0.0f, -2600.0f}));
    EXPECT_EQ(fixture.visible, 1);
    EXPECT_EQ(fixture.material.surface_treatment->weights,
              (std::array<float, 5>{21700.0f, 1.0f, 0.18f, 0.8f, 1.0f}));
    // The fixture is green although the hangar's own entry belongs to team 2, so its look comes
    // from the override and not from the state.
    EXPECT_EQ(fixture.material.debug_color, (DebugColor{0.08f, 0.92f, 0.28f, 1.0f}));

    // The arena has sockets 0 to 3, so root 9 does not exist. The override is cleared as well, so
    // that the bad root alone causes the refusal.
    arena.hangars[0].root_socket_index = 9;
    test::Frame bad;
    in.hangar_override = {};
    const auto refused = publish_strategic_scene(bad.draft, arena, in);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kHangarMeshFailed);
}

TEST(HangarDefence, NeighboursOfTheRootDecideExposure) {
    arena_data::PreparedArenaData arena;
    arena.sockets = {
        drav_game_presentation::test::arena_socket(0, ArenaSocketKind::HangarRoot, 0, 0),
        drav_game_presentation::test::arena_socket(1, ArenaSocketKind::Relay, 0, 0),
        drav_game_presentation::test::arena_socket(2, ArenaSocketKind::Relay, 0, 0)};
    arena.sockets[1].defence_contribution = 1;
    arena.sockets[2].defence_contribution = 1;
    // Entries line up with the arena's sockets by index, so the root gets an empty entry and its
    // two relays belong to team 1.
    const StrategicSocketState sockets[] = {{}, powered(1), powered(1)};
    const auto late = strategic_state(900, sockets);
    const auto early = strategic_state(899, sockets);
    // No edges at all.
    EXPECT_EQ(hangars::hangar_defence(arena, 0, 0, &late), 2);
    arena.edges.resize(2);
    // The root is the from end of one edge and the to end of the other, so a neighbour has to be
    // found whichever way its edge is stored.
    arena.edges[0].from_socket_index = 0;
    arena.edges[0].to_socket_index = 1;
    arena.edges[1].from_socket_index = 2;
    arena.edges[1].to_socket_index = 0;
    // A flat table of edge indices shared by the sockets; adjacent_edge_count says how many
    // entries belong to the root.
    arena.socket_edge_indices = {0, 1};
    arena.sockets[0].adjacent_edge_count = 2;
    EXPECT_EQ(hangars::hangar_defence(arena, 0, 0, &late), 0);
    EXPECT_EQ(hangars::hangar_defence(arena, 0, 0, &early), 0);
    // Without a state the hangar counts as fully defended, not as exposed.
    EXPECT_EQ(hangars::hangar_defence(arena, 0, 0, nullptr), 0);
    // Hangar index 0 stands for team 1 and index 1 for team 2. Index 2 matches neither and gives
    // 0.
    EXPECT_EQ(hangars::hangar_defence(arena, 2, 0, &late), 0);
    // Team 2's hangar gets nothing from team 1's sockets.
    EXPECT_EQ(hangars::hangar_defence(arena, 1, 0, &late), 2);
    auto dead = powered(1);
    dead.health = 0;
    const StrategicSocketState weaker[] = {{}, powered(1), dead};
    const auto one = strategic_state(1000, weaker);
    // The destroyed relay contributes nothing although it is still marked as powered, so one of
    // the two defenders is left.
    EXPECT_EQ(hangars::hangar_defence(arena, 0, 0, &one), 1);
    arena.sockets[0].adjacent_edge_count = 3;  // runs past the index table
    // The same sockets gave 0 with a count of 2. A range that does not fit the table is dropped as
    // a whole, so even its valid entries do not help.
    EXPECT_EQ(hangars::hangar_defence(arena, 0, 0, &late), 2);
}

TEST(Routes, PresentationByWhoPowersTheEdges) {
    arena_data::PreparedArenaData arena;
    arena.edges.resize(4);
    // Edges 0 and 1 both touch socket 1, edge 2 links sockets 2 and 3, and edge 3 links sockets 0
    // and 3.
    const std::pair<std::uint32_t, std::uint32_t> ends[] = {{0, 1}, {1, 2}, {2, 3}, {0, 3}};
    for (std::size_t i = 0; i < 4; ++i) {
        arena.edges[i].from_socket_index = ends[i].first;
        arena.edges[i].to_socket_index = ends[i].second;
    }
    auto off = powered(1);
    off.powered = false;
    // Socket 1 belongs to team 1 but has no power, and socket 3 is the only one of team 2. Edge 0
    // therefore has one dark end, and edge 2 joins two powered sockets of different teams.
    const StrategicSocketState sockets[] = {powered(1), off, powered(1), powered(2)};
    const auto state = strategic_state(1, sockets);
    struct Case {
        std::vector<std::uint32_t> edges;
        Vec3 color;
        std::uint32_t word;
        float intensity;
    };
    // The state word adds up what the edges show: 8 for a team's edge with a dark end, 4 for an
    // edge between two teams. Edges 2 and 0 together give 12, and the look of the 4 wins. An empty
    // list and the unknown edge 9 both fall back to the neutral look.
    const Case cases[] = {
        {{0}, {0.035f, 0.31f, 0.12f}, 8, 0.76f}, {{0, 1}, {0.035f, 0.31f, 0.12f}, 8, 0.76f},
        {{2}, {1.0f, 0.48f, 0.04f}, 4, 0.92f},   {{2, 0}, {1.0f, 0.48f, 0.04f}, 12, 0.92f},
        {{}, {0.04f, 0.72f, 0.96f}, 0, 0.58f},   {{9}, {0.04f, 0.72f, 0.96f}, 0, 0.58f},
    };
    for (const Case& c : cases) {
        const auto look = routes::route_presentation(arena, c.edges, &state);
        EXPECT_EQ(look.color, c.color);
        EXPECT_EQ(look.state_word, c.word);
        EXPECT_EQ(look.intensity, c.intensity);
    }
    // With socket 1 powered, edge 0 is fully lit for team 1 and adds 1, while edge 2 still adds 4.
    // The word is 5, and the bright team colour now wins over the colour of the divided edge.
    const StrategicSocketState lit[] = {powered(1), powered(1), powered(1), powered(2)};
    const auto both = strategic_state(1, lit);
    const std::uint32_t mixed[] = {0, 2};
    const auto contested = routes::route_presentation(arena, mixed, &both);
    EXPECT_EQ(contested.state_word, 5u);
    EXPECT_EQ(contested.color, (Vec3{0.06f, 1.0f, 0.24f}));
    EXPECT_EQ(contested.intensity, 1.0f);
    const std::uint32_t one[] = {0};
    EXPECT_EQ(routes::route_presentation(arena, one, nullptr).color, (Vec3{0.04f, 0.72f, 0.96f}));
}

TEST(Routes, ConduitsJunctionsAndTheFadeClock) {
    arena_data::PreparedArenaData arena;
    ArenaRoutes plan;
    RouteConduit conduit;
    conduit.id = 4;
    conduit.x = 1.25;
    conduit.y = 2.5;
    conduit.z = -3.0;
    conduit.length = 12.0;
    conduit.yaw = 0.5;
    conduit.pitch = 0.25;
    // Differs from the first conduit only in its id and its length of 0.01, which is too short to
    // be drawn.
    RouteConduit tiny = conduit;
    tiny.id = 5;
    tiny.length = 0.01;
    RouteJunction junction;
    junction.id = 7;
    junction.drawn = true;
    RouteJunction hidden_junction;
    hidden_junction.id = 8;
    plan.conduits = {conduit, tiny};
    plan.junctions = {junction, hidden_junction};
    // One conduit and one junction remain: the short conduit is left out, and so is the junction
    // whose drawn flag was not set.
    ASSERT_EQ(plan.drawn_pieces(), 2u);
    // The display table has one entry for each drawn piece, not for each planned one, and it is
    // passed to both publishes below so that the clock carries over.
    std::vector<std::array<float, 2>> display(2, kUnsetRouteDisplay);
    {
        test::Frame f;
        ASSERT_EQ(
            routes::publish_routes(f.draft, arena, plan, display, {nullptr, 0.5f, false, true}), 0);
        ASSERT_EQ(f.mesh_count(), 2u);
        // Route ids are a base plus the piece's own id, so conduit 4 is at ...05 and junction 7 at
        // ...08. They do not depend on the position in the list.
        const auto& c = f.at(0x2000000000000005ull);
        EXPECT_EQ(c.asset.as_str(), "models/modules/power-conduit.glb");
        EXPECT_EQ(c.position, (Vec3{1.25f, 2.5f, -3.0f}));
        EXPECT_EQ(c.scale, (Vec3{12.0f, 1.0f, 1.0f}));
        // Yaw and pitch enter as half angles, 0.25 and 0.125, and the four products are those of
        // one turn about y combined with one about z. The minus signs on x and y mean that yaw is
        // applied with its sign reversed.
        EXPECT_NEAR(c.rotation.w, std::cos(0.25) * std::cos(0.125), 1e-6);
        EXPECT_NEAR(c.rotation.x, -std::sin(0.25) * std::sin(0.125), 1e-6);
        EXPECT_NEAR(c.rotation.y, -std::sin(0.25) * std::cos(0.125), 1e-6);
        EXPECT_NEAR(c.rotation.z, std::cos(0.25) * std::sin(0.125), 1e-6);
        EXPECT_EQ(c.material.surface_treatment->weights[0], 4.0f * 17 + 14100);
        EXPECT_EQ(c.material.procedural_material->values[0], 1.0f);  // unset: clock 1
        EXPECT_EQ(c.alpha, 0.58f);
        EXPECT_EQ(c.render_class, 4u);
        EXPECT_EQ(f.at(0x3000000000000008ull).asset.as_str(), "models/modules/power-junction.glb");
    }
    {
        test::Frame f;
        ASSERT_EQ(
            routes::publish_routes(f.draft, arena, plan, display, {nullptr, 0.5f, false, true}), 0);
        // The first publish stored a clock of 1 in the table, and the second adds its time step of
        // 0.5. With a new table it would read 1 again.
        EXPECT_EQ(f.at(0x2000000000000005ull).material.procedural_material->values[0], 1.5f);
    }
    // One entry too few or a value that cannot narrow fails.
    std::vector<std::array<float, 2>> short_table(1, kUnsetRouteDisplay);
    test::Frame f;
    EXPECT_EQ(routes::publish_routes(f.draft, arena, plan, short_table, {}), 1);
    // The plan holds doubles and the frame holds floats; 1e300 is beyond the range of a float, so
    // the publish returns 1 instead of drawing at infinity.
    plan.conduits[0].x = 1e300;
    test::Frame g;
    EXPECT_EQ(routes::publish_routes(g.draft, arena, plan, display, {}), 1);
}

TEST(FallbackTowerMesh, RefusesBadModelsAndRenderClasses) {
    const auto s = drav_game_presentation::test::arena_socket(6, ArenaSocketKind::Relay, 3, 4);
    // The spec keeps a pointer to the socket, so s has to outlive it. The cases below change one
    // field at a time on this same spec.
    infrastructure::FallbackTowerSpec spec{"models/modules/relay-tower.glb",
                                           &s,
                                           0x6000000000000007ull,
                                           2.0f,
                                           {1, 2, 3},
                                           {0.5f, 0.5f, 0.5f},
                                           0.7f,
                                           99.0f,
                                           {0.3f, 0.01f},
                                           0.0f,
                                           0.5f,
                                           0.5f,
                                           9,
                                           true};
    const auto mesh = infrastructure::fallback_tower_mesh(spec);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->material.surface_treatment->weights,
              (std::array<float, 5>{99.0f, 0.3f, 0.08f, 0.01f, 0.5f}));
    // The value carries the socket's index, 6.
    EXPECT_EQ(mesh->material.surface_treatment->value, 6.0f);
    // The second and third values are 3.2 and 0.62 at half strength.
    EXPECT_EQ(mesh->material.procedural_material->values,
              (std::array<float, 4>{0.72f, 1.6f, 0.31f, 1.35f}));
    // Here x and z come from the socket and the height of 2 from the spec.
    EXPECT_EQ(mesh->position, (Vec3{3.0f, 2.0f, 4.0f}));
    EXPECT_EQ(mesh->alpha, 0.7f);
    // Classes 9 and 10 are accepted; 7, 11 and 200 give error 73, so both sides of the range are
    // covered.
    for (std::uint32_t bad : {7u, 11u, 200u}) {
        spec.render_class = bad;
        EXPECT_EQ(infrastructure::fallback_tower_mesh(spec).error(), 73) << bad;
    }
    spec.render_class = 10;
    EXPECT_TRUE(infrastructure::fallback_tower_mesh(spec));
    spec.model = "/models/x.glb";
    // The render class is back at a valid 10, so error 72 can only come from the model path, which
    // starts with a slash.
    EXPECT_EQ(infrastructure::fallback_tower_mesh(spec).error(), 72);
}

TEST(WarningEmitters, SlotsAndErrors) {
    // Structure warnings have slots 0 to 3 and deployable warnings slots 0 to 5, so both calls ask
    // for the first slot past the end. The two families report different errors.
    EXPECT_EQ(damage_warnings::retained_emitter(4).error(), 74);
    EXPECT_EQ(deployable_damage::retained_emitter(6, 0).error(), 75);
    const auto e = deployable_damage::retained_emitter(5, 1);
    ASSERT_TRUE(e);
    // Each deployable slot has two emitters, so slot 5 with second index 1 is number 5 × 2 + 1 =
    // 11, the last of the twelve.
    EXPECT_EQ(e->id.get(), 0xf000000000000001ull + 11);
    EXPECT_EQ(e->config.parameters[3], -13.0f);
    EXPECT_EQ(e->config.parameters[7], 42.0f);
    EXPECT_TRUE(e->is_valid());
    EXPECT_TRUE(damage_warnings::retained_emitter(3)->is_valid());
}

TEST(DamageWarnings, SlotsPreferSeverityThenNearnessThenIndex) {
    arena_data::PreparedArenaData arena;
    arena.tile_size = 10;
    for (std::uint32_t i = 0; i < 6; ++i) {
        arena.sockets.push_back(drav_game_presentation::test::arena_socket(
            i, ArenaSocketKind::Relay, 100 * static_cast<std::int32_t>(i), 0));
    }
    // Damaged (1200: severity 1) and critical (800: severity 2) structures.
    const StrategicSocketState sockets[] = {powered(1, 1200), powered(1, 1200), powered(2, 800),
                                            powered(1, 1200), powered(1, 800),  powered(1, 1300)};
    // The tick is 120 past 216000, and the emitters are expected to read a clock of 120 / 60 = 2.
    // The clock therefore starts again after 216000 ticks, which keeps the float small.
    const auto state = strategic_state(216000 + 120, sockets);
    test::Frame f;
    // Shown progress is 0 for all six sockets, yet warnings appear, so they follow the state and
    // not the progress on display.
    const float progress[6] = {};
    auto in = inputs_for(&state, progress);
    // Sockets stand 100 apart along x, so this viewer is 10 beyond socket 3, and no two distances
    // are equal.
    in.viewer = Vec3{310.0f, 0.0f, 0.0f};
    ASSERT_TRUE(publish_strategic_scene(f.draft, arena, in));
    // Critical: sockets 4 (90 away) then 2 (110 away); damaged: 3 (10 away) then 1 (210 away);
    // socket 5 (above half its integrity) and socket 0 (farther) are left out.
    const std::int32_t expected[4][2] = {{2, 5}, {2, 3}, {1, 4}, {1, 2}};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto* e = f.emitter(0xb000000000000001ull + i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->counters[0], expected[i][0]) << i;
        EXPECT_EQ(e->counters[1], expected[i][1]) << i;
        EXPECT_EQ(e->first_state, 2.0f);
        // The weaker severity plays at 0.48 and the critical one at full strength.
        EXPECT_EQ(e->second_state, expected[i][0] == 1 ? 0.48f : 1.0f);
    }
    // Hidden: no warnings at all.
    test::Frame g;
    in.hidden = true;
    ASSERT_TRUE(publish_strategic_scene(g.draft, arena, in));
    // This differs from an idle scene, which still pushes its sixteen emitters with zero counters.
    EXPECT_EQ(g.draft.frame().particle_emitters.size(), 0u);
}

}  // namespace
}  // namespace strategic_scene_test
}  // namespace drav_game_product::arena_presentation
