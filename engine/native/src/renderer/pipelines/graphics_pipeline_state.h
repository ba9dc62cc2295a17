#pragma once
// The fixed-function state every renderer pass builds its graphics pipelines from, and descriptor
// set layouts of one descriptor per binding. A pass describes what differs in a plain settings
// record; one create call fills the rest the same way for all of them.

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

// Bindings 0 to count-1, one descriptor each; null when Vulkan refuses.
VkDescriptorSetLayout create_single_descriptor_bindings_layout(VkDevice device,
                                                               const VkDescriptorType* types,
                                                               const VkShaderStageFlags* stages,
                                                               std::uint32_t count);

// What the pipeline writes to the subpass's colour attachment.
enum class PipelineColourOutput : std::uint8_t {
    kNone,          // no colour attachment (depth-only passes)
    kOpaque,        // one attachment, written without blending
    kAlphaBlended,  // colour: source alpha over; alpha: one, one minus source alpha
    kAdditive,      // colour: source times source alpha plus destination; alpha: one, one
};

struct GraphicsPipelineSettings {
    VkShaderModule vertex_module = VK_NULL_HANDLE;
    // Null only with allow_vertex_only: the pipeline then has the vertex stage alone.
    VkShaderModule fragment_module = VK_NULL_HANDLE;
    bool allow_vertex_only = false;
    const VkSpecializationInfo* vertex_specialization = nullptr;
    const VkSpecializationInfo* fragment_specialization = nullptr;
    // Null: no vertex buffers (the shader makes its own vertices).
    const VkPipelineVertexInputStateCreateInfo* vertex_input = nullptr;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPolygonMode polygon_mode = VK_POLYGON_MODE_FILL;
    VkCullModeFlags cull_mode = VK_CULL_MODE_NONE;
    VkFrontFace front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    // False: no depth-stencil state at all, for subpasses without a depth attachment.
    bool depth_state = true;
    bool depth_test = false;
    bool depth_write = false;
    VkCompareOp depth_compare = VK_COMPARE_OP_LESS;
    bool depth_bias = false;
    float depth_bias_constant = 0.0F;
    float depth_bias_slope = 0.0F;
    PipelineColourOutput colour = PipelineColourOutput::kOpaque;
    // When set, the colour attachment is blended exactly so instead (colour must not be kNone).
    const VkPipelineColorBlendAttachmentState* blend = nullptr;
};

// A blended attachment writing every channel: colour source × `source_colour` + destination ×
// `destination_colour`, alpha source × one + destination × `destination_alpha`.
VkPipelineColorBlendAttachmentState blended_colour_attachment(VkBlendFactor source_colour,
                                                              VkBlendFactor destination_colour,
                                                              VkBlendFactor destination_alpha);

// A dynamic viewport and scissor, one sample, subpass 0, entry points "main", and what the
// settings say (triangle lists unless they say otherwise). Null when an argument is missing or
// Vulkan refuses.
VkPipeline create_graphics_pipeline(VkDevice device, VkPipelineLayout layout,
                                    VkRenderPass render_pass,
                                    const GraphicsPipelineSettings& settings);

}  // namespace drav_native
