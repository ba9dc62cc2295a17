// The render resources registry without a device: shared records per key, bounds, a broken file
// and the skin name rules.
#include "model/model_fixtures.h"
#include "renderer/renderresources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace drav_native {
namespace render_resources_test {

namespace {

using drav_native_model_test::fixture_dir;

std::string fixture(const char* name) {
    return (fixture_dir() / name).string();
}

TEST(RenderResourcesRegistry, OnePathSharesOneRecordUntilTheLastHolderLetsGo) {
    const std::string path = fixture("image_a.glb");
    RenderResources* first = createRenderResourcesFromFile(nullptr, path.c_str());
    ASSERT_NE(first, nullptr);
    RenderResources* second = createRenderResourcesFromFile(nullptr, path.c_str());
    EXPECT_EQ(first, second);
    // These totals are absolute, so they hold only if the tests that ran earlier in this process
    // released what they registered.
    EXPECT_EQ(getRenderResourceEntryCount(), 1U);
    EXPECT_EQ(getRenderResourceReferenceCount(), 2U);
    EXPECT_EQ(first->materialSetCount, 0);
    EXPECT_STREQ(first->key, path.c_str());
    // Compares addresses, not text: the record must not depend on the caller's string staying
    // alive.
    EXPECT_NE(first->key, path.c_str());  // an owned copy
    ASSERT_NE(first->modelData, nullptr);
    EXPECT_EQ(first->resident, nullptr);

    release_render_resources_reference(nullptr, first);
    ASSERT_NE(getRenderResources(path.c_str()), nullptr);
    // Looking a record up takes no reference. After two lookups the count is still the 1 left by
    // the second holder.
    EXPECT_EQ(getRenderResources(path.c_str())->referenceCount, 1);
    EXPECT_EQ(getRenderResourceReferenceCount(), 1U);
    release_render_resources_reference(nullptr, first);  // retires and destroys (ASan sees a leak)
    EXPECT_EQ(getRenderResourceEntryCount(), 0U);
    EXPECT_EQ(getRenderResources(path.c_str()), nullptr);
    // Lookups are byte-exact.
    RenderResources* again = createRenderResourcesFromFile(nullptr, path.c_str());
    // Names the same file through an extra "." component, but the bytes of the path differ, so it
    // is a different key.
    const std::string other_spelling = (fixture_dir() / "." / "image_a.glb").string();
    EXPECT_EQ(getRenderResources(other_spelling.c_str()), nullptr);
    release_render_resources_reference(nullptr, again);
}

TEST(RenderResourcesRegistry, DataUnderARegisteredKeyLeavesTheCallersModelAlone) {
    auto* mine = new ModelData{};
    initializeModelData(mine);
    // A new key takes ownership of the model: from here on it is freed with the record, not by the
    // test.
    RenderResources* registered = createRenderResourcesFromData(nullptr, "baked-terrain-a", mine);
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->modelData, mine);
    auto* other = new ModelData{};
    initializeModelData(other);
    other->vertices = new ModelVertex[1]{};
    other->vertexCount = 1;
    // The key is already known, so the existing record gains a reference and the model passed in
    // is not adopted. That is why the test destroys `other` itself, and why two releases follow.
    EXPECT_EQ(createRenderResourcesFromData(nullptr, "baked-terrain-a", other), registered);
    EXPECT_EQ(getRenderResources("baked-terrain-a")->referenceCount, 2);
    EXPECT_EQ(other->vertexCount, 1U);  // untouched, still the caller's
    destroyModelData(other);
    release_render_resources_reference(nullptr, registered);
    release_render_resources_reference(nullptr, registered);
    EXPECT_EQ(getRenderResourceEntryCount(), 0U);
}

TEST(RenderResourcesRegistry, BoundsFromVerticesAndFromAabbNodes) {
    auto* empty = new ModelData{};
    initializeModelData(empty);
    RenderResources* none = createRenderResourcesFromData(nullptr, "empty", empty);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->hasOwnBounds, 0);
    // A model without vertices still gets one entry, filled with zeros, so code that reads the
    // first bounds needs no special case. `hasOwnBounds` tells it apart from a real box.
    ASSERT_EQ(none->boundsCount, 1);
    const ModelNodeBounds zero{};
    EXPECT_EQ(std::memcmp(none->bounds, &zero, sizeof(zero)), 0);
    EXPECT_EQ(resolveRenderResourceBounds(none), none->bounds);
    release_render_resources_reference(nullptr, none);

