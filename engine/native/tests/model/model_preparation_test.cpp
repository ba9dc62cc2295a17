// The budgeted model preparation: result codes over the fixtures, capacities, dependencies,
// the attribute choice of this path, morph, textures, accessors, images and threads.

#include "model/model_preparation.h"
#include "model/model_data.h"
#include "model/model_fixtures.h"

#include <drav_core/hex.h>
#include <drav_core/sha256.h>
#include <drav_test/python.h>
#include <drav_test/temp_dir.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace drav_native_model_test {
namespace model_preparation_test {

namespace {

using namespace drav_native;

std::string bytes_of(const std::filesystem::path& path) {
    return drav_test::read_file(path);
}

// The pointer views the string in place, so the string must outlive every use of it. A temporary
// passed inside a call lasts until that call's full expression ends, which is long enough for a
// direct argument.
const std::uint8_t* data(const std::string& bytes) {
    return reinterpret_cast<const std::uint8_t*>(bytes.data());
}

// Capacities from 1 MiB, doubling while the answer is 2.
std::uint32_t prepare_growing(const std::string& glb, ModelPreparation** out,
                              const PreparationDependency* dependencies = nullptr,
                              std::uint64_t count = 0) {
    // Starting from the exhausted code lets the loop run its first attempt.
    std::uint32_t result = kPreparationExhausted;
    // The capacities run from 1 MiB to 256 MiB, nine attempts at most. Any answer other than
    // exhausted ends the loop at once, so a refusal is not retried. If 256 MiB is still too
    // little, the exhausted code itself is returned.
    for (std::uint64_t capacity = 1 << 20; result == kPreparationExhausted && capacity <= 1 << 28;
         capacity *= 2)
        result = prepareModelAsset(data(glb), glb.size(), dependencies, count, capacity, out);
    return result;
}

// Destroys the preparation at the end of the scope, also when a failed ASSERT leaves the test
// early. It stays an aggregate, so Prepared{pointer} takes over a raw pointer. Keep one Prepared
// for each pointer, because an implicit copy would destroy the same block a second time.
struct Prepared {
    ModelPreparation* p = nullptr;
    ~Prepared() { destroyModelPreparation(p); }
};

// The expected code starts at 1, a refusal. The manifest's own result replaces it where the line
// carries one, and a valid .glb without such a result must give 0. A valid document with another
// ending therefore keeps the 1.
TEST(ModelPreparation, EveryFixtureGivesItsResult) {
    for (const auto& line : fixture_manifest()) {
        // The .bin entries are buffer contents for other fixtures and not documents to prepare.
        if (line.name.ends_with(".bin")) continue;
        std::uint32_t expected = 1;
        if (line.preparation)
            expected = line.result;
        else if (line.valid && line.name.ends_with(".glb"))
            expected = 0;
        // A URI-only image names no dependency.
        if (line.name == "attributes.glb") expected = kPreparationMissingDependency;
        Prepared prepared;
        EXPECT_EQ(prepare_growing(bytes_of(fixture_dir() / line.name), &prepared.p), expected)
            << line.name;
        // A pointer comes back exactly when the result is 0, so a caller never has to destroy
        // anything after a refusal.
        EXPECT_EQ(prepared.p == nullptr, expected != 0) << line.name;
    }
}

// Reads each ship twice, once through the budgeted preparation and once through loadModelData, and
// compares the two results array by array. A change to either reader that alters a single byte of
// these arrays shows up here.
TEST(ModelPreparation, TheShipModelsPrepareLikeTheFilePathReadsThem) {
    const auto ships = ship_models();
    // An empty list would let the loop pass with nothing compared.
    ASSERT_FALSE(ships.empty());
    for (const auto& ship : ships) {
        // Plain generated models carry no visibility clusters or ship material.
        if (!is_ship_model(ship)) continue;
        const std::string glb = bytes_of(ship);
        Prepared prepared;
        // Calls the preparation directly and not through prepare_growing, so a ship that needs
        // more than 1 MiB fails here and is not quietly retried with 2 MiB.
        ASSERT_EQ(prepareModelAsset(data(glb), glb.size(), nullptr, 0, 1 << 20, &prepared.p), 0u)
            << ship << " in one attempt at 1 MiB";
        auto model = loadModelData(ship.string().c_str());
        ASSERT_TRUE(model);
        PreparedGeometry geometry{};
        ASSERT_EQ(modelPreparationGeometryAt(prepared.p, 0, &geometry), 0u);
        // The counts are asserted first because the prepared counts also set how many bytes memcmp
        // reads from the file model's arrays. With unequal counts the comparison could run past
        // the shorter array.
        ASSERT_EQ(geometry.vertexCount, (*model)->vertexCount);
        ASSERT_EQ(geometry.indexCount, (*model)->indexCount);
        // A byte comparison is stricter than comparing floats: 0.0 and -0.0 would count as
        // different here.
        EXPECT_EQ(std::memcmp(geometry.vertices, (*model)->vertices,
                              geometry.vertexCount * sizeof(ModelVertex)),
                  0);
        EXPECT_EQ(std::memcmp(geometry.indices, (*model)->indices, geometry.indexCount * 4), 0);
        PreparedMetadata metadata{};
        ASSERT_EQ(modelPreparationMetadataAt(prepared.p, 0, &metadata), 0u);
        // The same rule as for the geometry: the counts must agree before they size the
        // comparisons below.
        ASSERT_EQ(metadata.visibilityClusterCount, (*model)->visibilityClusterCount);
        ASSERT_EQ(metadata.componentRangeCount, (*model)->componentRangeCount);
        EXPECT_EQ(std::memcmp(metadata.visibilityClusters, (*model)->visibilityClusters,
                              metadata.visibilityClusterCount * sizeof(ModelVisibilityCluster)),
                  0);
        EXPECT_EQ(std::memcmp(metadata.componentRanges, (*model)->componentRanges,
                              metadata.componentRangeCount * sizeof(ModelComponentRange)),
                  0);
        PreparedMaterial material{};
        ASSERT_EQ(modelPreparationMaterialAt(prepared.p, 0, &material), 0u);
        EXPECT_EQ(material.material.profile, 5.0f);
        EXPECT_LE(prepared.p->used, prepared.p->capacity);
        destroyModelData(*model);
    }
}

// Three capacities probe the limits: 319, one byte less than 320 plus the file's size, and 16
// bytes more than that sum. All answer 2. In the last case the copy of the file fits, but the
// parse still finds too little room.
TEST(ModelPreparation, CapacitiesBelowTheCopyAllocateNothingAndTheParseNeedsRoom) {
    const std::string glb = bytes_of(fixture_dir() / "clusters.glb");
    // The pointer starts at a non-null junk value, so the null check after the first call proves
    // that the refusal wrote the output.
    ModelPreparation* p = reinterpret_cast<ModelPreparation*>(1);
    EXPECT_EQ(prepareModelAsset(data(glb), glb.size(), nullptr, 0, 319, &p), 2u);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(prepareModelAsset(data(glb), glb.size(), nullptr, 0, 320 + glb.size() - 1, &p), 2u);
    EXPECT_EQ(prepareModelAsset(data(glb), glb.size(), nullptr, 0, 320 + glb.size() + 16, &p), 2u);
    EXPECT_EQ(p, nullptr);
    // A null document or a null output is a refusal, 1, and not 2. Code 2 would tell a caller such
    // as prepare_growing to try again with more room.
    EXPECT_EQ(prepareModelAsset(nullptr, 0, nullptr, 0, 1 << 20, &p), 1u);
    EXPECT_EQ(prepareModelAsset(data(glb), glb.size(), nullptr, 0, 1 << 20, nullptr), 1u);
}

// Only borrows both strings: the record holds pointers and lengths. The callers therefore keep the
// name and the bytes in named variables until the preparation call has returned.
PreparationDependency dependency(const std::string& name, const std::string& bytes) {
    return {data(name), name.size(), data(bytes), bytes.size()};
}

// Each case changes one thing about the dependencies and keeps the document the same. The answer
// separates a list that is itself unacceptable, 1, from an acceptable list that lacks the wanted
// name, 3.
TEST(ModelPreparation, UrisBindDependenciesByTheirExactBytes) {
    const std::string glb = bytes_of(fixture_dir() / "uri_buffer.glb");
    const std::string bin = bytes_of(fixture_dir() / "uri_buffer.bin");
    const std::string name = "Geometry.bin";
    const std::string lower = "geometry.bin";
    const std::string other = "other";
    Prepared p;
    // The matching entry stands second, behind one with another name and the same bytes, so the
    // binding has to go by name and not by position.
    const PreparationDependency right[] = {dependency(other, bin), dependency(name, bin)};
    EXPECT_EQ(prepare_growing(glb, &p.p, right, 2), 0u);
    ModelPreparation* q = nullptr;
    const PreparationDependency wrong_case[] = {dependency(lower, bin)};
    // The name differs only in the case of its first letter and still counts as missing.
    EXPECT_EQ(prepare_growing(glb, &q, wrong_case, 1), 3u);
    // substr(4) drops the first four bytes, so the right name arrives with data 4 bytes short.
    // That is a refusal, not a missing dependency.
    const std::string shorter = bin.substr(4);
    const PreparationDependency short_data[] = {dependency(name, shorter)};
    EXPECT_EQ(prepare_growing(glb, &q, short_data, 1), 1u);
    // A repeated name is refused even though both entries carry identical bytes and either would
    // do.
    const PreparationDependency repeated[] = {dependency(name, bin), dependency(name, bin)};
    EXPECT_EQ(prepare_growing(glb, &q, repeated, 2), 1u);
    // An unmatched name of ordinary length gives 3. The 1 for 4097 characters therefore shows that
    // the length is checked as a rule of its own.
    const std::string long_name(4097, 'a');
    const PreparationDependency too_long[] = {dependency(long_name, bin)};
    EXPECT_EQ(prepare_growing(glb, &q, too_long, 1), 1u);
    // The names are completed before any dependency is taken from them. Growing this vector moves
    // its strings, and a short string may keep its characters inside the object, so pointers taken
    // during the first loop could dangle.
    std::vector<std::string> names;
    for (int i = 0; i < 65; ++i)
        names.push_back("d" + std::to_string(i));
    std::vector<PreparationDependency> many;
    for (const auto& n : names)
        many.push_back(dependency(n, bin));
    // 65 entries are refused as a list. The first 64 of the same entries are accepted as a list
    // and then fail only because none has the wanted name, which puts the limit at 64.
    EXPECT_EQ(prepare_growing(glb, &q, many.data(), 65), 1u);
    EXPECT_EQ(prepare_growing(glb, &q, many.data(), 64), 3u);
    // One check covers all the refusals above: none of them left a pointer in q.
    EXPECT_EQ(q, nullptr);
    // The same document as JSON text is refused: only binary documents are prepared.
    const std::string text = bytes_of(fixture_dir() / "data_uri.gltf");
    EXPECT_EQ(prepare_growing(text, &q, right, 2), 1u);
    EXPECT_EQ(denyPreparationRead(nullptr, "x", nullptr, nullptr), 7);
}

TEST(ModelPreparation, TheColourSlotFollowsTheProfile) {
    Prepared colour;
    ASSERT_EQ(prepare_growing(bytes_of(fixture_dir() / "profile5_colour.glb"), &colour.p), 0u);
    PreparedGeometry g{};
    ASSERT_EQ(modelPreparationGeometryAt(colour.p, 0, &g), 0u);
    // Exact comparison works because 0.5, 0.25, 0.75 and 1 all have exact binary float values.
    EXPECT_EQ(g.vertices[0].color[0], 0.5f);
    EXPECT_EQ(g.vertices[0].color[3], 1.0f);
    Prepared surface;
    ASSERT_EQ(prepare_growing(bytes_of(fixture_dir() / "ship_surface.glb"), &surface.p), 0u);
    ASSERT_EQ(modelPreparationGeometryAt(surface.p, 0, &g), 0u);
    EXPECT_EQ(g.vertices[0].color[0], 0.25f);
    EXPECT_EQ(g.vertices[0].color[2], 0.75f);
    EXPECT_EQ(g.vertices[0].color[3], 0.0f);
    // The preparation takes set 0, the file path the last set.
    Prepared sets;
    ASSERT_EQ(prepare_growing(bytes_of(fixture_dir() / "texcoord_second_set.glb"), &sets.p), 0u);
}

TEST(ModelPreparation, MorphWidensTheBoundsAndFillsTheRecord) {
    // The second fixture must give the same morph record and bounds as the first, so neither may
    // depend on visibility clusters.
    for (const char* name : {"morph.glb", "morph_no_clusters.glb"}) {
        Prepared prepared;
        ASSERT_EQ(prepare_growing(bytes_of(fixture_dir() / name), &prepared.p), 0u) << name;
        ModelMorph morph{};
        ASSERT_EQ(modelPreparationMorph(prepared.p, &morph), 0u);
        EXPECT_EQ(morph.morphVertexCount, 4u);
        EXPECT_EQ(morph.morphChainDepth, 2u);
        // Entries 0 to 2 hold the minimum and 3 to 5 the maximum. The remaining six are zero for
        // these fixtures.
        float bounds[12];
        ASSERT_EQ(modelPreparationRenderBounds(prepared.p, bounds), 0u);
        EXPECT_EQ(bounds[0], 0.0f);
        EXPECT_EQ(bounds[3], 1.0f);
        EXPECT_EQ(bounds[4], 1.0f);
        for (int i = 6; i < 12; ++i)
            EXPECT_EQ(bounds[i], 0.0f);
    }
}

// First a model without textures of its own, where each slot still has to answer with a
// one-pixel-wide texture, then a textured one where slots 0 and 3 share their data.
TEST(ModelPreparation, EverySlotHasATextureAndTheEmissiveSlotSharesTheBaseColour) {
    Prepared plain;
    ASSERT_EQ(prepare_growing(bytes_of(fixture_dir() / "clusters.glb"), &plain.p), 0u);
    for (std::uint64_t slot = 0; slot < 4; ++slot) {
        PreparedTexture texture{};
        ASSERT_EQ(modelPreparationTextureAt(plain.p, slot, &texture), 0u) << slot;
        EXPECT_EQ(texture.width, 1u);
        EXPECT_EQ(texture.levels, 1u);
        // The nested choice reads as a table: slots 0 and 3 expect encoding 1, slot 1 expects 2
        // and slot 2 expects 3.
        EXPECT_EQ(texture.encoding, slot == 0 || slot == 3 ? 1u : slot == 1 ? 2u : 3u);
    }
    PreparedTexture normal{};
    ASSERT_EQ(modelPreparationTextureAt(plain.p, 1, &normal), 0u);
    EXPECT_EQ(std::memcmp(normal.data, onePixelNormalMap, 4), 0);
    Prepared textured;
    ASSERT_EQ(prepare_growing(bytes_of(fixture_dir() / "textured.glb"), &textured.p), 0u);
    PreparedTexture base{};
    PreparedTexture emissive{};
    ASSERT_EQ(modelPreparationTextureAt(textured.p, 0, &base), 0u);
    ASSERT_EQ(modelPreparationTextureAt(textured.p, 3, &emissive), 0u);
    ASSERT_EQ(modelPreparationTextureAt(textured.p, 1, &normal), 0u);
    // Compares pointers, not contents: the emissive slot must refer to the very same pixels and
    // not to an equal copy.
    EXPECT_EQ(base.data, emissive.data);
    EXPECT_EQ(base.width, 4u);
    // A width of 4 halves to 2 and then to 1, which makes three levels.
    EXPECT_EQ(base.levels, 3u);
    EXPECT_EQ(normal.width, 2u);
    EXPECT_EQ(modelPreparationImageCount(textured.p), 2u);
}

// Each output is filled with 0xAB before a refused call, so a zero read afterwards must have been
// written by the accessor. The refused indices sit one past the end: geometry 1 of one, bounds 2
// of two and texture 4 of four.
TEST(ModelPreparation, AccessorsRefuseNullAndOutOfRangeWithTheOutputZeroed) {
    Prepared prepared;
    ASSERT_EQ(prepare_growing(bytes_of(fixture_dir() / "aabb_nodes.glb"), &prepared.p), 0u);
    EXPECT_EQ(modelPreparationBoundsCount(prepared.p), 2u);
    PreparedGeometry g;
    std::memset(&g, 0xAB, sizeof(g));
    EXPECT_EQ(modelPreparationGeometryAt(nullptr, 0, &g), 1u);
    EXPECT_EQ(g.vertices, nullptr);
    std::memset(&g, 0xAB, sizeof(g));
    EXPECT_EQ(modelPreparationGeometryAt(prepared.p, 1, &g), 1u);
    EXPECT_EQ(g.vertexCount, 0u);
    ModelNodeBounds b;
    std::memset(&b, 0xAB, sizeof(b));
    EXPECT_EQ(modelPreparationBoundsAt(prepared.p, 2, &b), 1u);
    EXPECT_EQ(b.min[0], 0.0f);
    ASSERT_EQ(modelPreparationBoundsAt(prepared.p, 1, &b), 0u);
    EXPECT_EQ(b.max[1], 5.0f);
    PreparedTexture t;
    EXPECT_EQ(modelPreparationTextureAt(prepared.p, 4, &t), 1u);
    // The counting functions have no status to return, so null simply counts as 0.
    EXPECT_EQ(modelPreparationGeometryCount(nullptr), 0u);
    EXPECT_EQ(modelPreparationImageCount(nullptr), 0u);
    EXPECT_EQ(modelPreparationCapacity(nullptr), 0u);
}

// ---- Budgeted images.

ModelPreparation* image_document(std::uint64_t capacity) {
    const std::string glb = bytes_of(fixture_dir() / "image_kinds.glb");
    ModelPreparation* p = nullptr;
    EXPECT_EQ(prepareModelDocument(data(glb), glb.size(), capacity, &p), 0u);
    return p;
}

// Index of each kind in the fixture's image list.
enum ImageKind { gif, bmp, tga, png7, png16, palette, grey_jpeg, rgba_png, rgba_png_again };

TEST(ModelImageDecoding, OnlyPngAndJpegDecode) {
    Prepared prepared{image_document(1 << 20)};
    for (const std::uint64_t kind : {gif, bmp, tga, png7}) {
        // A refused image must give back whatever it took from the budget, hence the same used
        // count before and after.
        const std::uint64_t before = modelPreparationUsed(prepared.p);
        PreparedImage image;
        std::memset(&image, 0xAB, sizeof(image));
        EXPECT_EQ(prepareModelImage(prepared.p, kind, &image), 1u) << kind;
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(modelPreparationUsed(prepared.p), before);
    }
    // Index 99 lies beyond the nine images and the output is null as well; the call still has to
    // answer 1.
    EXPECT_EQ(prepareModelImage(prepared.p, 99, nullptr), 1u);
}

// Compares each decoded image with what a Python script reports for the same picture. The script
// prints the pixels as hex text under the key "pixels".
TEST(ModelImageDecoding, PixelsEqualPil) {
    Prepared prepared{image_document(1 << 20)};
    struct Case {
        std::uint64_t index;
        const char* file;
        // The largest difference allowed for a single byte; 0 asks for equality.
        int tolerance;
    };
    // Two JPEG decoders may round their inverse transforms differently by a few steps.
    const Case cases[] = {{png16, "image_png16.bin", 0},
                          {palette, "image_palette.bin", 0},
                          {rgba_png, "image_rgba_png.bin", 0},
                          {grey_jpeg, "image_grey_jpeg.bin", 3}};
    for (const Case& c : cases) {
        PreparedImage image{};
        ASSERT_EQ(prepareModelImage(prepared.p, c.index, &image), 0u) << c.file;
        const auto oracle = drav_test::key_value_lines(
            drav_test::run_python("image_pixels.py", {(fixture_dir() / c.file).string()}).out);
        const std::string expected = oracle.at("pixels");
        // Two hex digits stand for one byte, hence the doubled size. The assertion also keeps the
        // substr calls below inside the string.
        ASSERT_EQ(expected.size(), image.byteSize * 2) << c.file;
        for (std::uint64_t i = 0; i < image.byteSize; ++i) {
            // Byte i sits at characters 2i and 2i + 1. Byte 3, for example, is read from
            // characters 6 and 7, and "7f" there becomes 127.
            const int want = std::stoi(expected.substr(i * 2, 2), nullptr, 16);
            EXPECT_LE(std::abs(want - image.pixels[i]), c.tolerance) << c.file << " byte " << i;
        }
        // A grey picture still decodes to four bytes a pixel: the grey value three times, then a
        // full alpha of 255.
        if (c.index == grey_jpeg)
            for (std::uint64_t i = 0; i < image.byteSize; i += 4) {
                EXPECT_EQ(image.pixels[i], image.pixels[i + 1]);
                EXPECT_EQ(image.pixels[i], image.pixels[i + 2]);
                EXPECT_EQ(image.pixels[i + 3], 255);
            }
    }
}

TEST(ModelImageDecoding, ABudgetForThePixelsButNotTheDecodeGivesTwoAndKeepsUsed) {
    // This first document shows how much the preparation uses before any image is decoded. The
    // tight capacity is built from that figure, so the test keeps working if the document's own
    // needs change.
    Prepared probe{image_document(1 << 20)};
    const std::uint64_t base = modelPreparationUsed(probe.p);
    // Room for the 5 x 3 pixels (60 bytes) and a little more, far below the decoder's needs.
    Prepared tight{image_document(base + 256)};
    ASSERT_NE(tight.p, nullptr);
    const std::uint64_t before = modelPreparationUsed(tight.p);
    ImageAllocationScope outer{nullptr, 0};
    PreparedImage image{};
    EXPECT_EQ(prepareModelImage(tight.p, rgba_png, &image), 2u);
    EXPECT_EQ(modelPreparationUsed(tight.p), before);
    // A decode that fails midway must not leave its allocation scope installed for whatever
    // decodes next.
    EXPECT_EQ(current_image_allocation_scope(), nullptr);
    // Two decodes leave adjacent, aligned pixel blocks.
    PreparedImage first{};
    PreparedImage second{};
    ASSERT_EQ(prepareModelImage(probe.p, rgba_png, &first), 0u);
    ASSERT_EQ(prepareModelImage(probe.p, rgba_png_again, &second), 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first.pixels) % 16, 0u);
    // Rounds the first block up to 16 bytes: 60 + 15 is 75, 75 / 16 is 4, and 4 * 16 is 64. The
    // second image has to start exactly 64 bytes on, so no decoder scratch memory may remain
    // between the two.
    EXPECT_EQ(second.pixels, first.pixels + (first.byteSize + 15) / 16 * 16);
    EXPECT_EQ(std::memcmp(first.pixels, second.pixels, first.byteSize), 0);
    (void)outer;
}

// ---- Threads.

std::string digest(const ModelPreparation* p) {
    drav_core::sha256::Hasher hasher;
    PreparedGeometry g{};
    modelPreparationGeometryAt(p, 0, &g);
    hasher.update({reinterpret_cast<const std::uint8_t*>(g.vertices), g.vertexCount * 64});
    hasher.update({reinterpret_cast<const std::uint8_t*>(g.indices), g.indexCount * 4});
    for (std::uint64_t slot = 0; slot < 4; ++slot) {
        PreparedTexture t{};
        modelPreparationTextureAt(p, slot, &t);
        hasher.update({t.data, t.byteSize});
    }
    for (std::uint64_t i = 0; i < modelPreparationImageCount(p); ++i) {
        PreparedImage image{};
        modelPreparationPixelsAt(p, i, &image);
        hasher.update({image.pixels, image.byteSize});
    }
    return drav_core::hex::lower(std::move(hasher).finish());
}

// The expected digests are made on one thread before the workers start. Each worker then repeats
// its own document a hundred times, so state shared between preparations would show up as a
// differing digest.
TEST(ModelPreparation, TwoThreadsPrepareWhatOneThreadPrepares) {
    const std::string a = bytes_of(fixture_dir() / "textured.glb");
    const std::string b = bytes_of(fixture_dir() / "image_jpeg.glb");
    std::string expected[2];
    for (int i = 0; i < 2; ++i) {
        Prepared p;
        ASSERT_EQ(prepare_growing(i == 0 ? a : b, &p.p), 0u);
        expected[i] = digest(p.p);
    }
    // Each worker writes only its own counter, so no lock is needed. The counters are read after
    // both joins.
    int mismatches[2] = {0, 0};
    std::thread workers[2];
    for (int i = 0; i < 2; ++i)
        workers[i] = std::thread([&, i] {
            for (int round = 0; round < 100; ++round) {
                ModelPreparation* p = nullptr;
                // The digest is computed only after a successful preparation, because the || stops
                // at a nonzero result.
                if (prepare_growing(i == 0 ? a : b, &p) != 0 || digest(p) != expected[i])
                    ++mismatches[i];
                destroyModelPreparation(p);
            }
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
}

}  // namespace
}  // namespace model_preparation_test
}  // namespace drav_native_model_test

