// The generated models and runtime model catalogue as the build packages them.

#include "drav_model_catalogue/primitives.h"
#include "drav_model_catalogue/runtime.h"

#include "drav_core/hex.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace drav_model_catalogue {
namespace {

namespace fs = std::filesystem;

// Root for the packaged files; catalogue paths such as "models/cube.glb" are joined straight onto
// it.
const fs::path assets = fs::path(DRAV_PACKAGE_DIR) / "assets";

// Uses EXPECT because the ASSERT macros need a void function. On failure it returns an empty
// catalogue, so callers must check for content before indexing.
RuntimeModelCatalogue packaged() {
    const std::string text =
        drav_test::read_file(assets / "catalogues" / "drav-runtime-models-v1.json");
    auto decoded = RuntimeModelCatalogue::decode(text);
    // The streamed message is evaluated on failure alone, so error() is not called on a result
    // that holds a value.
    EXPECT_TRUE(decoded) << debug_string(decoded.error());
    return decoded ? std::move(*decoded) : RuntimeModelCatalogue{};
}

TEST(ModelContent, CatalogueDecodesWithBothFamilies) {
    const RuntimeModelCatalogue catalogue = packaged();
    EXPECT_EQ(catalogue.schema, 2u);
    // Must stop the test here, as the lines below index both families; their order in the
    // catalogue is part of what is checked.
    ASSERT_EQ(catalogue.families.size(), 2u);
    const RuntimeLodFamily& relay = catalogue.families[0];
    EXPECT_EQ(relay.paths()[0], "models/modules/relay-tower.glb");
    EXPECT_EQ(relay.paths()[1], "models/modules/relay-tower-lod1.glb");
    EXPECT_EQ(relay.paths()[2], "models/modules/relay-tower-lod2.glb");
    EXPECT_EQ(relay.record.authority.kind, RuntimeLodAuthority::Kind::Static);
    const RuntimeLodFamily& ship = catalogue.families[1];
    EXPECT_EQ(ship.paths()[0], "models/ship/vu-r2-zozerarari/ship.glb");
    EXPECT_EQ(ship.paths()[2], "models/ship/vu-r2-zozerarari/ship-lod2.glb");
    ASSERT_EQ(ship.record.authority.kind, RuntimeLodAuthority::Kind::Ship);
    EXPECT_EQ(ship.record.authority.ship.manifest_path,
              "models/ship/vu-r2-zozerarari/ship.runtime.json");
    // The digest is recomputed from the packaged manifest's bytes, so a manifest changed without
    // regenerating the catalogue fails here.
    const std::string manifest =
        drav_test::read_file(assets / ship.record.authority.ship.manifest_path);
    EXPECT_EQ(ship.record.authority.ship.manifest_sha256,
              drav_core::hex::lower(drav_core::sha256::digest(manifest)));
    for (const RuntimeLodFamily& family : catalogue.families) {
        // The packaged families carry no motion record; adding one to the content means changing
        // this expectation.
        EXPECT_FALSE(family.record.motion);
        EXPECT_GT(family.radius, 0.0);
    }
    // Every model the arena presentation names by a fixed path is listed.
    for (const char* path : {"models/cube.glb",
                             "models/plane.glb",
                             "models/blocks/default/block-default.glb",
                             "models/modules/space-skybox.glb",
                             "models/modules/power-core-tower.glb",
                             "models/modules/hangar-power-core.glb",
                             "models/modules/hangar-power-core-lod1.glb",
                             "models/modules/hangar-power-core-lod2.glb",
                             "models/modules/hangar-power-core-petal.glb",
                             "models/modules/power-conduit.glb",
                             "models/modules/power-junction.glb",
                             "models/modules/cover-1x1-v2.glb",
                             "models/modules/platform-4x4-v1.glb",
                             "models/modules/barrier-corner-l-2x2-lod1.glb",
                             "models/modules/hab-block-c-8x7-l3-lod1.glb",
                             "models/modules/relay-deployment-hatch-leaf.glb",
                             "models/deployables/grid-turret-v1/foundation.glb",
                             "models/deployables/grid-turret-v1/chassis.glb",
                             "models/deployables/grid-turret-v1/power-core.glb",
                             "models/deployables/grid-turret-v1/mount-yaw-cradle.glb",
                             "models/deployables/grid-turret-v1/mount-cannon.glb",
                             "models/deployables/grid-turret-v1/mount-laser.glb",
                             "models/deployables/grid-turret-v1/mount-missile.glb",
                             "models/deployables/grid-turret-v1/mount-emp.glb",
                             "models/deployables/grid-turret-v1/fabrication-lattice.glb",
                             "models/deployables/grid-turret-v1/anchor.glb",
                             "models/deployables/grid-turret-v1/service-field.glb"}) {
        // EXPECT rather than ASSERT, so one run reports each missing path.
        EXPECT_NE(catalogue.find(path), nullptr) << path;
    }
}

// The comparison of entries with files is done by a Python script, apart from the C++ decoder, so
// an error shared by the decoder and its own tests does not hide a mismatch.
TEST(ModelContent, EntriesMatchTheFiles) {
    const auto result = drav_test::run_python(
        drav_test::source_path("tools/models/check_catalogue.py"), {assets.string()});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // rfind with position 0 can match at the very start alone, which makes this a prefix test. A
    // script that exits with 0 but prints something else still fails.
    EXPECT_EQ(result.out.rfind("ok ", 0), 0u) << result.out;
}

// The primitives' lengths and digests are available without the catalogue, so they can drift from
// it when a model is regenerated; this test ties the two together.
TEST(ModelContent, PrimitivesMatchTheirEntries) {
    const RuntimeModelCatalogue catalogue = packaged();
    // The limits passed here must equal those given to the cube's own spec below, or the same
    // content would be described with two different limits.
    auto specs =
        catalogue.residency_specs(drav_residency::kSourceKindModel, drav_residency::kFormatDefault,
                                  kGlbPreparedBytes, kModelDeviceBytes);
    ASSERT_TRUE(specs) << debug_string(specs.error());
    for (PrimitiveModel model :
         {PrimitiveModel::Cube, PrimitiveModel::Plane, PrimitiveModel::DefaultBlock}) {
        const RuntimeModel* entry = catalogue.find(locator(model));
        // Stops before entry is dereferenced below; find gives null for a path that is not listed.
        ASSERT_NE(entry, nullptr) << locator(model);
        EXPECT_EQ(input_bytes(model), entry->input_bytes) << locator(model);
        EXPECT_EQ(drav_core::hex::lower(digest(model)), entry->sha256) << locator(model);
    }
    // The bootstrap manifest (the cube alone) extends with the whole catalogue: same content
    // key for the cube under both identities, so no conflicting limits.
    const auto cube = residency_spec(
        PrimitiveModel::Cube, drav_residency::ResourceId::try_new(kBootstrapCubeId).value(),
        drav_residency::kSourceKindModel, drav_residency::kFormatDefault, kGlbPreparedBytes,
        kModelDeviceBytes);
    ASSERT_TRUE(cube);
    const auto bootstrap = drav_residency::ResourceManifest::try_new({*cube});
    ASSERT_TRUE(bootstrap);
    const auto extended = drav_residency::ResourceManifest::try_extend(*bootstrap, *specs);
    ASSERT_TRUE(extended) << drav_residency::debug_string(extended.error());
    // The cube counts twice, once under its bootstrap id and once under its catalogue id, hence
    // one more than the number of models.
    EXPECT_EQ(extended->size(), catalogue.models.size() + 1);
}

// Holds the parsed model beside the outcome; gltf is meaningful when ok is true.
struct Loaded {
    tinygltf::Model gltf;
    bool ok = false;
};

// Records a failure for an error and also for a warning, so a file that loads with complaints
// fails its test. It cannot end the caller's test itself, so callers look at ok before using the
// model.
Loaded load(const fs::path& path) {
    Loaded loaded;
    tinygltf::TinyGLTF loader;
    std::string error;
    std::string warning;
    loaded.ok = loader.LoadBinaryFromFile(&loaded.gltf, &error, &warning, path.string());
    EXPECT_TRUE(loaded.ok) << path << ": " << error;
    EXPECT_TRUE(warning.empty()) << path << ": " << warning;
    return loaded;
}

TEST(ModelContent, EveryModelLoads) {
    const RuntimeModelCatalogue catalogue = packaged();
    // An empty catalogue, which packaged returns on failure, would otherwise let the loop pass
    // without checking a model.
    ASSERT_FALSE(catalogue.models.empty());
    for (const RuntimeModel& model : catalogue.models) {
        const Loaded loaded = load(assets / model.path);
        // load has already recorded the failure, so the loop moves on and the remaining models are
        // still checked.
        if (!loaded.ok) continue;
        EXPECT_EQ(loaded.gltf.meshes.size(), 1u) << model.path;
        // The size check above does not stop the test, so this one guards the indexing that
        // follows.
        ASSERT_FALSE(loaded.gltf.meshes.empty()) << model.path;
        ASSERT_EQ(loaded.gltf.meshes[0].primitives.size(), 1u) << model.path;
        EXPECT_TRUE(loaded.gltf.meshes[0].primitives[0].attributes.contains("POSITION"))
            << model.path;
    }
}

TEST(ModelContent, CubeShape) {
    const Loaded cube = load(assets / "models" / "cube.glb");
    ASSERT_TRUE(cube.ok);
    const tinygltf::Primitive& primitive = cube.gltf.meshes.at(0).primitives.at(0);
    const tinygltf::Accessor& position =
        cube.gltf.accessors.at(static_cast<std::size_t>(primitive.attributes.at("POSITION")));
    // Six faces with four corners each give 24 vertices: corners are not shared between faces, as
    // sharing would leave 8. Two triangles per face give 6 * 2 * 3 = 36 indices.
    EXPECT_EQ(position.count, 24u);
    // Compared exactly, which works because 0.5 has an exact binary form.
    EXPECT_EQ(position.minValues, (std::vector<double>{-0.5, -0.5, -0.5}));
    EXPECT_EQ(position.maxValues, (std::vector<double>{0.5, 0.5, 0.5}));
    EXPECT_EQ(cube.gltf.accessors.at(static_cast<std::size_t>(primitive.indices)).count, 36u);
    // Guards the access to materials[0] on the next line.
    ASSERT_EQ(cube.gltf.materials.size(), 1u);
    EXPECT_EQ(cube.gltf.materials[0].pbrMetallicRoughness.baseColorFactor,
              (std::vector<double>{1.0, 1.0, 1.0, 1.0}));
    EXPECT_EQ(primitive.material, 0);

    const Loaded plane = load(assets / "models" / "plane.glb");
    ASSERT_TRUE(plane.ok);
    const tinygltf::Accessor& corners = plane.gltf.accessors.at(static_cast<std::size_t>(
        plane.gltf.meshes.at(0).primitives.at(0).attributes.at("POSITION")));
    // The plane is 10 units along X and Z, centred on the origin and flat at Y = 0.
    EXPECT_EQ(corners.minValues, (std::vector<double>{-5.0, 0.0, -5.0}));
    EXPECT_EQ(corners.maxValues, (std::vector<double>{5.0, 0.0, 5.0}));
}

// The bytes of an accessor's elements, tightly read whatever the view's stride.
template <class T>
std::vector<T> elements(const tinygltf::Model& gltf, int index, std::size_t components) {
    // T must match the accessor's component type, since bytes are copied without conversion;
    // callers check or know the type first. The copy also assumes a little-endian host, as glTF
    // stores its data in that order.
    const tinygltf::Accessor& accessor = gltf.accessors.at(static_cast<std::size_t>(index));
    const tinygltf::BufferView& view =
        gltf.bufferViews.at(static_cast<std::size_t>(accessor.bufferView));
    const auto& bytes = gltf.buffers.at(static_cast<std::size_t>(view.buffer)).data;
    const std::size_t size = sizeof(T) * components;
    // A stride of zero means the elements are packed. For three floats the size is 12; with a
    // stride of 24, element 2 starts 48 bytes past the two offsets, and the 12 bytes between
    // elements are skipped.
    const std::size_t stride = view.byteStride != 0 ? view.byteStride : size;
    std::vector<T> out(accessor.count * components);
    for (std::size_t i = 0; i < accessor.count; ++i)
        std::memcpy(&out[i * components],
                    &bytes[view.byteOffset + accessor.byteOffset + i * stride], size);
    return out;
}

// The guided rocket: catalogued, 2 m along +Z and narrow across, and closed: with vertices split
// per face, every edge (by its end positions) borders exactly two triangles.
TEST(ModelContent, GuidedRocketIsAClosedTwoMetreBodyAlongZ) {
    const std::string path = "models/ordnance/guided-rocket-v1.glb";
    const RuntimeModelCatalogue catalogue = packaged();
    // Searches by a plain scan, so the result does not depend on the catalogue's order.
    EXPECT_TRUE(std::any_of(catalogue.models.begin(), catalogue.models.end(),
                            [&](const RuntimeModel& m) { return m.path == path; }));
    const Loaded rocket = load(assets / path);
    ASSERT_TRUE(rocket.ok);
    const tinygltf::Primitive& primitive = rocket.gltf.meshes.at(0).primitives.at(0);
    const int position_index = primitive.attributes.at("POSITION");
    const tinygltf::Accessor& position =
        rocket.gltf.accessors.at(static_cast<std::size_t>(position_index));
    ASSERT_EQ(position.minValues.size(), 3u);
    // Accepts a length from 1.75 to 2.25.
    EXPECT_NEAR(position.maxValues[2] - position.minValues[2], 2.0, 0.25);
    EXPECT_GT(position.maxValues[2], 0.5);  // the nose points to +Z
    for (int axis = 0; axis < 2; ++axis)
        EXPECT_LT(position.maxValues[axis] - position.minValues[axis], 1.0) << axis;

    // Flat list of coordinates, three per vertex; point i starts at 3 * i.
    const auto points = elements<float>(rocket.gltf, position_index, 3);
    const tinygltf::Accessor& index_accessor =
        rocket.gltf.accessors.at(static_cast<std::size_t>(primitive.indices));
    std::vector<std::uint32_t> indices;
    // 16-bit indices are widened so that the edge check below deals with one type. Any type other
    // than the two handled here ends the test, because elements would misread it.
    if (index_accessor.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
        for (const auto i : elements<std::uint16_t>(rocket.gltf, primitive.indices, 1))
            indices.push_back(i);
    } else {
        ASSERT_EQ(index_accessor.componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
        indices = elements<std::uint32_t>(rocket.gltf, primitive.indices, 1);
    }
    // Needed before the loop below, which reads three indices at a time and would run past the end
    // on a remainder.
    ASSERT_EQ(indices.size() % 3, 0u);
    using Point = std::array<float, 3>;
    const auto at = [&](std::uint32_t i) {
        return Point{points[3 * i], points[3 * i + 1], points[3 * i + 2]};
    };
    // Keyed by positions, not indices: vertices split per face have different indices at the same
    // place, and counting by index would make each face look open. The match is exact, so split
    // copies must hold equal coordinates.
    std::map<std::pair<Point, Point>, int> edges;
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            Point a = at(indices[t + k]);
            // The remainder wraps the last corner to the first, so corners p, q, r give the edges
            // pq, qr and rp.
            Point b = at(indices[t + (k + 1) % 3]);
            // Neighbouring triangles usually run along a shared edge in opposite directions;
            // ordering the ends puts both under one key.
            if (b < a) std::swap(a, b);
            ++edges[{a, b}];
        }
    }
    // With no edges the loop below would pass without checking anything.
    ASSERT_FALSE(edges.empty());
    // A count of 1 marks an open border, and 3 or more marks surfaces meeting along one edge. A
    // closed cube of 12 triangles has 36 triangle sides, which fall on 18 edges used twice.
    for (const auto& [edge, uses] : edges)
        EXPECT_EQ(uses, 2) << edge.first[0] << " " << edge.first[1] << " " << edge.first[2];
}

