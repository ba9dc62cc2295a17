/*
 * Builds Vulkan descriptor set layouts and blended graphics pipelines from short descriptions. The
 * two public pipeline functions differ just in the blend factors they choose; both hand these to
 * one builder that fills in the remaining fixed state. Failures come back as null handles without
 * a log entry here, and the caller owns whatever is returned.
 */
#include "graphics_pipeline_state.h"

#include "basic/basic_pipeline.h"

namespace drav_native {

// Binding i takes types[i] and stages[i], so both arrays need count entries and their order must
// match the binding numbers in the shaders.
VkDescriptorSetLayout createSingleDescriptorBindingsLayout(VkDevice device,
                                                           const VkDescriptorType* types,
                                                           const VkShaderStageFlags* stages,
                                                           std::uint32_t count) {
    constexpr std::uint32_t kMaxBindings = 8;
    // The limit protects the fixed array below, so no heap memory is needed. A count of 9 is
    // refused, not cut to 8.
    if (device == VK_NULL_HANDLE || count == 0 || count > kMaxBindings) return VK_NULL_HANDLE;
    VkDescriptorSetLayoutBinding bindings[kMaxBindings]{};
    for (std::uint32_t i = 0; i < count; ++i) {
        bindings[i].binding = i;
        bindings[i].descriptorType = types[i];
        bindings[i].descriptorCount = 1;
        bindings[i].stageFlags = stages[i];
    }
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = count;
    info.pBindings = bindings;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    if (vkCreateDescriptorSetLayout(device, &info, nullptr, &layout) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return layout;
}

namespace {

// The shared builder. It makes a triangle-list pipeline with one colour attachment, one sample per
// pixel and no pipeline cache.
VkPipeline create_blended_pipeline(VkDevice device, VkPipelineLayout layout,
                                   VkRenderPass render_pass,
                                   const BlendedPipelineDescription& description,
                                   const VkPipelineColorBlendAttachmentState& blend) {
    // Missing handles or vertex input are caught before anything is allocated, so this return has
    // nothing to free.
    if (device == VK_NULL_HANDLE || layout == VK_NULL_HANDLE || render_pass == VK_NULL_HANDLE ||
        description.vertex_module == VK_NULL_HANDLE ||
        description.fragment_module == VK_NULL_HANDLE || description.vertex_input == nullptr)
        return VK_NULL_HANDLE;

    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;

    VkPipelineViewportStateCreateInfo viewport_state{};
    viewport_state.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Only the counts are given. The rectangles are dynamic state, so they must be set on the
    // command buffer before drawing, and a resized target needs no new pipeline.
    viewport_state.viewportCount = 1;
    viewport_state.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = description.polygon_mode;
    raster.cullMode = description.cull_mode;
    raster.frontFace = description.front_face;
    // Vulkan requires 1.0 here unless the wide lines feature is enabled.
    raster.lineWidth = 1.0F;

    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

    VkPipelineDepthStencilStateCreateInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depth.depthTestEnable = description.depth_test ? VK_TRUE : VK_FALSE;
    // Vulkan writes no depth while the depth test is off, so depth_write has an effect only
    // together with depth_test.
    depth.depthWriteEnable = description.depth_write ? VK_TRUE : VK_FALSE;
    depth.depthCompareOp = description.depth_compare;
    depth.minDepthBounds = 0.0F;
    depth.maxDepthBounds = 1.0F;

    VkPipelineColorBlendStateCreateInfo blending{};
    blending.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blending.attachmentCount = 1;
    // Points at the caller's blend state, which lives until this function returns.
    blending.pAttachments = &blend;

    const VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;

    // The array belongs to this function and is freed below. A return added between here and the
    // delete would leak it.
    VkPipelineShaderStageCreateInfo* stages =
        createBasicShaderStageInfos(description.vertex_module, description.fragment_module);
    if (stages == nullptr) return VK_NULL_HANDLE;
    // Relies on the fragment stage being the second entry. A null pointer is fine and means no
    // specialization.
    stages[1].pSpecializationInfo = description.fragment_specialization;

    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = description.vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport_state;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blending;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    info.renderPass = render_pass;
    info.subpass = 0;
    VkPipeline pipeline = VK_NULL_HANDLE;
    // The handle is reset on failure so that callers have a single value to test.
    if (vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) !=
        VK_SUCCESS)
        pipeline = VK_NULL_HANDLE;
    // Freed after creation because info points into the array until then.
    delete[] stages;
    return pipeline;
}

// The source alpha factor is fixed at one, so the result's alpha is the source alpha plus the
// target's alpha times alpha_destination.
VkPipelineColorBlendAttachmentState blend_state(VkBlendFactor source_color,
                                                VkBlendFactor color_destination,
                                                VkBlendFactor alpha_destination) {
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = VK_TRUE;
    blend.srcColorBlendFactor = source_color;
    blend.dstColorBlendFactor = color_destination;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = alpha_destination;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                           VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    return blend;
}

}  // namespace

// Colour is weighted by the source alpha, and the description chooses how much of the target
// remains. With one minus source alpha as the destination factor, 0.8 at alpha 0.25 over 0.4 gives
// 0.2 + 0.3 = 0.5.
VkPipeline createAlphaBlendedPipeline(VkDevice device, VkPipelineLayout layout,
                                      VkRenderPass render_pass,
                                      const BlendedPipelineDescription& description) {
    return create_blended_pipeline(
        device, layout, render_pass, description,
        blend_state(VK_BLEND_FACTOR_SRC_ALPHA, description.color_destination,
                    description.alpha_destination));
}

// Adds source to target in full, so 0.5 over 0.3 gives 0.8 whatever the alpha. The destination
// factors in the description are ignored here.
VkPipeline createAdditivePipeline(VkDevice device, VkPipelineLayout layout,
                                  VkRenderPass render_pass,
                                  const BlendedPipelineDescription& description) {
    return create_blended_pipeline(
        device, layout, render_pass, description,
        blend_state(VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE));
}

}  // namespace drav_native