namespace drav_native_model_test {
namespace model_preparation_test {

namespace {

using namespace drav_native;

// Starts from one layer that is accepted, then changes one property at a time in the table of
// cases below.
TEST(CompiledPreparation, LayersReplaceTheirSlotsAfterTheirChecks) {
    const std::string glb = drav_test::read_file(fixture_dir() / "textured.glb");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(glb.data());
    // The levels have 4, 2 and 1 texels, and 7 texels of 4 bytes make 28.
    std::vector<std::uint8_t> chain(28, 9);  // 4 x 1, 2 x 1, 1 x 1 of four-byte texels
    // The fields in order are slot 2, a reserved word that must be 0, the data, its 28 bytes,
    // width 4, height 1, three levels and encoding 0.
    const CompiledTextureLayer four_by_one{2, 0, chain.data(), 28, 4, 1, 3, 0};
    ModelPreparation* p = nullptr;
    ASSERT_EQ(prepareCompiledModelAsset(bytes, glb.size(), &four_by_one, 1, 1 << 20, &p), 0u);
    PreparedTexture replaced{};
    PreparedTexture kept{};
    ASSERT_EQ(modelPreparationTextureAt(p, 2, &replaced), 0u);
    ASSERT_EQ(modelPreparationTextureAt(p, 0, &kept), 0u);
    EXPECT_EQ(replaced.byteSize, 28u);
    EXPECT_EQ(replaced.levels, 3u);
    // The encoding comes from the layer. Without a layer, slot 2 of an untextured model reports 3.
    EXPECT_EQ(replaced.encoding, 0u);
    // The last of the 28 bytes shows that the copy reaches the end of the chain.
    EXPECT_EQ(replaced.data[27], 9);
    // The preparation holds its own copy, so the caller may release the layer's data after the
    // call.
    EXPECT_NE(replaced.data, chain.data());
    EXPECT_EQ(kept.width, 4u);  // the GLB's own base colour
    destroyModelPreparation(p);

    std::vector<std::uint8_t> halves(8, 0);
    // The low byte comes first, so bytes 0 and 1 together read 0x7C00. The eight bytes form one
    // texel of four half floats, given with encoding 4.
    halves[1] = 0x7C;  // 0x7C00, an infinity
    struct Case {
        const char* name;
        std::vector<CompiledTextureLayer> layers;
        std::uint64_t capacity;
        std::uint32_t result;
    };
    // Slots have to rise strictly, so both 0, 0 and 2, 1 are refused. Two levels of 4 x 1 would
    // need 24 bytes, not 28. The last case is a valid layer of 28 bytes against a capacity of 20,
    // so it answers 2 and not 1.
    const Case cases[] = {
        {"slots 0 and 0",
         {{0, 0, chain.data(), 28, 4, 1, 3, 0}, {0, 0, chain.data(), 28, 4, 1, 3, 0}},
         1 << 20,
         1},
        {"slots 2 then 1",
         {{2, 0, chain.data(), 28, 4, 1, 3, 0}, {1, 0, chain.data(), 28, 4, 1, 3, 0}},
         1 << 20,
         1},
        {"27 bytes", {{0, 0, chain.data(), 27, 4, 1, 3, 0}}, 1 << 20, 1},
        {"two levels", {{0, 0, chain.data(), 28, 4, 1, 2, 0}}, 1 << 20, 1},
        {"half-float infinity", {{0, 0, halves.data(), 8, 1, 1, 1, 4}}, 1 << 20, 1},
        {"encoding 5", {{0, 0, chain.data(), 28, 4, 1, 3, 5}}, 1 << 20, 1},
        {"reserved word", {{0, 1, chain.data(), 28, 4, 1, 3, 0}}, 1 << 20, 1},
        {"a layer beyond the capacity", {{0, 0, chain.data(), 28, 4, 1, 3, 0}}, 20, 2},
    };
    for (const Case& c : cases) {
        ModelPreparation* q = reinterpret_cast<ModelPreparation*>(1);
        EXPECT_EQ(prepareCompiledModelAsset(bytes, glb.size(), c.layers.data(), c.layers.size(),
                                            c.capacity, &q),
                  c.result)
            << c.name;
        EXPECT_EQ(q, nullptr) << c.name;
    }
    // An empty layer list is refused and not treated as an ordinary preparation.
    EXPECT_EQ(prepareCompiledModelAsset(bytes, glb.size(), nullptr, 0, 1 << 20, &p), 1u);
}

}  // namespace
}  // namespace model_preparation_test
}  // namespace drav_native_model_test

