/*
 * Checks three sets of lights: the two global ones, the practical lights compiled from an arena,
 * and a fixed set for ship inspection. The compiler takes sockets and underpasses before modules
 * and writes one list of at most 128, giving each light a key built from its source, owner and
 * index. scene_light then turns a compiled light into a scene light and applies the dimmer. Socket
 * positions are also compared with a reference script, so the sockets and the request lines have
 * to be written in step.
 */
#include "drav_game_presentation/arena_lighting.h"
#include "drav_game_presentation/hab_lighting.h"

#include "arena_data/tables.h"
#include "drav_test/float_bits.h"
#include "drav_test/python.h"
#include "strategic_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

namespace drav_game_presentation {
namespace lighting_test {

namespace {

using drav_test::float_bits_hex;

using arena_data::ArenaSocketKind;
using arena_lighting::compile_arena_practical_lights;
using arena_lighting::PracticalLightSource;
using drav_presentation::Vec3;

// Fills an emitter in table units: millimetres for position and range, thousandths for direction,
// colour, intensity and cone. The direction (0, −600, 800) has length 1000, and the priority lies
// below 0, which compiling raises to 0.
arena_data::ArenaModulePracticalLight module_light(std::uint32_t index, bool spot) {
    arena_data::ArenaModulePracticalLight l;
    l.index = index;
    l.kind = spot ? arena_data::ArenaPracticalLightKind::Spot
                  : arena_data::ArenaPracticalLightKind::Point;
    l.world_position_millimeters[0] = 1500;
    l.world_position_millimeters[1] = -250;
    l.world_position_millimeters[2] = 12000;
    l.direction_permille[0] = 0;
    l.direction_permille[1] = -600;
    l.direction_permille[2] = 800;
    l.color_milli[0] = 900;
    l.color_milli[1] = 450;
    l.color_milli[2] = 100;
    l.intensity_milli = 2500;
    l.range_millimeters = 18500;
    l.outer_cone_cosine_milli = 750;
    l.priority = -3;
    return l;
}

// Only the intensity follows the dimmer; ids, colours and directions stay fixed, and both lights
// remain valid at intensity 0.
TEST(ArenaGlobalLights, TableValuesScaledByTheClampedDimmer) {
    struct Case {
        float dimmer;
        float scale;
    };
    for (const Case c : {Case{1.0f, 1.0f}, Case{0.5f, 0.5f}, Case{2.0f, 1.0f}, Case{-1.0f, 0.0f},
                         Case{NAN, 0.0f}}) {
        // The dimmer is held to 0..1 and NaN has to end at 0. A plain std::clamp would let NaN
        // through, since its comparisons with both bounds are false.
        const auto lights = arena_lighting::arena_global_lights(c.dimmer);
        EXPECT_EQ(lights[0].id.get(), 0x9000000000000001ull);
        EXPECT_EQ(lights[0].kind, 2);
        EXPECT_EQ(lights[0].color, (Vec3{0.72f, 0.84f, 1.0f}));
        EXPECT_EQ(lights[0].direction, (Vec3{0.28032255f, -0.83095616f, -0.48055294f}));
        EXPECT_EQ(lights[0].intensity, 0.72f * c.scale) << c.dimmer;
        EXPECT_EQ(lights[1].id.get(), 0x9000000000000002ull);
        EXPECT_EQ(lights[1].kind, 3);
        EXPECT_EQ(lights[1].color, (Vec3{0.028f, 0.043f, 0.064f}));
        EXPECT_EQ(lights[1].direction, Vec3{});
        EXPECT_EQ(lights[1].intensity, 0.52f * c.scale) << c.dimmer;
        EXPECT_TRUE(lights[0].is_valid());
        EXPECT_TRUE(lights[1].is_valid());
    }
}

TEST(ArenaPracticalLights, SeventyRelaySocketsFillTheListBeforeAnyModule) {
    arena_data::PreparedArenaData arena;
    arena.tile_size = 8;
    // Each relay gives two lights, so 70 sockets would make 140. Sockets 0 to 63 fill the 128
    // places; the last six and the module light find no room, and that is not counted in
    // skipped_keys.
    for (std::uint32_t i = 0; i < 70; ++i) {
        arena.sockets.push_back(test::arena_socket(i, ArenaSocketKind::Relay, 10 * i, 4));
    }
    arena_data::ArenaModule module;
    module.practical_lights.push_back(module_light(0, false));
    arena.modules.push_back(module);
    const auto compiled = compile_arena_practical_lights(arena);
    ASSERT_EQ(compiled.lights.size(), 128u);
    EXPECT_EQ(compiled.skipped_keys, 0u);
    for (std::size_t i = 0; i < compiled.lights.size(); ++i) {
        const auto& l = compiled.lights[i];
        EXPECT_EQ(l.source, PracticalLightSource::Socket);
        EXPECT_EQ(l.owner_index, i / 2);
        EXPECT_EQ(l.side, i % 2);
        // The key is 0x1000 + 2 × socket + side, so the last light, side 1 of socket 63, has
        // 0x107F.
        EXPECT_EQ(l.key, 0x1000u + i);
        EXPECT_EQ(l.color, (Vec3{0.075f, 0.58f, 1.0f}));
        EXPECT_EQ(l.intensity, 4.7f);
        EXPECT_EQ(l.range, 74.0f);
        EXPECT_EQ(l.auxiliary, 4u);
    }
}

TEST(ArenaPracticalLights, SocketKindsGiveTheirLooksAndHangarRootsNone) {
    arena_data::PreparedArenaData arena;
    arena.tile_size = 10;
    arena.sockets = {test::arena_socket(0, ArenaSocketKind::HangarRoot, 0, 0),
                     test::arena_socket(1, ArenaSocketKind::PowerCore, 0, 0),
                     test::arena_socket(2, ArenaSocketKind::Utility, 0, 0)};
    const auto compiled = compile_arena_practical_lights(arena);
    ASSERT_EQ(compiled.lights.size(), 4u);
    EXPECT_EQ(compiled.lights[0].owner_index, 1u);
    EXPECT_EQ(compiled.lights[0].socket_kind, 1);
    EXPECT_EQ(compiled.lights[0].color, (Vec3{1.0f, 0.38f, 0.075f}));
    EXPECT_EQ(compiled.lights[0].intensity, 6.1f);
    EXPECT_EQ(compiled.lights[0].range, 92.0f);
    EXPECT_EQ(compiled.lights[0].auxiliary, 5u);
    EXPECT_EQ(compiled.lights[2].color, (Vec3{0.32f, 0.72f, 1.0f}));
    EXPECT_EQ(compiled.lights[2].intensity, 3.3f);
    EXPECT_EQ(compiled.lights[2].range, 58.0f);
    EXPECT_EQ(compiled.lights[2].auxiliary, 3u);
    // Keys come from the socket's index, not its place in the list. The hangar root gives no
    // lights, so 0x1000 and 0x1001 stay unused and socket 2 still ends at 0x1005.
    EXPECT_EQ(compiled.lights[3].key, 0x1000u + 2 * 2 + 1);
}

// Socket light placement against the reference: plain, anchored (every quarter turn), the
// collar fallback, and an anchor naming a missing component.
TEST(ArenaPracticalLights, SocketPlacementMatchesTheReference) {
    arena_data::PreparedArenaData arena;
    arena.tile_size = 12;
    // One line per light: side, tile, x, z, the socket's own height, the assembly's root height,
    // then the placement and its numbers, with a dash for an absent height. Replies are matched to
    // sockets by position, so these lines must keep the sequence given in the order table below.
    std::ostringstream requests;

    // Plain: no assembly, with and without an own height.
    auto bare = test::arena_socket(0, ArenaSocketKind::Relay, 37, -81);
    auto raised = test::arena_socket(1, ArenaSocketKind::Relay, -5, 9);
    raised.world_y = 7;
    arena.sockets = {bare, raised};
    for (int side = 0; side < 2; ++side) {
        requests << "light " << side << " 12 37 -81 - - plain\n";
        requests << "light " << side << " 12 -5 9 7 - plain\n";
    }
    // Anchored, one assembly per quarter turn; sides 0 and 1 use different anchors.
    for (std::int32_t turns = 0; turns < 4; ++turns) {
        arena_data::ArenaInfrastructureProduct assembly;
        assembly.root_y_millimeters = 1250;
        arena_data::ArenaInfrastructureComponent collar;
        collar.index = 0;
        // The scale differs with each turn, so using the collar of another assembly would show in
        // the position.
        collar.scale_permille = 850 + turns;
        collar.yaw_quarter_turns = turns + 4;  // read modulo 4
        collar.final_x_millimeters = 310;
        collar.final_y_millimeters = 2040;
        collar.final_z_millimeters = -770;
        assembly.components.push_back(collar);
        // An anchor holds a component index, a position and a side. Side 1 is stored first, so an
        // anchor has to be chosen by its side field and not by its place. Of two anchors for the
        // same side, the earlier wins.
        assembly.practical_light_anchors.push_back({0, 1234, 456, -789, 1});
        assembly.practical_light_anchors.push_back({0, -2222, 100, 333, 0});
        assembly.practical_light_anchors.push_back({0, 9999, 9999, 9999, 0});  // not first
        arena.infrastructure_products.push_back(assembly);
        auto s = test::arena_socket(2 + turns, ArenaSocketKind::Relay, 100 + turns, 200);
        // Assembly n was pushed at position n, so the turn count also serves as its index.
        s.deployment_assembly_index = static_cast<std::uint32_t>(turns);
        arena.sockets.push_back(s);
        requests << "light 0 12 " << 100 + turns << " 200 - 1250 anchor -2222 100 333 "
                 << 850 + turns << " " << turns << " 310 2040 -770\n";
        requests << "light 1 12 " << 100 + turns << " 200 - 1250 anchor 1234 456 -789 "
                 << 850 + turns << " " << turns << " 310 2040 -770\n";
    }
    // Collar fallback: the first anchor of side 0 names a component that does not exist, side
    // 1 has no anchor; the first bay collar (after a lift) places both. An own height wins over
    // the root height.
    {
        arena_data::ArenaInfrastructureProduct assembly;
        assembly.root_y_millimeters = 999;
        arena_data::ArenaInfrastructureComponent lift;
        lift.role = arena_data::ArenaInfrastructureRole::Lift;
        lift.index = 0;
        arena_data::ArenaInfrastructureComponent collar;
        collar.index = 1;
        collar.role = arena_data::ArenaInfrastructureRole::BayCollar;
        collar.final_x_millimeters = -40;
        collar.final_y_millimeters = 150;
        collar.final_z_millimeters = 2600;
        collar.local_half_extent_x_millimeters = 3100;
        collar.local_half_extent_y_millimeters = 420;
        assembly.components = {lift, collar};
        // The second anchor serves the same side and names a component that exists, yet it is not
        // tried: when the first anchor fails, placement goes straight to the collar.
        assembly.practical_light_anchors.push_back({7, 1, 2, 3, 0});
        assembly.practical_light_anchors.push_back({1, 50, 50, 50, 0});
        arena.infrastructure_products.push_back(assembly);
        auto s = test::arena_socket(6, ArenaSocketKind::Utility, -64, 48);
        s.world_y = 3;
        s.deployment_assembly_index = 4;
        arena.sockets.push_back(s);
        requests << "light 0 12 -64 48 3 999 collar 3100 420 -40 150 2600\n";
        requests << "light 1 12 -64 48 3 999 collar 3100 420 -40 150 2600\n";
    }
    // An assembly index past the table is plain placement.
    {
        auto s = test::arena_socket(7, ArenaSocketKind::PowerCore, 1, 2);
        // The table holds five assemblies, four from the turns and one for the collar, so 50 is
        // out of range.
        s.deployment_assembly_index = 50;
        arena.sockets.push_back(s);
        requests << "light 0 12 1 2 - - plain\nlight 1 12 1 2 - - plain\n";
    }

    const auto compiled = compile_arena_practical_lights(arena);
    ASSERT_EQ(compiled.lights.size(), 16u);
    // Finds a light by owner and side, so the checks do not rest on list order. A miss is reported
    // with ADD_FAILURE because the fatal ASSERT macros cannot be used in a function that returns a
    // value.
    auto position_of = [&](std::uint32_t socket_index, std::uint8_t side) {
        for (const auto& l : compiled.lights) {
            if (l.owner_index == socket_index && l.side == side) return l.position;
        }
        ADD_FAILURE() << "no light for socket " << socket_index;
        return Vec3{};
    };
    const auto result = drav_test::run_python("game_presentation_profiles.py", {}, requests.str());
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    int checked = 0;
    // The request order: the two plain sockets side-major, then the rest in socket order.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> order = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (std::uint32_t s = 2; s < 8; ++s)
        order.push_back({s, 0}), order.push_back({s, 1});
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string w; words >> w;)
            tokens.push_back(w);
        ASSERT_GE(tokens.size(), 4u);
        const auto [index, side] = order[checked];
        const Vec3 p = position_of(index, side);
        // The last three words of a reply are x, y and z as float bits. Comparing bits asks for an
        // exact match, in which even 0 and −0 differ.
        const std::string want = tokens[tokens.size() - 3] + " " + tokens[tokens.size() - 2] + " " +
                                 tokens[tokens.size() - 1];
        EXPECT_EQ(float_bits_hex(p.x) + " " + float_bits_hex(p.y) + " " + float_bits_hex(p.z), want)
            << line;
        ++checked;
    }
    // The loop stops when the output does, so without this count a script that answered too few
    // requests would go unnoticed.
    EXPECT_EQ(checked, 16);
}

TEST(ArenaPracticalLights, BareSocketStandsAboveGroundEitherSide) {
    arena_data::PreparedArenaData arena;
    arena.tile_size = 8;
    arena.sockets = {test::arena_socket(3, ArenaSocketKind::Relay, 40, -16)};
    const auto compiled = compile_arena_practical_lights(arena);
    ASSERT_EQ(compiled.lights.size(), 2u);
    const float t = 8.0f;
    // With t = 8 the two sides stand 0.16 × 8 = 1.28 either way along x, at 38.72 and 41.28. Both
    // are 0.155 × 8 + 3 = 4.24 high.
    EXPECT_EQ(compiled.lights[0].position, (Vec3{40.0f - 0.16f * t, 0.155f * t + 3.0f, -16.0f}));
    EXPECT_EQ(compiled.lights[1].position, (Vec3{40.0f + 0.16f * t, 0.155f * t + 3.0f, -16.0f}));
    EXPECT_NEAR(compiled.lights[0].position.y, 4.24, 1e-6);
    EXPECT_EQ(compiled.lights[0].key, 0x1006u);
    EXPECT_EQ(compiled.lights[1].key, 0x1007u);
}

TEST(ArenaPracticalLights, UnderpassAndModuleLightsConvertTheirUnits) {
    arena_data::PreparedArenaData arena;
    arena_data::ArenaRelayUnderpass underpass;
    underpass.index = 2;
    underpass.module_index = 17;
    arena_data::ArenaUnderpassPracticalLight u;
    u.index = 3;
    // Underpass positions and ranges are in whole world units, unlike the millimetres of module
    // lights; colour, intensity and cone are in thousandths for both.
    u.world_x = 12;
    u.world_y = 5;
    u.world_z = -9;
    u.direction_x_permille = 300;
    u.direction_y_permille = -400;
    u.direction_z_permille = 0;
    u.color_red_milli = 250;
    u.color_green_milli = 1000;
    u.color_blue_milli = 500;
    u.intensity_milli = 3200;
    u.range = 44;
    u.outer_cone_cosine_milli = 820;
    u.priority = 6;
    underpass.practical_lights.push_back(u);
    arena.relay_underpasses.push_back(underpass);
    arena_data::ArenaModule module;
    module.index = 5;
    module.practical_lights = {module_light(1, true), module_light(2, false)};
    arena.modules.push_back(module);

    const auto compiled = compile_arena_practical_lights(arena);
    ASSERT_EQ(compiled.lights.size(), 3u);
    const auto& under = compiled.lights[0];
    EXPECT_EQ(under.source, PracticalLightSource::RelayUnderpass);
    EXPECT_EQ(under.owner_index, 2u);
    // owner_detail depends on the source: for an underpass it is the module index, for a module
    // light the emitter's own index.
    EXPECT_EQ(under.owner_detail, 17u);
    EXPECT_EQ(under.light_index, 3u);
    // Each underpass has 16 keys, so this one is 0x3023. A module has 4, which puts emitter 1 of
    // module 5 at 0x2015.
    EXPECT_EQ(under.key, 0x3000u + 16 * 2 + 3);
    EXPECT_EQ(under.kind, 1);
    EXPECT_EQ(under.position, (Vec3{12.0f, 5.0f, -9.0f}));
    // The direction is divided by its own length, √(300² + 400²) = 500, not by 1000, giving (0.6,
    // −0.8, 0).
    EXPECT_EQ(under.direction, (Vec3{300.0f / 500.0f, -400.0f / 500.0f, 0.0f}));
    EXPECT_EQ(under.color, (Vec3{0.25f, 1.0f, 0.5f}));
    EXPECT_EQ(under.intensity, 3.2f);
    EXPECT_EQ(under.range, 44.0f);
    EXPECT_EQ(under.cone, 0.82f);
    EXPECT_EQ(under.auxiliary, 6u);

    const auto& spot = compiled.lights[1];
    EXPECT_EQ(spot.source, PracticalLightSource::Module);
    EXPECT_EQ(spot.owner_index, 5u);
    EXPECT_EQ(spot.owner_detail, 1u);
    EXPECT_EQ(spot.key, 0x2000u + 4 * 5 + 1);
    EXPECT_EQ(spot.kind, 1);
    EXPECT_EQ(spot.direction, (Vec3{0.0f, -600.0f / 1000.0f, 800.0f / 1000.0f}));
    EXPECT_EQ(spot.position, (Vec3{1.5f, -0.25f, 12.0f}));
    EXPECT_EQ(spot.color, (Vec3{0.9f, 0.45f, 0.1f}));
    EXPECT_EQ(spot.intensity, 2.5f);
    EXPECT_EQ(spot.range, 18.5f);
    EXPECT_EQ(spot.cone, 0.75f);
    EXPECT_EQ(spot.auxiliary, 0u);  // negative raised to 0
    EXPECT_EQ(compiled.lights[2].kind, 0);
    // module_light set a direction on this emitter too, but for a point light it is dropped and
    // comes out as zero.
    EXPECT_EQ(compiled.lights[2].direction, Vec3{});

    const auto scene = spot.scene_light(0.5f);
    EXPECT_EQ(scene.id.get(), 0xA000000000000000ull + spot.key);
    // The dimmer scales the intensity, 2.5 × 0.5 = 1.25, and is held to 1 at most, so 3.0 below
    // leaves 2.5 unchanged.
    EXPECT_EQ(scene.intensity, 1.25f);
    EXPECT_EQ(scene.kind, 1);
    EXPECT_EQ(scene.cone, 0.75f);
    EXPECT_TRUE(scene.is_valid());
    EXPECT_EQ(spot.scene_light(3.0f).intensity, 2.5f);
}

// Emitter indices of 4 and more reach the next module's keys: the repeat is left out and
// counted instead of failing the frame later.
TEST(ArenaPracticalLights, RepeatedKeysAreSkippedAndCounted) {
    arena_data::PreparedArenaData arena;
    arena_data::ArenaModule first;
    first.index = 0;
    // Emitters are taken in stored order, so 4 claims 0x2004 before module 1 is reached. Sorting
    // them by index would change the expected keys below.
    first.practical_lights = {module_light(4, false), module_light(0, false)};
    arena_data::ArenaModule second;
    second.index = 1;
    second.practical_lights = {module_light(0, false), module_light(1, false)};
    arena.modules = {first, second};
    arena_data::ArenaRelayUnderpass underpass;
    underpass.index = 0;
    for (std::uint32_t i = 0; i < 18; ++i) {
        arena_data::ArenaUnderpassPracticalLight l;
        l.index = i;
        // Gives the light a direction with a length to divide by.
        l.direction_y_permille = -1000;
        underpass.practical_lights.push_back(l);
    }
    arena_data::ArenaRelayUnderpass next;
    next.index = 1;
    next.practical_lights.resize(1);
    next.practical_lights[0].direction_y_permille = -1000;
    arena.relay_underpasses = {underpass, next};

    const auto compiled = compile_arena_practical_lights(arena);
    std::vector<std::uint32_t> keys;
    for (const auto& l : compiled.lights)
        keys.push_back(l.key);
    // Underpass 0's lights 16 and 17 take 0x3010 and 0x3011, so underpass 1's light 0 (0x3010)
    // is a repeat, as is module 1's emitter 0 (0x2004, taken by module 0's emitter 4).
    ASSERT_EQ(compiled.lights.size(), 18u + 3u);
    // The first light to take a key keeps it and the later one is left out. 19 underpass and 4
    // module lights make 23, less the two repeats gives 21.
    EXPECT_EQ(compiled.skipped_keys, 2u);
    EXPECT_EQ(keys[17], 0x3011u);
    EXPECT_EQ(keys[18], 0x2004u);  // module 0, emitter 4
    EXPECT_EQ(keys[19], 0x2000u);
    EXPECT_EQ(keys[20], 0x2005u);  // module 1, emitter 1; its emitter 0 repeated 0x2004
    EXPECT_EQ(compiled.lights[20].owner_index, 1u);
}

TEST(ShipInspectionLights, FiveLightsInOrder) {
    const auto lights = ship_inspection_lighting::ship_inspection_lights();
    struct Want {
        std::uint64_t id;
        std::uint8_t kind;
        Vec3 color, position, direction;
        float intensity, range;
    };
    // Ids count up in table order, so the order itself is checked. Kind 2 rows have a direction
    // but no position or range, kind 0 rows a position and a range but no direction, and the kind
    // 3 row none of these; the unused values must be zero. The two kind 0 lights mirror each other
    // at x = 6.2 and −6.2.
    const Want want[5] = {
        {0xE000000000000000ull, 2, {1.0f, 0.96f, 0.9f}, {}, {-0.4f, -0.82f, -0.4f}, 3.2f, 0.0f},
        {0xE000000000000001ull, 0, {0.67f, 0.79f, 1.0f}, {6.2f, 9.7f, -3.5f}, {}, 0.8f, 28.0f},
        {0xE000000000000002ull, 2, {0.92f, 0.95f, 1.0f}, {}, {-0.22f, 0.8f, 0.56f}, 0.8f, 0.0f},
        {0xE000000000000003ull, 3, {0.1f, 0.11f, 0.12f}, {}, {}, 1.0f, 0.0f},
        {0xE000000000000004ull, 0, {0.92f, 0.95f, 1.0f}, {-6.2f, 9.7f, -3.5f}, {}, 0.8f, 28.0f},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(lights[i].id.get(), want[i].id);
        EXPECT_EQ(lights[i].kind, want[i].kind);
        EXPECT_EQ(lights[i].color, want[i].color);
        EXPECT_EQ(lights[i].position, want[i].position);
        EXPECT_EQ(lights[i].direction, want[i].direction);
        EXPECT_EQ(lights[i].intensity, want[i].intensity);
        EXPECT_EQ(lights[i].range, want[i].range);
        EXPECT_EQ(lights[i].cone, 0.0f);
        EXPECT_EQ(lights[i].auxiliary, 0u);
    }
}

}  // namespace
}  // namespace lighting_test
}  // namespace drav_game_presentation