// Regenerating into a fresh folder gives the packaged bytes again.
// The module families of the isolated visual fixtures: each tier below the full model has fewer
// triangles than the one above it, read by the independent container reader, and the coarse
// tier is the footprint's box.
TEST(ModelContent, ModuleTiersLoseTrianglesDownToTheFootprintBox) {
    const RuntimeModelCatalogue catalogue = packaged();
    for (const char* stem : {"barrier-straight-short-1x1", "barrier-straight-long-2x1",
                             "barrier-corner-l-2x2", "hab-block-2x2-l3-raised",
                             "hab-block-c-8x7-l3", "hab-block-bar-2x6-l3", "hab-block-l-4x4-l3"}) {
        SCOPED_TRACE(stem);
        std::vector<std::string> files;
        // The empty suffix is the full model, so files run from finest to coarsest, and the
        // comparisons below rely on the reader printing them in that order.
        for (const char* tier : {"", "-lod1", "-lod2"}) {
            const std::string path = std::string("models/modules/") + stem + tier + ".glb";
            EXPECT_NE(catalogue.find(path), nullptr) << path;
            files.push_back((assets / path).string());
        }
        const auto read =
            drav_test::run_python(drav_test::source_path("tools/oracles/glb_container.py"), files);
        ASSERT_EQ(read.status, 0) << read.err;
        std::vector<long> triangles;
        std::size_t at = 0;
        // The output is searched as text instead of being parsed, so the key must match the
        // script's spelling down to the space after the colon.
        const std::string key = "\"indexCount\": ";
        while ((at = read.out.find(key, at)) != std::string::npos) {
            at += key.size();
            // stol stops at the first character that is not a digit, so the rest of the output
            // does no harm. Three indices make a triangle: 36 gives 12.
            triangles.push_back(std::stol(read.out.substr(at)) / 3);
        }
        // One count per file is expected; more or fewer would pair the wrong tiers below.
        ASSERT_EQ(triangles.size(), 3u) << read.out;
        EXPECT_GT(triangles[0], triangles[1]);
        EXPECT_GT(triangles[1], triangles[2]);
        // A box has six faces of two triangles each.
        EXPECT_EQ(triangles[2], 12);
    }
}

