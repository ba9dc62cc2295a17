/*
 * Turns the rendered scene image into the window image, with optional bloom and tone mapping. A
 * context holds the lasting objects (passes, pipelines, sampler, sets), while everything sized by
 * the window belongs to a generation: a candidate is created beside the current one, then
 * committed or destroyed. Each frame, recordPostProcessCommandBuffer records the offscreen work
 * and stores a plan for the last draw, and recordPostProcessWindowDraw consumes that plan inside
 * the open window pass. Bloom pyramid and scaled tone map are extras that fall back to simpler
 * paths if their lasting objects cannot be built.
 */
#include "renderer/post_process.h"

#include "gpu/memory_ledger.h"
#include "gpu/resources.h"
#include "gpu/transitions.h"
#include "renderer/frame_context.h"
#include "renderer/pipelines/basic/basic_pipeline.h"
#include "renderer/pipelines/graphics_pipeline_state.h"
#include "renderer/pipelines/sprite/sprite_pipeline.h"
#include "renderer/render_quality.h"

#include <cstdio>
#include <new>

namespace drav_native {

namespace {

// One colour attachment, stored, ending in `final_layout`. Every pass over it draws an opaque
// full-screen triangle over its whole render area, so what the attachment held before is never
// seen: it is not loaded and not cleared (a clear costs a CPU device a pass over every pixel).
VkRenderPass create_color_pass(VkDevice device, VkFormat format, VkImageLayout final_layout,
                               const VkSubpassDependency (&dependencies)[2]) {
    VkAttachmentDescription color{};
    color.format = format;
    color.samples = VK_SAMPLE_COUNT_1_BIT;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Starting from undefined means callers need no barrier to bring the image back from the
    // layout the previous frame left it in.
    color.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    color.finalLayout = final_layout;
    const VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 1;
    info.pAttachments = &color;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 2;
    info.pDependencies = dependencies;
    VkRenderPass pass = VK_NULL_HANDLE;
    if (vkCreateRenderPass(device, &info, nullptr, &pass) != VK_SUCCESS) return VK_NULL_HANDLE;
    return pass;
}

// The scaled tone map's target, left for the copy to the window to sample. Its dependencies differ
// from the window pass's, so it is not compatible with it: it has a tone-map pipeline of its own.
VkRenderPass create_tone_mapped_pass(VkDevice device, VkFormat format) {
    // The first dependency holds the new colour writes until earlier fragment reads of this
    // target, such as the previous frame's upscale, are done. The second makes the new pixels
    // visible to the fragment shader that copies them to the window.
    const VkSubpassDependency dependencies[2] = {
        {VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_SHADER_READ_BIT,
         VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, 0},
        {0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
         VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
         VK_ACCESS_SHADER_READ_BIT, 0}};
    return create_color_pass(device, format, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                             dependencies);
}

// The pyramid's level 0, left for the blits to read.
VkRenderPass create_bloom_pass(VkDevice device, VkFormat format) {
    // The first dependency waits for earlier sampling of level 0 before overwriting it. The
    // second, with the transfer-source final layout, lets the first blit in record_pyramid read
    // level 0 without a barrier of its own.
    const VkSubpassDependency dependencies[2] = {
        {VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_SHADER_READ_BIT,
         VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, 0},
        {0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
         VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
         VK_ACCESS_TRANSFER_READ_BIT, 0}};
    return create_color_pass(device, format, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dependencies);
}

VkSampler create_post_sampler(VkDevice device) {
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = VK_FILTER_LINEAR;
    info.minFilter = VK_FILTER_LINEAR;
    // Filtering is linear within a level but picks a single level. With the range below, a sample
    // can only come from levels 0 to 4.
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    // Clamping keeps taps beyond the border on the edge pixels instead of bringing in colour from
    // the opposite side of the screen.
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.minLod = 0.0F;
    info.maxLod = 4.0F;
    VkSampler sampler = VK_NULL_HANDLE;
    if (vkCreateSampler(device, &info, nullptr, &sampler) != VK_SUCCESS) return VK_NULL_HANDLE;
    return sampler;
}

// The tone map's set and the scaled tone map's upscale set.
VkDescriptorPool create_pool(VkDevice device) {
    // Two sets with two samplers each make four descriptors. A third set, or a third binding in
    // the layout, needs both numbers here revisited.
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4};
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = 2;
    info.poolSizeCount = 1;
    info.pPoolSizes = &size;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (vkCreateDescriptorPool(device, &info, nullptr, &pool) != VK_SUCCESS) return VK_NULL_HANDLE;
    return pool;
}

VkPipelineLayout create_layout(VkDevice device, VkDescriptorSetLayout set_layout) {
    // The tone map, copy and prefilter pipelines all use this one layout, so they share the same
    // push block and the same two bindings. The range covers the fragment stage only; the vertex
    // shader cannot read it.
    const VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, kPostPushBytes};
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = 1;
    info.pSetLayouts = &set_layout;
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &range;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    if (vkCreatePipelineLayout(device, &info, nullptr, &layout) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return layout;
}

// Returns an image with memory and a view over all its levels, or null with nothing left for the
// caller to release.
ImageAllocation* create_image(PostProcessContext* c, VkExtent2D extent, std::uint32_t levels,
                              VkFormat format, VkImageUsageFlags usage, const char* owner) {
    auto* image = new (std::nothrow) ImageAllocation{};
    if (image == nullptr) return nullptr;
    if (!createNamedImageWithMipLevels(c->device, c->physical_device, extent.width, extent.height,
                                       levels, format, VK_IMAGE_TILING_OPTIMAL, usage,
                                       VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &image->image,
                                       &image->memory, owner, kLifetimeSwapchain)) {
        delete image;
        return nullptr;
    }
    image->mip_levels = levels;
    image->view =
        createImageViewWithMipLevels(c->device, image, format, VK_IMAGE_ASPECT_COLOR_BIT, levels);
    // Once the image exists it is released through destroyImageMemory, as in release_generation,
    // rather than by the plain delete used above.
    if (image->view == VK_NULL_HANDLE) {
        destroyImageMemory(c->device, image);
        return nullptr;
    }
    return image;
}

void release_pyramid(VkDevice device, ImageAllocation*& pyramid, VkImageView& level0,
                     VkFramebuffer& framebuffer) {
    // Released in reverse order of dependence: the framebuffer refers to the view and the view to
    // the image. The references are nulled afterwards, so the candidate's fallback path can call
    // this and a later release_generation finds nothing left to free.
    if (framebuffer != VK_NULL_HANDLE) vkDestroyFramebuffer(device, framebuffer, nullptr);
    if (level0 != VK_NULL_HANDLE) vkDestroyImageView(device, level0, nullptr);
    if (pyramid != nullptr) destroyImageMemory(device, pyramid);
    framebuffer = VK_NULL_HANDLE;
    level0 = VK_NULL_HANDLE;
    pyramid = nullptr;
}

// Command buffers, scene colour, the pyramid's pieces, then the scaled tone map's target.
void release_generation(PostProcessContext* c, PostProcessCandidate* g) {
    // Also used for the committed generation, whose handles are first gathered into a temporary
    // PostProcessCandidate. Only what the struct points to is released, never the struct itself.
    // None of the command buffers may still be pending on the GPU, and image_count must be the
    // number they were allocated with.
    if (g->command_buffers != nullptr) {
        vkFreeCommandBuffers(c->device, c->command_pool, g->image_count, g->command_buffers);
        delete[] g->command_buffers;
        g->command_buffers = nullptr;
    }
    if (g->scene_color != nullptr) {
        destroyImageMemory(c->device, g->scene_color);
        g->scene_color = nullptr;
    }
    release_pyramid(c->device, g->pyramid, g->level0_view, g->bloom_framebuffer);
    if (g->tone_mapped_framebuffer != VK_NULL_HANDLE)
        vkDestroyFramebuffer(c->device, g->tone_mapped_framebuffer, nullptr);
    g->tone_mapped_framebuffer = VK_NULL_HANDLE;
    if (g->tone_mapped != nullptr) destroyImageMemory(c->device, g->tone_mapped);
    g->tone_mapped = nullptr;
}

void write_set(VkDevice device, VkDescriptorSet set, VkSampler sampler, VkImageView first,
               VkImageView second) {
    // The set layout declares two bindings, so both are written even when the caller has only one
    // image to offer.
    const VkDescriptorImageInfo images[2] = {
        {sampler, first, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {sampler, second, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}};
    VkWriteDescriptorSet writes[2]{};
    for (std::uint32_t i = 0; i < 2; ++i) {
        writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[i].dstSet = set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[i].pImageInfo = &images[i];
    }
    vkUpdateDescriptorSets(device, 2, writes, 0, nullptr);
}

void write_descriptors(PostProcessContext* c) {
    // Without a pyramid the scene image fills binding 1, so the set is complete for each pipeline
    // that uses it. The upscale set below likewise names its one image twice.
    const VkImageView bloom = c->pyramid != nullptr ? c->pyramid->view : c->scene_color->view;
    write_set(c->device, c->descriptor_set, c->sampler, c->scene_color->view, bloom);
    if (c->upscale_set != VK_NULL_HANDLE && c->tone_mapped != nullptr)
        write_set(c->device, c->upscale_set, c->sampler, c->tone_mapped->view,
                  c->tone_mapped->view);
}

PostPushConstants push_block(const RenderQualityPolicy* policy, VkExtent2D extent, float mode,
                             std::uint32_t levels) {
    // The inverse sizes are those of the full extent passed in, also when the draw covers less: at
    // 1920 wide, inverse_width is 1/1920 even for the half-size prefilter. The extent must be
    // non-zero, which recordPostProcessCommandBuffer checks before any call.
    PostPushConstants push{};
    push.exposure = policy->exposure;
    push.parameter1 = policy->post_values[0];
    push.parameter2 = policy->post_values[1];
    push.bloom_mode = mode;
    push.inverse_width = 1.0F / static_cast<float>(extent.width);
    push.inverse_height = 1.0F / static_cast<float>(extent.height);
    push.bloom_levels = static_cast<float>(levels);
    push.post_quality = static_cast<float>(policy->post_quality);
    push.scene_scale = policy->scene_scale;
    return push;
}

bool transition_levels(VkCommandBuffer cb, VkImage image, std::uint32_t base, std::uint32_t count,
                       std::uint32_t from, std::uint32_t to) {
    // Plans one barrier for `count` levels starting at `base` and records it at once. All those
    // levels must currently be in state `from`. False means that either planning or recording was
    // refused.
    ResourceTransitionBatch batch = 0;
    rendererTransitionBatchInitialize(&batch);
    VkImageMemoryBarrier barrier{};
    return rendererPlanImageTransition(&batch, image, VK_IMAGE_ASPECT_COLOR_BIT, base, count, from,
                                       to, &barrier) &&
           rendererRecordResourceTransitions(cb, &batch, nullptr, 0, &barrier, 1);
}

// Over `extent` of the open render pass's framebuffer, from its origin: the triangle writes every
// pixel of it.
void draw_full_screen_in_pass(VkCommandBuffer cb, VkExtent2D extent, VkPipeline pipeline,
                              VkPipelineLayout layout, VkDescriptorSet set,
                              const PostPushConstants& push) {
    const VkViewport viewport{
        0.0F, 0.0F, static_cast<float>(extent.width), static_cast<float>(extent.height),
        0.0F, 1.0F};
    const VkRect2D scissor{{0, 0}, extent};
    // Viewport and scissor are dynamic state, so they must be set in the command buffer before the
    // draw.
    vkCmdSetViewport(cb, 0, 1, &viewport);
    vkCmdSetScissor(cb, 0, 1, &scissor);
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
    vkCmdPushConstants(cb, layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, kPostPushBytes, &push);
    // Three vertices and no vertex buffer: the vertex shader makes the positions itself.
    vkCmdDraw(cb, 3, 1, 0, 0);
}

// The same in a render pass of its own over the framebuffer.
void draw_full_screen(VkCommandBuffer cb, VkRenderPass pass, VkFramebuffer framebuffer,
                      VkExtent2D extent, VkPipeline pipeline, VkPipelineLayout layout,
                      VkDescriptorSet set, const PostPushConstants& push) {
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = pass;
    begin.framebuffer = framebuffer;
    // The render area may be smaller than the framebuffer, as when the scaled tone map fills only
    // the scene's corner. No clear values are given because these passes do not clear.
    begin.renderArea = {{0, 0}, extent};
    vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
    draw_full_screen_in_pass(cb, extent, pipeline, layout, set, push);
    vkCmdEndRenderPass(cb);
}

// The prefilter into level 0, blits down the levels, and every level left sampled.
bool record_pyramid(PostProcessContext* c, VkCommandBuffer cb, VkExtent2D extent,
                    const RenderQualityPolicy* policy) {
    // Level 0 is drawn, each further level is blitted from the one above it, and the chain ends
    // ready for the tone map to sample. `extent` must be the one the generation was built for,
    // since the level sizes are derived from it again here.
    if (c->pyramid == nullptr || c->bloom_framebuffer == VK_NULL_HANDLE || c->active_levels == 0)
        return false;
    VkExtent2D levels[kPostMaxBloomLevels]{};
    post_process_bloom_level_extents(extent, c->active_levels, levels);
    // Reads the scene through binding 0 of the tone map's set and writes level 0. The pass leaves
    // level 0 as a transfer source, so the loop starts at level 1.
    draw_full_screen(cb, c->bloom_pass, c->bloom_framebuffer, levels[0], c->prefilter_pipeline,
                     c->config->pipelineLayout, c->descriptor_set,
                     push_block(policy, extent, 2.0F, c->active_levels));
    // Levels 1 and up are undefined the first time a new pyramid is used and sampled in later
    // frames. Level 0 needs no such choice, as its pass starts from undefined.
    const std::uint32_t previous = c->levels_initialised != 0 ? kImageSampled : kImageUndefined;
    for (std::uint32_t i = 1; i < c->active_levels; ++i) {
        if (!transition_levels(cb, c->pyramid->image, i, 1, previous, kImageTransferDestination))
            return false;
        VkImageBlit blit{};
        // The first corner of each offset pair stays zero from the initialiser, so the whole level
        // is copied. For a 1920x1080 extent, the blit for level 1 shrinks 960x540 to 480x270.
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i - 1, 0, 1};
        blit.srcOffsets[1] = {static_cast<std::int32_t>(levels[i - 1].width),
                              static_cast<std::int32_t>(levels[i - 1].height), 1};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i, 0, 1};
        blit.dstOffsets[1] = {static_cast<std::int32_t>(levels[i].width),
                              static_cast<std::int32_t>(levels[i].height), 1};
        vkCmdBlitImage(cb, c->pyramid->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                       c->pyramid->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit,
                       VK_FILTER_LINEAR);
        // The finished level becomes the source for the next blit. The last level is moved too,
        // although nothing blits from it, so that the single transition after the loop finds all
        // levels in the same state.
        if (!transition_levels(cb, c->pyramid->image, i, 1, kImageTransferDestination,
                               kImageTransferSource))
            return false;
    }
    if (!transition_levels(cb, c->pyramid->image, 0, c->active_levels, kImageTransferSource,
                           kImageSampled))
        return false;
    // Set when the commands are recorded, not when they run, so later recordings assume this
    // command buffer is executed before theirs.
    c->levels_initialised = 1;
    return true;
}

}  // namespace

