// The reader against Debian's tinygltf where tinygltf represents the same thing: node names,
// material factors, attribute names, accessor and view records, and the float and index values
// read straight from tinygltf's buffers.

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include "model/gltf.h"
#include "model/model_fixtures.h"

#include <drav_test/temp_dir.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace drav_native_model_test {
namespace tinygltf_cross_test {

namespace {

namespace gltf = drav_native::gltf;

// Reports success without touching the image. The built-in decoder is compiled out above, and
// images are not compared, so models containing them can still load.
bool no_image_decoding(tinygltf::Image*, const int, std::string*, std::string*, int, int,
                       const unsigned char*, int, void*) {
    return true;
}

// The `ASSERT_` checks leave only this function, so after a fatal mismatch the caller goes on with
// the next file. The scoped trace adds the file name to the failures.
void compare(const std::filesystem::path& file) {
    SCOPED_TRACE(file.string());
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(no_image_decoding, nullptr);
    tinygltf::Model theirs;
    std::string err;
    std::string warn;
    const bool binary = file.extension() == ".glb";
    const bool loaded = binary ? loader.LoadBinaryFromFile(&theirs, &err, &warn, file.string())
                               : loader.LoadASCIIFromFile(&theirs, &err, &warn, file.string());
    ASSERT_TRUE(loaded) << err;

    const std::string bytes = drav_test::read_file(file);
    // The order matters: parsing yields the records, the buffers are then loaded relative to the
    // file's own directory, and validation comes before values are read through the accessors.
    auto ours = gltf::parse(bytes, std::pmr::new_delete_resource());
    ASSERT_TRUE(ours) << ours.error().message();
    ASSERT_TRUE(gltf::load_buffers_from_files(*ours, file.parent_path().string()));
    ASSERT_TRUE(gltf::validate(*ours));

    ASSERT_EQ(ours->nodes.size(), theirs.nodes.size());
    for (std::size_t i = 0; i < theirs.nodes.size(); ++i) {
        EXPECT_EQ(std::string(ours->nodes[i].name), theirs.nodes[i].name);
        // The two readers mark a node without a mesh differently, `kNone` here and -1 in tinygltf,
        // so one is mapped to the other.
        EXPECT_EQ(ours->nodes[i].mesh == gltf::kNone ? -1 : int(ours->nodes[i].mesh),
                  theirs.nodes[i].mesh);
    }
    ASSERT_EQ(ours->materials.size(), theirs.materials.size());
    for (std::size_t i = 0; i < theirs.materials.size(); ++i) {
        const auto& m = theirs.materials[i];
        const auto& o = ours->materials[i];
        // tinygltf keeps factors as doubles. Narrowing them to float first allows an exact
        // comparison: 0.1 as a double would not equal 0.1 as a float.
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(o.base_color_factor[c],
                      static_cast<float>(m.pbrMetallicRoughness.baseColorFactor[c]));
        EXPECT_EQ(o.metallic_factor, static_cast<float>(m.pbrMetallicRoughness.metallicFactor));
        EXPECT_EQ(o.roughness_factor, static_cast<float>(m.pbrMetallicRoughness.roughnessFactor));
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(o.emissive_factor[c], static_cast<float>(m.emissiveFactor[c]));
        // An index below zero means there is no normal texture, so there is no scale worth
        // comparing.
        if (m.normalTexture.index >= 0) {
            EXPECT_EQ(o.normal_texture.scale, static_cast<float>(m.normalTexture.scale));
        }
        EXPECT_EQ(o.alpha_blend, m.alphaMode == "BLEND");
    }
    ASSERT_EQ(ours->meshes.size(), theirs.meshes.size());
    for (std::size_t m = 0; m < theirs.meshes.size(); ++m)
        for (std::size_t p = 0; p < theirs.meshes[m].primitives.size(); ++p) {
            // tinygltf keeps one accessor a name, the last one written.
            std::map<std::string, int> named;
            for (const auto& a : ours->meshes[m].primitives[p].attributes)
                named[std::string(a.name)] = static_cast<int>(a.accessor);
            EXPECT_EQ(named, theirs.meshes[m].primitives[p].attributes);
        }
    ASSERT_EQ(ours->accessors.size(), theirs.accessors.size());
    for (std::size_t i = 0; i < theirs.accessors.size(); ++i) {
        SCOPED_TRACE("accessor " + std::to_string(i));
        const tinygltf::Accessor& t = theirs.accessors[i];
        const gltf::Accessor& a = ours->accessors[i];
        EXPECT_EQ(a.count, t.count);
        EXPECT_EQ(int(a.component_code), t.componentType);
        EXPECT_EQ(a.normalized, t.normalized);
        EXPECT_EQ(a.byte_offset, t.byteOffset);
        EXPECT_EQ(a.sparse, t.sparse.isSparse);
        EXPECT_EQ(int(gltf::component_count(a.type)), tinygltf::GetNumComponentsInType(t.type));
        // A sparse accessor has values that replace those in the view, and one without a view has
        // no bytes to point at. For both, the comparison stops at the record fields above.
        if (t.sparse.isSparse || t.bufferView < 0) continue;
        const tinygltf::BufferView& view = theirs.bufferViews[t.bufferView];
        const std::vector<unsigned char>& data = theirs.buffers[view.buffer].data;
        const std::size_t element = gltf::element_size(a);
        // A stride of zero means the elements are tightly packed. For three floats the step is
        // then 12 bytes, and element 2 starts 24 bytes after the accessor's first.
        const std::size_t stride = view.byteStride != 0 ? view.byteStride : element;
        const std::size_t components = gltf::component_count(a.type);
        for (std::size_t e = 0; e < t.count; ++e) {
            const unsigned char* at = data.data() + view.byteOffset + t.byteOffset + e * stride;
            // Limited to four components because `theirs_value` has room for four, so matrices of
            // floats are not compared by value.
            if (t.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT && components <= 4) {
                float mine[16];
                ASSERT_TRUE(gltf::read_float(*ours, a, e, mine, 16));
                float theirs_value[4];
                std::memcpy(theirs_value, at, components * 4);
                // Compares bytes rather than numbers, so a NaN matches itself and 0 differs from
                // -0.
                EXPECT_EQ(std::memcmp(mine, theirs_value, components * 4), 0) << e;
            }
            if (components == 1 && (t.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT ||
                                    t.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
                                    t.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE)) {
                std::uint64_t mine = 0;
                ASSERT_TRUE(gltf::read_index(*ours, a, e, &mine));
                // Must start at zero, since the copy below fills just 1, 2 or 4 of its 8 bytes. On
                // a little-endian machine, which matches glTF's byte order, the bytes 34 12 (hex)
                // then read as 0x1234.
                std::uint64_t value = 0;
                std::memcpy(&value, at, tinygltf::GetComponentSizeInBytes(t.componentType));
                EXPECT_EQ(mine, value) << e;
            }
        }
    }
    ASSERT_EQ(ours->views.size(), theirs.bufferViews.size());
    for (std::size_t i = 0; i < theirs.bufferViews.size(); ++i) {
        EXPECT_EQ(ours->views[i].byte_offset, theirs.bufferViews[i].byteOffset);
        EXPECT_EQ(ours->views[i].byte_length, theirs.bufferViews[i].byteLength);
        EXPECT_EQ(ours->views[i].byte_stride, theirs.bufferViews[i].byteStride);
    }
}

TEST(GltfReaderAgainstTinygltf, ValidFixturesAndShipModelsAgree) {
    std::vector<std::filesystem::path> files;
    // Besides the valid files this takes the preparation lines with result 0. Other broken files
    // are left out, because `compare` requires both readers to load the file.
    for (const auto& line : fixture_manifest())
        if (line.valid || (line.preparation && line.result == 0))
            files.push_back(fixture_dir() / line.name);
    const auto ships = ship_models();
    // Without this check an empty model list would go unnoticed and the test would pass on the
    // fixtures alone.
    ASSERT_FALSE(ships.empty());
    files.insert(files.end(), ships.begin(), ships.end());
    for (const auto& file : files)
        compare(file);
}

}  // namespace
}  // namespace tinygltf_cross_test
}  // namespace drav_native_model_test
