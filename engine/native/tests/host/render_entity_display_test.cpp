// Render entities with a device: baked terrain shared by key between entities, its images and
// factors per material mode, its grid by shading path and its refusals, and attachments counted
// in the registry.

#include "host/host_display_support.h"
#include "host/renderer_frame_driver.h"
#include "image/image_data.h"
#include "model/baked_terrain_grid.h"
#include "renderer/render_entity.h"
#include "renderer/render_quality.h"
#include "renderer/renderresources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace drav_frame_driver;
using drav_native_test::Grid;

// Position and mass stay zero from the value initialisation. The refusal test below changes one of
// those two at a time and expects the entity to be turned down, so a new non-default field here
// could break the tests that need an accepted entity.
RenderEntityDescription terrain_description() {
    RenderEntityDescription d{};
    d.rotation[0] = 1.0F;
    d.scale[0] = d.scale[1] = d.scale[2] = 1.0F;
    d.lodClass = 2;
    return d;
}

// Copies the image's whole byteSize, so comparing the result with a four-byte literal checks the
// size as well as the colour: a larger image fails even if its first pixel matches.
std::vector<std::uint8_t> pixels(const ImageData* image) {
    return {image->pixels, image->pixels + image->byteSize};
}

class RenderEntityDevice : public testing::Test {
  protected:
    // A fixture member is built before the test body and destroyed after it, so the folder
    // outlasts each driver, which opens its font by a relative path.
    drav_host_test::PackageFolder folder_;
};

TEST_F(RenderEntityDevice, OneTerrainIsSharedByKeyUntilItsLastEntityGoes) {
    RendererFrameDriver driver(ldr_policy(), 160, 90);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    Grid grid(3, 3, 1);
    // The 64-character key is the terrain's identity in the registry. Each test picks its own
    // letter, so a lookup here finds what these two entities created.
    grid.key = std::string(64, 'c');
    const BakedTerrainInfo info = grid.info();
    const std::string key = "baked-terrain-" + grid.key;
    const RenderEntityDescription d = terrain_description();
    RenderEntity* first = createEntity(driver.app, &d);
    RenderEntity* second = createEntity(driver.app, &d);
    ASSERT_TRUE(configureEntityBakedTerrainPresentation(driver.app, first, &info));
    ASSERT_TRUE(configureEntityBakedTerrainPresentation(driver.app, second, &info));
    // Asserted rather than expected, because the next line dereferences the result of the same
    // lookup.
    ASSERT_NE(getRenderResources(key.c_str()), nullptr);
    EXPECT_EQ(getRenderResources(key.c_str())->referenceCount, 2);
    EXPECT_EQ(first->renderResourcesFull, second->renderResourcesFull);
    // The class from the description, 2, must survive the configuration.
    EXPECT_EQ(first->lodClass, 2U);
    EXPECT_EQ(first->proceduralTerrain[1], 0.0F);  // the terrain block is cleared, not reset
    EXPECT_GT(first->renderResourcesFull->materialSetCount, 0);
    // The count goes from 2 to 1 and the entry stays; destroying the second entity takes the entry
    // out, so the last lookup returns null.
    destroyEntity(driver.app, first);
    ASSERT_NE(getRenderResources(key.c_str()), nullptr);
    EXPECT_EQ(getRenderResources(key.c_str())->referenceCount, 1);
    destroyEntity(driver.app, second);
    EXPECT_EQ(getRenderResources(key.c_str()), nullptr);
}