void post_process_bloom_level_extents(VkExtent2D extent, std::uint32_t count, VkExtent2D* out) {
    // The first entry is already half the extent, and each size is rounded down but never below 1.
    // 1920x1080 gives 960x540, 480x270, 240x135, then 120x67. `out` must have room for `count`
    // entries.
    VkExtent2D level{extent.width / 2 > 0 ? extent.width / 2 : 1,
                     extent.height / 2 > 0 ? extent.height / 2 : 1};
    for (std::uint32_t i = 0; i < count; ++i) {
        out[i] = level;
        level = {level.width / 2 > 0 ? level.width / 2 : 1,
                 level.height / 2 > 0 ? level.height / 2 : 1};
    }
}

std::uint64_t post_process_bloom_target_bytes(VkExtent2D extent, std::uint32_t levels) {
    VkExtent2D extents[kPostMaxBloomLevels]{};
    // Keeps the fill within the fixed array when a larger count is passed.
    if (levels > kPostMaxBloomLevels) levels = kPostMaxBloomLevels;
    post_process_bloom_level_extents(extent, levels, extents);
    std::uint64_t texels = 0;
    for (std::uint32_t i = 0; i < levels; ++i)
        texels += std::uint64_t{extents[i].width} * extents[i].height;
    // Counts 8 bytes per texel. For 1920x1080 and two levels that is 518400 + 129600 = 648000
    // texels, so 5184000 bytes. Widths are widened to 64 bits before multiplying so large extents
    // do not overflow.
    return 8 * texels;
}

