// The scene records' pure helpers: detail names and rules, transform winding, the render-item
// traversal and the mesh range queries over component groups, clusters and explicit ranges.
#include "model/model_data.h"
#include "render/render_entity.h"
#include "render/render_resources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace drav_native {
namespace {

TEST(RenderLod, NamesAndRules) {
    const char* const classes[] = {"auto",        "sky",        "map-surface", "map-hero",
                                   "power-route", "ship",       "rocket",      "invalid",
                                   "effect",      "map-detail", "fixed",       "invalid"};
    for (std::uint32_t c = 0; c < 12; ++c)
        EXPECT_STREQ(renderLodClassName(c), classes[c]) << c;
    EXPECT_STREQ(renderLodTierName(0), "full");
    EXPECT_STREQ(renderLodTierName(1), "reduced");
    EXPECT_STREQ(renderLodTierName(2), "coarse");
    EXPECT_STREQ(renderLodTierName(3), "invalid");
    for (std::uint32_t c = 0; c < 11; ++c) {
        for (std::uint32_t t = 0; t < 4; ++t) {
            EXPECT_EQ(renderLodTierCullsComponent(c, t), c == 9 && t == 2) << c << " " << t;
            EXPECT_EQ(renderLodShadowResourceTier(c, t), c == 2 || t > 2 ? 0U : t) << c << t;
        }
    }
    RenderLodDecision decision{};
    decision.tier = 2;
    decision.forcedFull = 1;
    const float centre[3] = {0, 0, 0};
    renderLodSelect(&decision, 5, nullptr, centre, 1.0F, 2, true);
    EXPECT_EQ(decision.tier, 0U);
    EXPECT_EQ(decision.forcedFull, 0);
}

TEST(RenderWinding, DeterminantClasses) {
    struct Case {
        float sx, sy, sz;
        std::uint32_t expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {{1, 1, 1, 1},      {-1, 1, 1, 2},    {1e-6F, 1, 1, 0},
                          {-1e-6F, 1, 1, 0}, {2e-6F, 1, 1, 1}, {-2e-6F, 1, 1, 2},
                          {inf, 1, 1, 0},    {0, 1, 1, 0},     {-2, -3, 1, 1}};
    for (const Case& c : cases) {
        float m[16] = {c.sx, 0, 0, 0, 0, c.sy, 0, 0, 0, 0, c.sz, 0, 5, 6, 7, 1};
        EXPECT_EQ(classifyRenderTransformWinding(m), c.expected) << c.sx << " " << c.sy;
    }
    // A rotation about z with an off-diagonal term still has determinant 1.
    const float r[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(classifyRenderTransformWinding(r), 1U);
}

TEST(RenderItemTraversal, MainThenAttachmentsWithKeys) {
    RenderResources full{}, a1{}, a3{};
    RenderEntity first{}, second{}, third{};
    first.renderResourcesFull = &full;
    first.attachments[1] = RenderAttachment{1, &a1, {}, {}, {}, {}, 0, {}};
    first.attachments[3] = RenderAttachment{1, &a3, {}, {}, {}, {}, 0, {}};
    first.attachments[2] = RenderAttachment{0, &a1, {}, {}, {}, {}, 0, {}};  // inactive
    third.attachments[0] = RenderAttachment{1, &a3, {}, {}, {}, {}, 0, {}};  // no main item
    RenderEntity* list[] = {&first, nullptr, &second, &third};
    RenderItemTraversal traversal{};
    ASSERT_TRUE(renderItemTraversalInitialize(&traversal, list, 4));
    struct Seen {
        RenderResources* resources;
        std::uint32_t position;
        std::uint64_t key;
        std::int32_t slot;
        std::uint8_t attachment;
        const float* transform;
    };
    std::vector<Seen> seen;
    RenderItem item{};
    while (renderItemTraversalNext(&traversal, &item)) {
        seen.push_back({item.resources, item.position, item.key, item.attachmentSlot,
                        item.attachment, item.transform});
    }
    ASSERT_EQ(seen.size(), 4U);
    EXPECT_EQ(seen[0].resources, &full);
    EXPECT_EQ(seen[0].key, 0U);
    EXPECT_EQ(seen[0].slot, -1);
    EXPECT_EQ(seen[0].transform, first.modelMatrix);
    EXPECT_EQ(seen[1].resources, &a1);
    EXPECT_EQ(seen[1].key, 2U);
    EXPECT_EQ(seen[1].slot, 1);
    EXPECT_EQ(seen[1].attachment, 1);
    EXPECT_EQ(seen[1].transform, first.attachments[1].worldMatrix);
    EXPECT_EQ(seen[2].key, 4U);
    EXPECT_EQ(seen[2].slot, 3);
    EXPECT_EQ(seen[3].position, 3U);
    EXPECT_EQ(seen[3].key, 16U);
    EXPECT_FALSE(renderItemTraversalInitialize(&traversal, nullptr, 1));
    EXPECT_TRUE(renderItemTraversalInitialize(&traversal, nullptr, 0));
    EXPECT_FALSE(renderItemTraversalNext(&traversal, &item));
}

ModelComponentRange component(std::uint32_t first, std::uint32_t count, std::uint32_t bit) {
    ModelComponentRange r{};
    r.firstIndex = first;
    r.indexCount = count;
    r.component = bit;
    r.min[0] = -1.0F;
    r.max[0] = 1.0F;
    return r;
}

TEST(RenderMeshRanges, ComponentsClustersWholeAndOverride) {
    const ModelComponentRange components[] = {component(0, 6, 0), component(6, 3, 5),
                                              component(9, 3, 64)};
    ModelVisibilityCluster clusters[2]{};
    clusters[0].firstIndex = 0;
    clusters[0].indexCount = 9;
    clusters[1].firstIndex = 9;
    clusters[1].indexCount = 6;  // past the end
    RenderMeshView mesh{};
    mesh.indexCount = 12;

    RenderMeshRange range{};
    EXPECT_EQ(renderMeshRangeCountWithOverride(&mesh, false), 1U);
    ASSERT_TRUE(renderMeshRangeAtWithOverride(&mesh, 0, false, 0, 0, &range));
    EXPECT_EQ(range.indexCount, 12U);
    EXPECT_EQ(range.hasBounds, 0);
    EXPECT_FALSE(renderMeshRangeAtWithOverride(&mesh, 1, false, 0, 0, &range));

    mesh.visibilityClusters = clusters;
    mesh.visibilityClusterCount = 2;
    EXPECT_EQ(renderMeshRangeCountWithOverride(&mesh, false), 2U);
    ASSERT_TRUE(renderMeshRangeAtWithOverride(&mesh, 0, false, 0, 0, &range));
    EXPECT_EQ(range.hasBounds, 1);
    EXPECT_EQ(range.component, 0);
    EXPECT_EQ(range.localBounds, clusters[0].min);
    EXPECT_FALSE(renderMeshRangeAtWithOverride(&mesh, 1, false, 0, 0, &range));

    mesh.componentRanges = components;
    mesh.componentRangeCount = 3;
    EXPECT_EQ(renderMeshRangeCountWithOverride(&mesh, false), 3U);
    ASSERT_TRUE(renderMeshRangeAtWithOverride(&mesh, 1, false, 0, 0, &range));
    EXPECT_EQ(range.firstIndex, 6U);
    EXPECT_EQ(range.component, 1);
    EXPECT_EQ(range.componentBit, 5U);

    EXPECT_TRUE(renderClusterRangeEnabled(&range, std::uint64_t{1} << 5));
    EXPECT_FALSE(renderClusterRangeEnabled(&range, ~(std::uint64_t{1} << 5)));
    EXPECT_FALSE(renderClusterRangeEnabled(&range, 0));
    EXPECT_FALSE(renderMeshRangeAtWithOverride(&mesh, 2, false, 0, 0, &range));  // bit 64
    RenderMeshRange plain{};
    EXPECT_TRUE(renderClusterRangeEnabled(&plain, 1));
    EXPECT_FALSE(renderClusterRangeEnabled(&plain, 0));

    EXPECT_TRUE(renderMeshCanSubmitWholeComponentSet(&mesh, ~std::uint64_t{0}));
    EXPECT_FALSE(renderMeshCanSubmitWholeComponentSet(&mesh, ~std::uint64_t{1}));

    // Explicit ranges: index 0 only, a non-zero multiple of 3 within the indices, no bounds.
    EXPECT_EQ(renderMeshRangeCountWithOverride(&mesh, true), 1U);
    ASSERT_TRUE(renderMeshRangeAtWithOverride(&mesh, 0, true, 3, 9, &range));
    EXPECT_EQ(range.firstIndex, 3U);
    EXPECT_EQ(range.indexCount, 9U);
    EXPECT_EQ(range.hasBounds, 0);
    EXPECT_FALSE(renderMeshRangeAtWithOverride(&mesh, 1, true, 3, 9, &range));
    EXPECT_FALSE(renderMeshRangeAtWithOverride(&mesh, 0, true, 3, 4, &range));
    EXPECT_FALSE(renderMeshRangeAtWithOverride(&mesh, 0, true, 6, 9, &range));
    EXPECT_FALSE(renderMeshRangeAtWithOverride(&mesh, 0, true, 0, 0, &range));

    // Missing tables and empty meshes answer no ranges.
    RenderMeshView broken{};
    broken.indexCount = 6;
    broken.componentRangeCount = 2;
    EXPECT_EQ(renderMeshRangeCountWithOverride(&broken, false), 0U);
    RenderMeshView empty{};
    EXPECT_EQ(renderMeshRangeCountWithOverride(&empty, true), 0U);
}

TEST(RenderStandIns, ConservativeAnswers) {
    RenderClipVolume volume{};
    volume.valid = 1;
    EXPECT_FALSE(renderCameraClipVolumeBuild(&volume, nullptr));
    EXPECT_EQ(volume.valid, 0);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    volume.valid = 1;
    EXPECT_FALSE(renderClipVolumeBuild(&volume, identity, true));
    EXPECT_EQ(volume.valid, 0);
    RenderEntity entity{};
    bool conservative = false;
    EXPECT_TRUE(renderEntityIntersectsClipVolume(&volume, &entity, &conservative));
    EXPECT_TRUE(conservative);
    RenderMeshRange range{};
    EXPECT_TRUE(renderClusterRangeIntersectsClipVolume(&range, &volume, identity));
    float centre[3];
    float radius = -1.0F;
    EXPECT_FALSE(renderEntityWorldBoundingSphere(&entity, centre, &radius));
    RenderResources plain{};
    EXPECT_TRUE(pinResidentRenderResources(nullptr, &plain));
}

}  // namespace
}  // namespace drav_native