#include "residency/model_preparation_table.h"

namespace drav_native_model_test {
namespace model_preparation_test {

namespace {

// Calls the preparation functions through the table and checks values known from the fixture, so
// that an entry placed in the wrong slot gives a wrong answer or status.
TEST(ModelPreparationTable, TheSlotsForwardInTheirOrder) {
    const drav_entry_abi::RawModelPreparationTableV1* table = dravModelPreparationApiV1();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->header.version, 1u);
    EXPECT_EQ(table->header.size, 120u);
    const std::string glb = drav_test::read_file(fixture_dir() / "aabb_nodes.glb");
    void* p = nullptr;
    ASSERT_EQ(table->create_preparation(reinterpret_cast<const std::uint8_t*>(glb.data()),
                                        glb.size(), nullptr, 0, 1 << 20, &p),
              0u);
    EXPECT_EQ(table->preparation_capacity(p), 1u << 20);
    EXPECT_EQ(table->preparation_geometry_count(p), 1u);
    EXPECT_EQ(table->preparation_image_count(p), 0u);
    EXPECT_EQ(table->preparation_bounds_count(p), 2u);
    drav_native::PreparedGeometry g{};
    EXPECT_EQ(table->preparation_geometry(p, 0, &g), 0u);
    EXPECT_EQ(g.vertexCount, 4u);
    drav_native::PreparedImage image{};
    // The model has no images, so even index 0 is out of range. The same holds for metadata index
    // 1 below, as there is one geometry.
    EXPECT_EQ(table->preparation_image(p, 0, &image), 1u);
    drav_native::PreparedMaterial material{};
    EXPECT_EQ(table->preparation_material(p, 0, &material), 0u);
    EXPECT_EQ(material.durovCutoff, 0.5f);
    drav_native::PreparedMetadata metadata{};
    EXPECT_EQ(table->preparation_metadata(p, 1, &metadata), 1u);
    drav_native::ModelNodeBounds bounds{};
    EXPECT_EQ(table->preparation_bounds(p, 0, &bounds), 0u);
    EXPECT_EQ(bounds.translation[0], 1.0f);
    drav_native::PreparedTexture texture{};
    EXPECT_EQ(table->preparation_texture(p, 3, &texture), 0u);
    EXPECT_EQ(texture.encoding, 1u);
    // Destroying may happen on any thread.
    std::thread([&] { table->destroy_preparation(p); }).join();
    table->destroy_preparation(nullptr);
    // p still holds the destroyed pointer at this point. Finding null afterwards proves that the
    // refused create cleared it.
    EXPECT_EQ(table->create_preparation(nullptr, 0, nullptr, 0, 1 << 20, &p), 1u);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(table->create_terrain_preparation(nullptr, 1 << 20, &p), 1u);
    EXPECT_EQ(table->create_compiled_preparation(nullptr, 0, nullptr, 0, 1 << 20, &p), 1u);
    EXPECT_EQ(table->preparation_capacity(nullptr), 0u);
}

}  // namespace
}  // namespace model_preparation_test
}  // namespace drav_native_model_test
