/*
 * Builds, frees and feeds descriptors to the lit mesh pipelines. createBasicShaderPipelineConfig
 * fills one PipelineConfig step by step: pool, set layouts, shader modules, pipeline layout, then
 * the eight main pipelines and, on the software path, the variants and the line pipeline, all
 * through createBasicPipeline. The shader modules live only as long as that build. A failure on
 * the way hands the partly filled record to destroyPipelineConfig, which skips null handles. The
 * render pass is made separately and passed in, so the record neither holds nor frees it.
 */
#include "renderer/gpu_layouts.h"
#include "renderer/pipelines/basic/basic_pipeline.h"
#include "renderer/pipelines/graphics_pipeline_state.h"
#include "renderer/render_quality.h"

#include <cstddef>
#include <cstdio>
#include <new>

namespace drav_native {

namespace {

constexpr const char* kSource = "engine/native/src/pipelines/basic/basic_pipeline_config";

// The instance record's thirteen vec4 locations follow the vertex's five.
constexpr std::uint32_t kVertexAttributes = 5;
constexpr std::uint32_t kInstanceAttributes = 13;
// Eighteen locations in all, more than the sixteen Vulkan guarantees, so the device limit is
// checked before anything is created.
constexpr std::uint32_t kAttributes = kVertexAttributes + kInstanceAttributes;
// Thirteen vec4s of 16 bytes are 208 bytes. A field added to or removed from the record stops the
// build here until the attribute count follows it.
static_assert(kInstanceAttributes * 16 == sizeof(BasicInstanceRecord));

// Must equal the number of entries in the values array of createBasicPipeline, where an entry's
// index is its constant id.
constexpr std::uint32_t kSpecializationConstants = 12;
// The shading path and the channel list are constants 10 and 11 of both stages.
constexpr std::uint32_t kShadingPathConstant = 10;
constexpr std::uint32_t kVertexConstants = 2;

// Takes pointers so that the caller's handles are nulled as well; a second call on the same pair
// does nothing.
void destroy_modules(VkDevice device, VkShaderModule* vertex, VkShaderModule* fragment) {
    if (*vertex != VK_NULL_HANDLE) vkDestroyShaderModule(device, *vertex, nullptr);
    if (*fragment != VK_NULL_HANDLE) vkDestroyShaderModule(device, *fragment, nullptr);
    *vertex = VK_NULL_HANDLE;
    *fragment = VK_NULL_HANDLE;
}

// The software path's shading variants, for the opaque slots of both windings, and its line
// pipeline, at start-up so no draw waits for a compilation. None on the full path; no variants in
// a diagnostic view (which shows channels a variant leaves out).
bool create_shading_variants(VulkanDeviceContext* context, PipelineConfig* config,
                             VkRenderPass render_pass, VkRect2D viewport, VkShaderModule vertex,
                             VkShaderModule fragment, BasicPipelineQuality quality) {
    // Having nothing to build counts as success, so the full path goes on with null variants and a
    // null line pipeline.
    if (quality.shadingPath != kShadingSoftware) return true;
    const std::uint32_t channels = quality.channels;
    // The view test sits in the loop condition: in a diagnostic view the loop runs zero times, yet
    // the line pipeline below is still built. Counting starts at 1 because variant 0 is the main
    // pipeline array.
    for (std::uint32_t v = 1; v < kBasicShadingVariants && context->material.view == kViewLit;
         ++v) {
        // quality is a by-value copy, so narrowing the channels here leaves the caller's record
        // alone.
        quality.channels = kBasicShadingVariantChannels[v];
        for (std::uint32_t slot = 0; slot < kBasicShadingVariantSlots; ++slot) {
            // Variant slots share their numbers with the first two main slots, so slot 0 is
            // counter-clockwise and slot 1 clockwise.
            const bool clockwise = slot == kBasicClockwise;
            config->shadingVariants[v][slot] = createBasicPipeline(
                context->device, config->pipelineLayout, render_pass, viewport, vertex, fragment,
                quality, context->material, clockwise, true, false);
            // Variants already built stay in config; the caller frees them with
            // destroyPipelineConfig.
            if (config->shadingVariants[v][slot] == VK_NULL_HANDLE) return false;
        }
    }
    // The loop leaves the last variant's channels behind. Without this the line pipeline would be
    // compiled with that reduced set instead of the full shader.
    quality.channels = channels;
    // The winding passed here has no effect on what is drawn, since Vulkan culls polygons only and
    // treats lines as front-facing.
    config->lines = createBasicPipeline(context->device, config->pipelineLayout, render_pass,
                                        viewport, vertex, fragment, quality, context->material,
                                        false, true, false, VK_PRIMITIVE_TOPOLOGY_LINE_LIST);
    return config->lines != VK_NULL_HANDLE;
}

}  // namespace

VkPipelineShaderStageCreateInfo* createBasicShaderStageInfos(VkShaderModule vertex_module,
                                                             VkShaderModule fragment_module) {
    // The value initialisation leaves pSpecializationInfo null, so these stages run with the
    // constants' defaults from the shader. The array needs delete[], and the modules must outlive
    // its use.
    auto* stages = new (std::nothrow) VkPipelineShaderStageCreateInfo[2]{};
    if (stages == nullptr) return nullptr;
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vertex_module;
    stages[0].pName = "main";
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fragment_module;
    stages[1].pName = "main";
    return stages;
}

VkPipeline createBasicPipeline(VkDevice device, VkPipelineLayout layout, VkRenderPass render_pass,
                               VkRect2D /*viewport*/, VkShaderModule vertex_module,
                               VkShaderModule fragment_module, const BasicPipelineQuality& quality,
                               const MaterialDiagnosticSettings& diagnostics,
                               bool front_face_clockwise, bool depth_write, bool discard_variant,
                               VkPrimitiveTopology topology) {
    // The order is the contract with the shaders: index i becomes specialization constant i. A
    // value inserted in the middle renumbers all that follow, including the two the vertex stage
    // reads by number.
    const std::uint32_t values[kSpecializationConstants] = {
        quality.hdr,
        quality.shadows,
        quality.proceduralOctaves,
        quality.celestialQuality,
        quality.environmentQuality,
        quality.iblQuality,
        quality.materialQuality,
        discard_variant ? 1U : 0U,
        diagnostics.view,
        diagnostics.panel_point_control != 0 ? 1U : 0U,
        quality.shadingPath,
        quality.channels,
    };
    VkSpecializationMapEntry entries[kSpecializationConstants]{};
    // Each entry is id, byte offset and size. Constant 7, the discard switch, is thus read from
    // byte 28.
    for (std::uint32_t i = 0; i < kSpecializationConstants; ++i)
        entries[i] = {i, i * 4, 4};
    VkSpecializationInfo specialization{kSpecializationConstants, entries, sizeof values, values};
    // The vertex stage maps just constants 10 and 11, at bytes 40 and 44 of the same array. Both
    // stages therefore get the same shading path and channels and cannot disagree on them.
    const VkSpecializationMapEntry vertex_entries[kVertexConstants] = {
        {kShadingPathConstant, kShadingPathConstant * 4, 4},
        {kShadingPathConstant + 1, (kShadingPathConstant + 1) * 4, 4},
    };
    VkSpecializationInfo vertex_specialization{kVertexConstants, vertex_entries, sizeof values,
                                               values};

    // A line list reads its records per vertex, each written twice: one draw for all the lines of
    // a group, not one vertex pipeline run per instance.
    const bool lines = topology == VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    // Binding 0 steps through the mesh vertices, binding 1 through the instance records. The
    // stride of each is the size of its struct, so the buffers must be tightly packed arrays of
    // them.
    VkVertexInputBindingDescription bindings[2] = {
        {0, sizeof(ModelVertex), VK_VERTEX_INPUT_RATE_VERTEX},
        {1, sizeof(BasicInstanceRecord),
         lines ? VK_VERTEX_INPUT_RATE_VERTEX : VK_VERTEX_INPUT_RATE_INSTANCE},
    };
    VkVertexInputAttributeDescription attributes[kAttributes] = {
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(ModelVertex, position)},
        {1, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(ModelVertex, normal)},
        {2, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(ModelVertex, texcoord)},
        {3, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(ModelVertex, tangent)},
        {4, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(ModelVertex, color)},
    };
    // Fills locations 5 to 17 from binding 1, one vec4 every 16 bytes: location 5 at offset 0,
    // location 17 at offset 192, which ends exactly at the record's 208 bytes.
    for (std::uint32_t i = 0; i < kInstanceAttributes; ++i)
        attributes[kVertexAttributes + i] = {kVertexAttributes + i, 1,
                                             VK_FORMAT_R32G32B32A32_SFLOAT, i * 16};
    VkPipelineVertexInputStateCreateInfo vertex_input{};
    vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertex_input.vertexBindingDescriptionCount = 2;
    vertex_input.pVertexBindingDescriptions = bindings;
    vertex_input.vertexAttributeDescriptionCount = kAttributes;
    vertex_input.pVertexAttributeDescriptions = attributes;