TEST_F(RenderEntityDevice, EachMaterialModeHasItsImagesAndFactors) {
    RendererFrameDriver driver(ldr_policy(), 160, 90);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    struct Row {
        std::uint32_t mode;
        float base0;
        float metallic;
        float roughness;
        float normalScale;
        float profile;
    };
    // Columns follow Row: mode, first base colour factor, metallic, roughness, normal scale,
    // profile. They are compared with exact float equality, so a changed factor needs the same
    // literal here.
    const Row rows[] = {{0, 0.1F, 0.04F, 0.88F, 1.0F, 0.0F},
                        {1, 1.0F, 1.0F, 1.0F, 0.0F, 0.0F},
                        {2, 1.0F, 1.0F, 1.0F, 1.0F, 2.0F}};
    for (const Row& row : rows) {
        Grid grid(3, 3, row.mode);
        // Modes 0, 1 and 2 give keys made of 'd', 'e' and 'f', so no row can pick up the resources
        // of another mode.
        grid.key = std::string(64, static_cast<char>('d' + row.mode));
        const BakedTerrainInfo info = grid.info();
        const RenderEntityDescription d = terrain_description();
        RenderEntity* entity = createEntity(driver.app, &d);
        ASSERT_TRUE(configureEntityBakedTerrainPresentation(driver.app, entity, &info)) << row.mode;
        const ModelData* model = entity->renderResourcesFull->modelData;
        ASSERT_NE(model, nullptr);
        // 3 x 3 points give 9 vertices, and 2 x 2 cells of two triangles give 4 * 6 = 24 indices.
        EXPECT_EQ(model->vertexCount, 9U);
        EXPECT_EQ(model->indexCount, 24U);
        EXPECT_EQ(model->material.baseColorFactor[0], row.base0) << row.mode;
        EXPECT_EQ(model->material.metallicFactor, row.metallic) << row.mode;
        EXPECT_EQ(model->material.roughnessFactor, row.roughness) << row.mode;
        EXPECT_EQ(model->material.normalScale, row.normalScale) << row.mode;
        EXPECT_EQ(model->material.profile, row.profile) << row.mode;
        EXPECT_EQ(pixels(model->images[3]), (std::vector<std::uint8_t>{0, 0, 0, 255}));
        // Mode 0 takes nothing from the grid's material bytes: each of these images is a single
        // constant pixel, and the look comes from the factors checked above.
        if (row.mode == 0) {
            EXPECT_EQ(pixels(model->images[0]), (std::vector<std::uint8_t>{255, 255, 255, 255}));
            EXPECT_EQ(pixels(model->images[1]), (std::vector<std::uint8_t>{128, 128, 255, 255}));
            EXPECT_EQ(pixels(model->images[2]), (std::vector<std::uint8_t>{255, 255, 255, 255}));
        } else {
            ASSERT_EQ(model->images[0]->width, 3);
            ASSERT_EQ(model->images[0]->height, 3);
            // One material record of four bytes per grid point is split over two images. A record
            // of 10, 20, 30, 40 must become 10, 20, 30, 255 in image 0 and 0, 40, 0, 255 in image
            // 2.
            for (std::uint32_t p = 0; p < 9; ++p) {
                const std::uint8_t* m = grid.material.data() + p * 4;
                const std::uint8_t* base = model->images[0]->pixels + p * 4;
                const std::uint8_t* mr = model->images[2]->pixels + p * 4;
                EXPECT_EQ(std::vector<std::uint8_t>(base, base + 4),
                          (std::vector<std::uint8_t>{m[0], m[1], m[2], 255}))
                    << p;
                EXPECT_EQ(std::vector<std::uint8_t>(mr, mr + 4),
                          (std::vector<std::uint8_t>{0, m[3], 0, 255}))
                    << p;
            }
            // Mode 1 keeps the constant pixel in image 1 and has a normal scale of 0. Mode 2 takes
            // an image of the grid's texture width, of which the first pixel is compared.
            if (row.mode == 1) {
                EXPECT_EQ(pixels(model->images[1]),
                          (std::vector<std::uint8_t>{128, 128, 255, 255}));
            } else {
                EXPECT_EQ(model->images[1]->width, static_cast<std::int32_t>(grid.textureWidth));
                EXPECT_EQ(std::vector<std::uint8_t>(model->images[1]->pixels,
                                                    model->images[1]->pixels + 4),
                          (std::vector<std::uint8_t>{100, 120, 200, 255}));
            }
        }
        // Released inside the loop, while the driver that owns the application is still alive.
        destroyEntity(driver.app, entity);
    }
}

