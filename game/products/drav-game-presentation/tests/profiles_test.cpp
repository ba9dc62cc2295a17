/*
 * Checks the presentation rules for relay shields, the hangar core mechanism, materialization,
 * combat meshes and thrusters, partly against fixed numbers and partly against a Python reference.
 * A reference test writes one text request per case, runs the script once for the batch, and
 * compares each answer line with text built from the C++ result. Floats travel as hex of their
 * bits in both directions, so those comparisons are exact. Answers are matched by position, so
 * requests and checks must run through the cases in the same order.
 */
#include "drav_game_presentation/profiles.h"

#include "arena_data/tables.h"
#include "drav_test/float_bits.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace drav_game_presentation {
namespace profiles_test {

namespace {

using drav_test::float_bits_hex;

using drav_presentation::Vec3;

// Runs the reference and answers its lines, each without the request words it echoes.
std::vector<std::string> reference(const std::string& requests, std::size_t echoed_words) {
    const auto result = drav_test::run_python("game_presentation_profiles.py", {}, requests);
    // This is an EXPECT because ASSERT needs a function returning void. After a failed run the
    // function still returns whatever lines came out, so callers check the count or index with
    // at().
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> answers;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string w;
        // The second condition ends the loop early on a line with fewer words than expected,
        // leaving an empty answer that then fails the comparison.
        for (std::size_t i = 0; i < echoed_words && words >> w; ++i) {
        }
        std::string rest;
        std::getline(words, rest);
        // After the echoed words the rest still starts with the separating space, which is cut off
        // here. An empty rest is passed on as it is, because substr(1) on an empty string throws.
        answers.push_back(rest.empty() ? rest : rest.substr(1));
    }
    return answers;
}

// Builds one part from plain values, with offset and half extents in x, y, z order and
// millimeters. A parent of nullopt marks a part that hangs from nothing. Fields not named here
// keep their defaults.
arena_data::ArenaInfrastructureComponent component(std::optional<std::uint32_t> parent,
                                                   std::uint32_t index,
                                                   arena_data::ArenaInfrastructureRole role,
                                                   std::int32_t scale, std::int32_t turns,
                                                   std::array<std::int32_t, 3> offset,
                                                   std::array<std::int32_t, 3> half) {
    arena_data::ArenaInfrastructureComponent c;
    c.parent = parent;
    c.index = index;
    c.role = role;
    c.scale_permille = scale;
    c.yaw_quarter_turns = turns;
    c.final_x_millimeters = offset[0];
    c.final_y_millimeters = offset[1];
    c.final_z_millimeters = offset[2];
    c.local_half_extent_x_millimeters = half[0];
    c.local_half_extent_y_millimeters = half[1];
    c.local_half_extent_z_millimeters = half[2];
    return c;
}

// Writes a header with the part count and then one line per part, so the reader knows where each
// program ends. The order of the fields on a line is the format the script reads and must change
// on both sides together.
std::string fit_request(const std::vector<arena_data::ArenaInfrastructureComponent>& parts) {
    std::ostringstream r;
    r << "shield_fit " << parts.size() << "\n";
    for (const auto& c : parts) {
        // The cast to a signed 64-bit type lets a missing parent be written as -1. With the bare
        // unsigned value, both branches would become unsigned and -1 would print as 4294967295.
        r << (c.parent ? static_cast<std::int64_t>(*c.parent) : -1) << " " << c.index << " "
          << static_cast<int>(c.role) << " " << c.scale_permille << " " << c.yaw_quarter_turns
          << " " << c.final_x_millimeters << " " << c.final_y_millimeters << " "
          << c.final_z_millimeters << " " << c.local_half_extent_x_millimeters << " "
          << c.local_half_extent_y_millimeters << " " << c.local_half_extent_z_millimeters << "\n";
    }
    return r.str();
}

// Puts a shield in the form of a reference answer: "none", or the centre and radius as four bit
// patterns. Comparing bits also tells 0 from -0, which == would not.
std::string shield_text(const std::optional<relay_shield::RelayShieldGeometry>& g) {
    if (!g) return "none";
    return float_bits_hex(g->centre.x) + " " + float_bits_hex(g->centre.y) + " " +
           float_bits_hex(g->centre.z) + " " + float_bits_hex(g->radius);
}

// Covers a socket without any infrastructure product, where the sphere comes from the tile size
// and the socket position alone.
TEST(RelayShield, DefaultSphereAtTileTwelve) {
    arena_data::PreparedArenaData arena;
    arena.tile_size = 12;
    arena_data::ArenaSocket relay;
    relay.world_x = 30;
    relay.world_z = -6;
    arena.sockets = {relay};
    const auto g = relay_shield::relay_shield_geometry(arena, 0);
    ASSERT_TRUE(g);
    // The radius is the half diagonal of a box with half extents 2.4, 3.2 and 2.4, enlarged by 8
    // percent: sqrt(21.76) * 1.08, about 5.038. The tolerance is there because this side is worked
    // out in double.
    EXPECT_NEAR(g->radius, std::sqrt(3.2 * 3.2 + 2 * 2.4 * 2.4) * 1.08, 1e-5);
    // The base lies 0.155 tiles up, 1.86 at tile size 12, and the centre 3.2 above that, at 5.06.
    EXPECT_NEAR(g->centre.y - 0.155 * 12, 3.2, 1e-5);
    EXPECT_EQ(g->centre.x, 30.0f);
    EXPECT_EQ(g->centre.z, -6.0f);
    // All five words of the request are echoed, so five are skipped. at(0) throws if the script
    // gave no line, which fails the test cleanly.
    EXPECT_EQ(shield_text(g), reference("shield_default 12 30 -6 -\n", 5).at(0));
}

TEST(RelayShield, HangarRootAndMissingSocketsHaveNoShield) {
    arena_data::PreparedArenaData arena;
    arena.tile_size = 8;
    arena.sockets.resize(1);
    arena.sockets[0].kind = arena_data::ArenaSocketKind::HangarRoot;
    EXPECT_FALSE(relay_shield::relay_shield_geometry(arena, 0));
    // With one socket in the arena, index 1 is just past the end and must give no shield.
    EXPECT_FALSE(relay_shield::relay_shield_geometry(arena, 1));
}

TEST(RelayShield, FittedToTheTowerPartsMatchesTheReference) {
    using Role = arena_data::ArenaInfrastructureRole;
    // Each inner list is one program, and a part's parent refers to the index of another part in
    // it. In the third program the single part calls itself 3, although only 0 would fit. In the
    // last one each offset fits in 32 bits, but their sum, 4000000000, is above the limit of
    // 2147483647.
    const std::vector<std::vector<arena_data::ArenaInfrastructureComponent>> programs = {
        // Chained towers, an odd turn exchanging x and z, a parent listed later (origin).
        {component(std::nullopt, 0, Role::BayCollar, 1000, 0, {0, 0, 0}, {5000, 400, 5000}),
         component(0, 1, Role::TowerFrame, 1000, 0, {100, 2500, -300}, {1200, 2500, 900}),
         component(1, 2, Role::TowerEnergy, 850, 1, {0, 3100, 0}, {600, 700, 1500}),
         component(4, 3, Role::Beacon, 1250, 3, {-400, 800, 200}, {200, 300, 250}),
         component(2, 4, Role::TowerCrown, 1000, 2, {10, 900, 20}, {900, 450, 800})},
        // Bay parts only: no shield.
        {component(std::nullopt, 0, Role::BayCollar, 1000, 0, {0, 0, 0}, {1, 1, 1}),
         component(0, 1, Role::Lift, 1000, 0, {0, 5, 0}, {1, 1, 1})},
        // An own index outside the program.
        {component(std::nullopt, 3, Role::TowerFrame, 1000, 0, {0, 0, 0}, {1, 1, 1})},
        // Offsets that overflow 32 bits along the chain.
        {component(std::nullopt, 0, Role::TowerFrame, 1000, 0, {2000000000, 0, 0}, {1, 1, 1}),
         component(0, 1, Role::TowerFrame, 1000, 0, {2000000000, 0, 0}, {1, 1, 1})},
    };
    std::string requests;
    for (const auto& p : programs)
        requests += fit_request(p);
    // Only the request name and the part count are echoed, and a program gets one answer line
    // however many part lines it has.
    const auto answers = reference(requests, 2);
    // Must stop the test on a mismatch, since the loop below indexes answers by program.
    ASSERT_EQ(answers.size(), programs.size());
    for (std::size_t i = 0; i < programs.size(); ++i) {
        EXPECT_EQ(shield_text(relay_shield::fitted_relay_shield(programs[i])), answers[i]) << i;
    }
    // These two pin the outcome itself. The loop above would also pass if both sides answered
    // "none" to everything.
    EXPECT_TRUE(relay_shield::fitted_relay_shield(programs[0]));
    EXPECT_FALSE(relay_shield::fitted_relay_shield(programs[1]));

    // In the world the fitted sphere sits on the socket's base; the assembly form is lifted
    // by the root height instead.
    arena_data::PreparedArenaData arena;
    arena.tile_size = 10;
    arena_data::ArenaInfrastructureProduct assembly;
    assembly.components = programs[0];
    assembly.root_y_millimeters = 1500;
    arena.infrastructure_products = {assembly};
    arena_data::ArenaSocket s;
    s.world_x = 7;
    s.world_z = 9;
    // Links the socket to the first entry of infrastructure_products, so the shield is fitted to
    // its parts instead of using the default sphere.
    s.deployment_assembly_index = 0;
    arena.sockets = {s};
    const auto fitted = *relay_shield::fitted_relay_shield(programs[0]);
    const auto world = relay_shield::relay_shield_geometry(arena, 0);
    ASSERT_TRUE(world);
    // The base height is 0.155 * 10 = 1.55. The sums are written in float and in this order
    // because Vec3 is compared exactly, and a double calculation could round differently.
    EXPECT_EQ(world->centre, (Vec3{7.0f + fitted.centre.x, 0.155f * 10.0f + fitted.centre.y,
                                   9.0f + fitted.centre.z}));
    EXPECT_EQ(world->radius, fitted.radius);
    const auto lifted = relay_shield::fitted_relay_shield_geometry(assembly);
    ASSERT_TRUE(lifted);
    // The root height of 1500 mm becomes 1.5 in world units. No socket position or tile base is
    // added in this form.
    EXPECT_EQ(lifted->centre.y, fitted.centre.y + 1.5f);
    // Bay parts only fall back to the default sphere.
    arena.infrastructure_products[0].components = programs[1];
    // The assembly is still linked, but its parts yield no fitted sphere, so the result must equal
    // the default for tile size 10 at (7, 9).
    EXPECT_EQ(shield_text(relay_shield::relay_shield_geometry(arena, 0)),
              reference("shield_default 10 7 9 -\n", 5).at(0));
}

TEST(CoreMechanism, PoseAndAdvanceMatchTheReference) {
    // Besides values inside 0 to 1, the list holds both ends, values beyond each end, NaN and
    // infinity, so the handling of bad progress is compared as well.
    const std::vector<float> progress = {0.0f, 0.5f, 1.0f,     0.25f, 0.999f, -2.0f,
                                         3.0f, NAN,  INFINITY, 0.1f,  0.73f};
    std::string requests;
    for (float p : progress)
        requests += "pose " + float_bits_hex(p) + "\n";
    const auto answers = reference(requests, 2);
    ASSERT_EQ(answers.size(), progress.size());
    for (std::size_t i = 0; i < progress.size(); ++i) {
        const auto pose = core_mechanism::hangar_core_mechanism_pose(progress[i]);
        EXPECT_EQ(float_bits_hex(pose.progress) + " " + std::to_string(pose.angle) + " " +
                      float_bits_hex(pose.remaining) + " " + std::to_string(pose.at_rest),
                  answers[i])
            << progress[i];
    }
    const auto half = core_mechanism::hangar_core_mechanism_pose(0.5f);
    // Half progress gives -4500, half of the -9000 expected below.
    EXPECT_EQ(half.angle, -4500);
    EXPECT_EQ(half.remaining, 0.5f);
    // A NaN progress must not reach the pose: it gives the angle -9000 and counts as at rest.
    const auto nan = core_mechanism::hangar_core_mechanism_pose(NAN);
    EXPECT_EQ(nan.angle, -9000);
    EXPECT_EQ(nan.at_rest, 1);

    struct Move {
        float current, target, dt, want;
    };
    // A dt of 0.375 moves the value by 0.5, so the whole way takes 0.75. A large dt stops at the
    // target, a negative dt changes nothing, and a NaN in dt or current jumps to the target. In
    // the last case the target 2.0 is cut to 1.0, which 0.4 reaches with a dt of 0.75.
    const Move moves[] = {
        {0.0f, 1.0f, 0.375f, 0.5f}, {1.0f, 0.0f, 0.375f, 0.5f}, {0.0f, 1.0f, NAN, 1.0f},
        {0.2f, 1.0f, 5.0f, 1.0f},   {0.9f, 0.2f, -1.0f, 0.9f},  {NAN, 0.3f, 0.1f, 0.3f},
        {0.4f, 2.0f, 0.75f, 1.0f},
    };
    requests.clear();
    for (const Move& m : moves) {
        requests += "advance " + float_bits_hex(m.current) + " " + float_bits_hex(m.target) + " " +
                    float_bits_hex(m.dt) + "\n";
    }
    const auto advanced = reference(requests, 4);
    for (std::size_t i = 0; i < std::size(moves); ++i) {
        const float got = core_mechanism::advance_hangar_core_mechanism(
            moves[i].current, moves[i].target, moves[i].dt);
        // The hand-written value catches an error shared by both implementations, and the bit
        // comparison after it catches any rounding difference between them.
        EXPECT_EQ(got, moves[i].want) << i;
        EXPECT_EQ(float_bits_hex(got), advanced.at(i)) << i;
    }
}

// Lists the stored fields in the order the reference prints them, then the resolve fraction, which
// is a method call. A new field has to be added in the script at the same place.
std::string materialization_text(const materialization::HangarMaterializationPresentation& m) {
    return float_bits_hex(m.elapsed) + " " + float_bits_hex(m.progress) + " " +
           float_bits_hex(m.flash) + " " + std::to_string(m.phase) + " " +
           std::to_string(m.in_progress) + " " + std::to_string(m.complete) + " " +
           float_bits_hex(m.resolve_fraction());
}

TEST(Materialization, SweepMatchesTheReference) {
    std::string requests;
    std::vector<std::pair<float, std::pair<int, bool>>> cases;
    // Steps elapsed time by 0.02 from -0.1 to 5.4, so it starts before zero and runs past the end.
    // Dividing an integer avoids the drift of adding 0.02 over and over. With three modes this
    // gives 276 * 3 = 828 cases.
    for (int k = -5; k <= 270; ++k) {
        for (int mode = 0; mode < 3; ++mode) {
            const float e = static_cast<float>(k) / 50.0f;
            cases.push_back({e, {mode, true}});
        }
    }
    // Adds exact boundary times and non-finite values. These are also the only cases with the
    // active flag off.
    for (float e : {0.3f, 0.8f, 1.2f, 3.2f, 4.2f, 5.0f, NAN, INFINITY, -INFINITY}) {
        cases.push_back({e, {0, true}});
        cases.push_back({e, {1, false}});
    }
    for (const auto& [e, how] : cases) {
        requests += "mat " + float_bits_hex(e) + " " + std::to_string(how.first) + " " +
                    std::to_string(how.second ? 1 : 0) + "\n";
    }
    // Tick requests have four words like the "mat" ones, so both kinds can share one run and one
    // echo count.
    for (int t = 0; t <= 320; t += 1)
        requests += "ticks " + std::to_string(t) + " 2 1\n";
    const auto answers = reference(requests, 4);
    // 321 is the number of ticks from 0 to 320 inclusive.
    ASSERT_EQ(answers.size(), cases.size() + 321);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto m = materialization::hangar_materialization_presentation(
            cases[i].first, static_cast<std::uint8_t>(cases[i].second.first),
            cases[i].second.second);
        // ASSERT stops at the first difference, as a wrong formula would otherwise report hundreds
        // of cases.
        ASSERT_EQ(materialization_text(m), answers[i]) << cases[i].first;
    }
    for (int t = 0; t <= 320; ++t) {
        const auto m = materialization::hangar_materialization_presentation_for_ticks(
            static_cast<std::uint16_t>(t), 2, true);
        // The tick answers follow all the elapsed-time answers, hence the offset by cases.size().
        ASSERT_EQ(materialization_text(m), answers[cases.size() + static_cast<std::size_t>(t)])
            << t;
    }
}

