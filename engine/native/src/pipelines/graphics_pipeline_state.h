#pragma once
// What the renderer's blended graphics pipelines share (alpha-blended and additive), and descriptor
// set layouts of one descriptor per binding.

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

// Bindings 0 to count-1, one descriptor each; null when Vulkan refuses.
VkDescriptorSetLayout createSingleDescriptorBindingsLayout(VkDevice device,
                                                           const VkDescriptorType* types,
                                                           const VkShaderStageFlags* stages,
                                                           std::uint32_t count);

struct BlendedPipelineDescription {
    VkShaderModule vertex_module;
    VkShaderModule fragment_module;
    const VkSpecializationInfo* fragment_specialization;
    const VkPipelineVertexInputStateCreateInfo* vertex_input;
    VkPolygonMode polygon_mode;
    VkCullModeFlags cull_mode;
    VkFrontFace front_face;
    bool depth_test;
    bool depth_write;
    VkCompareOp depth_compare = VK_COMPARE_OP_LESS;
    // What the destination is weighted by, for colour and for alpha, when blended by source alpha.
    VkBlendFactor color_destination = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    VkBlendFactor alpha_destination = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
};

// Triangle lists, a dynamic viewport and scissor, one sample, the description's depth compare,
// and the one colour attachment blended by source alpha (colour: source alpha, then the
// description's destination factor; alpha: one, then its destination factor), all channels
// written. Null when an argument is missing or Vulkan refuses.
VkPipeline createAlphaBlendedPipeline(VkDevice device, VkPipelineLayout layout,
                                      VkRenderPass render_pass,
                                      const BlendedPipelineDescription& description);
// The same state with additive blending: colour and alpha both one × source + one × destination.
VkPipeline createAdditivePipeline(VkDevice device, VkPipelineLayout layout,
                                  VkRenderPass render_pass,
                                  const BlendedPipelineDescription& description);

}  // namespace drav_native
