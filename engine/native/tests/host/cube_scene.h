#pragma once
// A unit cube for the frame driver's scenes: its buffers, a 1 x 1 base-colour texture and a
// material set from the primary pass, and entities placing it. A non-zero emissive group marks
// every triangle of the cube as that group, as a compiled model's emissive group data does.

#include "gpu/resources.h"
#include "renderer/render_entity.h"
#include "renderer/renderresources.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {
struct renderer_context;
}

namespace drav_frame_driver {

using namespace drav_native;

struct CubeResources {
    CubeResources(renderer_context* app, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                  std::uint8_t a = 255, std::uint16_t emissive_group = 0);
    ~CubeResources();
    CubeResources(const CubeResources&) = delete;
    CubeResources& operator=(const CubeResources&) = delete;

    renderer_context* app;
    BufferAllocation vertex_buffer{};
    BufferAllocation index_buffer{};
    ImageAllocation* textures[4]{};
    VkDescriptorSet material_set = VK_NULL_HANDLE;
    PreparedMaterial cube_material{};
    ModelPromotionRenderView cube_view{};
    RenderResources resources{};
};

RenderEntity cube_entity(RenderResources* cube, float x, float y, float z = 0.0F,
                         float alpha = 1.0F);

}  // namespace drav_frame_driver
