/*
 * Builds the Vulkan objects for drawing sprites: the window render pass, the pipeline layout and
 * three pipelines that share one builder. createSpriteShaderPipelineConfig assembles the pool, set
 * layout, pipeline layout and display pipeline into one PipelineConfig, while the two UI pipelines
 * are created separately against a layout the caller passes in. Handles are returned to the
 * caller, who owns them, and a null result means failure. updateSpritePipelineDescriptorSets then
 * points a set at the image to sample.
 */
#include "renderer/gpu_layouts.h"
#include "renderer/pipelines/graphics_pipeline_state.h"
#include "renderer/pipelines/sprite/sprite_pipeline.h"

#include <cstddef>
#include <cstdio>
#include <new>

namespace drav_native {

namespace {

constexpr const char* kConfigSource = "engine/native/src/pipelines/sprite/sprite_pipeline_config";

// The variants differ only in depth test, culling and the value of fragment specialisation
// constant 0. Blending, vertex format, winding and the absence of depth writes are fixed here, so
// a change to any of them reaches all three.
VkPipeline create_sprite_variant(VkDevice device, VkPipelineLayout layout, VkRenderPass render_pass,
                                 VkShaderModule vertex_module, VkShaderModule fragment_module,
                                 bool depth_test, VkCullModeFlags cull,
                                 std::uint32_t specialization_value) {
    // One map entry: constant id 0, read from offset 0, 4 bytes long. The entry, the value and the
    // vertex descriptions are locals referenced by pointer, so they must stay in scope until
    // create_graphics_pipeline returns.
    const VkSpecializationMapEntry entry{0, 0, 4};
    const VkSpecializationInfo specialization{1, &entry, 4, &specialization_value};

    const VkVertexInputBindingDescription binding{0, sizeof(SpriteVertex),
                                                  VK_VERTEX_INPUT_RATE_VERTEX};
    // Locations 0, 1 and 2 read 12, 8 and 16 bytes. The offsets follow SpriteVertex by themselves,
    // but a changed field type needs its format changed here and the shader input to match.
    const VkVertexInputAttributeDescription attributes[3] = {
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(SpriteVertex, position)},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(SpriteVertex, texCoord)},
        {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(SpriteVertex, color)},
    };
    VkPipelineVertexInputStateCreateInfo vertex_input{};
    vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertex_input.vertexBindingDescriptionCount = 1;
    vertex_input.pVertexBindingDescriptions = &binding;
    vertex_input.vertexAttributeDescriptionCount = 3;
    vertex_input.pVertexAttributeDescriptions = attributes;

    GraphicsPipelineSettings settings{};
    settings.vertex_module = vertex_module;
    settings.fragment_module = fragment_module;
    settings.fragment_specialization = &specialization;
    settings.vertex_input = &vertex_input;
    settings.cull_mode = cull;
    settings.front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    settings.depth_test = depth_test;
    // Blended sprites leave depth alone, so a transparent texel cannot hide something drawn later
    // behind it.
    settings.depth_write = false;
    settings.colour = PipelineColourOutput::kAlphaBlended;
    const VkPipeline pipeline = create_graphics_pipeline(device, layout, render_pass, settings);
    if (pipeline == VK_NULL_HANDLE)
        std::fputs("Failed to create SPRITE graphics pipeline\n", stderr);
    return pipeline;
}

}  // namespace

// The screen UI's pass over the swapchain image, with no depth attachment: its pipelines neither
// test nor write depth (the world panels, which do, are drawn in the primary pass), and a software
// rasterizer would otherwise bind and keep the window-sized depth image for nothing.
VkRenderPass createSpriteRenderPass(VulkanDeviceContext* context, SpritePassOpening opening) {
    if (context == nullptr || context->device == VK_NULL_HANDLE) return VK_NULL_HANDLE;
    const bool overwrite = opening == SpritePassOpening::kOverwrite;
    VkAttachmentDescription attachment{};
    // Pipelines and framebuffers used with this pass must have the same colour format, so they
    // depend on the surface format in the context.
    attachment.format = context->surface_format.format;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    attachment.loadOp = overwrite ? VK_ATTACHMENT_LOAD_OP_DONT_CARE : VK_ATTACHMENT_LOAD_OP_LOAD;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // An undefined initial layout lets the driver discard the old pixels, so it can only go with
    // an opening that does not load. With kLoad the image must already be in the present layout
    // when the pass begins.
    attachment.initialLayout =
        overwrite ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    // Ending in the present layout lets the image be presented directly, or a further kLoad pass
    // begin on it, without a barrier in between.
    attachment.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &color;
    // The second makes the finished frame visible to the host, which copies it out when the X
    // server takes frames through shared memory (gpu/swapchain.h).
    const VkSubpassDependency dependencies[2] = {
        {VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
         VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, 0},
        {0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
         VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_HOST_READ_BIT,
         0}};
    // Both openings use the same dependencies. Render pass compatibility ignores load operations
    // and initial layouts but not dependencies, so making these vary with the opening would stop
    // one pipeline from serving both.
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 1;
    info.pAttachments = &attachment;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 2;
    info.pDependencies = dependencies;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    const VkResult result = vkCreateRenderPass(context->device, &info, nullptr, &render_pass);
    if (result != VK_SUCCESS) {
        std::fprintf(stderr, "Failed to create sprite render pass %d\n", static_cast<int>(result));
        return VK_NULL_HANDLE;
    }
    return render_pass;
}