VkPipeline createPostPipeline(VkDevice device, VkPipelineLayout layout, VkRenderPass render_pass,
                              VkShaderModule vertex_module, VkShaderModule fragment_module,
                              bool specialise, std::uint32_t post_quality, std::uint32_t bloom_mode,
                              std::uint32_t shading_path) {
    if (device == VK_NULL_HANDLE || layout == VK_NULL_HANDLE || render_pass == VK_NULL_HANDLE ||
        vertex_module == VK_NULL_HANDLE || fragment_module == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    // Constant ids 0, 1 and 2 take these values in this order; the ids must match those declared
    // in the fragment shader.
    const std::uint32_t values[3] = {post_quality, bloom_mode, shading_path};
    const VkSpecializationMapEntry entries[3] = {
        {0, 0, sizeof(std::uint32_t)},
        {1, sizeof(std::uint32_t), sizeof(std::uint32_t)},
        {2, 2 * sizeof(std::uint32_t), sizeof(std::uint32_t)}};
    const VkSpecializationInfo specialization{3, entries, sizeof values, values};
    // A full-screen triangle made in the vertex shader, written over the whole target.
    GraphicsPipelineSettings settings{};
    settings.vertex_module = vertex_module;
    settings.fragment_module = fragment_module;
    // Without specialisation the shader keeps its own default constants and the three value
    // arguments have no effect, as for the prefilter.
    settings.fragment_specialization = specialise ? &specialization : nullptr;
    settings.cull_mode = VK_CULL_MODE_NONE;
    // The passes these pipelines are built for have a single colour attachment and no depth.
    settings.depth_state = false;
    settings.colour = PipelineColourOutput::kOpaque;
    return create_graphics_pipeline(device, layout, render_pass, settings);
}

PostProcessContext* createPostProcessContext(const PostProcessCreateInfo& info) {
    // A prefilter path is required only when the policy asks for the pyramid (technique 2).
    // Failure of a core object returns null, while failure of the pyramid or scaled tone map
    // objects only turns that feature off.
    if (info.services == nullptr || !rendererSwapchainGenerationIsValid(info.generation) ||
        info.scene_format == VK_FORMAT_UNDEFINED || info.policy == nullptr ||
        info.vertex_path == nullptr || info.fragment_path == nullptr ||
        (info.policy->bloom_technique == 2 && info.prefilter_path == nullptr))
        return nullptr;
    auto* c = new (std::nothrow) PostProcessContext{};
    if (c == nullptr) return nullptr;
    c->services = info.services;
    c->device = info.services->device;
    c->physical_device = info.services->physical_device;
    c->command_pool = info.services->command_pool;
    c->scene_format = info.scene_format;
    c->policy = info.policy;
    c->pyramid_requested = info.policy->bloom_technique == 2 ? 1 : 0;
    c->scaled_tone_map = render_quality_scaled_tone_map(*info.policy) ? 1 : 0;
    // The output format is taken once, from the first generation. Later candidates create their
    // tone-mapped images with it, and the passes and pipelines built below are not rebuilt for
    // them.
    c->output_format = static_cast<VkFormat>(info.generation->image_format);
    c->requested_levels = c->pyramid_requested != 0 ? info.policy->bloom_levels : 0;
    c->config = new (std::nothrow) PipelineConfig{};
    if (c->config == nullptr) {
        delete c;
        return nullptr;
    }
    VkDevice device = c->device;
    // The overwrite opening is used because the post-process triangle covers the whole window
    // image, so its earlier contents are not needed.
    c->window_pass = createSpriteRenderPass(info.services->context, SpritePassOpening::kOverwrite);
    if (c->pyramid_requested != 0) c->bloom_pass = create_bloom_pass(device, c->scene_format);
    if (c->scaled_tone_map != 0)
        c->tone_mapped_pass = create_tone_mapped_pass(device, c->output_format);
    const VkDescriptorType types[2] = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                       VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER};
    const VkShaderStageFlags stages[2] = {VK_SHADER_STAGE_FRAGMENT_BIT,
                                          VK_SHADER_STAGE_FRAGMENT_BIT};
    // Slot 1 is the fragment layout's place in PipelineConfig; in the pipeline layout it becomes
    // set 0. Both bindings are combined image samplers, as write_set expects.
    c->config->setLayouts[1] = create_single_descriptor_bindings_layout(device, types, stages, 2);
    c->config->descriptorPool = create_pool(device);
    c->sampler = create_post_sampler(device);
    if (c->config->setLayouts[1] != VK_NULL_HANDLE)
        c->config->pipelineLayout = create_layout(device, c->config->setLayouts[1]);
    VkShaderModule vertex = createShaderModule(device, info.vertex_path);
    VkShaderModule fragment = createShaderModule(device, info.fragment_path);
    VkShaderModule prefilter = c->pyramid_requested != 0
                                   ? createShaderModule(device, info.prefilter_path)
                                   : VK_NULL_HANDLE;
    // Captures the handles by reference and skips null ones, so it serves the early failure as
    // well as the normal path. The modules are not needed once the pipelines exist.
    const auto destroy_modules = [&] {
        for (VkShaderModule module : {vertex, fragment, prefilter})
            if (module != VK_NULL_HANDLE) vkDestroyShaderModule(device, module, nullptr);
    };
    // Only the core objects are tested here. Missing bloom or tone-mapped passes are dealt with
    // further down, where they lead to a fallback.
    if (c->window_pass == VK_NULL_HANDLE || c->config->setLayouts[1] == VK_NULL_HANDLE ||
        c->config->descriptorPool == VK_NULL_HANDLE || c->sampler == VK_NULL_HANDLE ||
        c->config->pipelineLayout == VK_NULL_HANDLE || vertex == VK_NULL_HANDLE ||
        fragment == VK_NULL_HANDLE) {
        destroy_modules();
        destroyPostProcessContext(c);
        return nullptr;
    }
    // The loop index is both the slot and the bloom mode constant: 0 tone maps without bloom, 1
    // uses the threshold bloom, 2 samples the pyramid and kPostCopyPipeline copies. Building them
    // all up front lets each frame choose by policy without creating a pipeline.
    for (std::uint32_t mode = 0; mode <= kPostCopyPipeline; ++mode)
        c->config->pipelines[mode] =
            createPostPipeline(device, c->config->pipelineLayout, c->window_pass, vertex, fragment,
                               true, info.policy->post_quality, mode, info.policy->shading_path);
    // Only mode 0 is built for the offscreen target, because recordPostProcessCommandBuffer takes
    // the scaled path in that mode alone.
    if (c->scaled_tone_map != 0 && c->tone_mapped_pass != VK_NULL_HANDLE)
        c->tone_mapped_pipeline = createPostPipeline(
            device, c->config->pipelineLayout, c->tone_mapped_pass, vertex, fragment, true,
            info.policy->post_quality, 0, info.policy->shading_path);
    if (c->pyramid_requested != 0 && c->bloom_pass != VK_NULL_HANDLE && prefilter != VK_NULL_HANDLE)
        c->prefilter_pipeline = createPostPipeline(device, c->config->pipelineLayout, c->bloom_pass,
                                                   vertex, prefilter, false, 0);
    destroy_modules();
    // Clearing the request before the first candidate is made means no generation of this context
    // allocates a pyramid, and the policy is told that the requested technique is not active.
    if (c->pyramid_requested != 0 &&
        (c->bloom_pass == VK_NULL_HANDLE || c->prefilter_pipeline == VK_NULL_HANDLE)) {
        std::fputs(
            "[post-process] bloom pyramid pipeline construction failed; using threshold-9tap "
            "fallback\n",
            stderr);
        c->pyramid_requested = 0;
        c->requested_levels = 0;
        applyRenderBloomConstructionResult(c->policy, 1, 0, 0, 0);
    }
    // Without each of these pipelines and the main set, some policy setting would have nothing to
    // draw with, so there is no fallback.
    if (c->config->pipelines[0] == VK_NULL_HANDLE || c->config->pipelines[1] == VK_NULL_HANDLE ||
        c->config->pipelines[2] == VK_NULL_HANDLE ||
        c->config->pipelines[kPostCopyPipeline] == VK_NULL_HANDLE ||
        allocateDescriptorSet(device, c->config->descriptorPool, c->config->setLayouts[1],
                              &c->descriptor_set) != VK_SUCCESS) {
        destroyPostProcessContext(c);
        return nullptr;
    }
    if (c->scaled_tone_map != 0 &&
        (c->tone_mapped_pass == VK_NULL_HANDLE || c->tone_mapped_pipeline == VK_NULL_HANDLE ||
         allocateDescriptorSet(device, c->config->descriptorPool, c->config->setLayouts[1],
                               &c->upscale_set) != VK_SUCCESS)) {
        std::fputs(
            "[post-process] scaled tone map construction failed; tone mapping at the window's "
            "extent\n",
            stderr);
        // Turning the flag off makes candidates skip the tone-mapped image. Whatever was already
        // created stays in the context until it is destroyed.
        c->scaled_tone_map = 0;
    }
    // The first generation goes through the same create and commit steps as a later resize. If the
    // commit is refused, the candidate is still pending and destroyPostProcessContext releases it.
    PostProcessCandidate* first = createPostProcessGenerationCandidate(c, info.generation);
    if (first == nullptr || !commitPostProcessGenerationCandidate(c, first)) {
        destroyPostProcessContext(c);
        return nullptr;
    }
    return c;
}