// Pins the edges by hand: a phase begins exactly at its boundary, so 0.3 is already phase 1 while
// 0.29 is still phase 0.
TEST(Materialization, PhaseBoundariesAndTicks) {
    const auto at = [](float e) {
        return materialization::hangar_materialization_presentation(e, 0, true);
    };
    EXPECT_EQ(at(0.3f).phase, 1);
    EXPECT_EQ(at(0.3f).flash, 0.18f);
    EXPECT_EQ(at(0.3f).progress, 0.06f);
    EXPECT_EQ(at(4.2f).phase, 5);
    EXPECT_EQ(at(4.2f).flash, 0.72f);
    EXPECT_EQ(at(0.29f).phase, 0);
    // The expected value follows the float arithmetic of start plus difference: 0.24f - 0.06f
    // rounds to 0.17999999f, and 0.06f is added back.
    EXPECT_EQ(materialization::lerp(0.06f, 0.24f, 1.0f), 0.17999999f + 0.06f);
    const auto ticks = [](std::uint16_t t) {
        return materialization::hangar_materialization_presentation_for_ticks(t, 0, true);
    };
    // Tick 299 is the last unfinished one, and 300 is complete.
    EXPECT_EQ(ticks(299).phase, 5);
    EXPECT_EQ(ticks(299).complete, 0);
    EXPECT_EQ(ticks(300).phase, 6);
    EXPECT_EQ(ticks(300).complete, 1);
    // The largest 16-bit tick must stay complete and not wrap round to an early phase.
    EXPECT_EQ(ticks(65535).complete, 1);
    EXPECT_EQ(at(0.8f).resolve_fraction(), 0.0f);
    // A time before 0.8 is held at 0 and does not give a negative fraction.
    EXPECT_EQ(at(0.5f).resolve_fraction(), 0.0f);
    EXPECT_EQ(at(4.2f).resolve_fraction(), 1.0f);
    // With the flag off the result is complete and in phase 7 whatever the time, yet the elapsed
    // value is kept.
    const auto inactive = materialization::hangar_materialization_presentation(2.0f, 1, false);
    EXPECT_EQ(inactive.phase, 7);
    EXPECT_EQ(inactive.elapsed, 2.0f);
    EXPECT_EQ(inactive.complete, 1);
    // Same time, different mode: the flash is 0.58 in mode 1 and 0.36 in mode 2.
    EXPECT_EQ(materialization::hangar_materialization_presentation(1.0f, 1, true).flash, 0.58f);
    EXPECT_EQ(materialization::hangar_materialization_presentation(1.0f, 2, true).flash, 0.36f);
}

