/*
 * Builds a cube's GPU resources in one constructor and releases them in the destructor. The mesh
 * goes into two device-local buffers, and a material set taken from the primary pass is pointed at
 * four one-texel images and the vertex buffer. The render view and resource record are then filled
 * with pointers to the object's own members. cube_entity borrows such a record, so the cube has to
 * outlive the entities that place it. The application, its device and its primary pass have to
 * outlive the cube.
 */
#include "host/cube_scene.h"

#include "gpu/textures.h"
#include "host/cube_mesh.h"
#include "renderer/gpu_layouts.h"
#include "renderer/pipelines/basic/basic_pipeline.h"
#include "renderer/renderer_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace drav_frame_driver {

namespace {

using drav_gpu_test::cube_mesh;

// A failed upload is recorded as a test failure without stopping, so the caller gets a non-null
// image either way.
ImageAllocation* one_texel(renderer_context* app, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                           std::uint8_t a) {
    std::uint8_t bytes[4] = {r, g, b, a};
    ImageData texel{bytes, 4, 1, 1, {}};
    auto* image = new ImageAllocation{};
    EXPECT_TRUE(imageDataToNamedImageMemory(app, &texel, image, "test-texel", kLifetimeScene));
    return image;
}

}  // namespace

CubeResources::CubeResources(renderer_context* application, std::uint8_t r, std::uint8_t g,
                             std::uint8_t b, std::uint8_t a, std::uint16_t emissive_group)
    : app(application) {
    VulkanDeviceContext* c = app->device_context;
    std::vector<ModelVertex> vertices;
    std::vector<std::uint32_t> indices;
    cube_mesh(vertices, indices);
    // Group 0 leaves the vertex colour at zero. Group 3, for example, gives every vertex the
    // colour (0, 0, 1, -3), so all three corners of a triangle agree.
    if (emissive_group != 0) {
        for (ModelVertex& v : vertices) {
            v.color[0] = 0.0F;
            v.color[1] = 0.0F;
            v.color[2] = 1.0F;
            v.color[3] = -static_cast<float>(emissive_group);
        }
    }
    EXPECT_TRUE(tryCreateNamedStagedBufferMemory(
        c, app->command_pool, &vertex_buffer, vertices.size() * sizeof(ModelVertex),
        VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, vertices.data(), "test-cube-vertices",
        kLifetimeScene));
    EXPECT_TRUE(tryCreateNamedStagedBufferMemory(
        c, app->command_pool, &index_buffer, indices.size() * sizeof(std::uint32_t),
        VK_BUFFER_USAGE_INDEX_BUFFER_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, indices.data(),
        "test-cube-indices", kLifetimeScene));
    textures[0] = one_texel(app, r, g, b, a);
    // The usual encoding of an undisturbed normal: 128 / 255 * 2 - 1 is about 0.004, so it reads
    // as nearly (0, 0, 1).
    textures[1] = one_texel(app, 128, 128, 255, 255);
    textures[2] = one_texel(app, 255, 255, 255, 255);
    textures[3] = one_texel(app, 0, 0, 0, 255);
    EXPECT_EQ(primaryPassAllocateMaterialDescriptorSet(app->primary_pass, &material_set), 0);
    const VkImageView views[4] = {textures[0]->view, textures[1]->view, textures[2]->view,
                                  textures[3]->view};
    updateBasicPipelineSamplerDescriptorSets(c->device, material_set, views, app->sampler,
                                             vertex_buffer.buffer, 4);
    resources.key = "models/cube.glb";
    const float material[12] = {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1};
    std::memcpy(&cube_material.material, material, sizeof(material));
    cube_view.indexCount = indices.size();
    cube_view.vertexCount = vertices.size();
    cube_view.material = &cube_material;
    // These pointers lead back into this object, so a copy would refer to the original's members.
    resources.renderView = &cube_view;
    resources.vertexBuffer = &vertex_buffer;
    resources.indexBuffer = &index_buffer;
    resources.materialSets[0].descriptorSet = material_set;
    resources.materialSetCount = 1;
}

CubeResources::~CubeResources() {
    VkDevice d = app->device_context->device;
    // Vulkan forbids freeing buffers, images or sets that submitted work still uses.
    vkDeviceWaitIdle(d);
    primaryPassReleaseMaterialDescriptorSet(app->primary_pass, &material_set);
    for (ImageAllocation* image : textures)
        if (image != nullptr) destroyImageMemory(d, image);
    destroyBufferMemory(app->device_context, &vertex_buffer);
    destroyBufferMemory(app->device_context, &index_buffer);
}

RenderEntity cube_entity(RenderResources* cube, float x, float y, float z, float alpha) {
    RenderEntity e{};
    e.alpha = alpha;
    e.renderComponentMask = ~std::uint64_t{0};
    e.renderResourcesFull = cube;
    // Column-major: the translation sits in elements 12 to 14, and elements 0, 5 and 10 are the
    // scales a test may overwrite.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    std::memcpy(e.modelMatrix, m, sizeof(m));
    return e;
}

}  // namespace drav_frame_driver
