/*
 * Checks how an arena module's row becomes something to draw: level-of-detail paths from the model
 * path, a profile and material channels from the row, and a transform from its position, footprint
 * and turns. These tests compare with fixed tables. The narrowing test instead sends thousands of
 * doubles to a Python script and compares its answers with numeric::f64_to_f32 bit by bit, pairing
 * them by position, so values and answer lines must keep the same order.
 */
#include "drav_game_product/arena_presentation/module_meshes.h"
#include "drav_game_product/arena_presentation/numeric.h"

#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace drav_game_product::arena_presentation {
namespace module_meshes_test {

namespace {

using drav_presentation::Vec3;

TEST(ModuleLods, OnlyBarrierAndHabitatModelsHaveAReducedLevel) {
    struct Case {
        std::string_view path;
        std::optional<std::string_view> level;
    };
    // The extension matches in any letter case and comes back as lowercase .glb. Only the last dot
    // starts it, so hab-block-a.b keeps its inner dot. A path that already ends in -lod1 or -lod2
    // gets no level, which stops levels being derived from levels.
    const Case cases[] = {
        {"models/modules/barrier-corner-l-2x2.glb", "models/modules/barrier-corner-l-2x2-lod1.glb"},
        {"models/modules/barrier-corner-l-2x2.GLB", "models/modules/barrier-corner-l-2x2-lod1.glb"},
        {"models/modules/hab-block-c-8x7-l3.gLb", "models/modules/hab-block-c-8x7-l3-lod1.glb"},
        {"models/modules/hab-block-c-8x7-l3-lod1.glb", std::nullopt},
        {"models/modules/hab-block-c-8x7-l3-lod2.glb", std::nullopt},
        {"models/modules/cover-1x1.glb", std::nullopt},
        {"models/modules/barrier-wall.gltf", std::nullopt},
        {"models/modules/barrier-wall", std::nullopt},
        {"models/modules/barrier.v2/wall", std::nullopt},
        {"models/modules/hab-block-a.b.glb", "models/modules/hab-block-a.b-lod1.glb"},
    };
    for (const Case& c : cases) {
        const auto lods = module_meshes::module_lods(c.path);
        ASSERT_TRUE(lods) << c.path;
        // Two layers are checked: the outer result says whether the path was accepted, the inner
        // optional whether the model has a level at all.
        ASSERT_EQ(lods->has_value(), c.level.has_value()) << c.path;
        if (!c.level) continue;
        EXPECT_EQ((*lods)->reduced.as_str(), *c.level);
        // There is one reduced file per model, so the coarse level names the same file as the
        // reduced one.
        EXPECT_EQ((*lods)->coarse.as_str(), *c.level);
    }
    // A level path that is no locator (a backslash) is refused.
    const auto bad = module_meshes::module_lods("models/modules/barrier-a\\b.glb");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), 72);
}

// Fields not passed here keep the row's defaults, which the plain material case below relies on.
arena_data::ArenaModule module(std::string model, arena_data::ArenaModuleLayer layer,
                               std::string material_set = "") {
    arena_data::ArenaModule m;
    m.model = std::move(model);
    m.layer = layer;
    m.material_set = std::move(material_set);
    return m;
}

