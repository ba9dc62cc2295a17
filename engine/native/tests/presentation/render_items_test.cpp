// The scene records' pure helpers: transform winding and the conservative clip answers.
#include "model/model_data.h"
#include "renderer/level_of_detail.h"
#include "renderer/renderresources.h"
#include "scene/visibility/render_visibility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace drav_native {
namespace render_items_test {

namespace {

// The classifier answers 1 for a positive determinant, 2 for a negative one and 0 when it is too
// close to zero or not finite. For these diagonal matrices the determinant is sx · sy · sz: 1e-6
// still gives 0 while 2e-6 gives 1, and −2 · −3 · 1 = 6 gives 1 because two mirrored axes cancel.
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
        // The translation 5, 6, 7 in the last column must not affect the class.
        float m[16] = {c.sx, 0, 0, 0, 0, c.sy, 0, 0, 0, 0, c.sz, 0, 5, 6, 7, 1};
        EXPECT_EQ(classifyRenderTransformWinding(m), c.expected) << c.sx << " " << c.sy;
    }
    // A rotation about z with an off-diagonal term still has determinant 1.
    const float r[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(classifyRenderTransformWinding(r), 1U);
}

TEST(RenderClipAnswers, ConservativeWithoutAVolume) {
    RenderClipVolume volume{};
    // Set beforehand, so the zero read after the failed build proves that the build itself cleared
    // it.
    volume.valid = 1;
    EXPECT_FALSE(renderCameraClipVolumeBuild(&volume, nullptr));
    EXPECT_EQ(volume.valid, 0);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float zero[16] = {};
    volume.valid = 1;
    EXPECT_FALSE(renderClipVolumeBuild(&volume, zero, true));
    EXPECT_EQ(volume.valid, 0);
    // The zeroed entity has no bounds and the volume is not valid, so the entity is kept and that
    // answer is flagged as conservative.
    RenderEntity entity{};
    bool conservative = false;
    EXPECT_TRUE(renderEntityIntersectsClipVolume(&volume, &entity, &conservative));
    EXPECT_TRUE(conservative);
    const float box[6] = {-1, -1, -1, 1, 1, 1};
    EXPECT_TRUE(renderLocalAabbIntersectsClipVolume(&volume, box, identity));
    float centre[3];
    float radius = -1.0F;
    EXPECT_FALSE(renderEntityWorldBoundingSphere(&entity, centre, &radius));
    RenderResources plain{};
    EXPECT_TRUE(pinResidentRenderResources(nullptr, &plain));
}

}  // namespace
}  // namespace render_items_test
}  // namespace drav_native