// Also cleans up after a failed createPostProcessContext, so the optional handles are checked one
// by one. The config is always present, because creation deletes the context outright when it
// cannot allocate one.
void destroyPostProcessContext(PostProcessContext* c) {
    if (c == nullptr) return;
    destroyPostProcessGenerationCandidate(c, c->pending);
    // Gathers the committed generation into a candidate so that release_generation can free it in
    // the same way as a pending one.
    PostProcessCandidate committed{};
    committed.command_buffers = c->command_buffers;
    committed.image_count = c->image_count;
    committed.scene_color = c->scene_color;
    committed.pyramid = c->pyramid;
    committed.level0_view = c->level0_view;
    committed.bloom_framebuffer = c->bloom_framebuffer;
    committed.tone_mapped = c->tone_mapped;
    committed.tone_mapped_framebuffer = c->tone_mapped_framebuffer;
    release_generation(c, &committed);
    if (c->prefilter_pipeline != VK_NULL_HANDLE)
        vkDestroyPipeline(c->device, c->prefilter_pipeline, nullptr);
    // The sets go back while their pool still exists; the pool belongs to the config, which is
    // destroyed further down.
    if (c->descriptor_set != VK_NULL_HANDLE)
        releaseDescriptorSet(c->device, c->config->descriptorPool, &c->descriptor_set);
    if (c->upscale_set != VK_NULL_HANDLE)
        releaseDescriptorSet(c->device, c->config->descriptorPool, &c->upscale_set);
    if (c->tone_mapped_pipeline != VK_NULL_HANDLE)
        vkDestroyPipeline(c->device, c->tone_mapped_pipeline, nullptr);
    if (c->tone_mapped_pass != VK_NULL_HANDLE)
        vkDestroyRenderPass(c->device, c->tone_mapped_pass, nullptr);
    destroyPipelineConfig(c->services->context, c->config);
    if (c->bloom_pass != VK_NULL_HANDLE) vkDestroyRenderPass(c->device, c->bloom_pass, nullptr);
    if (c->window_pass != VK_NULL_HANDLE) vkDestroyRenderPass(c->device, c->window_pass, nullptr);
    if (c->sampler != VK_NULL_HANDLE) vkDestroySampler(c->device, c->sampler, nullptr);
    delete c;
}