    // The settings hold pointers to locals of this function, so they are good only for the call to
    // create_graphics_pipeline below.
    GraphicsPipelineSettings settings{};
    settings.vertex_module = vertex_module;
    settings.fragment_module = fragment_module;
    settings.vertex_specialization = &vertex_specialization;
    settings.fragment_specialization = &specialization;
    settings.vertex_input = &vertex_input;
    settings.topology = topology;
    // Line polygon mode needs the device feature fillModeNonSolid. It draws the edges of triangles
    // and is unrelated to the line list topology, whose pipeline passes through here too.
    settings.polygon_mode =
        diagnostics.view == kViewWireframe ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
    settings.cull_mode = VK_CULL_MODE_BACK_BIT;
    settings.front_face =
        front_face_clockwise ? VK_FRONT_FACE_CLOCKWISE : VK_FRONT_FACE_COUNTER_CLOCKWISE;
    settings.depth_test = true;
    // The depth test stays on even without depth write: such a surface is still hidden by nearer
    // ones but does not hide what is drawn after it.
    settings.depth_write = depth_write;
    settings.colour = PipelineColourOutput::kAlphaBlended;
    const VkPipeline pipeline = create_graphics_pipeline(device, layout, render_pass, settings);
    // Only reports; the null handle goes back to the caller, which decides whether the whole build
    // fails.
    if (pipeline == VK_NULL_HANDLE)
        std::fputs("Failed to create BASIC graphics pipeline\n", stderr);
    return pipeline;
}