TEST(CombatMeshes, EffectMeshCarriesTheEffectAndItsDebugColour) {
    drav_presentation::MeshEffect effect{3, {0.1f, 0.2f, 0.3f, 4.0f, 5.0f, 6.0f}};
    const auto mesh = combat::effect_mesh(77, {1, 2, 3}, {0, 0, 4}, {2, 2, 2}, 1.5f, effect);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->id.get(), 77u);
    EXPECT_EQ(mesh->asset.as_str(), "models/cube.glb");
    EXPECT_EQ(mesh->render_class, 8u);
    EXPECT_EQ(mesh->resources.part_mask, 0u);
    // The requested alpha of 1.5 is cut to 1.0, and -1.0 further down becomes 0.0.
    EXPECT_EQ(mesh->alpha, 1.0f);
    EXPECT_EQ(mesh->position, (Vec3{1, 2, 3}));
    EXPECT_EQ(mesh->velocity, (Vec3{0, 0, 4}));
    EXPECT_EQ(mesh->scale, (Vec3{2, 2, 2}));
    EXPECT_EQ(mesh->material.effect, effect);
    // The colour is the first three effect parameters with a fixed alpha of 1. The fourth
    // parameter, 4.0, plays no part in it.
    EXPECT_EQ(mesh->material.debug_color, (drav_presentation::DebugColor{0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_FALSE(mesh->material.surface_treatment);
    EXPECT_EQ(mesh->dither.phase, 2);
    EXPECT_TRUE(mesh->is_valid());
    // Kinds 9 to 12 carry no debug colour. Kind 3 above and kind 13 below do, which fixes the
    // upper edge of the range.
    for (std::int32_t kind : {9, 10, 11, 12}) {
        effect.kind = kind;
        const auto plain = combat::effect_mesh(5, {}, {}, {1, 1, 1}, -1.0f, effect);
        ASSERT_TRUE(plain);
        EXPECT_FALSE(plain->material.debug_color) << kind;
        EXPECT_EQ(plain->alpha, 0.0f);
    }
    effect.kind = 13;
    EXPECT_TRUE(combat::effect_mesh(5, {}, {}, {1, 1, 1}, 1.0f, effect)->material.debug_color);
    // Id 0 is refused with an error value, so no mesh with an unusable id is made.
    const auto refused = combat::effect_mesh(0, {}, {}, {1, 1, 1}, 1.0f, effect);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), combat::EffectMeshError::InvalidId);
}