PostProcessCandidate* createPostProcessGenerationCandidate(
    PostProcessContext* c, const RendererSwapchainGeneration* generation) {
    // Generation numbers must rise, and only one candidate may exist at a time. With generation 3
    // committed, 3 or lower is refused, and so is 4 while another candidate is pending.
    if (c == nullptr || !rendererSwapchainGenerationIsValid(generation) ||
        generation->number <= c->state.committed || c->pending != nullptr)
        return nullptr;
    auto* g = new (std::nothrow) PostProcessCandidate{};
    if (g == nullptr) return nullptr;
    g->context = c;
    g->generation = generation->number;
    g->extent = {generation->width, generation->height};
    g->image_count = generation->image_count;
    // The scene image has the full window extent even when the scene is rendered at a smaller
    // scale, in which case the scene fills only a corner of it.
    g->scene_color = create_image(c, g->extent, 1, c->scene_format,
                                  VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                  "post-process-scene-color");
    // Starts true so that a disabled feature does not block the candidate. When the scaled tone
    // map is on, a missing target fails the whole candidate, unlike a missing pyramid, which only
    // drops to the threshold bloom.
    bool tone_mapped_ready = true;
    if (c->scaled_tone_map != 0) {
        g->tone_mapped =
            create_image(c, g->extent, 1, c->output_format,
                         VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                         "post-process-tone-mapped");
        if (g->tone_mapped != nullptr)
            g->tone_mapped_framebuffer =
                createOffscreenFramebuffer(c->device, g->tone_mapped->view, c->tone_mapped_pass,
                                           g->extent.width, g->extent.height);
        tone_mapped_ready = g->tone_mapped_framebuffer != VK_NULL_HANDLE;
    }
    g->command_buffers = allocateCommandBuffers(c->device, c->command_pool, g->image_count);
    // The upper bound matters beyond this function: record_pyramid fills an array of
    // kPostMaxBloomLevels entries using the level count accepted here.
    if (c->pyramid_requested != 0 && c->requested_levels >= 1 &&
        c->requested_levels <= kPostMaxBloomLevels && c->bloom_pass != VK_NULL_HANDLE) {
        VkExtent2D half{};
        // The pyramid's base is half the window extent. Vulkan halves and rounds down each mip
        // level with a floor of 1, so the image's levels match the sizes from
        // post_process_bloom_level_extents.
        post_process_bloom_level_extents(g->extent, 1, &half);
        g->pyramid =
            create_image(c, half, c->requested_levels, c->scene_format,
                         VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                             VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                         "post-process-bloom-pyramid");
        // A framebuffer attachment view may cover only one mip level, so level 0 gets its own
        // view. The view made by create_image spans all levels and is the one sampled.
        if (g->pyramid != nullptr)
            g->level0_view = createImageViewForMipRange(
                c->device, g->pyramid->image, c->scene_format, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
        if (g->level0_view != VK_NULL_HANDLE)
            g->bloom_framebuffer = createOffscreenFramebuffer(
                c->device, g->level0_view, c->bloom_pass, half.width, half.height);
        // Each step above runs only if the one before it gave a handle, so a valid framebuffer
        // proves that the whole chain exists.
        if (g->bloom_framebuffer != VK_NULL_HANDLE) {
            g->pyramid_active = 1;
            g->bloom_levels = c->requested_levels;
        } else {
            release_pyramid(c->device, g->pyramid, g->level0_view, g->bloom_framebuffer);
            std::fprintf(stderr,
                         "[post-process] bloom pyramid generation=%u construction failed; "
                         "retaining complete threshold-9tap fallback\n",
                         g->generation);
        }
    }
    // Staging comes last in the condition, so the generation state is touched only once all
    // required resources exist. On failure nothing stays pending.
    if (g->scene_color == nullptr || g->command_buffers == nullptr || !tone_mapped_ready ||
        !generation_state_stage(&c->state, g->generation)) {
        release_generation(c, g);
        delete g;
        return nullptr;
    }
    // From here the context owns the candidate, until commit or
    // destroyPostProcessGenerationCandidate.
    c->pending = g;
    return g;
}

bool postProcessGenerationCandidateCanCommit(const PostProcessContext* c,
                                             const PostProcessCandidate* g) {
    // Changes nothing, so it can be asked before committing. Comparing with the pending pointer
    // comes before `g` is read, so an outdated candidate pointer is rejected without being
    // dereferenced.
    return c != nullptr && g != nullptr && c->pending == g &&
           generation_state_can_commit(&c->state, g->generation) && g->scene_color != nullptr &&
           g->command_buffers != nullptr && g->image_count != 0;
}

// Makes the candidate current and releases the generation it replaces. Because sets are rewritten
// and command buffers freed, no earlier post-process commands may still be pending on the GPU. On
// refusal the candidate stays pending and the current generation is unchanged; on success `g` has
// been deleted.
bool commitPostProcessGenerationCandidate(PostProcessContext* c, PostProcessCandidate* g) {
    if (!postProcessGenerationCandidateCanCommit(c, g) ||
        !generation_state_commit(&c->state, g->generation))
        return false;
    // The old handles are set aside first, since the assignments that follow overwrite the
    // context's only record of them.
    PostProcessCandidate previous{};
    previous.command_buffers = c->command_buffers;
    previous.image_count = c->image_count;
    previous.scene_color = c->scene_color;
    previous.pyramid = c->pyramid;
    previous.level0_view = c->level0_view;
    previous.bloom_framebuffer = c->bloom_framebuffer;
    previous.tone_mapped = c->tone_mapped;
    previous.tone_mapped_framebuffer = c->tone_mapped_framebuffer;
    c->tone_mapped = g->tone_mapped;
    c->tone_mapped_framebuffer = g->tone_mapped_framebuffer;
    c->scene_color = g->scene_color;
    c->command_buffers = g->command_buffers;
    c->image_count = g->image_count;
    c->extent = g->extent;
    c->pyramid = g->pyramid;
    c->level0_view = g->level0_view;
    c->bloom_framebuffer = g->bloom_framebuffer;
    c->active_levels = g->pyramid_active != 0 ? g->bloom_levels : 0;
    c->pyramid_active = g->pyramid_active;
    // The new pyramid's images have never been used, so the next recording must treat their levels
    // as undefined.
    c->levels_initialised = 0;
    const std::uint64_t bytes =
        c->pyramid_active != 0 ? post_process_bloom_target_bytes(c->extent, c->active_levels) : 0;
    // Passes what was really built back to the policy, which may be less than it asked for. The
    // log line below is made from the same values; its blit count is one less than the levels, as
    // level 0 is drawn.
    applyRenderBloomConstructionResult(c->policy, c->pyramid_requested, c->pyramid_active,
                                       c->active_levels, bytes);
    const char* bloom = c->pyramid_active != 0          ? "pyramid"
                        : c->policy->bloom_enabled != 0 ? "threshold-9tap"
                                                        : "off";
    std::printf(
        "[post-process] generation=%u extent=%ux%u bloom=%s levels=%u targetBytes=%llu "
        "prefilterDraws=%u reconstructionBlits=%u postQualitySpecialization=%u\n",
        g->generation, c->extent.width, c->extent.height, bloom, c->active_levels,
        static_cast<unsigned long long>(bytes), c->pyramid_active != 0 ? 1U : 0U,
        c->pyramid_active != 0 ? c->active_levels - 1 : 0U, c->policy->post_quality);
    std::fflush(stdout);
    // The sets are pointed at the new views before the old ones are destroyed, so no later draw
    // can sample a released image through them.
    write_descriptors(c);
    c->pending = nullptr;
    delete g;
    release_generation(c, &previous);
    return true;
}

void destroyPostProcessGenerationCandidate(PostProcessContext* c, PostProcessCandidate* g) {
    // Only the pending candidate is accepted, so calling this with null or after a successful
    // commit does nothing.
    if (c == nullptr || g == nullptr || c->pending != g) return;
    generation_state_abandon(&c->state, g->generation);
    release_generation(c, g);
    c->pending = nullptr;
    delete g;
}

std::uint32_t postProcessGenerationCandidateId(const PostProcessCandidate* g) {
    return g == nullptr ? 0 : g->generation;
}

VkImageView postProcessGenerationCandidateSceneColorView(const PostProcessCandidate* g) {
    // Available before the commit, while the context still holds the previous generation's scene
    // image.
    return g == nullptr || g->scene_color == nullptr ? VK_NULL_HANDLE : g->scene_color->view;
}

// Records all post-process work that happens outside the window pass, then saves the pipeline, set
// and push block for recordPostProcessWindowDraw. The two calls form a pair for each frame, in
// this order.
bool recordPostProcessCommandBuffer(PostProcessContext* c, std::uint32_t image_index,
                                    VkExtent2D extent, const RenderQualityPolicy* policy,
                                    GpuFrameTimer* timer) {
    if (c == nullptr || policy == nullptr || timer == nullptr || extent.width == 0 ||
        extent.height == 0 || image_index >= c->image_count)
        return false;
    // Any earlier plan is dropped first, so a recording that fails leaves nothing for the window
    // draw to use.
    c->window_draw_planned = 0;
    VkCommandBuffer cb = c->command_buffers[image_index];
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    if (vkBeginCommandBuffer(cb, &begin) != VK_SUCCESS) return false;
    // The matching end of pass 4 is recorded by recordPostProcessWindowDraw, so the measured time
    // spans both command buffers.
    gpuFrameTimerRecordPassStart(timer, cb, 4);
    // A pyramid may exist while the policy has bloom switched off; it is filled only when both
    // agree.
    const bool bloom = c->pyramid_active != 0 && policy->bloom_enabled != 0;
    if (bloom) {
        if (!record_pyramid(c, cb, extent, policy)) {
            vkEndCommandBuffer(cb);
            return false;
        }
    } else if (c->pyramid_active != 0 && c->levels_initialised == 0) {
        // The tone map's binding 1 names the pyramid even when bloom is off: its levels must
        // leave the undefined layout before anything samples them.
        if (!transition_levels(cb, c->pyramid->image, 0, c->active_levels, kImageUndefined,
                               kImageSampled)) {
            vkEndCommandBuffer(cb);
            return false;
        }
        c->levels_initialised = 1;
    }
    // The copy wins whenever HDR is off. Otherwise a filled pyramid gives 2, bloom without a
    // pyramid gives 1, and no bloom gives 0. The value picks the pipeline and is also sent in the
    // push block.
    const std::uint32_t mode = policy->hdr == 0             ? kPostCopyPipeline
                               : bloom                      ? 2U
                               : policy->bloom_enabled != 0 ? 1U
                                                            : 0U;
    const PostPushConstants push =
        push_block(policy, extent, static_cast<float>(mode), c->active_levels);
    // Tone mapping at scene size needs mode 0 and a scene smaller than the window. At full scale,
    // or with bloom, the tone map is drawn straight to the window.
    if (c->scaled_tone_map != 0 && c->tone_mapped != nullptr && mode == 0 &&
        policy->scene_scale < 1.0F) {
        // The tone map over the scene's own pixels (the scene's corner of its image, texel for
        // texel), then the copy of that corner up to the window.
        const std::uint64_t scene =
            renderQualitySceneExtent(policy, pack_extent(extent.width, extent.height));
        // The packed extent holds the width in the low 32 bits and the height in the high 32. For
        // 0x000002D000000500 that gives 1280 by 720.
        const VkExtent2D scene_extent{static_cast<std::uint32_t>(scene),
                                      static_cast<std::uint32_t>(scene >> 32)};
        draw_full_screen(cb, c->tone_mapped_pass, c->tone_mapped_framebuffer, scene_extent,
                         c->tone_mapped_pipeline, c->config->pipelineLayout, c->descriptor_set,
                         push);
        // The window draw becomes a plain copy that reads the tone-mapped image through the
        // upscale set. Its push block differs from the tone map's only in the mode.
        c->window_pipeline = c->config->pipelines[kPostCopyPipeline];
        c->window_set = c->upscale_set;
        c->window_push = push;
        c->window_push.bloom_mode = static_cast<float>(kPostCopyPipeline);
    } else {
        c->window_pipeline = c->config->pipelines[mode];
        c->window_set = c->descriptor_set;
        c->window_push = push;
    }
    if (vkEndCommandBuffer(cb) != VK_SUCCESS) return false;
    // Set only after the command buffer has ended successfully, so a plan implies that the
    // offscreen work it depends on was fully recorded.
    c->window_draw_planned = 1;
    return true;
}

// Must be called with the window pass already begun in `cb`, because it draws without opening a
// pass. `cb` has to execute after the command buffer recorded above, which prepares the images
// this draw samples.
bool recordPostProcessWindowDraw(PostProcessContext* c, VkCommandBuffer cb, VkExtent2D extent,
                                 GpuFrameTimer* timer) {
    if (c == nullptr || cb == VK_NULL_HANDLE || c->window_draw_planned == 0 || extent.width == 0 ||
        extent.height == 0)
        return false;
    // The plan serves one draw; a second call without a new recording returns false.
    c->window_draw_planned = 0;
    draw_full_screen_in_pass(cb, extent, c->window_pipeline, c->config->pipelineLayout,
                             c->window_set, c->window_push);
    gpuFrameTimerRecordPassEnd(timer, cb, 4);
    return true;
}

VkImageView postProcessSceneColorView(const PostProcessContext* c) {
    return c == nullptr || c->scene_color == nullptr ? VK_NULL_HANDLE : c->scene_color->view;
}

std::uint32_t postProcessImageCount(const PostProcessContext* c) {
    return c == nullptr ? 0 : c->image_count;
}

std::uint32_t postProcessGeneration(const PostProcessContext* c) {
    // The committed generation's number; a pending candidate does not show here until it is
    // committed.
    return c == nullptr ? 0 : c->state.committed;
}

VkCommandBuffer postProcessCommandBuffer(const PostProcessContext* c, std::uint32_t image_index) {
    // An index past the current image count gives a null handle. Commit can change the count and
    // frees the old buffers, so handles should not be kept across it.
    return c == nullptr || image_index >= c->image_count ? VK_NULL_HANDLE
                                                         : c->command_buffers[image_index];
}

}  // namespace drav_native
