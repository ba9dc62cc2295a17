// The game ship as the build packages it: admission, digests, the compiled-in copy, generation
// that repeats byte for byte, the model files read by an independent glTF library and by a
// struct-based oracle, and the constraints other parts of the game place on this ship.

#define TINYGLTF_NO_STB_IMAGE_WRITE
#include <tiny_gltf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "drav_core/bits.h"
#include "drav_core/hex.h"
#include "drav_core/sha256.h"
#include "drav_gameplay/player_control.h"
#include "drav_json/json.h"
#include "drav_ship_data/compiled_ship_manifest.h"
#include "drav_ship_data/prepared_ship.h"
#include "drav_ship_data/resource_path.h"
#include "drav_simulation/articulated_axis.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace drav_ship_data;

// Tests the ship folder that the build leaves under the binary directory, so the package has to be
// built before these tests run. The manifest is read and admitted once, on first use, and the
// tests share that result. The model tests load each file the manifest names and compare its
// contents with the manifest's records, partly through Python scripts that read the same bytes
// independently. The last group checks sizes, limits and positions that other code depends on,
// using the admitted manifest and its derived frames.
const fs::path ship_dir =
    fs::path(DRAV_BINARY_DIR) / "package" / "assets" / "models" / "ship" / "vu-r2-zozerarari";

// The reduced tiers beside the manifest's models: the hull's and the cannon's.
constexpr const char* kReducedTiers[] = {"ship-lod1.glb", "ship-lod2.glb",
                                         "attachments/plasma-cannon-left-lod1.glb",
                                         "attachments/plasma-cannon-left-lod2.glb"};

// The static inside the function is filled on the first call, so the file is read when a test
// first needs it and not while the program starts up. Later calls return the same bytes.
const std::string& manifest_bytes() {
    static const std::string bytes = drav_test::read_file(ship_dir / "ship.runtime.json");
    return bytes;
}

const PreparedShip& ship() {
    // Admission runs once and its result lives until the program ends, so references taken from it
    // stay valid across tests.
    static const auto admitted = prepare(manifest_bytes());
    // A refused manifest leaves nothing to return a reference to. The reason is logged first and
    // then the whole test program stops, since the tests that use the ship could say nothing
    // useful.
    if (!admitted) {
        ADD_FAILURE() << to_debug_string(admitted.error());
        std::abort();
    }
    return *admitted;
}

const ShipManifest& manifest() {
    return ship().manifest();
}