VkRenderPass createBasicPipelineRenderPass(VkDevice device, VkFormat color_format,
                                           VkFormat depth_format, bool offscreen) {
    VkAttachmentDescription attachments[2]{};
    attachments[0].format = color_format;
    attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // An undefined initial layout lets the driver drop the old contents, which is fine because the
    // attachment is cleared on load.
    attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[0].finalLayout =
        offscreen ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    // Depth inherits clear, store and the undefined initial layout from the colour attachment, so
    // a change to those above changes depth as well. Being stored, the depth values outlast the
    // pass.
    attachments[1] = attachments[0];
    attachments[1].format = depth_format;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    // The first member of each reference is an index into attachments, so colour must stay at 0
    // and depth at 1. Clear values are given in the same order when the pass begins.
    VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &color;
    subpass.pDepthStencilAttachment = &depth;
    VkSubpassDependency dependencies[2]{};
    std::uint32_t dependency_count = 1;
    if (offscreen) {
        // Colour writes wait until earlier fragment shaders have finished sampling the image, for
        // instance those of the previous frame.
        dependencies[0] = {VK_SUBPASS_EXTERNAL,
                           0,
                           VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                           VK_ACCESS_SHADER_READ_BIT,
                           VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                           0};
        // The other direction: makes the finished colour writes visible to fragment shaders that
        // sample the image after the pass.
        dependencies[1] = {0,
                           VK_SUBPASS_EXTERNAL,
                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                           VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                           VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                           VK_ACCESS_SHADER_READ_BIT,
                           0};
        dependency_count = 2;
    } else {
        // With an acquire semaphore waited on at the colour output stage, this chains the layout
        // transition after the wait, so the image is not touched before the swapchain has released
        // it. No earlier writes need to be made visible, hence the zero source access.
        dependencies[0] = {VK_SUBPASS_EXTERNAL,
                           0,
                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                           0,
                           VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                           0};
    }
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 2;
    info.pAttachments = attachments;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = dependency_count;
    info.pDependencies = dependencies;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    // A null device takes the same error path as a failed call, without reaching Vulkan.
    const VkResult result = device == VK_NULL_HANDLE
                                ? VK_ERROR_INITIALIZATION_FAILED
                                : vkCreateRenderPass(device, &info, nullptr, &render_pass);
    if (result != VK_SUCCESS) {
        std::fprintf(stderr, "Failed to create render pass %d\n", static_cast<int>(result));
        return VK_NULL_HANDLE;
    }
    return render_pass;
}