TEST(ModelContent, GenerationIsReproducible) {
    const drav_test::TempDir scratch;
    const fs::path copy = scratch.path() / "assets";
    fs::create_directories(copy / "models" / "ship");
    // The ship models are put in place before the generator runs on the copy, so this folder does
    // not start out empty.
    fs::copy(assets / "models" / "ship", copy / "models" / "ship", fs::copy_options::recursive);
    const auto models = drav_test::run_python(
        drav_test::source_path("tools/models/generate.py"),
        {copy.string(), (fs::path(DRAV_PACKAGE_DIR) / "Maps").string(), DRAV_FIXTURE_ARENA_DIR});
    // Stops here on failure, because the catalogue step works on the folder the generator has just
    // filled.
    ASSERT_EQ(models.status, 0) << models.err;
    const fs::path catalogue_path = copy / "catalogues" / "drav-runtime-models-v1.json";
    const auto catalogue =
        drav_test::run_python(drav_test::source_path("tools/models/catalogue.py"),
                              {"catalogue", copy.string(), catalogue_path.string()});
    ASSERT_EQ(catalogue.status, 0) << catalogue.err;
    // Compared byte for byte, so key order, spacing and number spelling count as well as the
    // values.
    EXPECT_EQ(drav_test::read_file(catalogue_path),
              drav_test::read_file(assets / "catalogues" / "drav-runtime-models-v1.json"));
    // Binding to a member of the returned temporary keeps the whole catalogue alive for the loop.
    // Files that the catalogue does not list are not compared.
    for (const RuntimeModel& model : packaged().models) {
        EXPECT_EQ(drav_test::read_file(copy / model.path),
                  drav_test::read_file(assets / model.path))
            << model.path;
    }
}

}  // namespace
}  // namespace drav_model_catalogue