TEST(CombatMeshes, SustainedBeamNormalisesAndClamps) {
    struct Case {
        Vec3 direction;
        float length;
        bool forward, dimmed;
        Vec3 velocity;
        Vec3 scale;
        float alpha;
    };
    // Direction (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A zero, NaN or very short
    // direction, such as 0.0005, falls back to +z. Length is held between 0.05 and 300 and becomes
    // the z scale. A false forward flag mirrors x to -1, and dimming lowers alpha from 0.94 to
    // 0.52.
    const Case cases[] = {
        {{0, 0, 0}, 1000.0f, true, false, {0, 0, 1}, {1, 1, 300}, 0.94f},
        {{0, 3, 4}, 12.0f, false, true, {0, 0.6f, 0.8f}, {-1, 1, 12}, 0.52f},
        {{NAN, 1, 0}, 0.0f, true, false, {0, 0, 1}, {1, 1, 0.05f}, 0.94f},
        {{0.0005f, 0, 0}, 5.0f, true, false, {0, 0, 1}, {1, 1, 5}, 0.94f},
        {{-2, 0, 0}, 5.0f, true, false, {-1, 0, 0}, {1, 1, 5}, 0.94f},
    };
    for (const Case& c : cases) {
        const auto beam = combat::combat_sustained_beam_mesh(9, {4, 5, 6}, c.direction, c.length,
                                                             c.forward, c.dimmed);
        ASSERT_TRUE(beam);
        // The beam's unit direction is carried in the velocity field.
        EXPECT_EQ(beam->velocity, c.velocity);
        EXPECT_EQ(beam->scale, c.scale);
        EXPECT_EQ(beam->alpha, c.alpha);
        EXPECT_EQ(beam->position, (Vec3{4, 5, 6}));
        EXPECT_EQ(beam->material.effect, combat::sustained_beam_effect());
        EXPECT_EQ(beam->resources.part_mask, 0u);
        EXPECT_EQ(beam->material.debug_color,
                  (drav_presentation::DebugColor{0.18f, 0.92f, 1.0f, 1.0f}));
    }
    EXPECT_EQ(combat::sustained_beam_effect().kind, 7);
    // The first three parameters are the same colour as the debug colour checked for every beam
    // above.
    EXPECT_EQ(combat::sustained_beam_effect().parameters,
              (std::array<float, 6>{0.18f, 0.92f, 1.0f, 4.8f, 0.28f, 1.0f}));
}