    auto* points = new ModelData{};
    initializeModelData(points);
    points->vertices = new ModelVertex[3]{};
    points->vertexCount = 3;
    // Each axis is taken separately. x runs over 1, -4, 2 and gives -4 to 2; y gives -2 to 5; z
    // gives -6 to 3. The box corners are therefore not vertices of the model.
    const float xyz[3][3] = {{1, -2, 3}, {-4, 5, 0.5F}, {2, 2, -6}};
    for (int v = 0; v < 3; ++v)
        std::memcpy(points->vertices[v].position, xyz[v], 12);
    RenderResources* box = createRenderResourcesFromData(nullptr, "points", points);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->hasOwnBounds, 1);
    const float expected_min[3] = {-4, -2, -6};
    const float expected_max[3] = {2, 5, 3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(box->ownBounds.min[i], expected_min[i]);
        EXPECT_EQ(box->ownBounds.max[i], expected_max[i]);
        EXPECT_EQ(box->ownBounds.translation[i], 0.0F);
    }
    ASSERT_EQ(box->boundsCount, 1);
    EXPECT_EQ(std::memcmp(box->bounds, &box->ownBounds, sizeof(ModelNodeBounds)), 0);
    release_render_resources_reference(nullptr, box);

    const std::string path = fixture("aabb_nodes.glb");
    RenderResources* nodes = createRenderResourcesFromFile(nullptr, path.c_str());
    ASSERT_NE(nodes, nullptr);
    // With node boxes in the file, `bounds` points straight at the model's array instead of a
    // copy, so it is valid only as long as the model. The box computed from the vertices exists
    // beside it.
    EXPECT_EQ(nodes->bounds, nodes->modelData->nodeBounds);
    EXPECT_EQ(nodes->boundsCount, 2);
    EXPECT_EQ(nodes->hasOwnBounds, 1);
    release_render_resources_reference(nullptr, nodes);
    EXPECT_EQ(getRenderResourceEntryCount(), 0U);
}

TEST(RenderResourcesRegistry, ABrokenFilePrintsItsMessageAndRegistersNothing) {
    int checked = 0;
    for (const auto& line : drav_native_model_test::fixture_manifest()) {
        // Takes the first three broken files. Preparation lines are left out even if they are not
        // marked valid.
        if (line.valid || line.preparation || checked == 3) continue;
        const std::string path = fixture(line.name.c_str());
        std::string message = line.message;
        // The manifest cannot know where the fixtures lie, so it writes the 6 characters {path},
        // which are replaced by the real path here.
        if (const auto at = message.find("{path}"); at != std::string::npos)
            message.replace(at, 6, path);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        RenderResources* resources = createRenderResourcesFromFile(nullptr, path.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(resources, nullptr) << line.name;
        // Joining both streams checks the message whichever one it went to, and also that nothing
        // else was printed.
        EXPECT_EQ(err + out, message) << line.name;
        EXPECT_EQ(getRenderResourceEntryCount(), 0U);
        ++checked;
    }
    // Fails if the manifest offers fewer than three broken files, which would otherwise let the
    // loop pass without testing much.
    EXPECT_EQ(checked, 3);
}

TEST(RenderResourcesRegistry, SkinNamesAndDirectories) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Names made of digits compare by value, so "2" precedes "10", and on equal values "02"
    // precedes "2". Otherwise characters decide: "10a" precedes "9" because '1' is below '9', and
    // '-' is below '1'.
    const Case cases[] = {{"2", "10", -1}, {"10", "2", 1}, {"10", "a", -1},
                          {"02", "2", -1}, {"2", "02", 1}, {"10a", "9", -1},
                          {"7", "7", 0},   {"", "1", -1},  {"-3", "1", -1}};
    for (const Case& c : cases) {
        const int r = compareSkinDirectoryNames(c.a, c.b);
        // Reduces the result to -1, 0 or 1, as only its sign is part of the contract.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    struct Path {
        const char* path;
        const char* directory;
    };
    // The path is cut at the last slash. With no slash the answer is ".", while a slash at the
    // very start leaves an empty string.
    const Path paths[] = {{"models/ship/hull.glb", "models/ship"},
                          {"hull.glb", "."},
                          {"/hull.glb", ""},
                          {"a/b/", "a/b"}};
    for (const Path& p : paths) {
        char* directory = extractDirectoryPath(p.path);
        EXPECT_STREQ(directory, p.directory) << p.path;
        // The returned string belongs to the caller and was allocated as an array.
        delete[] directory;
    }
    EXPECT_EQ(extractDirectoryPath(nullptr), nullptr);
}

}  // namespace
}  // namespace render_resources_test
}  // namespace drav_native