PipelineConfig* createBasicShaderPipelineConfig(
    VulkanDeviceContext* context, VkExtent2D extent, VkRenderPass render_pass, std::uint32_t hdr,
    std::uint32_t shadows, std::uint32_t procedural_octaves, std::uint32_t celestial_quality,
    std::uint32_t environment_quality, std::uint32_t ibl_quality, std::uint32_t material_quality,
    VkDescriptorSetLayout shadow_layout, const char* vertex_path, const char* fragment_path,
    std::uint32_t shading_path) {
    // Missing arguments give null without a log line, unlike the later failures.
    if (vertex_path == nullptr || fragment_path == nullptr || context == nullptr ||
        context->device == VK_NULL_HANDLE)
        return nullptr;
    // Checked before any allocation, so this exit has nothing to free. The device must offer 18
    // vertex attributes, a 208-byte binding stride and at least one storage buffer per stage.
    const VkPhysicalDeviceLimits& limits = context->manifest.properties.limits;
    if (limits.maxVertexInputAttributes < kAttributes ||
        limits.maxVertexInputBindingStride < sizeof(BasicInstanceRecord) ||
        limits.maxPerStageDescriptorStorageBuffers == 0) {
        logErrorImpl("Device cannot support the model instance and motion descriptor layout",
                     kSource, __LINE__);
        return nullptr;
    }
    // Value initialisation sets every handle to null. Cleanup depends on it, since
    // destroyPipelineConfig may run after any of the steps below.
    auto* config = new (std::nothrow) PipelineConfig{};
    if (config == nullptr) return nullptr;
    VkDevice device = context->device;
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    const char* failure = nullptr;
    // The chain runs in order and stops at the first step that fails. Each handle is stored in
    // config as soon as it exists, and the pipeline layout comes last because it takes the three
    // set layouts. Set index 0 is the vertex set, 1 the fragment set, 2 the material set.
    if ((config->descriptorPool = createBasicPipelineDescriptorPool(device)) == VK_NULL_HANDLE) {
        failure = "Failed to create descriptor pool for basic shader pipeline";
    } else if ((config->setLayouts[0] =
                    createBasicPipelineVertexShaderDescriptorSetLayout(device)) == VK_NULL_HANDLE) {
        failure = "Failed to create vertex shader descriptor set layout for basic shader pipeline";
    } else if ((config->setLayouts[1] = createBasicPipelineFragmentShaderDescriptorSetLayout(
                    device)) == VK_NULL_HANDLE ||
               (config->setLayouts[2] = createBasicPipelineSamplerDescriptorSetLayout(device)) ==
                   VK_NULL_HANDLE) {
        failure =
            "Failed to create fragment shader descriptor set layout for basic shader pipeline";
    } else if ((vertex = createShaderModule(device, vertex_path)) == VK_NULL_HANDLE) {
        failure = "Failed to create vertex shader module for basic shader pipeline";
    } else if ((fragment = createShaderModule(device, fragment_path)) == VK_NULL_HANDLE) {
        failure = "Failed to create fragment shader module for basic shader pipeline";
    } else if ((config->pipelineLayout = createBasicPipelineLayout(
                    device, config->setLayouts[0], config->setLayouts[1], config->setLayouts[2],
                    shadow_layout)) == VK_NULL_HANDLE) {
        failure = "Failed to create pipeline layout for basic shader pipeline";
    }
    if (failure != nullptr) {
        logErrorImpl(failure, kSource, __LINE__);
        // The modules are not part of config and must be released separately; either may still be
        // null here.
        destroy_modules(device, &vertex, &fragment);
        destroyPipelineConfig(context, config);
        return nullptr;
    }
    // The main pipelines get all channels. Positional initialisation: the order must follow the
    // fields of BasicPipelineQuality, and as they share one type the compiler will not notice a
    // swap.
    const BasicPipelineQuality quality{
        hdr,         shadows,          procedural_octaves, celestial_quality,  environment_quality,
        ibl_quality, material_quality, shading_path,       kShadingChannelsAll};
    const VkRect2D viewport{{0, 0}, extent};
    // Slots: winding (counter-clockwise, clockwise) inside depth write (on, off) inside the
    // discard variant (off, on).
    for (std::uint32_t slot = 0; slot < kPipelineConfigPipelines; ++slot) {
        // Bit 0 is the winding, bit 1 turns depth write off, and 4 upwards is the discard variant.
        // Slot 6, for example, is counter-clockwise, without depth write, with discard.
        const bool clockwise = (slot & 1U) != 0;
        const bool depth_write = (slot & 2U) == 0;
        const bool discard = slot >= kBasicDiscardOffset;
        config->pipelines[slot] = createBasicPipeline(
            device, config->pipelineLayout, render_pass, viewport, vertex, fragment, quality,
            context->material, clockwise, depth_write, discard);
        // Failure of the first slot ends the build at once, sparing seven more attempts. A failure
        // in slots 1 to 7 lets the loop continue and is caught by the check after the modules are
        // released.
        if (slot == 0 && config->pipelines[0] == VK_NULL_HANDLE) {
            logErrorImpl("Failed to create pipeline for basic shader pipeline", kSource, __LINE__);
            destroy_modules(device, &vertex, &fragment);
            destroyPipelineConfig(context, config);
            return nullptr;
        }
    }
    if (!create_shading_variants(context, config, render_pass, viewport, vertex, fragment,
                                 quality)) {
        logErrorImpl("Failed to create a basic shading variant", kSource, __LINE__);
        destroy_modules(device, &vertex, &fragment);
        destroyPipelineConfig(context, config);
        return nullptr;
    }
    // Vulkan allows shader modules to be destroyed once the pipelines made from them exist, so
    // they go before the last check, which then has only config to free.
    destroy_modules(device, &vertex, &fragment);
    // The record is complete or not returned at all: one null main slot discards everything, so
    // callers can bind any main slot without testing it.
    for (VkPipeline pipeline : config->pipelines) {
        if (pipeline == VK_NULL_HANDLE) {
            logErrorImpl("Failed to create a basic shader pipeline variant", kSource, __LINE__);
            destroyPipelineConfig(context, config);
            return nullptr;
        }
    }
    return config;
}

