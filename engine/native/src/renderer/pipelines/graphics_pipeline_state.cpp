/*
 * Turns short descriptions into Vulkan descriptor set layouts and graphics pipelines. Pipeline
 * creation starts from zeroed Vulkan structs, copies in the caller's settings, and takes the blend
 * state either from the caller or from a small mapping of the colour output kind. The structs
 * point at one another and at caller memory, so they must stay alive until the create call
 * returns; Vulkan does not need them afterwards. Nothing is logged here: failure comes back as a
 * null handle for the caller to report. No state is kept between calls.
 */
#include "renderer/pipelines/graphics_pipeline_state.h"

namespace drav_native {

// The array index becomes the binding number, so the order must match the shader: {uniform buffer,
// sampler} gives the buffer binding 0 and the sampler binding 1. Both arrays must hold at least
// count elements, which cannot be checked here.
VkDescriptorSetLayout create_single_descriptor_bindings_layout(VkDevice device,
                                                               const VkDescriptorType* types,
                                                               const VkShaderStageFlags* stages,
                                                               std::uint32_t count) {
    constexpr std::uint32_t kMaxBindings = 8;
    // Checked before the loop because bindings is a fixed array: a count of 8 fills it, 9 would
    // write past its end, and 0 is refused too.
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

// Worked example with source colour 0.8, source alpha 0.25 and destination colour 0.4:
// kAlphaBlended gives 0.8 × 0.25 + 0.4 × 0.75 = 0.5, while kAdditive gives 0.2 + 0.4 = 0.6.
VkPipelineColorBlendAttachmentState colour_attachment(PipelineColourOutput colour) {
    VkPipelineColorBlendAttachmentState blend{};
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                           VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    // kOpaque and kNone leave here with blending off but the full write mask set; a zero mask
    // would discard the colour output.
    if (colour != PipelineColourOutput::kAlphaBlended && colour != PipelineColourOutput::kAdditive)
        return blend;
    const bool additive = colour == PipelineColourOutput::kAdditive;
    blend.blendEnable = VK_TRUE;
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blend.dstColorBlendFactor =
        additive ? VK_BLEND_FACTOR_ONE : VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor =
        additive ? VK_BLEND_FACTOR_ONE : VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    return blend;
}

}  // namespace

// The source alpha factor is fixed at one, so destination_alpha alone decides how much of the old
// alpha survives: with VK_BLEND_FACTOR_ZERO the attachment ends up holding the source alpha.
VkPipelineColorBlendAttachmentState blended_colour_attachment(VkBlendFactor source_colour,
                                                              VkBlendFactor destination_colour,
                                                              VkBlendFactor destination_alpha) {
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = VK_TRUE;
    blend.srcColorBlendFactor = source_colour;
    blend.dstColorBlendFactor = destination_colour;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = destination_alpha;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                           VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    return blend;
}

VkPipeline create_graphics_pipeline(VkDevice device, VkPipelineLayout layout,
                                    VkRenderPass render_pass,
                                    const GraphicsPipelineSettings& settings) {
    // A null fragment module passes only when the caller has opted in, so a shader that failed to
    // load is not mistaken for a depth-only pipeline.
    if (device == VK_NULL_HANDLE || layout == VK_NULL_HANDLE || render_pass == VK_NULL_HANDLE ||
        settings.vertex_module == VK_NULL_HANDLE ||
        (settings.fragment_module == VK_NULL_HANDLE && !settings.allow_vertex_only))
        return VK_NULL_HANDLE;

    VkPipelineShaderStageCreateInfo stages[2]{};
    for (auto& stage : stages) {
        stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stage.pName = "main";
    }
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = settings.vertex_module;
    stages[0].pSpecializationInfo = settings.vertex_specialization;
    // Filled even when fragment_module is null; stageCount is then 1, so Vulkan does not read this
    // element.
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = settings.fragment_module;
    stages[1].pSpecializationInfo = settings.fragment_specialization;

    VkPipelineVertexInputStateCreateInfo no_vertex_input{};
    no_vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;

    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = settings.topology;

    VkPipelineViewportStateCreateInfo viewport_state{};
    viewport_state.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Only the counts matter here. The rectangles are dynamic state, so their pointers may stay
    // null, and the command buffer must set both before it draws.
    viewport_state.viewportCount = 1;
    viewport_state.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = settings.polygon_mode;
    raster.cullMode = settings.cull_mode;
    raster.frontFace = settings.front_face;
    raster.depthBiasEnable = settings.depth_bias ? VK_TRUE : VK_FALSE;
    raster.depthBiasConstantFactor = settings.depth_bias_constant;
    raster.depthBiasSlopeFactor = settings.depth_bias_slope;
    // The zeroed struct would leave a width of 0; any width other than 1 needs the wideLines
    // device feature.
    raster.lineWidth = 1.0F;

    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

    VkPipelineDepthStencilStateCreateInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depth.depthTestEnable = settings.depth_test ? VK_TRUE : VK_FALSE;
    depth.depthWriteEnable = settings.depth_write ? VK_TRUE : VK_FALSE;
    depth.depthCompareOp = settings.depth_compare;
    depth.minDepthBounds = 0.0F;
    depth.maxDepthBounds = 1.0F;

    // Held in a local so that pAttachments has an object to point at whichever source the state
    // comes from.
    const VkPipelineColorBlendAttachmentState blend =
        settings.blend != nullptr ? *settings.blend : colour_attachment(settings.colour);
    VkPipelineColorBlendStateCreateInfo blending{};
    blending.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    // Must agree with the number of colour attachments in subpass 0 of the render pass, hence zero
    // for depth-only passes.
    blending.attachmentCount = settings.colour == PipelineColourOutput::kNone ? 0 : 1;
    blending.pAttachments = settings.colour == PipelineColourOutput::kNone ? nullptr : &blend;

    const VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;

    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = settings.fragment_module != VK_NULL_HANDLE ? 2 : 1;
    info.pStages = stages;
    info.pVertexInputState =
        settings.vertex_input != nullptr ? settings.vertex_input : &no_vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport_state;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = settings.depth_state ? &depth : nullptr;
    info.pColorBlendState = &blending;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    info.renderPass = render_pass;
    info.subpass = 0;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) !=
        VK_SUCCESS)
        return VK_NULL_HANDLE;
    return pipeline;
}

}  // namespace drav_native