TEST(ModuleMaterial, ProfileRules) {
    using L = arena_data::ArenaModuleLayer;
    struct Case {
        arena_data::ArenaModule module;
        std::uint32_t profile;
    };
    // The order of the rules shows in the overlaps. A compiled material set beats the model name,
    // so the ridge gives 7 and not 2, and the rock deck 1 and not 6. The rock deck's 6 holds on
    // the Platform layer only, "ridge" matches in any letter case, and otherwise the layer
    // decides.
    const Case cases[] = {
        {module("models/modules/ridge-a.glb", L::Platform, "compiled-industrial-v2"), 7},
        {module("models/modules/platform-4x4-exposed-rock-deck.glb", L::Platform,
                "compiled-industrial-v1"),
         1},
        {module("models/modules/platform-4x4-exposed-rock-deck.glb", L::Platform), 6},
        {module("models/modules/platform-4x4-exposed-rock-deck.glb", L::Cover), 1},
        {module("models/modules/Platform-RIDGE-line.glb", L::Platform), 2},
        {module("models/modules/x.glb", L::Platform), 0},
        {module("models/modules/x.glb", L::Structures), 1},
        {module("models/modules/x.glb", L::Cover), 1},
        {module("models/modules/x.glb", L::Boundary), 3},
        {module("models/modules/x.glb", L::Decoration), 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(module_meshes::module_profile(c.module), c.profile) << c.module.model;
        const auto material = module_meshes::module_material(c.module, false);
        ASSERT_TRUE(material.material.procedural_terrain);
        // The profile travels as a float in the terrain's last component; whole numbers this small
        // are exact, so equality is a fair test.
        EXPECT_EQ(material.material.procedural_terrain->d, static_cast<float>(c.profile));
    }
}

TEST(ModuleMaterial, ChannelsFromTheModuleRow) {
    auto m =
        module("models/modules/x.glb", arena_data::ArenaModuleLayer::Boundary, "industrial-dark");
    m.surface_seed = 40001;
    m.decal_quarter_turns = 3;
    // Permille fields are divided by 1000, so 120 becomes 0.12, while relief, panel density and
    // rock frequency are also mapped onto ranges of their own.
    m.damage_permille = 120;
    m.grime_permille = 1000;
    m.scorch_permille = 0;
    m.emissive_wear_permille = 333;
    m.relief_permille = 500;
    m.panel_density_permille = 200;
    m.metal_rock_blend_permille = 250;
    m.rock_frequency_permille = 100;
    m.strata_permille = 900;
    const auto got = module_meshes::module_material(m, true);
    const auto& c = got.material;
    ASSERT_TRUE(c.surface_treatment);
    EXPECT_EQ(c.surface_treatment->weights,
              (std::array<float, 5>{40001.0f, 0.12f, 1.0f, 0.0f, 0.333f}));
    EXPECT_EQ(c.surface_treatment->value, 3.0f);
    EXPECT_EQ(c.surface_treatment->mode, 1.0f);
    // Relief 500 gives 0.2 + 1.3 * 0.5 = 0.85 and panel density 200 gives 0.25 + 3.75 * 0.2 = 1.
    // The comparison is exact, so the order of the float operations matters: dividing first could
    // change the last bit.
    EXPECT_EQ(c.procedural_material->values,
              (std::array<float, 4>{0.2f + 1.3f * 500.0f / 1000.0f, 1.65f, 0.32f,
                                    0.25f + 3.75f * 200.0f / 1000.0f}));
    EXPECT_EQ(*c.procedural_terrain, (drav_presentation::ProceduralTerrain{
                                         0.25f, 0.35f + 3.65f * 100.0f / 1000.0f, 0.9f, 3.0f}));
    EXPECT_EQ(c.debug_color, (drav_presentation::DebugColor{0.08f, 0.72f, 0.96f, 1.0f}));
    EXPECT_FALSE(c.effect);
    EXPECT_FALSE(c.emissive_groups);
    EXPECT_FALSE(c.surface_reveal);
    EXPECT_EQ(got.render_class, 2u);
    EXPECT_EQ(got.dither.phase, 2);
    EXPECT_TRUE(c.is_valid());

    const auto plain = module_meshes::module_material(
        module("models/modules/x.glb", arena_data::ArenaModuleLayer::Platform, "industrial"),
        false);
    EXPECT_EQ(plain.material.surface_treatment->mode, 0.0f);
    // Channels left unset must not be read as zero: the formulas above would then give 0.2 for
    // relief and 0.25 for panel density, not 0.55 and 1.
    EXPECT_EQ(plain.material.procedural_material->values,
              (std::array<float, 4>{0.55f, 1.65f, 0.32f, 1.0f}));
    EXPECT_EQ(*plain.material.procedural_terrain,
              (drav_presentation::ProceduralTerrain{0.0f, 1.0f, 0.35f, 0.0f}));
    EXPECT_FALSE(plain.material.debug_color);
}

TEST(ModuleTransform, FootprintCentreAndQuarterTurns) {
    arena_data::ArenaModule m;
    m.world_x = 100;
    m.world_y = 4;
    m.world_z = -20;
    m.footprint_width_cells = 2;
    m.footprint_height_cells = 3;
    struct Case {
        std::uint32_t turns;
        bool reflected;
        Vec3 position;
        double yaw_degrees;
    };
    // With tiles of 8 the footprint measures 16 by 24, so its centre lies 8 and 12 from the
    // corner: 100 + 8 = 108 and -20 + 12 = -8. An odd turn swaps the two halves, giving 112 and
    // -12. Five turns equal one.
    const Case cases[] = {
        {0, false, {108, 4, -8}, 0},    {1, false, {112, 4, -12}, -90},
        {2, true, {108, 4, -8}, -180},  {3, false, {112, 4, -12}, -270},
        {5, false, {112, 4, -12}, -90},
    };
    for (const Case& c : cases) {
        m.rotation_quarter_turns = c.turns;
        m.reflected = c.reflected;
        const auto t = module_meshes::module_transform(m, 8);
        EXPECT_EQ(t.position, c.position) << c.turns;
        // Reflection only flips the x scale; position and rotation stay those of the unreflected
        // module.
        EXPECT_EQ(t.scale, (Vec3{c.reflected ? -1.0f : 1.0f, 1.0f, 1.0f}));
        // Half the yaw in radians, as a quaternion needs. Its sign is checked too: three turns
        // must give w and y both near -0.707, although the negated quaternion would describe the
        // same rotation.
        const double half = c.yaw_degrees * 3.14159265358979 / 360.0;
        EXPECT_NEAR(t.rotation.w, std::cos(half), 1e-6) << c.turns;
        EXPECT_NEAR(t.rotation.y, std::sin(half), 1e-6) << c.turns;
        EXPECT_EQ(t.rotation.x, 0.0f);
        EXPECT_EQ(t.rotation.z, 0.0f);
    }
    m.rotation_quarter_turns = 1;
    const auto one = module_meshes::module_transform(m, 8);
    // Exact, unlike the loop's tolerance: the angle has to be the float quarter turn, halved and
    // passed to the float cosine and sine.
    EXPECT_EQ(one.rotation.w, std::cos(-1.5707964f / 2.0f));
    EXPECT_EQ(one.rotation.y, std::sin(-1.5707964f / 2.0f));
}

// SplitMix64: the state advances by a fixed odd step, wrapping at 64 bits, and a mixed copy is
// returned. With a fixed seed every run tests the same values, so a failure can be repeated.
std::uint64_t split_mix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

TEST(ShortestNarrowing, MatchesStrtofOfTheShortestText) {
    std::vector<double> values;
    std::uint64_t state = 0x5EED;
    for (int i = 0; i < 10000; ++i) {
        std::uint64_t bits = split_mix(state);
        // Odd rounds keep the raw bits, which mostly lie outside the float range and may be
        // infinite or NaN.
        if (i % 2 == 0) {
            // Keep the exponent near the 32-bit range, where rounding matters.
            const std::uint64_t exponent = 873 + ((bits >> 52) & 0x7FF) % 279;
            // Sign and fraction stay and only the exponent is replaced. It runs from 873 to 1151,
            // that is 2^-150 to 2^128 after taking off 1023, one step past the floats at either
            // end.
            bits = (bits & 0x800FFFFFFFFFFFFFull) | (exponent << 52);
        }
        values.push_back(drav_core::bit_cast<double>(bits));
    }
    // Points exactly halfway between two floats, where the shortest text and the rounding of
    // the double part (1 + 2^-24 reads as 1.0000001 but rounds to 1), and their neighbours.
    for (int i = 0; i < 400; ++i) {
        const std::uint64_t bits = split_mix(state);
        std::uint32_t pattern = static_cast<std::uint32_t>(bits);
        if (i % 4 == 0) pattern = (pattern & 0x807FFFFFu) | (1u << 23);  // near the smallest
        // Clearing the last bit makes low the even neighbour, the one that rounding ties to even
        // would pick, so a text that reads up gives a different answer.
        const float low = drav_core::bit_cast<float>(pattern & 0xFFFFFFFEu);
        const float high =
            std::nextafter(low, std::signbit(low) ? -std::numeric_limits<float>::infinity()
                                                  : std::numeric_limits<float>::infinity());
        // A random pattern can be infinite or NaN and then has no midpoint, so fewer than 400
        // points may be added.
        if (!std::isfinite(low) || !std::isfinite(high)) continue;
        // Exact: the midpoint of two neighbouring floats needs just one more bit than a float
        // holds, and a double has plenty to spare.
        const double half = (static_cast<double>(low) + static_cast<double>(high)) / 2.0;
        values.insert(values.end(), {half, std::nextafter(half, 0.0), std::nextafter(half, 1e300),
                                     std::nextafter(half, -1e300)});
    }
    // Includes both zeros, values around the largest float, values too small for any float, and
    // whole-number ties such as 16777217, which lies between 16777216 and 16777218.
    for (double v : {1.0000000596046448, 0.1, -0.0, 0.0, 1e39, -1e39, 3.4028234663852886e38,
                     3.4028235e38, 1e-46, -1e-50, 1.5e-45, 16777217.0, 33554431.0,
                     0.30000000000000004, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), 5e-324}) {
        values.push_back(v);
    }
    std::string requests;
    for (double v : values) {
        char text[24];
        // Sent as 16 hex digits, since decimal text could lose the sign of a zero, the bits of a
        // NaN or the last digits.
        std::snprintf(text, sizeof text, "%016llx",
                      static_cast<unsigned long long>(drav_core::bit_cast<std::uint64_t>(v)));
        requests += text;
        requests += '\n';
    }
    const auto result = drav_test::run_python("f64_shortest_narrow.py", {}, requests);
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::size_t i = 0;
    std::size_t in_range = 0;
    for (std::string line; std::getline(lines, line); ++i) {
        // Stops before indexing past the end if the script prints too many lines; the count after
        // the loop catches too few.
        ASSERT_LT(i, values.size());
        const auto got = numeric::f64_to_f32(values[i]);
        // A refusal is the bare code, which cannot be mistaken for a result because those are
        // eight hex digits long.
        if (line == "71") {
            ASSERT_FALSE(got) << values[i];
            EXPECT_EQ(got.error(), 71);
            continue;
        }
        ASSERT_TRUE(got) << values[i];
        char text[16];
        std::snprintf(text, sizeof text, "%08x", drav_core::bit_cast<std::uint32_t>(*got));
        // Comparing the bits as text tells -0 from 0, which == on floats would not.
        ASSERT_EQ(text, line) << values[i];
        if (std::fabs(values[i]) > 1e-30) ++in_range;
    }
    EXPECT_EQ(i, values.size());
    // Keeps the test from passing on refusals and tiny values alone.
    EXPECT_GT(in_range, 4000u);
    EXPECT_EQ(*numeric::f64_to_f32(0.1), 0.1f);
    // A tie reads as its text: 1 + 2^-24 is written 1.0000000596046448, which reads up, where the
    // double's rounding, ties to even, gives 1.
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(*numeric::f64_to_f32(1.0 + 0x1p-24)), 0x3F800001u);
    // Too large a value and NaN are both errors; neither may come back as an infinite or NaN
    // float.
    EXPECT_EQ(numeric::f64_to_f32(1e39).error(), 71);
    EXPECT_EQ(numeric::f64_to_f32(std::nan("")).error(), 71);
}

}  // namespace
}  // namespace module_meshes_test
}  // namespace drav_game_product::arena_presentation