// The GPU must have finished with these objects before the call. The render pass and the shadow
// set layout were supplied from outside and are left to their owner.
void destroyPipelineConfig(VulkanDeviceContext* context, PipelineConfig* config) {
    if (context == nullptr || config == nullptr) return;
    VkDevice device = context->device;
    for (VkPipeline pipeline : config->pipelines) {
        if (pipeline != VK_NULL_HANDLE) vkDestroyPipeline(device, pipeline, nullptr);
    }
    // Covers every row, including row 0 and the full path's rows, which are null and skipped.
    for (auto& variant : config->shadingVariants) {
        for (VkPipeline pipeline : variant) {
            if (pipeline != VK_NULL_HANDLE) vkDestroyPipeline(device, pipeline, nullptr);
        }
    }
    if (config->lines != VK_NULL_HANDLE) vkDestroyPipeline(device, config->lines, nullptr);
    if (config->pipelineLayout != VK_NULL_HANDLE)
        vkDestroyPipelineLayout(device, config->pipelineLayout, nullptr);
    // Destroying the pool also frees all descriptor sets allocated from it, so those handles are
    // dead afterwards.
    if (config->descriptorPool != VK_NULL_HANDLE)
        vkDestroyDescriptorPool(device, config->descriptorPool, nullptr);
    for (VkDescriptorSetLayout layout : config->setLayouts) {
        if (layout != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device, layout, nullptr);
    }
    delete config;
}

