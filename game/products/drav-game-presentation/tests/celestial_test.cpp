/*
 * Checks the celestial environments, the skybox mesh made from them, the source keys, and the
 * paths and cache of celestial body assets. Most environment tests compile a map seed or take a
 * catalogue entry and inspect its fields, while the first compares log lines and keys with the
 * output of a Python script. The skybox tests share a helper that builds a mesh, whose packed
 * parameters then feed the key. The path and cache tests use made-up asset paths and need no
 * environment.
 */
#include "drav_game_presentation/celestial.h"
#include "drav_celestial/catalogue.h"
#include "drav_celestial/compiler.h"
#include "drav_core/hex.h"
#include "drav_game_presentation/celestial_body.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace celestial_test {

namespace {

using drav_celestial::BodyKind;
using drav_celestial::CelestialEnvironment;
using drav_celestial::CelestialFamily;
using drav_celestial::compiler::compile_map_seed;
using namespace drav_game_presentation;

constexpr std::uint64_t kSkyId = 0x8000000000000000ull;

// Position and scale are fixed, so differences between two results come from the environment, mask
// or profile. The position uses three different values, so swapped axes would show.
drav_presentation::MeshInstance skybox(const CelestialEnvironment& environment,
                                       std::uint8_t mask = 15, std::uint8_t profile = 0) {
    const auto mesh =
        celestial::celestial_mesh(*drav_presentation::PresentationId::try_new(kSkyId), environment,
                                  {1.0f, 2.0f, 3.0f}, mask, profile, 900.0f);
    EXPECT_TRUE(mesh.has_value());
    return *mesh;
}

// Follows the full route from environment to mesh, packed parameters and key. A refused key
// becomes the text "none", which can be compared like any other result.
std::string key_text(const CelestialEnvironment& environment) {
    const auto parameters = celestial_body::packed_parameters(skybox(environment));
    EXPECT_TRUE(parameters.has_value());
    const auto key = celestial_body::source_key(*parameters);
    return key ? drav_core::hex::lower(*key) : "none";
}

TEST(CelestialEnvironment, LogLinesAndSourceKeysMatchTheReference) {
    const auto result = drav_test::run_python("celestial_sky.py");
    // Stops here if the script fails and shows its error output, since the later comparisons would
    // have nothing to compare with.
    ASSERT_EQ(result.status, 0) << result.err;
    const auto expected = drav_test::key_value_lines(result.out);
    // Names must match those the script prints. The seeds include no value, negatives, 10,000,000
    // and the lowest 64-bit number.
    const std::vector<std::pair<std::string, CelestialEnvironment>> environments = {
        {"titans-veil", drav_celestial::catalogue::titans_veil()},
        {"cinder-eclipse", drav_celestial::catalogue::cinder_eclipse()},
        {"orbital-foundry", drav_celestial::catalogue::orbital_foundry()},
        {"seed:none", compile_map_seed(std::nullopt)},
        {"seed:-1", compile_map_seed(-1)},
        {"seed:0", compile_map_seed(0)},
        {"seed:1", compile_map_seed(1)},
        {"seed:2", compile_map_seed(2)},
        {"seed:3", compile_map_seed(3)},
        {"seed:10000000", compile_map_seed(10'000'000)},
        {"seed:2087", compile_map_seed(2087)},
        {"seed:-9223372036854775808", compile_map_seed(std::numeric_limits<std::int64_t>::min())},
    };
    for (const auto& [name, environment] : environments) {
        const std::string line = celestial::celestial_environment_log(environment, 15, 0);
        // key_value_lines splits at the last blank: rebuild the oracle's whole line.
        const std::string log_prefix = "log " + name + " ";
        // The blank at the end matters: without it, the search for "log seed:1" could stop at the
        // line of "seed:10000000".
        const auto at = result.out.find(log_prefix);
        // Asserted before substr, because the position is used to calculate where the log text
        // starts and ends.
        ASSERT_NE(at, std::string::npos) << name;
        const auto end = result.out.find('\n', at);
        EXPECT_EQ(line, result.out.substr(at + log_prefix.size(), end - at - log_prefix.size()))
            << name;
        EXPECT_EQ(key_text(environment), expected.at("key " + name)) << name;
    }
}

// Seeds wrap into 0..9,999,999, and a missing seed becomes 2087. So -1 gives 9999999, 10,000,001
// gives 1, and the lowest 64-bit value, which ends in 4775808, gives 10,000,000 - 4,775,808 =
// 5224192.
TEST(CelestialEnvironment, SeedNormalisationAndFamilies) {
    struct Row {
        std::optional<std::int64_t> seed;
        std::string id;
        CelestialFamily family;
        std::size_t bodies;
    };
    const std::vector<Row> rows = {
        {std::nullopt, "celestial/map-seed-2087", CelestialFamily::Rocky, 1},
        {-1, "celestial/map-seed-9999999", CelestialFamily::Rocky, 1},
        {10'000'000, "celestial/map-seed-0", CelestialFamily::GasGiant, 2},
        {10'000'001, "celestial/map-seed-1", CelestialFamily::Eclipse, 2},
        {std::numeric_limits<std::int64_t>::min(), "celestial/map-seed-5224192",
         CelestialFamily::GasGiant, 2},
    };
    for (const Row& row : rows) {
        const CelestialEnvironment e = compile_map_seed(row.seed);
        EXPECT_EQ(e.id, row.id);
        EXPECT_EQ(e.family, row.family) << row.id;
        // An assertion rather than an expectation, because the next line reads the first body.
        ASSERT_EQ(e.secondary_bodies.size(), row.bodies) << row.id;
        EXPECT_EQ(e.lead_body_radius, e.secondary_bodies[0].radius) << row.id;
        // Rings belong to the gas giant family here; the other rows must have an outer ring radius
        // of zero.
        if (row.family != CelestialFamily::GasGiant) {
            EXPECT_EQ(e.ring_outer, 0.0f) << row.id;
        }
    }
    EXPECT_EQ(compile_map_seed(10'000'000).secondary_bodies[1].kind, BodyKind::GasGiant);
}

TEST(CelestialEnvironment, EclipseBodySitsBesideTheSun) {
    // Runs over 1, 5, 9 and so on up to 397. Each of these 100 seeds must give the eclipse family,
    // so the family has to repeat with a period that fits steps of four.
    for (std::int64_t seed = 1; seed < 400; seed += 4) {
        const CelestialEnvironment e = compile_map_seed(seed);
        ASSERT_EQ(e.family, CelestialFamily::Eclipse);
        const auto& body = e.secondary_bodies[0];
        // The body is slightly smaller than the sun, and the match is exact, so the product must
        // be computed in float as it is here.
        EXPECT_EQ(body.radius, e.sun_radius * 0.96f) << seed;
        EXPECT_GT(body.azimuth, e.sun_azimuth) << seed;
        // Together with the check above, the body's azimuth must exceed the sun's, but by no more
        // than 1.2.
        EXPECT_LE(body.azimuth - e.sun_azimuth, 1.2f) << seed;
    }
}

// Fixes the slot numbers of the packed parameters, so moving a value to another slot fails here.
// Mask 15 packs as 1 and profile 2 arrives in slot 25.
TEST(CelestialSkybox, ChannelsAndPackedParameters) {
    const CelestialEnvironment e = drav_celestial::catalogue::orbital_foundry();
    const auto mesh = skybox(e, 15, 2);
    EXPECT_EQ(mesh.asset.as_str(), "models/modules/space-skybox.glb");
    EXPECT_EQ(mesh.render_class, 1u);
    EXPECT_EQ(mesh.scale.y, 900.0f);
    EXPECT_EQ(mesh.position.z, 3.0f);
    EXPECT_EQ(mesh.resources, drav_presentation::MeshResourceSet{});
    EXPECT_TRUE(mesh.is_valid());
    const auto p = celestial_body::packed_parameters(mesh);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ((*p)[0], 2087.0f);
    EXPECT_EQ((*p)[1], 0.0f);  // rocky
    EXPECT_EQ((*p)[2], 1.0f);  // layer mask 15 / 15
    EXPECT_EQ((*p)[12], 0.155f);
    EXPECT_EQ((*p)[18], 0.028f);
    // One body: the second packs 0.5, 0.4 and the profile code.
    EXPECT_EQ((*p)[23], 0.5f);
    EXPECT_EQ((*p)[24], 0.4f);
    EXPECT_EQ((*p)[25], 2.0f);
    for (std::size_t i = 26; i < 32; ++i)
        EXPECT_EQ((*p)[i], 0.0f);

    // Each rejection starts from a fresh copy of the valid mesh, so the wrong asset and the absent
    // effect are tested separately.
    auto other = mesh;
    other.asset = *drav_presentation::AssetLocator::try_new("models/modules/other.glb");
    EXPECT_FALSE(celestial_body::packed_parameters(other));
    other = mesh;
    other.material.effect.reset();
    EXPECT_FALSE(celestial_body::packed_parameters(other));
}

TEST(CelestialSkybox, SourceKeyIgnoresLayerMaskAndLeadRadiusOnly) {
    const CelestialEnvironment e = drav_celestial::catalogue::titans_veil();
    const auto base = *celestial_body::packed_parameters(skybox(e));
    const auto key = celestial_body::source_key(base);
    ASSERT_TRUE(key.has_value());
    // Mask 3 changes the packed layer value from 15 / 15 to 3 / 15, yet the key must stay the
    // same.
    auto changed = *celestial_body::packed_parameters(skybox(e, 3));
    EXPECT_EQ(celestial_body::source_key(changed), key);
    CelestialEnvironment lead = e;
    lead.lead_body_radius = 0.5f;
    EXPECT_EQ(celestial_body::source_key(*celestial_body::packed_parameters(skybox(lead))), key);
    // A NaN in one of these slots must give no key at all. Slot 2 is tested apart, since the key
    // ignores it and even a NaN there changes nothing.
    for (const std::size_t i : {0u, 5u, 17u, 19u}) {
        changed = base;
        changed[i] = std::numeric_limits<float>::quiet_NaN();
        EXPECT_FALSE(celestial_body::source_key(changed)) << i;
    }
    changed = base;
    changed[2] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(celestial_body::source_key(changed), key);
    changed = base;
    // The opposite check: a slot that does count must change the key, so a constant key would
    // fail.
    changed[13] = 1.625f;
    EXPECT_NE(celestial_body::source_key(changed), key);
}

// 64 lowercase hex digits, the text form of a 32-byte digest.
const std::string kDigits = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// An edge of 0 marks a path that must be refused. The refused rows each break one rule: an
// unlisted size, uppercase digits, two digits too few, an extra folder, a longer file ending, or
// another version folder.
TEST(CelestialBodyPaths, AssetIdentity) {
    const std::string prefix = "models/generated/celestial-body-v1/";
    const std::vector<std::pair<std::string, std::uint32_t>> rows = {
        {prefix + kDigits + "/body-512.dvmt", 512},
        {prefix + kDigits + "/body-1024.dvmt", 1024},
        {prefix + kDigits + "/body-2048.dvmt", 2048},
        {prefix + kDigits + "/body-4096.dvmt", 0},
        {prefix + "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff/body-512.dvmt",
         0},
        {prefix + kDigits.substr(2) + "/body-512.dvmt", 0},
        {prefix + kDigits + "/x/body-512.dvmt", 0},
        {prefix + kDigits + "/body-512.dvmtx", 0},
        {"models/generated/celestial-body-v2/" + kDigits + "/body-512.dvmt", 0},
    };
    for (const auto& [path, edge] : rows) {
        const auto identity = celestial_body::asset_identity(path);
        EXPECT_EQ(identity.has_value(), edge != 0) << path;
        if (!identity) continue;
        EXPECT_EQ(identity->edge, edge);
        EXPECT_EQ(drav_core::hex::lower(identity->digest), kDigits);
    }
}

// Lets a test vary id, path and storage; the remaining fields are fixed filler. The id must be one
// that try_new accepts, because the result is dereferenced at once.
drav_residency::ResourceSpec spec(std::uint32_t id, std::string_view path, std::uint32_t storage) {
    return drav_residency::ResourceSpec{
        *drav_residency::ResourceId::try_new(id),
        drav_residency::ResourceSource::try_new(drav_residency::kSourceKindModel, path),
        {},
        storage,
        drav_residency::kFormatDefault,
        1,
        1,
        0,
        {}};
}

// Of four specs one entry remains. Spec 2 is not a body path, spec 3 is a body path with the wrong
// storage kind, and specs 1 and 4 share one identity.
TEST(CelestialBodyCache, LaterSpecsWinAndQualityUnsetIsZero) {
    const std::string body = "models/generated/celestial-body-v1/" + kDigits + "/body-1024.dvmt";
    const std::vector<drav_residency::ResourceSpec> specs = {
        spec(1, body, drav_residency::kStorageCompiledModel),
        spec(2, "models/cube.glb", drav_residency::kStorageModel),
        spec(3, "models/generated/celestial-body-v1/" + kDigits + "/body-512.dvmt",
             drav_residency::kStorageModel),
        spec(4, body, drav_residency::kStorageCompiledModel),
    };
    // Quality 255 means unset and is read back as 0, while 3 is kept as given.
    const CelestialBodyCache cache = CelestialBodyCache::create(specs, 255);
    EXPECT_EQ(cache.quality(), 0);
    EXPECT_EQ(cache.size(), 1u);
    const auto identity = celestial_body::asset_identity(body);
    // The lookup uses the identity parsed from the path, so it also shows that parsing and cache
    // agree on the key.
    ASSERT_NE(cache.find(*identity), nullptr);
    EXPECT_EQ(cache.find(*identity)->as_str(), body);
    EXPECT_EQ(CelestialBodyCache::create(specs, 3).quality(), 3);
    EXPECT_EQ(CelestialBodyCache::create({}, 2).size(), 0u);
}

}  // namespace

}  // namespace celestial_test
