// The model file path: every failure comes back as its exact message and the process goes on;
// valid models equal the oracle that applies the model conventions to the file's bytes.

#include "model/model_data.h"
#include "model/model_fixtures.h"

#include <drav_test/temp_dir.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace drav_native_model_test {
namespace model_data_test {

namespace {

using namespace drav_native;

// Joins the values with single spaces and puts none in front; callers add their own separator.
std::string hex_list(const float* values, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += (i ? " " : "") + hex_float(values[i]);
    return out;
}

// Writes the whole model as text in the oracle's model format. Floats go out as bit patterns, so
// equality with the oracle is exact and not within a tolerance.
std::string dump(const ModelData& m) {
    std::string out;
    // Each vertex is read as 16 consecutive floats, so its layout must stay 16 floats without
    // padding. A new, moved or resized field changes this text and has to be matched in the
    // oracle.
    for (std::uint64_t v = 0; v < m.vertexCount; ++v)
        out += "vertex " + std::to_string(v) + " " +
               hex_list(reinterpret_cast<const float*>(&m.vertices[v]), 16) + "\n";
    out += "index";
    for (std::uint64_t i = 0; i < m.indexCount; ++i)
        out += " " + std::to_string(m.indices[i]);
    out += "\n";
    for (std::uint64_t c = 0; c < m.visibilityClusterCount; ++c) {
        const auto& k = m.visibilityClusters[c];
        out += "cluster " + std::to_string(c) + " " + std::to_string(k.firstIndex) + " " +
               std::to_string(k.indexCount) + " " + hex_list(k.min, 3) + " " + hex_list(k.max, 3) +
               "\n";
    }
    for (std::uint64_t r = 0; r < m.componentRangeCount; ++r) {
        const auto& k = m.componentRanges[r];
        out += "range " + std::to_string(r) + " " + std::to_string(k.firstIndex) + " " +
               std::to_string(k.indexCount) + " " + std::to_string(k.cluster) + " " +
               std::to_string(k.component) + " " + hex_list(k.min, 3) + " " + hex_list(k.max, 3) +
               "\n";
    }
    // Bounds are likewise read as 12 floats in a row, and so is the start of the material further
    // down.
    for (std::uint32_t b = 0; b < m.nodeBoundsCount; ++b)
        out += "bounds " + std::to_string(b) + " " +
               hex_list(reinterpret_cast<const float*>(&m.nodeBounds[b]), 12) + "\n";
    out += "material " + hex_list(reinterpret_cast<const float*>(&m.material), 12) + " " +
           (m.durovBlend ? "1" : "0") + "\n";
    // The profile is stored as a float but holds a whole number, so it is printed as an integer on
    // a line of its own.
    out += "profile " + std::to_string(static_cast<int>(m.material.profile)) + "\n";
    return out;
}

TEST(ModelData, EveryInvalidFixtureComesBackAsItsExactMessage) {
    int checked = 0;
    for (const auto& line : fixture_manifest()) {
        // Preparation lines carry a result number and no message, so there is nothing to compare
        // for them here.
        if (line.valid || line.preparation) continue;
        const std::string path = (fixture_dir() / line.name).string();
        std::string expected = line.message;
        // Messages that name the file contain the placeholder "{path}", six characters long,
        // because the fixture directory differs between runs. The first occurrence is replaced
        // with the real path.
        if (const auto at = expected.find("{path}"); at != std::string::npos)
            expected.replace(at, 6, path);
        auto model = loadModelData(path.c_str());
        ASSERT_FALSE(model) << line.name;
        EXPECT_EQ(model.error().message, expected) << line.name;
        // The error also says which stream its message belongs to: the two image-resource messages
        // go to standard output, the rest to standard error.
        const bool image_line = expected.starts_with("Failed to load image resources") ||
                                expected.starts_with("Failed to allocate image resources");
        EXPECT_EQ(model.error().stream,
                  image_line ? ModelLoadStream::standard_output : ModelLoadStream::standard_error)
            << line.name;
        ++checked;
    }
    // Guards against a truncated or empty manifest, with which the loop would pass without
    // checking much.
    EXPECT_GT(checked, 40);
    // A load that fails after decoding images must give them back, so none may remain shared once
    // all the failures are through.
    EXPECT_EQ(shared_model_image_count(), 0u);
}

TEST(ModelData, ValidFixturesAndTheShipModelsEqualTheConventionsOracle) {
    std::vector<std::filesystem::path> files;
    for (const auto& line : fixture_manifest())
        if (line.valid) files.push_back(fixture_dir() / line.name);
    const auto ships = ship_models();
    ASSERT_FALSE(ships.empty());
    files.insert(files.end(), ships.begin(), ships.end());
    for (const auto& file : files) {
        auto model = loadModelData(file.string().c_str());
        ASSERT_TRUE(model) << file << ": " << model.error().message;
        // The first dereference opens the expected, the second follows the model pointer it holds.
        EXPECT_EQ(dump(**model), oracle("model", file)) << file;
        // The caller owns a loaded model and has to destroy it; the image-sharing test counts on
        // no model being left over from here.
        destroyModelData(*model);
    }
    for (const auto& ship : ships) {
        // The package also carries plain generated models; the ship conventions are the ship's.
        if (!is_ship_model(ship)) continue;
        auto model = loadModelData(ship.string().c_str());
        ASSERT_TRUE(model);
        // Profile 5 is the one that "ship-surface-v3" selects in the profile table of a later
        // test.
        EXPECT_EQ((*model)->material.profile, 5.0f) << ship;
        EXPECT_GT((*model)->visibilityClusterCount, 0u) << ship;
        destroyModelData(*model);
    }
}

TEST(ModelData, ConventionsOfTheFixtures) {
    auto aabb = loadModelData((fixture_dir() / "aabb_nodes.glb").string().c_str());
    ASSERT_TRUE(aabb);
    EXPECT_EQ((*aabb)->nodeBoundsCount, 2u);  // the lower-case node renders
    destroyModelData(*aabb);
    auto clusters = loadModelData((fixture_dir() / "clusters.glb").string().c_str());
    ASSERT_TRUE(clusters);
    EXPECT_EQ((*clusters)->visibilityClusterCount, 3u);
    destroyModelData(*clusters);
    auto ranges = loadModelData((fixture_dir() / "ranges_repeat.glb").string().c_str());
    ASSERT_TRUE(ranges);
    EXPECT_EQ((*ranges)->componentRangeCount, 3u);
    destroyModelData(*ranges);
    auto all = loadModelData((fixture_dir() / "clusters_only.glb").string().c_str());
    ASSERT_TRUE(all);
    EXPECT_EQ((*all)->visibilityClusterCount, 256u);
    destroyModelData(*all);
    auto emissive = loadModelData((fixture_dir() / "emissive.glb").string().c_str());
    ASSERT_TRUE(emissive);
    // The fourth colour component differs between vertices of the same model, so it has to be
    // filled per vertex and not once for the whole model.
    EXPECT_EQ((*emissive)->vertices[0].color[3], -7.0f);
    EXPECT_EQ((*emissive)->vertices[3].color[3], 0.0f);
    destroyModelData(*emissive);
    // The last TEXCOORD of the primitive is taken: set 1 holds 0.5 everywhere.
    auto attributes = loadModelData((fixture_dir() / "attributes.glb").string().c_str());
    ASSERT_TRUE(attributes);
    EXPECT_EQ((*attributes)->vertices[0].texcoord[0], 0.5f);
    EXPECT_EQ((*attributes)->material.profile, 6.0f);
    // Its normal texture names a URI-only image: the slot holds its one-pixel default.
    EXPECT_EQ(std::memcmp((*attributes)->images[1]->pixels, onePixelNormalMap, 4), 0);
    // The default pixel belongs to this model alone, so its slot has no entry among the shared
    // images.
    EXPECT_EQ((*attributes)->sharedImages[1], nullptr);
    destroyModelData(*attributes);
}

// Feeds small extras texts through the reader and the profile lookup, and falls back to the raw
// text scanner where the reader rejects the JSON.
TEST(ModelData, TheMaterialProfileComesFromTheFirstTopLevelMemberOnly) {
    struct Case {
        const char* extras;
        std::uint32_t profile;
    };
    const Case cases[] = {
        {R"({"materialProfile":"ship-surface-v3"})", 5},
        {R"( { "a" : [1, {"b": "}"}], "materialProfile" : "ship-surface-v2" } )", 1},
        {R"({"materialProfile":"Ship-Surface-V3"})", 0},
        {R"({"materialProfile":"ship-surface-v\u0033"})", 0},
        {R"({"materialProfile":"compiled-industrial-v2","materialProfile":"ship-surface-v3"})", 4},
        {R"({"nested":{"materialProfile":"ship-surface-v3"}})", 0},
        {R"({"x":"\q","materialProfile":"ship-surface-v3"})", 5},
        {R"({"x":"\u12","materialProfile":"ship-surface-v3"})", 0},
        {R"({"x":1,"materialProfile":"linear-radiance-v1"})", 8},
        {R"(["materialProfile","ship-surface-v3"])", 0},
    };
    for (const Case& c : cases) {
        const std::string json =
            std::string(R"({"asset":{"version":"2.0"},"extras":)") + c.extras + "}";
        auto document = gltf::parse(json, std::pmr::new_delete_resource());
        if (!document) {
            // The reader refuses escapes the scanner lets by; the scanner alone decides here.
            EXPECT_EQ(rootJsonStringPropertyEquals(c.extras, "ship-surface-v3"), c.profile == 5)
                << c.extras;
            continue;
        }
        EXPECT_EQ(modelMaterialProfileFromData(&*document), c.profile) << c.extras;
    }
    // No document means the default profile 0, the same as for an unknown name.
    EXPECT_EQ(modelMaterialProfileFromData(nullptr), 0u);
}

// Follows one decoded image through two models, from sharing it to the release by its last user.
TEST(ModelData, ModelsWithTheSameImageBytesShareOneDecodedBlock) {
    auto a = loadModelData((fixture_dir() / "image_a.glb").string().c_str());
    auto b = loadModelData((fixture_dir() / "image_b.glb").string().c_str());
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_TRUE(b) << b.error().message;
    // Both models are alive, yet only one decoded block exists, since blocks are shared by content
    // and not by file.
    EXPECT_EQ(shared_model_image_count(), 1u);
    EXPECT_EQ((*a)->images[0]->pixels, (*b)->images[0]->pixels);
    // Sharing also works within a model: slots 0 and 3 point to the same pixels.
    EXPECT_EQ((*a)->images[3]->pixels, (*a)->images[0]->pixels);
    EXPECT_EQ((*a)->images[0]->width, 3);
    EXPECT_EQ((*a)->images[0]->height, 2);
    // Copied into a string because the image it belongs to may not outlive the models destroyed
    // below.
    const std::string identity = (*a)->images[0]->identity;
    const std::string encoded = oracle("image-sha256", fixture_dir() / "image_a.glb");
    // The oracle ends its output with a newline, which the identity does not have.
    EXPECT_EQ(identity + "\n", encoded);
    // 3 x 2 texels at four bytes each make 24 bytes. They are copied before the first model goes,
    // so the later comparison shows whether the block survived intact.
    std::vector<std::uint8_t> copy((*b)->images[0]->pixels, (*b)->images[0]->pixels + 24);
    destroyModelData(*a);
    // Destroying one model only drops its share; the block has to stay until the second model lets
    // go of it.
    EXPECT_EQ(shared_model_image_count(), 1u);
    EXPECT_EQ(std::memcmp((*b)->images[0]->pixels, copy.data(), copy.size()), 0);
    destroyModelData(*b);
    EXPECT_EQ(shared_model_image_count(), 0u);
}

TEST(ModelData, DefaultImagesCarryTheDigestOfTheirFourBytes) {
    drav_test::TempDir dir;
    const std::uint8_t* pixels[] = {onePixelDiffuseImage, onePixelNormalMap,
                                    onePixelMetallicRoughnessMap, onePixelEmissiveMap};
    for (const std::uint8_t* pixel : pixels) {
        ImageData image{};
        ASSERT_TRUE(createDefaultImageData(&image, pixel));
        // The oracle hashes a file, so the four bytes of the pixel are written to one first.
        const auto file = dir.write("pixel", std::string(reinterpret_cast<const char*>(pixel), 4));
        EXPECT_EQ(std::string(image.identity) + "\n", oracle("sha256", file));
        EXPECT_EQ(image.width, 1);
        EXPECT_EQ(image.byteSize, 4u);
        // Nothing else owns the pixels of an image made this way, so the test frees them itself.
        delete[] image.pixels;
    }
}

TEST(ModelData, AMissingFileIsAParseFailure) {
    auto model = loadModelData("/nonexistent/model.glb");
    ASSERT_FALSE(model);
    // The message includes its final newline, and a file that cannot be opened reports the same
    // failure as one that cannot be parsed.
    EXPECT_EQ(model.error().message, "Failed to parse GLTF file: /nonexistent/model.glb\n");
}

}  // namespace
}  // namespace model_data_test
}  // namespace drav_native_model_test