void updateBasicPipelineDescriptorSets(VkDevice device, VkDescriptorSet vertex_set,
                                       VkDescriptorSet fragment_set, VkBuffer frame_buffer,
                                       VkBuffer lighting_buffer, VkBuffer local_lighting_buffer,
                                       VkImageView irradiance_view, VkImageView specular_view,
                                       VkImageView brdf_view, VkSampler sampler) {
    // The ranges are fixed sizes from offset 0, so each buffer must be at least as large as its
    // range.
    const VkDescriptorBufferInfo frame{frame_buffer, 0, sizeof(FrameUniform)};
    const VkDescriptorBufferInfo lighting{lighting_buffer, 0, sizeof(LightingUniform)};
    const VkDescriptorBufferInfo local{local_lighting_buffer, 0, kLocalLightingUniformBytes};
    const VkDescriptorImageInfo images[3] = {
        {sampler, irradiance_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {sampler, specular_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {sampler, brdf_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
    };
    VkWriteDescriptorSet writes[6]{};
    // Preset for the commonest case, an image in the fragment set; the three buffer writes
    // override what differs. Writes 0 and 1 keep binding 0, but in different sets.
    for (auto& write : writes) {
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.descriptorCount = 1;
        write.dstSet = fragment_set;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    }
    writes[0].dstSet = vertex_set;
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    writes[0].pBufferInfo = &frame;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    writes[1].pBufferInfo = &lighting;
    // Writes 2 to 4 go to bindings 1 to 3: irradiance, then specular, then the BRDF image. Binding
    // 4 is left for the local lighting buffer.
    for (std::uint32_t i = 0; i < 3; ++i) {
        writes[2 + i].dstBinding = 1 + i;
        writes[2 + i].pImageInfo = &images[i];
    }
    writes[5].dstBinding = 4;
    writes[5].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    writes[5].pBufferInfo = &local;
    // The info structs are read during the call, so locals suffice. The sets must not be in use by
    // pending command buffers while they are updated.
    vkUpdateDescriptorSets(device, 6, writes, 0, nullptr);
}

void updateBasicPipelineSamplerDescriptorSets(VkDevice device, VkDescriptorSet material_set,
                                              const VkImageView views[4], VkSampler sampler,
                                              VkBuffer storage_buffer, VkDeviceSize storage_range) {
    VkDescriptorImageInfo images[4]{};
    // All four views are read and share one sampler. The images must be in the shader-read layout
    // by the time a draw samples them.
    for (std::uint32_t i = 0; i < 4; ++i)
        images[i] = {sampler, views[i], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorBufferInfo storage{storage_buffer, 0, storage_range};
    VkWriteDescriptorSet writes[5]{};
    // Here the write index is the binding: images at 0 to 3, the storage buffer at 4. The last
    // pass sets an image type that the lines after the loop replace.
    for (std::uint32_t i = 0; i < 5; ++i) {
        writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[i].dstSet = material_set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[i].pImageInfo = i < 4 ? &images[i] : nullptr;
    }
    writes[4].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    writes[4].pBufferInfo = &storage;
    vkUpdateDescriptorSets(device, 5, writes, 0, nullptr);
}

}  // namespace drav_native