// The application built for the software shading path draws terrain over every fourth grid line,
// under a key of its own; the full path keeps every triangle under the plain key.
TEST_F(RenderEntityDevice, TheSoftwareShadingPathBuildsTheTerrainOverEveryFourthGridLine) {
    struct Row {
        std::uint32_t shadingPath;
        const char* prefix;
        std::uint64_t vertices;
        // Two triangles a cell make 6 indices: the full grid has 6 x 4 cells, so 144, and the
        // reduced one has 2 x 1, so 12. Column 6 is no multiple of four but is kept as the last
        // one; without it the terrain would end at column 4.
        std::uint64_t indices;
    };
    // 7 x 5 points; every fourth line keeps columns 0, 4 and the last, 6, and rows 0 and 4.
    const Row rows[] = {{kShadingFull, "baked-terrain-", 35, 6 * 6 * 4},
                        {kShadingSoftware, "terrain-grid4-", 3 * 2, 6 * 2 * 1}};
    for (const Row& row : rows) {
        // The shading path is part of the policy an application is created with, so each row needs
        // a driver of its own, torn down at the end of the iteration.
        RenderQualityPolicy policy = ldr_policy();
        policy.shading_path = row.shadingPath;
        RendererFrameDriver driver(policy, 160, 90);
        ASSERT_TRUE(driver.ready()) << driver.creation_err;
        Grid grid(7, 5, 0);
        grid.key = std::string(64, 'b');
        const BakedTerrainInfo info = grid.info();
        const RenderEntityDescription d = terrain_description();
        RenderEntity* entity = createEntity(driver.app, &d);
        ASSERT_TRUE(configureEntityBakedTerrainPresentation(driver.app, entity, &info))
            << row.prefix;
        EXPECT_NE(getRenderResources((row.prefix + grid.key).c_str()), nullptr) << row.prefix;
        const ModelData* model = entity->renderResourcesFull->modelData;
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->vertexCount, row.vertices) << row.prefix;
        EXPECT_EQ(model->indexCount, row.indices) << row.prefix;
        destroyEntity(driver.app, entity);
        EXPECT_EQ(getRenderResources((row.prefix + grid.key).c_str()), nullptr) << row.prefix;
    }
}

TEST_F(RenderEntityDevice, AnEntityThatIsNotPristineIsRefused) {
    RendererFrameDriver driver(ldr_policy(), 160, 90);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    Grid grid(3, 3, 0);
    grid.key = std::string(64, 'f');
    const BakedTerrainInfo info = grid.info();
    RenderEntityDescription d = terrain_description();
    // One departure from the accepted description is enough for a refusal; here it is the position
    // alone.
    d.position[0] = 1.0F;
    RenderEntity* moved = createEntity(driver.app, &d);
    EXPECT_FALSE(configureEntityBakedTerrainPresentation(driver.app, moved, &info));
    // The reset puts the position back to zero, so the mass is the sole reason left for the next
    // refusal.
    d = terrain_description();
    d.mass = 2.0F;
    RenderEntity* heavy = createEntity(driver.app, &d);
    EXPECT_FALSE(configureEntityBakedTerrainPresentation(driver.app, heavy, &info));
    // Both refusals must also leave the registry untouched, with no entry created and then
    // abandoned.
    EXPECT_EQ(getRenderResources(("baked-terrain-" + grid.key).c_str()), nullptr);
    // Without a device there is no terrain to show.
    d = terrain_description();
    // The description is pristine again, so the null application is what causes this refusal. The
    // entity is also destroyed with null below, matching how it was created.
    RenderEntity* plain = createEntity(nullptr, &d);
    EXPECT_FALSE(configureEntityBakedTerrainPresentation(nullptr, plain, &info));
    destroyEntity(driver.app, moved);
    destroyEntity(driver.app, heavy);
    destroyEntity(nullptr, plain);
}

}  // namespace
