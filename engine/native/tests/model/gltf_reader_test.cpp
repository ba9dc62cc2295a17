// The glTF reader against the independent struct oracle: node names, attribute lists in member
// order with repeats kept, and every accessor's floats (normalised and sparse included).

#include "model/gltf.h"
#include "model/model_fixtures.h"

#include <drav_test/temp_dir.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace drav_native_model_test {
namespace gltf_reader_test {

namespace {

using drav_native::gltf::Document;

// Flattens the document into the line format that the oracle's accessors mode prints, so one
// string comparison covers nodes, attributes and accessor values. Line order, spaces and the "-"
// placeholders are all part of the comparison.
std::string dump(const Document& d) {
    std::string out;
    for (std::size_t i = 0; i < d.nodes.size(); ++i) {
        const auto& node = d.nodes[i];
        out += "node " + std::to_string(i) + " " + (node.has_name ? std::string(node.name) : "-") +
               " " + (node.mesh == drav_native::gltf::kNone ? "-" : std::to_string(node.mesh)) +
               "\n";
    }
    for (std::size_t m = 0; m < d.meshes.size(); ++m)
        for (std::size_t p = 0; p < d.meshes[m].primitives.size(); ++p) {
            out += "attributes " + std::to_string(m) + " " + std::to_string(p);
            // Attributes are printed in stored order and without merging equal names, so a reader
            // that sorted or dropped repeats would change this line.
            for (const auto& a : d.meshes[m].primitives[p].attributes)
                out += " " + std::string(a.name) + "=" + std::to_string(a.accessor);
            out += "\n";
        }
    for (std::size_t i = 0; i < d.accessors.size(); ++i) {
        const auto& a = d.accessors[i];
        out += "accessor " + std::to_string(i);
        const std::uint32_t n = drav_native::gltf::component_count(a.type);
        for (std::uint64_t e = 0; e < a.count; ++e) {
            // Sixteen floats hold the largest accessor type, a 4 x 4 matrix. Only the first n are
            // printed, because a smaller type has no more components than that.
            float values[16];
            EXPECT_TRUE(drav_native::gltf::read_float(d, a, e, values, 16)) << i << " " << e;
            // Values are printed as bit patterns, so a rounding difference in the last bit, or a
            // negative zero, shows up as a mismatch.
            for (std::uint32_t c = 0; c < n; ++c)
                out += " " + hex_float(values[c]);
        }
        out += "\n";
    }
    return out;
}

// Runs parse, buffer loading and validation in that order and stops at the first error, which is
// handed on unchanged.
std::expected<Document, drav_native::gltf::Error> read(const std::filesystem::path& path) {
    const std::string bytes = drav_test::read_file(path);
    // The static string outlives the call, but the next call overwrites it. A Document from an
    // earlier read must therefore not be used once read runs again; the loop below finishes with
    // each file first.
    static std::string keep;  // the Document borrows its input
    keep = bytes;
    auto document = drav_native::gltf::parse(keep, std::pmr::new_delete_resource());
    if (!document) return document;
    // Buffer URIs are resolved against the directory of the model file, hence the parent path.
    if (auto loaded =
            drav_native::gltf::load_buffers_from_files(*document, path.parent_path().string());
        !loaded)
        return std::unexpected(loaded.error());
    if (auto valid = drav_native::gltf::validate(*document); !valid)
        return std::unexpected(valid.error());
    return document;
}

TEST(GltfReader, EveryValidFixtureAndShipModelReadsAsTheStructOracleDoes) {
    std::vector<std::filesystem::path> files;
    for (const auto& line : fixture_manifest())
        if (line.valid || (line.preparation && line.result == 0))
            files.push_back(fixture_dir() / line.name);
    const auto ships = ship_models();
    // Without this check a missing package would leave the ship half of the test silently unrun.
    ASSERT_FALSE(ships.empty()) << "the packaged ship models are missing";
    files.insert(files.end(), ships.begin(), ships.end());
    for (const auto& file : files) {
        auto document = read(file);
        ASSERT_TRUE(document) << file << ": " << document.error().message();
        EXPECT_EQ(dump(*document), oracle("accessors", file)) << file;
    }
}

TEST(GltfReader, RepeatedAttributesKeepTheirOrderAndExtrasKeepTheirText) {
    drav_test::TempDir dir;
    // TEXCOORD_1 appears twice around a custom attribute, and the second materialProfile has
    // spaces around its colon, so both merging and reformatting would be noticed.
    const std::string json =
        R"({"asset":{"version":"2.0"},"accessors":[{"componentType":5126,"count":1,"type":"SCALAR"}],)"
        R"("meshes":[{"primitives":[{"attributes":{"TEXCOORD_1":0,"_X":0,"TEXCOORD_1":0}}]}],)"
        R"("extras":{"materialProfile":"a", "materialProfile" : "b"}})";
    auto document = drav_native::gltf::parse(json, std::pmr::new_delete_resource());
    ASSERT_TRUE(document) << document.error().message();
    const auto& attributes = document->meshes[0].primitives[0].attributes;
    ASSERT_EQ(attributes.size(), 3u);
    EXPECT_EQ(attributes[0].name, "TEXCOORD_1");
    EXPECT_EQ(attributes[0].kind, drav_native::gltf::AttributeKind::texcoord);
    // The set number is the suffix of the name: TEXCOORD_1 gives 1.
    EXPECT_EQ(attributes[0].set, 1u);
    EXPECT_EQ(attributes[1].kind, drav_native::gltf::AttributeKind::custom);
    EXPECT_EQ(attributes[2].name, "TEXCOORD_1");
    EXPECT_EQ(document->extras_text, R"({"materialProfile":"a", "materialProfile" : "b"})");
    // A view-less accessor reads as zeros.
    float value = 7.0f;
    // The value starts at 7, so the zero checked next must have been written by the read.
    ASSERT_TRUE(drav_native::gltf::read_float(*document, document->accessors[0], 0, &value, 1));
    EXPECT_EQ(value, 0.0f);
    // The accessor has one element, so index 0 is the last valid one and index 1 must be refused.
    EXPECT_FALSE(drav_native::gltf::read_float(*document, document->accessors[0], 1, &value, 1));
}

TEST(GltfReader, AResourceThatRunsOutGivesTheBudgetError) {
    const std::string bytes = drav_test::read_file(fixture_dir() / "attributes.glb");
    std::byte storage[2048];
    // The null upstream resource throws std::bad_alloc as soon as the 2048 bytes are used up. The
    // parser has to turn that into an error of kind budget rather than let the exception out.
    std::pmr::monotonic_buffer_resource small(storage, sizeof(storage),
                                              std::pmr::null_memory_resource());
    auto document = drav_native::gltf::parse(bytes, &small);
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error().kind, drav_native::gltf::ErrorKind::budget);
}

}  // namespace
}  // namespace gltf_reader_test
}  // namespace drav_native_model_test