VkPipelineLayout createSpritePipelineLayout(VkDevice device,
                                            VkDescriptorSetLayout fragment_layout) {
    // The fragment layout is the only set layout here, so shaders see it as set 0 even though
    // PipelineConfig keeps it in setLayouts[1].
    if (device == VK_NULL_HANDLE || fragment_layout == VK_NULL_HANDLE) return VK_NULL_HANDLE;
    // 128 bytes: Vulkan guarantees no more for push constants.
    const VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(SpritePushConstants)};
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = 1;
    info.pSetLayouts = &fragment_layout;
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &range;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    if (vkCreatePipelineLayout(device, &info, nullptr, &layout) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return layout;
}

// The sprite pass has no depth attachment, so its own pipeline tests none.
VkPipeline createSpritePipeline(VkDevice device, VkPipelineLayout layout, VkRenderPass render_pass,
                                VkRect2D /*viewport*/, VkShaderModule vertex_module,
                                VkShaderModule fragment_module) {
    // Back faces are culled with counter-clockwise as front, so these sprites must keep that
    // winding on screen; a mirrored quad would vanish.
    return create_sprite_variant(device, layout, render_pass, vertex_module, fragment_module, false,
                                 VK_CULL_MODE_BACK_BIT, 0);
}

VkPipeline createUiSpritePipeline(VkDevice device, VkPipelineLayout layout,
                                  VkRenderPass render_pass, VkRect2D /*viewport*/,
                                  VkShaderModule vertex_module, VkShaderModule fragment_module) {
    // With culling off, quads show whichever way they wind, for example after a flip with a
    // negative scale.
    return create_sprite_variant(device, layout, render_pass, vertex_module, fragment_module, false,
                                 VK_CULL_MODE_NONE, 0);
}

VkPipeline createWorldUiSpritePipeline(VkDevice device, VkPipelineLayout layout,
                                       VkRenderPass render_pass, VkRect2D /*viewport*/,
                                       VkShaderModule vertex_module, VkShaderModule fragment_module,
                                       std::uint32_t linear_target) {
    // Depth testing is on, so the render pass given here needs a depth attachment, unlike the one
    // from createSpriteRenderPass. The target flag travels as constant 0, which the other two
    // variants set to 0.
    return create_sprite_variant(device, layout, render_pass, vertex_module, fragment_module, true,
                                 VK_CULL_MODE_NONE, linear_target);
}

PipelineConfig* createSpriteShaderPipelineConfig(VulkanDeviceContext* context, VkExtent2D extent,
                                                 VkRenderPass render_pass, const char* vertex_path,
                                                 const char* fragment_path) {
    // The extent only has to be non-zero: it goes into the viewport argument, which
    // createSpritePipeline ignores. A rejected argument returns null without a log line, whereas a
    // failed construction step is logged.
    if (context == nullptr || context->device == VK_NULL_HANDLE || extent.width == 0 ||
        extent.height == 0 || render_pass == VK_NULL_HANDLE || vertex_path == nullptr ||
        fragment_path == nullptr)
        return nullptr;
    auto* config = new (std::nothrow) PipelineConfig{};
    if (config == nullptr) return nullptr;
    VkDevice device = context->device;
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    const VkRect2D viewport{{0, 0}, extent};
    const char* failure = nullptr;
    // Each step runs only if the ones before it succeeded, and the order follows the dependencies:
    // the set layout before the pipeline layout, and both shader modules and the pipeline layout
    // before the pipeline. The first failure sets the message and skips the rest.
    if ((config->descriptorPool = createSpritePipelineDescriptorPool(device)) == VK_NULL_HANDLE) {
        failure = "Failed to create descriptor pool for SPRITE shader pipeline";
    } else if ((config->setLayouts[1] = createSpritePipelineFragmentShaderDescriptorSetLayout(
                    device)) == VK_NULL_HANDLE) {
        failure =
            "Failed to create fragment shader descriptor set layout for SPRITE shader "
            "pipeline";
    } else if ((vertex = createShaderModule(device, vertex_path)) == VK_NULL_HANDLE) {
        failure = "Failed to create vertex shader module for SPRITE shader pipeline";
    } else if ((fragment = createShaderModule(device, fragment_path)) == VK_NULL_HANDLE) {
        failure = "Failed to create fragment shader module for SPRITE shader pipeline";
    } else if ((config->pipelineLayout =
                    createSpritePipelineLayout(device, config->setLayouts[1])) == VK_NULL_HANDLE) {
        failure = "Failed to create pipeline layout for SPRITE shader pipeline";
    } else if ((config->pipelines[0] = createSpritePipeline(
                    device, config->pipelineLayout, render_pass, viewport, vertex, fragment)) ==
               VK_NULL_HANDLE) {
        failure = "Failed to create pipeline for SPRITE shader pipeline";
    }
    // Vulkan needs shader modules only while the pipeline is being created, so they go on success
    // and failure alike. Either may still be null if an earlier step failed.
    if (vertex != VK_NULL_HANDLE) vkDestroyShaderModule(device, vertex, nullptr);
    if (fragment != VK_NULL_HANDLE) vkDestroyShaderModule(device, fragment, nullptr);
    if (failure != nullptr) {
        logErrorImpl(failure, kConfigSource, __LINE__);
        // The config was value-initialised, so handles that were never reached are null when the
        // half-built config is handed over for destruction.
        destroyPipelineConfig(context, config);
        return nullptr;
    }
    return config;
}

void updateSpritePipelineDescriptorSets(VkDevice device, VkDescriptorSet set, VkImageView view,
                                        VkSampler sampler) {
    // The image must be in the shader-read-only layout when a draw samples it; this call records
    // the layout but does not move the image there. The set must not be in use by pending command
    // buffers while it is rewritten.
    const VkDescriptorImageInfo image{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.dstBinding = 0;
    write.dstArrayElement = 0;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

}  // namespace drav_native