std::string hex_of(std::string_view bytes) {
    return drav_core::hex::lower(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// An unknown id ends the program after logging it. An ASSERT cannot be used here, because it
// returns without a value and so works only in functions that return void.
const ShipAnchor& anchor(std::string_view id) {
    for (const ShipAnchor& a : manifest().anchors)
        if (a.id == id) return a;
    ADD_FAILURE() << "no anchor " << id;
    std::abort();
}

double distance(const ShipVector3& a, const ShipVector3& b) {
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

TEST(PackagedShip, IsAdmittedUnderItsSealedIdentity) {
    EXPECT_EQ(manifest().shipID, "vu-r2-zozerarari");
    // The identity is held as bytes and the manifest's artifactID is text, so the bytes are
    // written as lower-case hex before they are compared.
    EXPECT_EQ(drav_core::hex::lower(ship().artifact_identity()), manifest().artifactID);
}

TEST(PackagedShip, DigestEqualsHashlib) {
    const auto result =
        drav_test::run_python("sha256_digests.py", {}, hex_of(manifest_bytes()) + "\n");
    ASSERT_EQ(result.status, 0) << result.err;
    // The script ends its output with a line break, so the expected text gets one as well.
    EXPECT_EQ(drav_core::hex::lower(ship().sha256()) + "\n", result.out);
}

TEST(PackagedShip, TheCompiledManifestIsTheFile) {
    // The comparison covers the whole text, so even a difference in white space or key order
    // fails, although both copies might still be admitted.
    EXPECT_EQ(compiled_ship_manifest(), manifest_bytes());
    const auto compiled = prepare(compiled_ship_manifest());
    ASSERT_TRUE(compiled);
    EXPECT_EQ(compiled->artifact_identity(), ship().artifact_identity());
}

TEST(PackagedShip, GenerationRepeatsByteForByte) {
    const std::string design = drav_test::source_path("content/ships/vu-r2-zozerarari");
    // Both runs are compared with the packaged files, which also makes them equal to each other. A
    // single run could miss output that varies from one run to the next.
    for (int run = 0; run < 2; ++run) {
        // Declared inside the loop so that each run starts with an empty folder. Files left by the
        // first run could otherwise hide something the second failed to write.
        drav_test::TempDir out;
        const std::string unsealed = (out.path() / "ship.unsealed.json").string();
        const auto generated =
            drav_test::run_python(drav_test::source_path("tools/ship/generate.py"),
                                  {design, out.path().string(), unsealed});
        ASSERT_EQ(generated.status, 0) << generated.err;
        // Sealing reads the unsealed manifest that the generator has just written, so it has to
        // come second. The ASSERT on the generator's status keeps it from running on a missing
        // file.
        const auto sealed = drav_test::run_python(drav_test::source_path("tools/ship/seal.py"),
                                                  {unsealed, out.path().string()});
        ASSERT_EQ(sealed.status, 0) << sealed.err;
        EXPECT_EQ(drav_test::read_file(out.file("ship.runtime.json")), manifest_bytes());
        for (const ShipRenderResource& r : manifest().renderResources)
            EXPECT_EQ(drav_test::read_file(out.path() / r.path),
                      drav_test::read_file(ship_dir / r.path))
                << r.path;
        // The manifest does not list the reduced tiers, so the loop over its resources does not
        // reach them and they are compared from their own list.
        for (const char* tier : kReducedTiers)
            EXPECT_EQ(drav_test::read_file(out.path() / tier),
                      drav_test::read_file(ship_dir / tier))
                << tier;
        // Comparing known names cannot reveal an additional model, so the models in the folder are
        // also counted. Of the seven, four are the reduced tiers, which leaves three for the
        // manifest. The JSON files do not count.
        std::size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(out.path()))
            files += entry.is_regular_file() && entry.path().extension() == ".glb" ? 1 : 0;
        EXPECT_EQ(files, 7u);
    }
}

TEST(PackagedShip, TheFolderHoldsExactlyTheManifestAndItsModels) {
    // Besides the manifest's models, the two reduced level-of-detail tiers of the hull and of
    // the cannon.
    std::set<std::string> expected = {"ship.runtime.json"};
    expected.insert(std::begin(kReducedTiers), std::end(kReducedTiers));
    for (const ShipRenderResource& r : manifest().renderResources)
        expected.insert(r.path);
    // Paths are taken relative to the ship folder to match the manifest's form. Comparing the two
    // sets catches a missing file as well as a stray one.
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(ship_dir))
        if (entry.is_regular_file()) found.insert(fs::relative(entry.path(), ship_dir).string());
    EXPECT_EQ(found, expected);
}

// ---- Model files ----

struct Model {
    tinygltf::Model gltf;
    // Points into gltf of the same Model, so it is valid only as long as that object is. Copying a
    // Model would leave the copy pointing into the original. It stays null unless the file loaded
    // and has exactly one mesh with one primitive.
    const tinygltf::Primitive* primitive = nullptr;
};

Model load(const ShipRenderResource& resource) {
    const std::string bytes = drav_test::read_file(ship_dir / resource.path);
    Model model;
    tinygltf::TinyGLTF loader;
    std::string error;
    std::string warning;
    const bool ok = loader.LoadBinaryFromMemory(
        &model.gltf, &error, &warning, reinterpret_cast<const unsigned char*>(bytes.data()),
        static_cast<unsigned>(bytes.size()));
    // These are EXPECTs because the function returns a value. After a failure the primitive stays
    // null, so callers must ASSERT on it before they use it.
    EXPECT_TRUE(ok) << resource.path << ": " << error;
    EXPECT_TRUE(warning.empty()) << warning;
    if (ok && model.gltf.meshes.size() == 1 && model.gltf.meshes[0].primitives.size() == 1)
        model.primitive = &model.gltf.meshes[0].primitives[0];
    return model;
}

// Returns the components of all elements in one flat list, so element i of a three-part accessor
// starts at 3 * i and element i of a scalar one is simply at i. Widening a float to double is
// exact, which lets the callers compare without a tolerance.
std::vector<double> read_floats(const tinygltf::Model& m, int accessor_index) {
    const tinygltf::Accessor& a = m.accessors.at(static_cast<std::size_t>(accessor_index));
    EXPECT_EQ(a.componentType, TINYGLTF_COMPONENT_TYPE_FLOAT);
    const tinygltf::BufferView& v = m.bufferViews.at(static_cast<std::size_t>(a.bufferView));
    const std::size_t width = static_cast<std::size_t>(tinygltf::GetNumComponentsInType(a.type));
    // A stride of 0 means that the elements are packed without gaps, so a vector of three floats
    // takes 3 x 4 = 12 bytes.
    const std::size_t stride = v.byteStride ? v.byteStride : width * 4;
    const auto& data = m.buffers.at(static_cast<std::size_t>(v.buffer)).data;
    std::vector<double> out;
    for (std::size_t i = 0; i < a.count; ++i)
        for (std::size_t c = 0; c < width; ++c) {
            float f;
            // The view's offset, the accessor's offset, the element and the component add up to
            // the byte position. In a packed three-part accessor at offset 0, y of element 2 is at
            // 2 x 12 + 1 x 4 = 28. memcpy is used because the address need not be aligned for a
            // float. glTF stores little-endian numbers, so the host must be little-endian too.
            std::memcpy(&f, data.data() + v.byteOffset + a.byteOffset + i * stride + c * 4, 4);
            out.push_back(static_cast<double>(f));
        }
    return out;
}

std::vector<std::uint32_t> read_indices(const tinygltf::Model& m, int accessor_index) {
    const tinygltf::Accessor& a = m.accessors.at(static_cast<std::size_t>(accessor_index));
    EXPECT_EQ(a.componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
    const tinygltf::BufferView& v = m.bufferViews.at(static_cast<std::size_t>(a.bufferView));
    const auto& data = m.buffers.at(static_cast<std::size_t>(v.buffer)).data;
    std::vector<std::uint32_t> out(a.count);
    // Index data has no stride in glTF, so one copy takes it all, at four bytes for each index.
    // The type check above is what justifies the four.
    std::memcpy(out.data(), data.data() + v.byteOffset + a.byteOffset, a.count * 4);
    return out;
}

// Returns the first node that draws the resource. The module tests need its list of mounted
// modules, because the position in that list is the number stored in the model.
const ShipNode& node_of(const ShipRenderResource& r) {
    for (const ShipNode& n : manifest().nodes)
        if (n.renderResourceID == r.id) return n;
    ADD_FAILURE() << "no node draws " << r.id;
    std::abort();
}

TEST(ShipModels, OnePrimitiveMatchingItsResourceRecord) {
    for (const ShipRenderResource& r : manifest().renderResources) {
        SCOPED_TRACE(r.path);
        const Model model = load(r);
        ASSERT_NE(model.primitive, nullptr);
        const auto& gltf = model.gltf;
        const auto& p = *model.primitive;
        EXPECT_EQ(p.mode, TINYGLTF_MODE_TRIANGLES);
        // Asserted first because at() below would throw on a missing attribute and end the test
        // without a clear message.
        ASSERT_TRUE(p.attributes.contains("POSITION") && p.attributes.contains("NORMAL"));
        const tinygltf::Accessor& position =
            gltf.accessors.at(static_cast<std::size_t>(p.attributes.at("POSITION")));
        EXPECT_EQ(position.count, static_cast<std::size_t>(r.vertexCount));
        EXPECT_EQ(gltf.accessors.at(static_cast<std::size_t>(p.indices)).count,
                  static_cast<std::size_t>(r.indexCount));
        // The loop further down indexes these lists by axis, so their length must be certain
        // before it runs.
        ASSERT_EQ(position.minValues.size(), 3u);
        // Compared exactly: the manifest has to hold the very numbers stored in the model, not
        // rounded ones.
        EXPECT_EQ(position.minValues, (std::vector<double>{r.bounds.minimum.x, r.bounds.minimum.y,
                                                           r.bounds.minimum.z}));
        EXPECT_EQ(position.maxValues, (std::vector<double>{r.bounds.maximum.x, r.bounds.maximum.y,
                                                           r.bounds.maximum.z}));
        // min and max are the true extremes of the stored positions.
        const auto positions = read_floats(gltf, p.attributes.at("POSITION"));
        for (int axis = 0; axis < 3; ++axis) {
            // Starting from the infinities lets the first position set both ends. With no
            // positions at all the extremes stay infinite and the comparison below fails.
            double lo = INFINITY;
            double hi = -INFINITY;
            // The positions are a flat list of x, y and z, so for axis 1 this visits entries 1, 4,
            // 7 and so on.
            for (std::size_t i = static_cast<std::size_t>(axis); i < positions.size(); i += 3) {
                lo = std::min(lo, positions[i]);
                hi = std::max(hi, positions[i]);
            }
            EXPECT_EQ(lo, position.minValues[static_cast<std::size_t>(axis)]);
            EXPECT_EQ(hi, position.maxValues[static_cast<std::size_t>(axis)]);
        }
        const std::string bytes = drav_test::read_file(ship_dir / r.path);
        EXPECT_EQ(drav_core::hex::lower(drav_core::sha256::digest(bytes)), r.sha256);
        EXPECT_EQ(
            gltf.accessors.at(static_cast<std::size_t>(p.attributes.at("_SHIP_SURFACE"))).type,
            TINYGLTF_TYPE_VEC4);
        EXPECT_TRUE(gltf.extras.Has("materialProfile"));
        EXPECT_EQ(gltf.extras.Get("materialProfile").Get<std::string>(), "ship-surface-v3");
        // One render node: the first node with a mesh, not named as a bounds node.
        ASSERT_EQ(gltf.nodes.size(), 1u);
        EXPECT_EQ(gltf.nodes[0].mesh, 0);
        EXPECT_FALSE(gltf.nodes[0].name.starts_with("AABB"));
    }
}

TEST(ShipModels, ContainersEqualTheStructOracle) {
    std::vector<std::string> paths;
    for (const ShipRenderResource& r : manifest().renderResources)
        paths.push_back((ship_dir / r.path).string());
    // All files go to the script in one call, in manifest order. It answers with one line for
    // each, so the loop below must walk the resources in the same order.
    const auto result = drav_test::run_python("glb_container.py", paths);
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    for (const ShipRenderResource& r : manifest().renderResources) {
        SCOPED_TRACE(r.path);
        ASSERT_TRUE(std::getline(lines, line));
        const auto doc =
            drav_json::parse(line, drav_json::ReadOptions(drav_json::DuplicateKeys::refuse));
        ASSERT_TRUE(doc);
        const auto v = doc->root();
        EXPECT_EQ(v.find("sha256")->string(), r.sha256);
        EXPECT_EQ(v.find("magic")->string(), "glTF");
        EXPECT_EQ(v.find("version")->to_i64(), 2);
        // The length in the file's header has to equal the real size, so neither a cut file nor
        // trailing bytes get through.
        EXPECT_EQ(v.find("length")->to_i64(), v.find("size")->to_i64());
        EXPECT_TRUE(v.find("padded")->as_bool());
        const auto chunks = *v.find("chunks");
        ASSERT_EQ(chunks.size(), 2u);
        EXPECT_EQ(chunks[0][0].string(), "JSON");
        // 4194304 is 4 x 1024 x 1024, so the JSON part may take up to 4 MiB.
        EXPECT_LE(*chunks[0][1].to_i64(), 4194304);
        // The length is given because the chunk type is four bytes long and ends in a zero byte.
        // Built from the bare literal, the view would stop after "BIN" and never match.
        EXPECT_EQ(chunks[1][0].string(), std::string_view("BIN\0", 4));
        EXPECT_EQ(v.find("nodes")->to_i64(), 1);
        EXPECT_EQ(v.find("primitives")->to_i64(), 1);
        // In glTF, mode 4 means separate triangles, and the index type 5125 below means 32-bit
        // unsigned integers.
        EXPECT_EQ(v.find("mode")->to_i64(), 4);
        EXPECT_EQ(v.find("indexType")->to_i64(), 5125);
        EXPECT_EQ(v.find("positionCount")->to_i64(), r.vertexCount);
        EXPECT_EQ(v.find("indexCount")->to_i64(), r.indexCount);
        // Indices count from 0, so the largest one has to be below the number of vertices.
        EXPECT_LT(*v.find("largestIndex")->to_i64(), r.vertexCount);
        const auto min = *v.find("positionMin");
        EXPECT_EQ(min[0].to_f64(), r.bounds.minimum.x);
        EXPECT_EQ(min[1].to_f64(), r.bounds.minimum.y);
        EXPECT_EQ(min[2].to_f64(), r.bounds.minimum.z);
        const auto max = *v.find("positionMax");
        EXPECT_EQ(max[0].to_f64(), r.bounds.maximum.x);
        EXPECT_EQ(max[1].to_f64(), r.bounds.maximum.y);
        EXPECT_EQ(max[2].to_f64(), r.bounds.maximum.z);
        EXPECT_EQ(v.find("extras")->find("materialProfile")->string(), "ship-surface-v3");
    }
}

TEST(ShipModels, ModulesAreClosedManifoldsOverTheirOwnRanges) {
    for (const ShipRenderResource& r : manifest().renderResources) {
        SCOPED_TRACE(r.path);
        const Model model = load(r);
        ASSERT_NE(model.primitive, nullptr);
        const auto indices = read_indices(model.gltf, model.primitive->indices);
        const auto groups =
            read_floats(model.gltf, model.primitive->attributes.at("_DRAV_COMPONENT_GROUP"));
        const ShipNode& node = node_of(r);
        std::size_t modules = 0;
        for (const ShipModule& module : manifest().modules) {
            if (module.renderResourceID != r.id) continue;
            ++modules;
            SCOPED_TRACE(module.id);
            // The distance from the start of the list is the module's position. If the module is
            // not mounted on the node, find returns the end and the position equals the size,
            // which the ASSERT below catches.
            const auto position = static_cast<std::size_t>(
                std::find(node.mountedModuleIDs.begin(), node.mountedModuleIDs.end(), module.id) -
                node.mountedModuleIDs.begin());
            ASSERT_LT(position, node.mountedModuleIDs.size());
            // The position also serves as a bit number in a 64-bit component mask, so 63 is the
            // highest that fits.
            ASSERT_LE(position, 63u);
            const auto first = static_cast<std::uint32_t>(module.firstVertex);
            // The end is exclusive: a module with first vertex 12 and 6 vertices owns 12 to 17.
            const auto end = first + static_cast<std::uint32_t>(module.vertexCount);
            // Counts how often each edge is walked from one vertex to the other, with the two
            // directions kept apart. Edges are known by vertex index and not by position, so two
            // vertices at the same place count as different and a seam between them would show up
            // as open.
            std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
            std::set<std::uint32_t> used;
            for (std::int32_t i = module.firstIndex; i < module.firstIndex + module.indexCount;
                 i += 3) {
                const std::uint32_t t[3] = {indices[static_cast<std::size_t>(i)],
                                            indices[static_cast<std::size_t>(i) + 1],
                                            indices[static_cast<std::size_t>(i) + 2]};
                for (int k = 0; k < 3; ++k) {
                    // Contiguity: the module's triangles use only the module's vertices.
                    ASSERT_TRUE(t[k] >= first && t[k] < end) << t[k];
                    EXPECT_EQ(groups[t[k]], static_cast<double>(position));
                    // The remainder closes the loop, giving the edges t[0] to t[1], t[1] to t[2]
                    // and t[2] to t[0].
                    ++directed[{t[k], t[(k + 1) % 3]}];
                    used.insert(t[k]);
                }
                // A triangle that repeats a corner has no area, and its edges would spoil the
                // count below.
                EXPECT_NE(t[0], t[1]);
                EXPECT_NE(t[1], t[2]);
                EXPECT_NE(t[0], t[2]);
            }
            // Every vertex of the range belongs to a triangle of the module.
            EXPECT_EQ(used.size(), static_cast<std::size_t>(module.vertexCount));
            std::size_t boundary = 0;
            std::size_t non_manifold = 0;
            // On a closed surface with consistent winding each directed edge occurs once and its
            // reverse once. Triangles (0, 1, 2) and (2, 1, 3) share an edge, walked as 1 to 2 by
            // the first and 2 to 1 by the second. A missing reverse means an open border, and a
            // second use in the same direction means a third face or flipped winding.
            for (const auto& [edge, count] : directed) {
                // Uses find because operator[] would add an empty entry for a missing edge while
                // the map is being walked.
                const auto back = directed.find({edge.second, edge.first});
                const int reverse = back == directed.end() ? 0 : back->second;
                boundary += reverse == 0 ? 1 : 0;
                non_manifold += count > 1 || reverse > 1 ? 1 : 0;
            }
            EXPECT_EQ(boundary, 0u);
            EXPECT_EQ(non_manifold, 0u);
        }
        // Without this a resource that no module refers to would pass with nothing checked.
        EXPECT_GT(modules, 0u);
    }
}

TEST(ShipModels, VisibilityClustersAndComponentRangesAreValid) {
    for (const ShipRenderResource& r : manifest().renderResources) {
        SCOPED_TRACE(r.path);
        const Model model = load(r);
        ASSERT_NE(model.primitive, nullptr);
        const auto indices = read_indices(model.gltf, model.primitive->indices);
        const auto clusters =
            read_floats(model.gltf, model.primitive->attributes.at("_DRAV_VISIBILITY_CLUSTER"));
        const auto groups =
            read_floats(model.gltf, model.primitive->attributes.at("_DRAV_COMPONENT_GROUP"));
        // Real cluster and group numbers start at 0, so -1 matches none of them and the first
        // triangle always opens a range.
        double previous = -1;
        std::pair<double, double> range{-1, -1};
        std::size_t ranges = 0;
        for (std::size_t i = 0; i < indices.size(); i += 3) {
            const double c = clusters[indices[i]];
            const double g = groups[indices[i]];
            // The numbers are stored for each vertex but describe whole triangles, so the other
            // two corners must agree with the first.
            for (int k = 1; k < 3; ++k) {
                EXPECT_EQ(clusters[indices[i + static_cast<std::size_t>(k)]], c);
                EXPECT_EQ(groups[indices[i + static_cast<std::size_t>(k)]], g);
            }
            // The attribute is stored as floats, so whole numbers have to be checked for.
            EXPECT_EQ(c, std::round(c));
            EXPECT_LE(g, 63.0);
            if (i == 0) {
                EXPECT_EQ(c, 0.0);
            } else {
                // Clusters may only stay the same or go up by one, which keeps the triangles of a
                // cluster together and leaves no number unused.
                EXPECT_TRUE(c == previous || c == previous + 1) << c << " after " << previous;
            }
            previous = c;
            // A new range starts when either number changes: the sequence (0, 0), (0, 1), (1, 1)
            // makes three ranges. A pair that comes back later counts again, since its triangles
            // are no longer adjacent.
            if (std::pair{c, g} != range) {
                range = {c, g};
                ++ranges;
            }
        }
        // Clusters count up from 0, so the last number plus one is how many there are.
        EXPECT_LE(previous + 1, 256.0);
        EXPECT_LE(ranges, 256u);
    }
}

// ---- Constraints of the rest of the game ----

struct Box {
    ShipVector3 lo;
    ShipVector3 hi;
};

// Boxes overlap only if they do so on all three axes. The comparisons are strict, so boxes that
// merely touch do not count.
bool overlaps(const Box& a, const Box& b) {
    return a.lo.x < b.hi.x && b.lo.x < a.hi.x && a.lo.y < b.hi.y && b.lo.y < a.hi.y &&
           a.lo.z < b.hi.z && b.lo.z < a.hi.z;
}

bool hull_overlaps_probe(double hull_x, double hull_z) {
    // The probe stands at the origin, 2 wide on x and z and 10 high. The hull is moved only on x
    // and z, so its heights are used as they are.
    const Box probe{{-1, -5, -1}, {1, 5, 1}};
    for (const ShipGameplayCollisionShape& s : manifest().gameplayCollision.shapes) {
        const ShipVector3& c = s.center;
        const ShipVector3& h = s.halfExtents;
        const Box box{{hull_x + c.x - h.x, c.y - h.y, hull_z + c.z - h.z},
                      {hull_x + c.x + h.x, c.y + h.y, hull_z + c.z + h.z}};
        if (overlaps(box, probe)) return true;
    }
    return false;
}

TEST(ShipConstraints, CollisionContractProbes) {
    // At x 5.0 a hull part must reach more than 4.0 sideways to enter the probe, whose side is at
    // x 1. At 4.7 it needs more than 3.7. The limits on the widest box below are these same two
    // numbers.
    EXPECT_FALSE(hull_overlaps_probe(5.0, 3.5));  // "oldAabbCorner" clear
    EXPECT_TRUE(hull_overlaps_probe(4.7, 3.5));   // "admittedHull" hit
    double widest = 0;
    for (const ShipGameplayCollisionShape& s : manifest().gameplayCollision.shapes) {
        // Compares the bits because negative zero equals zero as a number but has its sign bit
        // set, and it is not wanted here.
        EXPECT_EQ(drav_core::bit_cast<std::uint64_t>(s.center.x), 0u) << s.id;
        // With the hull at z 3.5 the probe covers -4.5 to -2.5 in the hull's own coordinates, so
        // only boxes reaching into this band can touch it.
        const bool in_band =
            s.center.z - s.halfExtents.z < -2.5 && s.center.z + s.halfExtents.z > -4.5;
        if (in_band) widest = std::max(widest, s.halfExtents.x);
        if (s.id.starts_with("wing-slab")) {
            EXPECT_FALSE(in_band) << s.id;
        }
    }
    EXPECT_GT(widest, 3.7);
    EXPECT_LT(widest, 4.0);
    EXPECT_EQ(manifest().gameplayCollision.shapes.size(), 9u);
    EXPECT_GT(manifest().gameplayCollision.shieldSurface.radiusMillimeters, 0u);
}

TEST(ShipConstraints, HeroDebrisComponents) {
    // Dereferenced on the next line, and the record is optional, so its presence is asserted
    // first.
    ASSERT_TRUE(manifest().destruction);
    const ShipDestructionProduct& d = *manifest().destruction;
    EXPECT_EQ(d.components.size(), 3u);
    EXPECT_EQ(d.maximumHeroBodies, 3);
    EXPECT_GE(d.lifetimeTicks, 1);
    // 65535 is the largest value that 16 bits can hold.
    EXPECT_LE(d.lifetimeTicks, 65535);
    for (const ShipDestructionComponent& c : d.components) {
        EXPECT_GE(c.collisionShapes.size(), 1u);
        EXPECT_LE(c.collisionShapes.size(), 16u);
        EXPECT_TRUE(c.hideIntactComponent);
        const ShipNode* node = nullptr;
        for (const ShipNode& n : manifest().nodes)
            if (n.id == c.nodeID) node = &n;
        ASSERT_NE(node, nullptr);
        const auto position =
            std::find(node->mountedModuleIDs.begin(), node->mountedModuleIDs.end(), c.moduleID) -
            node->mountedModuleIDs.begin();
        // The mask has the single bit at the module's position in its node, so position 2 gives 4.
        // The shift starts from a 64-bit one because a plain int could not reach the positions
        // above 31. The models store the same position for each vertex, which links the mask to
        // the triangles.
        EXPECT_EQ(c.componentMask, std::uint64_t{1} << position) << c.id;
    }
}

TEST(ShipConstraints, CannonPitchJointAndItsRequestedAngle) {
    const auto joint = ship().cannon_pitch_joint();
    ASSERT_TRUE(joint);
    EXPECT_EQ(joint->id, "cannon-pitch");
    EXPECT_EQ(joint->neutralRadians, 0.0);
    EXPECT_EQ(joint->minimumRadians, -0.0873);
    EXPECT_EQ(joint->maximumRadians, 0.1222);
    EXPECT_EQ(joint->maximumSpeedRadiansPerSecond, 0.698);
    // The plasma world's axis, stepped at request 0.5 until it settles.
    const auto spec = drav_simulation::ArticulatedAxisSpec::try_new(
        static_cast<float>(joint->minimumRadians), static_cast<float>(joint->neutralRadians),
        static_cast<float>(joint->maximumRadians),
        static_cast<float>(joint->maximumSpeedRadiansPerSecond));
    ASSERT_TRUE(spec);
    drav_simulation::ArticulatedAxisState axis;
    const float request = drav_simulation::cannon_pitch_axis_request({500});
    // 120 steps of a sixtieth of a second make two seconds. At 0.698 radians a second the whole
    // range is crossed in about 0.3, so the axis has time to settle.
    for (int tick = 0; tick < 120; ++tick)
        axis.step(request, *spec, 0.016666668f);
    // Half of the upper limit is 0.5 x 0.1222 = 0.0611 radians, and times 57.29578 degrees per
    // radian that is about 3.50.
    const double degrees = static_cast<double>(axis.angle) * 57.29578;
    EXPECT_NEAR(degrees, 3.50, 0.05);
}

TEST(ShipConstraints, LaunchOrigins) {
    const auto muzzle0 = ship().plasma_muzzle_frame(0, 0.0f);
    const auto muzzle1 = ship().plasma_muzzle_frame(1, 0.0f);
    ASSERT_TRUE(muzzle0 && muzzle1);
    // The two muzzles must be distinct points and still belong to one cannon, so their distance is
    // bounded on both sides.
    EXPECT_GT(distance(muzzle0->position, muzzle1->position), 0.1);
    EXPECT_LT(distance(muzzle0->position, muzzle1->position), 1.0);
    // The muzzle anchors must hang on the node that the joint turns, or pitching the cannon would
    // leave them behind.
    for (const char* id : {"plasma-muzzle-0", "plasma-muzzle-1"})
        EXPECT_EQ(anchor(id).nodeID, ship().cannon_pitch_joint()->childNodeID);
    // The muzzles turn with the cannon at its limits.
    for (const float pitch : {-0.0873f, 0.1222f})
        EXPECT_GT(std::abs(ship().plasma_muzzle_frame(0, pitch)->forward.y), 0.08);

    const ShipFrame cell0 = *ship().rocket_cell_frame(0);
    // Index -1 stands for the last cell, which with three cells is rocket-cell-2, so indices are
    // expected to wrap around.
    const ShipFrame cell_last = *ship().rocket_cell_frame(-1);
    EXPECT_EQ(cell0.position.x, anchor("rocket-cell-0").frame.position.x);
    EXPECT_EQ(cell0.position.z, anchor("rocket-cell-0").frame.position.z);
    EXPECT_EQ(cell_last.position.x, anchor("rocket-cell-2").frame.position.x);
    for (const char* id : {"rocket-cell-0", "rocket-cell-1", "rocket-cell-2"})
        EXPECT_EQ(anchor(id).socketID, "hardpoint-secondary-launcher");
    EXPECT_EQ(manifest().physicalScale.rocketCellCount, 3);
}

TEST(ShipConstraints, CockpitInstrumentsAndEye) {
    ASSERT_TRUE(manifest().cockpitCell);
    for (const ShipCockpitInstrument& i : manifest().cockpitCell->instruments) {
        SCOPED_TRACE(i.id);
        const ShipVector3& f = i.frame.forward;
        const ShipVector3& u = i.frame.up;
        EXPECT_NEAR(std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z), 1.0, 1e-6);
        EXPECT_NEAR(std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z), 1.0, 1e-6);
        // A dot product of zero means that forward and up are at right angles. With the two unit
        // lengths above this makes the frame usable as a rotation.
        EXPECT_NEAR(f.x * u.x + f.y * u.y + f.z * u.z, 0.0, 1e-6);
        // The face looks back at the pilot.
        EXPECT_LT(f.z, 0.0);
    }
    const ShipAnchor& eye = anchor(manifest().cockpitCell->eyeAnchorID);
    // Compared exactly, since the eye has to sit level and look straight along positive z. The
    // instruments' forward points to negative z, towards it.
    EXPECT_EQ(eye.frame.up.x, 0.0);
    EXPECT_EQ(eye.frame.up.y, 1.0);
    EXPECT_EQ(eye.frame.up.z, 0.0);
    EXPECT_EQ(eye.frame.forward.z, 1.0);
}