TEST(ThrusterProfile, RolesAndScalesMatchTheReference) {
    struct Case {
        const char* role;
        const char* region;
        float scale;
    };
    // Mixes main-engine and other roles, regions, and scales that are too large, small, zero,
    // negative or not finite. The expected result of each comes from the reference.
    const Case cases[] = {
        {"main-engine", "engine-center", 3.0f},
        {"main-engine", "engine-left", 0.2f},
        {"main-engine", "engine-center", 1.1f},
        {"yaw", "nose", 7.0f},
        {"main-engine", "x", 0.0f},
        {"main-engine", "x", NAN},
        {"pitch", "x", INFINITY},
        {"main-engine", "x", -1.0f},
    };
    std::string requests;
    for (const Case& c : cases) {
        requests += std::string("thruster ") + c.role + " " + c.region + " " +
                    float_bits_hex(c.scale) + "\n";
    }
    const auto answers = reference(requests, 4);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The function takes the region before the role, while the request line writes the role
        // first.
        const auto p =
            thruster::thruster_presentation_profile(cases[i].region, cases[i].role, cases[i].scale);
        const std::string text =
            p ? std::to_string(p->style) + " " + float_bits_hex(p->plume_speed) + " " +
                    float_bits_hex(p->shape_a) + " " + float_bits_hex(p->shape_b) + " " +
                    float_bits_hex(p->plume_width) + " " + float_bits_hex(p->plume_size) + " " +
                    std::to_string(p->particle_count) + " " + float_bits_hex(p->particle_interval)
              : "none";
        EXPECT_EQ(text, answers[i]) << i;
    }
    const auto big = thruster::thruster_presentation_profile("engine-center", "main-engine", 3.0f);
    ASSERT_TRUE(big);
    // A scale of 3.0 is cut to 1.5, and the width follows the cut value: 0.064 * 1.5 = 0.096.
    EXPECT_EQ(big->plume_size, 1.5f);
    EXPECT_EQ(big->plume_width, 0.064f * 1.5f);
    EXPECT_NEAR(big->plume_width, 0.096, 1e-7);
    EXPECT_EQ(big->plume_speed, 8.5f);
}

}  // namespace
}  // namespace profiles_test
}  // namespace drav_game_presentation