TEST(ShipConstraints, ThrusterPresentation) {
    // The set holds views of string literals, which last as long as the program, so keeping it
    // static is sound.
    static const std::set<std::string_view> channels = {
        "forward",   "boost-forward", "strafe-left", "strafe-right", "lift-up",
        "lift-down", "yaw-left",      "yaw-right",   "reverse",      "hover"};
    std::size_t frames = 0;
    bool centre_engine = false;
    for (const ShipActuator& a : manifest().actuators) {
        bool channelled = false;
        for (const std::string& c : a.controlChannels)
            channelled = channelled || channels.contains(c);
        // An actuator with none of these channels is passed over, so it needs no anchor and does
        // not count towards the frame limit.
        if (!channelled) continue;
        SCOPED_TRACE(a.id);
        // The anchor is looked up under the actuator's own id, so each actuator that gets this far
        // needs an anchor of the same name.
        const ShipAnchor& at = anchor(a.id);
        EXPECT_GT(at.clearanceRadius, 0.0);
        // An actuator without frames of its own still counts as one, so actuators with 0, 2 and 3
        // frames add up to 1 + 2 + 3 = 6.
        frames += a.fxFrames.empty() ? 1 : a.fxFrames.size();
        centre_engine = centre_engine || (a.id == "engine-center" && a.kind == "main-engine");
    }
    EXPECT_LE(frames, 16u);
    EXPECT_TRUE(centre_engine);
    // 64 modules use the positions 0 to 63, as many as a 64-bit mask has bits.
    for (const ShipNode& n : manifest().nodes)
        EXPECT_LE(n.mountedModuleIDs.size(), 64u) << n.id;
}

TEST(ShipConstraints, ResourcePathsLoad) {
    for (const ShipRenderResource& r : manifest().renderResources) {
        EXPECT_LE(r.path.size(), 211u);
        EXPECT_TRUE(loadable_render_resource_path(r.path)) << r.path;
        if (r.path != "ship.glb") {
            // The attachment names carry the first 16 digits of their digest.
            EXPECT_TRUE(r.path.ends_with("-" + r.sha256.substr(0, 16) + ".glb")) << r.path;
        }
    }
    // The interior is found through the node that the cockpit cell names, and its resource through
    // that node, so the path check does not depend on a fixed resource id.
    const ShipNode* interior = nullptr;
    for (const ShipNode& n : manifest().nodes)
        if (n.id == manifest().cockpitCell->interiorNodeID) interior = &n;
    ASSERT_NE(interior, nullptr);
    for (const ShipRenderResource& r : manifest().renderResources) {
        if (r.id != interior->renderResourceID) continue;
        EXPECT_NE(r.path.find("/cockpit-interior-"), std::string::npos) << r.path;
    }
}

}  // namespace
