/*
 * Renders the depth map of one directional light and decides when it has to be redrawn.
 * createShadowPassContext builds the map, its sampler and descriptor set, the render pass, the
 * pipelines and the instance renderer. Per frame, updateShadowPassView comes first: when a refresh
 * is due it stores the light matrix and receiver bias in the context and sets refreshPending.
 * recordShadowPassCommandBuffer then consumes that flag, culls and copies instances, and records a
 * draw, a bare clear or nothing. hasContent and lastPassDrewNothing carry the state of the map
 * between frames, and the accessors at the end hand the results to the code that samples it.
 */
#include "renderer/shadow_pass.h"

#include "gpu/memory_ledger.h"
#include "gpu/resources.h"
#include "gpu/transitions.h"
#include "renderer/camera_view.h"
#include "renderer/frame_context.h"
#include "renderer/pipelines/basic/basic_pipeline.h"
#include "renderer/pipelines/graphics_pipeline_state.h"
#include "renderer/visibility/clip_volume.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace drav_native {

namespace {

// Half the side of the square the arena map covers. It is also the reference radius that a focus
// is scaled against, so it has to stay half of kArenaExtent.
constexpr float kArenaHalfWidth = 1100.0F;
constexpr float kArenaExtent = 2200.0F;
// The light's eye stands this far upstream of the centre. With the near plane at 1 and a span of
// 3199 the far plane is at 3200, which puts the centre at depth 1449 / 3199, about 0.45.
constexpr float kEyeDistance = 1450.0F;
constexpr float kDepthSpan = 3199.0F;
constexpr float kLookAhead = 420.0F;
constexpr double kRefreshStep = 1.0 / 60.0;
// Two refresh steps: a scheduled time further ahead than this is taken as a clock that jumped
// back.
constexpr double kBackwardsTolerance = 1.0 / 30.0;
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Shadow vertex input: the model vertex's position, normal and colour, then the instance record's
// nine vec4s.
constexpr std::uint32_t kInstanceLocations = 9;
// 9 locations of 16 bytes make the 144-byte record; a change to the record's size stops the build
// here until the attributes follow.
static_assert(kInstanceLocations * 16 == kShadowInstanceStride);

bool finite_shadow3(const float v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Gives a unit vector, or the default direction when the input is not finite or is shorter than
// 0.01 (squared length below 1e-4). Finite components can still overflow when squared, hence the
// separate test of the sum.
void normalise_direction(const float in[3], float out[3]) {
    const float squared = in[0] * in[0] + in[1] * in[1] + in[2] * in[2];
    if (!finite_shadow3(in) || !std::isfinite(squared) || squared < 1e-4F) {
        std::memcpy(out, kShadowDefaultDirection, sizeof(kShadowDefaultDirection));
        return;
    }
    const float length = std::sqrt(squared);
    for (int i = 0; i < 3; ++i)
        out[i] = in[i] / length;
}

// Writes out while still reading a and b, so out must be separate storage. The same holds for
// multiply.
void cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

bool normalise(float v[3]) {
    const float length = std::sqrt(dot(v, v));
    // Written as a negated comparison so that a NaN length fails too; v is left unchanged on
    // failure.
    if (!(length > 0.0F) || !std::isfinite(length)) return false;
    for (int i = 0; i < 3; ++i)
        v[i] /= length;
    return true;
}

// out = a × b, all column-major.
void multiply(const float a[16], const float b[16], float out[16]) {
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0F;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[column * 4 + k];
            out[column * 4 + row] = sum;
        }
    }
}

VkSampler comparison_sampler(VkDevice device, VkPhysicalDevice physical, VkFormat format) {
    // Outside the map everything is lit. A depth format without linear filtering is sampled
    // nearest rather than refused.
    VkFormatProperties properties{};
    vkGetPhysicalDeviceFormatProperties(physical, format, &properties);
    const bool linear =
        (properties.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.minFilter = info.magFilter;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    info.compareEnable = VK_TRUE;
    // A receiver is lit when its depth is at most the stored one. The white border reads as 1.0,
    // so a reference in the range 0 to 1 passes outside the map.
    info.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    info.minLod = 0.0F;
    info.maxLod = 0.0F;
    info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    VkSampler sampler = VK_NULL_HANDLE;
    return vkCreateSampler(device, &info, nullptr, &sampler) == VK_SUCCESS ? sampler
                                                                           : VK_NULL_HANDLE;
}

VkRenderPass depth_render_pass(VkDevice device, VkFormat format) {
    VkAttachmentDescription depth{};
    depth.format = format;
    depth.samples = VK_SAMPLE_COUNT_1_BIT;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    depth.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    depth.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // The old content may be discarded because the pass clears the whole map. The final layout is
    // the one written into the descriptor set, so no separate barrier is needed before sampling.
    depth.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    depth.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    const VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.pDepthStencilAttachment = &reference;
    // The first dependency holds the clear back until earlier fragment shaders have finished
    // reading the map; the second makes the new depth visible to fragment shaders that sample it
    // afterwards.
    const VkSubpassDependency dependencies[2] = {
        {VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
         VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, VK_ACCESS_SHADER_READ_BIT,
         VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, 0},
        {0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
         VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
         VK_ACCESS_SHADER_READ_BIT, 0},
    };
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 1;
    info.pAttachments = &depth;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 2;
    info.pDependencies = dependencies;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    return vkCreateRenderPass(device, &info, nullptr, &render_pass) == VK_SUCCESS ? render_pass
                                                                                  : VK_NULL_HANDLE;
}

VkPipelineLayout shadow_pipeline_layout(VkDevice device) {
    // Set 0 is the basic material layout: a temporary copy is enough for a compatible layout.
    const VkDescriptorSetLayout material = createBasicPipelineSamplerDescriptorSetLayout(device);
    if (material == VK_NULL_HANDLE) return VK_NULL_HANDLE;
    // 64 bytes are the 16 floats of the light's view-projection, read by the vertex stage alone.
    const VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, 64};
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = 1;
    info.pSetLayouts = &material;
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &push;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    if (vkCreatePipelineLayout(device, &info, nullptr, &layout) != VK_SUCCESS) {
        layout = VK_NULL_HANDLE;
    }
    // Runs on success and failure alike: the pipeline layout does not need the set layout's handle
    // once it has been created.
    vkDestroyDescriptorSetLayout(device, material, nullptr);
    return layout;
}

void begin_map_pass(const ShadowPassContext* context, VkCommandBuffer cb) {
    VkClearValue clear{};
    // 1.0 is the far plane, so geometry inside the volume passes the less-or-equal test, and
    // texels nothing covers stay lit.
    clear.depthStencil = {1.0F, 0};
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = context->renderPass;
    begin.framebuffer = context->framebuffer;
    begin.renderArea = {{0, 0}, {context->resolution, context->resolution}};
    begin.clearValueCount = 1;
    begin.pClearValues = &clear;
    vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
}

// The map is sampled from the first frame on, shadows on or off: one empty pass leaves it at
// depth 1.0 (lit) in the sampled layout. It still has no content, so the first refresh draws.
bool clear_map_once(ShadowPassContext* context) {
    const RendererDeviceServices* s = context->services;
    VkCommandBuffer cb = begin_single_time_commands(s->device, s->command_pool);
    if (cb == VK_NULL_HANDLE) return false;
    begin_map_pass(context, cb);
    vkCmdEndRenderPass(cb);
    return endSingleTimeCommands(s->device, s->command_pool, cb, s->graphics_queue);
}

// On failure whatever was made stays in the context, and destroyShadowPassContext cleans it up.
// The other create steps work the same way.
bool create_map(ShadowPassContext* context, VkFormat format) {
    const RendererDeviceServices* s = context->services;
    context->map = new (std::nothrow) ImageAllocation{};
    if (context->map == nullptr ||
        !createNamedImage(s->device, s->physical_device, context->resolution, context->resolution,
                          format, VK_IMAGE_TILING_OPTIMAL,
                          VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                          VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &context->map->image,
                          &context->map->memory, "directional-shadow-map", kLifetimeSwapchain)) {
        return false;
    }
    context->map->view =
        createImageView(s->device, context->map, format, VK_IMAGE_ASPECT_DEPTH_BIT);
    return context->map->view != VK_NULL_HANDLE;
}

// Makes the layout and a pool with room for exactly one set; the set itself is allocated in
// create_framebuffer_and_set.
bool create_set(ShadowPassContext* context) {
    VkDevice device = context->services->device;
    const VkDescriptorType type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    const VkShaderStageFlags stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    context->setLayout = create_single_descriptor_bindings_layout(device, &type, &stage, 1);
    if (context->setLayout == VK_NULL_HANDLE) return false;
    const VkDescriptorPoolSize size{type, 1};
    VkDescriptorPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool.maxSets = 1;
    pool.poolSizeCount = 1;
    pool.pPoolSizes = &size;
    return vkCreateDescriptorPool(device, &pool, nullptr, &context->pool) == VK_SUCCESS;
}

bool create_framebuffer_and_set(ShadowPassContext* context) {
    VkDevice device = context->services->device;
    VkFramebufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    info.renderPass = context->renderPass;
    info.attachmentCount = 1;
    info.pAttachments = &context->map->view;
    info.width = context->resolution;
    info.height = context->resolution;
    info.layers = 1;
    if (vkCreateFramebuffer(device, &info, nullptr, &context->framebuffer) != VK_SUCCESS) {
        context->framebuffer = VK_NULL_HANDLE;
        return false;
    }
    // The returned array is only a carrier: its one handle is copied into the context, then the
    // array is deleted. The command buffer belongs to the services' pool and is freed in
    // destroyShadowPassContext.
    VkCommandBuffer* buffers = allocateCommandBuffers(device, context->services->command_pool, 1);
    if (buffers == nullptr) return false;
    context->commandBuffer = buffers[0];
    delete[] buffers;
    VkDescriptorSetAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocate.descriptorPool = context->pool;
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &context->setLayout;
    if (vkAllocateDescriptorSets(device, &allocate, &context->set) != VK_SUCCESS) {
        context->set = VK_NULL_HANDLE;
        return false;
    }
    // The layout must match the render pass's finalLayout. The set is written once, since the view
    // and sampler stay the same for the life of the context.
    const VkDescriptorImageInfo image{context->sampler, context->map->view,
                                      VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = context->set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
    return true;
}

bool create_pipelines(ShadowPassContext* context, const ShadowPassCreateInfo& info) {
    VkDevice device = context->services->device;
    // A null or empty path means no fragment stage; slots 2 and 3 then stay null.
    const bool with_fragment = info.fragmentPath != nullptr && info.fragmentPath[0] != '\0';
    VkShaderModule vertex = createShaderModule(device, info.vertexPath);
    VkShaderModule fragment =
        with_fragment ? createShaderModule(device, info.fragmentPath) : VK_NULL_HANDLE;
    // A fragment path that is given but cannot be loaded fails the whole creation instead of
    // falling back to depth only.
    bool ok = vertex != VK_NULL_HANDLE && (!with_fragment || fragment != VK_NULL_HANDLE);
    if (ok) {
        // Relies on the slot order: clockwise is 0 or 1 and is added to the base slots 0 and 2,
        // which fills 0 and 2 in the first round and 1 and 3 in the second.
        for (std::uint32_t clockwise = 0; clockwise < 2; ++clockwise) {
            context->pipelines[kShadowDepthCounterClockwise + clockwise] =
                createShadowPipeline(device, context->renderPass, context->pipelineLayout, vertex,
                                     VK_NULL_HANDLE, clockwise != 0);
            if (with_fragment) {
                context->pipelines[kShadowFragmentCounterClockwise + clockwise] =
                    createShadowPipeline(device, context->renderPass, context->pipelineLayout,
                                         vertex, fragment, clockwise != 0);
            }
        }
        for (std::uint32_t i = 0; i < (with_fragment ? 4U : 2U); ++i)
            ok = ok && context->pipelines[i] != VK_NULL_HANDLE;
    }
    // Modules are needed only while pipelines are being created, so they are released here whether
    // or not creation worked.
    if (vertex != VK_NULL_HANDLE) vkDestroyShaderModule(device, vertex, nullptr);
    if (fragment != VK_NULL_HANDLE) vkDestroyShaderModule(device, fragment, nullptr);
    return ok;
}

}  // namespace

// ---- Pure rules.

bool directionalShadowFocusValid(const DirectionalShadowFocus* focus) {
    // No focus is a valid choice and selects the arena volume; the other fields are then not
    // looked at.
    if (focus == nullptr || focus->present == 0) return true;
    // The upper bound equals kArenaHalfWidth, so the scale derived from a focus never exceeds 1.
    if (!std::isfinite(focus->radius) || focus->radius < 1.0F || focus->radius > 1100.0F) {
        return false;
    }
    for (const float c : focus->centre) {
        if (!std::isfinite(c) || std::fabs(c) > 1000000.0F) return false;
    }
    return true;
}

bool directionalShadowFocusEqual(const DirectionalShadowFocus* focus,
                                 const DirectionalShadowFocus* stored) {
    const bool a = focus != nullptr && focus->present != 0;
    const bool b = stored != nullptr && stored->present != 0;
    // If either side is absent they match only when both are, whatever is left in the radius and
    // centre fields.
    if (!a || !b) return a == b;
    // Exact comparison on purpose: the smallest change of the focus counts as a new one and forces
    // a refresh.
    return focus->radius == stored->radius && focus->centre[0] == stored->centre[0] &&
           focus->centre[1] == stored->centre[1] && focus->centre[2] == stored->centre[2];
}

// Builds an orthographic view along the light around a focus or, without one, around the place the
// camera looks at. Returns false with out untouched if an argument is invalid or the axes cannot
// be formed.
bool buildDirectionalShadowView(const HostCamera* camera, const DirectionalShadowFocus* focus,
                                const float lightDirection[3], std::uint32_t resolution,
                                DirectionalShadowView* out) {
    if (camera == nullptr || lightDirection == nullptr || out == nullptr || resolution == 0 ||
        !directionalShadowFocusValid(focus)) {
        return false;
    }
    // The centre comes from the focus if there is one, then from the camera's look-at target, and
    // otherwise from a point 420 units ahead of the eye.
    const bool asset = focus != nullptr && focus->present != 0;
    float centre[3];
    if (asset) {
        std::memcpy(centre, focus->centre, sizeof(centre));
    } else if (camera->look_at != 0) {
        std::memcpy(centre, camera->target, sizeof(centre));
    } else {
        for (int i = 0; i < 3; ++i)
            centre[i] = camera->eye[i] + kLookAhead * camera->forward[i];
    }
    // A valid focus is finite already; this catches cameras with NaN or infinite values.
    if (!finite_shadow3(centre)) return false;
    if (!asset && resolution > 1) {
        // Whole texels only: small camera moves leave the map still.
        const float texel = kArenaExtent / static_cast<float>(resolution);
        // At resolution 1100 a texel is 2 units, so x = 7.3 becomes 6 and x = -0.5 becomes -2.
        // Only world x and z are snapped; y is kept as it is.
        centre[0] = std::floor(centre[0] / texel) * texel;
        centre[2] = std::floor(centre[2] / texel) * texel;
    }
    float direction[3];
    normalise_direction(lightDirection, direction);
    // Shrinks the whole volume in proportion to the focus. A radius of 110 gives scale 0.1: the
    // eye is 145 units away, the near plane at 0.1 and the depth span 319.9.
    const float scale = asset ? focus->radius / kArenaHalfWidth : 1.0F;
    const float half = asset ? focus->radius : kArenaHalfWidth;
    float eye[3];
    for (int i = 0; i < 3; ++i)
        eye[i] = centre[i] - kEyeDistance * scale * direction[i];
    // For a nearly vertical light the y axis would be almost parallel to the direction and the
    // cross product would vanish, so z serves as up instead.
    const float up[3] = {0.0F, std::fabs(direction[1]) > 0.99F ? 0.0F : 1.0F,
                         std::fabs(direction[1]) > 0.99F ? 1.0F : 0.0F};
    float f[3] = {centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]};
    float side[3];
    float true_up[3];
    // With a centre so far out that the eye offset is lost to float rounding, f is zero and the
    // build fails here.
    if (!normalise(f)) return false;
    cross(f, up, side);
    if (!normalise(side)) return false;
    // side and f are perpendicular unit vectors, so their cross product already has length 1.
    cross(side, f, true_up);
    // Column-major: the rows of the rotation are side, true_up and -f, and the last column moves
    // the eye to the origin. Points in front of the light therefore have negative z.
    const float view[16] = {
        side[0], true_up[0], -f[0], 0.0F, side[1],         true_up[1],         -f[1],       0.0F,
        side[2], true_up[2], -f[2], 0.0F, -dot(side, eye), -dot(true_up, eye), dot(f, eye), 1.0F};
    // Depth is (d - scale) / (3199 * scale) for a distance d along the light. In the arena d = 1
    // gives 0 and d = 3200 gives 1. The y term is negative because Vulkan's clip space points
    // down, and w stays 1 as there is no perspective.
    float projection[16] = {};
    projection[0] = 1.0F / half;
    projection[5] = -1.0F / half;
    projection[10] = -1.0F / (kDepthSpan * scale);
    projection[14] = -scale / (kDepthSpan * scale);
    projection[15] = 1.0F;
    multiply(projection, view, out->viewProjection);
    if (asset) {
        // Takes 0.35 and 1.25 of a texel's world size and converts them to depth units. Radius 110
        // at resolution 2200 has texels of 0.1, giving about 0.000109 and 0.000391. The radius
        // cancels out, so in effect the bias depends on the resolution alone.
        const float texel = 2.0F * focus->radius / static_cast<float>(resolution);
        out->receiverBias[0] = texel * 0.35F / (kDepthSpan * scale);
        out->receiverBias[1] = texel * 1.25F / (kDepthSpan * scale);
    } else {
        out->receiverBias[0] = kShadowArenaMinimumBias;
        out->receiverBias[1] = kShadowArenaSlopeBias;
    }
    return true;
}

bool shadowPassShouldRefreshEveryFrame(bool pacingEnabled, double targetHz) {
    // At 60 Hz or less a frame lasts at least one refresh step, so a schedule would save nothing:
    // 30 gives true, 120 gives false. An unset or non-finite rate gives false.
    return pacingEnabled && std::isfinite(targetHz) && targetHz > 0.0 && targetHz <= 60.0;
}

bool shadowPassRefreshDue(bool hasContent, bool refreshPending, bool forced, double now,
                          double nextRefreshTime) {
    // Comes before the forced case: a view that is stored but not yet recorded must not be
    // replaced. A focus change arriving now is not lost, because the stored focus stays old and
    // still differs on the next call.
    if (refreshPending) return false;
    if (forced || !hasContent) return true;
    // A next time of zero or less, or one that is not finite, means that no schedule exists yet,
    // so the refresh is due.
    if (!std::isfinite(now) || !std::isfinite(nextRefreshTime) || nextRefreshTime <= 0.0 ||
        now >= nextRefreshTime) {
        return true;
    }
    // A next time too far ahead means the clock went backwards.
    return nextRefreshTime - now > kBackwardsTolerance;
}

// Keeps the refreshes on a fixed 1/60 s grid instead of counting from each late frame, so that
// delays do not add up.
double shadowPassNextRefreshTime(double now, double previousNextTime) {
    // NaN makes shadowPassRefreshDue answer true next time, so a bad clock leads to extra
    // refreshes rather than a frozen map.
    if (!std::isfinite(now)) return std::nan("");
    if (std::isfinite(previousNextTime) && previousNextTime > 0.0 &&
        previousNextTime - now <= kBackwardsTolerance) {
        // A forced refresh came before its slot; the slot is kept.
        if (previousNextTime > now) return previousNextTime;
        // Skips the missed slots: previous 1.000 and now 1.040 are 2.4 steps apart, so 3 steps are
        // added and the next slot is 1.050. When now equals the previous time, one step is added.
        const double steps = std::floor((now - previousNextTime) / kRefreshStep) + 1.0;
        double next = previousNextTime + steps * kRefreshStep;
        // Rounding can leave the result at or just before now; the returned time has to lie in the
        // future.
        if (next <= now) next += kRefreshStep;
        return next;
    }
    // There is no usable schedule, or the clock went back: a new grid starts from now.
    return now + kRefreshStep;
}

std::uint32_t shadowPassClassifyWork(bool enabled, bool hasContent, bool lastPassDrewNothing,
                                     std::uint64_t visibleCandidates) {
    if (!enabled) return kShadowWorkNothing;
    if (visibleCandidates > 0) return kShadowWorkDraw;
    // With nothing visible, one clearing pass is still needed to wipe old shadows or to give the
    // map its first content. Once such an empty pass has been recorded, further ones are skipped.
    return hasContent && lastPassDrewNothing ? kShadowWorkNothing : kShadowWorkClearOnly;
}

// ---- The pass.

VkPipeline createShadowPipeline(VkDevice device, VkRenderPass render_pass, VkPipelineLayout layout,
                                VkShaderModule vertex_module, VkShaderModule fragment_module,
                                bool clockwise) {
    // A null fragment module is allowed and gives a depth-only pipeline; the other handles are
    // required.
    if (device == VK_NULL_HANDLE || render_pass == VK_NULL_HANDLE || layout == VK_NULL_HANDLE ||
        vertex_module == VK_NULL_HANDLE) {
        return VK_NULL_HANDLE;
    }
    // Binding 0 steps per vertex through the 64-byte model vertex, of which bytes 24 to 47 are not
    // read; binding 1 steps once per instance.
    const VkVertexInputBindingDescription bindings[2] = {
        {0, 64, VK_VERTEX_INPUT_RATE_VERTEX},
        {1, static_cast<std::uint32_t>(kShadowInstanceStride), VK_VERTEX_INPUT_RATE_INSTANCE},
    };
    VkVertexInputAttributeDescription attributes[3 + kInstanceLocations] = {
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
        {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},
        {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 48},
    };
    // Fills locations 3 to 11 at offsets 0 to 128, so the last vec4 ends at byte 144, the end of
    // the record.
    for (std::uint32_t i = 0; i < kInstanceLocations; ++i)
        attributes[3 + i] = {3 + i, 1, VK_FORMAT_R32G32B32A32_SFLOAT, i * 16};
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    input.vertexBindingDescriptionCount = 2;
    input.pVertexBindingDescriptions = bindings;
    input.vertexAttributeDescriptionCount = 3 + kInstanceLocations;
    input.pVertexAttributeDescriptions = attributes;
    // Depth only; the fragment stage, where there is one, applies the basic discard rule.
    GraphicsPipelineSettings settings{};
    settings.vertex_module = vertex_module;
    settings.fragment_module = fragment_module;
    settings.allow_vertex_only = true;
    settings.vertex_input = &input;
    settings.cull_mode = VK_CULL_MODE_BACK_BIT;
    // Back faces are culled in both variants, so the front face has to follow the winding of the
    // group being drawn; with the wrong one the near surfaces would vanish from the map.
    settings.front_face = clockwise ? VK_FRONT_FACE_CLOCKWISE : VK_FRONT_FACE_COUNTER_CLOCKWISE;
    settings.depth_test = true;
    settings.depth_write = true;
    settings.depth_compare = VK_COMPARE_OP_LESS_OR_EQUAL;
    settings.depth_bias = true;
    settings.depth_bias_constant = kShadowDepthBiasConstant;
    settings.depth_bias_slope = kShadowDepthBiasSlope;
    settings.colour = PipelineColourOutput::kNone;
    return create_graphics_pipeline(device, layout, render_pass, settings);
}

// Returns null on failure, after releasing what was already built. The services pointer is kept,
// not copied deeply, so the services must outlive the context.
ShadowPassContext* createShadowPassContext(const ShadowPassCreateInfo& info) {
    if (info.services == nullptr || info.services->context == nullptr || info.resolution == 0 ||
        info.vertexPath == nullptr) {
        return nullptr;
    }
    // Zero-initialised so that handles not yet made are null, which destroyShadowPassContext
    // relies on after a partial build. The zero refresh time also makes the first refresh due.
    auto* context = new (std::nothrow) ShadowPassContext{};
    if (context == nullptr) return nullptr;
    context->services = info.services;
    context->resolution = info.resolution;
    const RendererDeviceServices* s = info.services;
    const VkFormat format = s->context->depth_format;
    // The order matters: the view, sampler and set layout feed the descriptor set, the render pass
    // feeds the framebuffer and pipelines, and the renderer takes the finished pipelines.
    bool ok = create_map(context, format);
    if (ok) {
        context->sampler = comparison_sampler(s->device, s->physical_device, format);
        ok = context->sampler != VK_NULL_HANDLE;
    }
    ok = ok && create_set(context);
    if (ok) {
        context->renderPass = depth_render_pass(s->device, format);
        context->pipelineLayout = shadow_pipeline_layout(s->device);
        // Checked after both calls, so that if just one of them succeeded its handle is already in
        // the context and gets destroyed.
        ok = context->renderPass != VK_NULL_HANDLE && context->pipelineLayout != VK_NULL_HANDLE;
    }
    ok = ok && create_framebuffer_and_set(context) && create_pipelines(context, info);
    if (ok) {
        ShadowInstanceRendererCreateInfo renderer{};
        renderer.services = s;
        // The renderer gets copies of the handles; the context still owns the pipelines and
        // destroys them.
        std::memcpy(renderer.pipelines, context->pipelines, sizeof(renderer.pipelines));
        renderer.pipelineLayout = context->pipelineLayout;
        context->renderer = createShadowInstanceRenderer(renderer);
        ok = context->renderer != nullptr;
    }
    // Last, because it needs the framebuffer and render pass, and it leaves the map in the layout
    // the descriptor set promises.
    ok = ok && clear_map_once(context);
    if (!ok) {
        destroyShadowPassContext(context);
        return nullptr;
    }
    // Gives readers a defined matrix and bias before the first view has been stored.
    std::memcpy(context->lightViewProjection, kIdentity, sizeof(kIdentity));
    context->receiverBias[0] = kShadowArenaMinimumBias;
    context->receiverBias[1] = kShadowArenaSlopeBias;
    return context;
}

// Nothing here waits for the GPU, so the caller must make sure that no submitted work still uses
// the map, the set or the command buffer.
void destroyShadowPassContext(ShadowPassContext* context) {
    if (context == nullptr) return;
    VkDevice device = context->services->device;
    // The renderer holds the pipeline handles, so it goes before the pipelines do.
    destroyShadowInstanceRenderer(context->renderer);
    if (context->commandBuffer != VK_NULL_HANDLE) {
        vkFreeCommandBuffers(device, context->services->command_pool, 1, &context->commandBuffer);
    }
    for (VkPipeline pipeline : context->pipelines) {
        if (pipeline != VK_NULL_HANDLE) vkDestroyPipeline(device, pipeline, nullptr);
    }
    if (context->pipelineLayout != VK_NULL_HANDLE) {
        vkDestroyPipelineLayout(device, context->pipelineLayout, nullptr);
    }
    if (context->framebuffer != VK_NULL_HANDLE) {
        vkDestroyFramebuffer(device, context->framebuffer, nullptr);
    }
    if (context->renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device, context->renderPass, nullptr);
    }
    // Destroying the pool also frees its descriptor set, which is why the set has no call of its
    // own.
    if (context->pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device, context->pool, nullptr);
    if (context->setLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device, context->setLayout, nullptr);
    }
    if (context->sampler != VK_NULL_HANDLE) vkDestroySampler(device, context->sampler, nullptr);
    if (context->map != nullptr) {
        if (context->map->image != VK_NULL_HANDLE) {
            destroyImageMemory(device, context->map);
        } else {
            delete context->map;
        }
    }
    delete context;
}

// Returns true when a new view was stored and now waits to be recorded. False means that no
// refresh is due or that the input was unusable; the stored matrix, bias and focus then stay as
// they were.
bool updateShadowPassView(ShadowPassContext* context, const HostCamera* camera,
                          const float lightDirection[3], const DirectionalShadowFocus* focus,
                          bool refreshEveryFrame, double now) {
    if (context == nullptr || camera == nullptr || !directionalShadowFocusValid(focus)) {
        return false;
    }
    const bool differs = !directionalShadowFocusEqual(focus, &context->focus);
    const bool forced = refreshEveryFrame || differs;
    if (!shadowPassRefreshDue(context->hasContent != 0, context->refreshPending != 0, forced, now,
                              context->nextRefreshTime)) {
        return false;
    }
    DirectionalShadowView view{};
    // Built into a local first, so a failure leaves the matrix the map was drawn with in place.
    if (!buildDirectionalShadowView(camera, focus, lightDirection, context->resolution, &view)) {
        return false;
    }
    const bool asset = focus != nullptr && focus->present != 0;
    // Logged when the focus changes or while the map has no content yet, to keep regular refreshes
    // out of the log.
    if (differs || context->hasContent == 0) {
        std::printf(
            "[shadow-volume] mode=%s radiusMetres=%.6f resolution=%u minimumBias=%.9f "
            "slopeBias=%.9f\n",
            asset ? "asset" : "arena", asset ? static_cast<double>(focus->radius) : 1100.0,
            context->resolution, static_cast<double>(view.receiverBias[0]),
            static_cast<double>(view.receiverBias[1]));
        std::fflush(stdout);
    }
    // Blocks further view changes until recordShadowPassCommandBuffer clears it, so the matrix
    // cannot move between this call and the recording.
    context->refreshPending = 1;
    context->nextRefreshTime = shadowPassNextRefreshTime(now, context->nextRefreshTime);
    // An absent focus is stored as zeros, so leftover fields of the caller's struct are not kept.
    context->focus = asset ? *focus : DirectionalShadowFocus{};
    std::memcpy(context->lightViewProjection, view.viewProjection,
                sizeof(context->lightViewProjection));
    context->receiverBias[0] = view.receiverBias[0];
    context->receiverBias[1] = view.receiverBias[1];
    return true;
}

// Reports through result whether to submit the command buffer, keep the old map or treat the frame
// as failed. After a failure refreshPending is left as it was, so a waiting refresh is tried again
// with the same matrix on the next call.
void recordShadowPassCommandBuffer(ShadowPassResult* result, ShadowPassContext* context,
                                   bool shadowsEnabled, const ShadowDrawSource& source,
                                   GpuFrameTimer* timer, FrameContext* frame) {
    if (result == nullptr) return;
    *result = ShadowPassResult{};
    if (context == nullptr) {
        result->failed = 1;
        return;
    }
    // The waiting refresh is dropped, since a flag left set would keep updateShadowPassView from
    // storing a newer view once shadows return.
    if (!shadowsEnabled) {
        context->refreshPending = 0;
        return;
    }
    // Without content the pass goes on even when nothing is pending, because there is no earlier
    // map to reuse.
    if (context->hasContent != 0 && context->refreshPending == 0) {
        result->mapReused = 1;
        return;
    }
    // The culling owner fills the volume; until then every test answers inside.
    RenderClipVolume volume{};
    // Uses the same matrix that is later pushed for the draw, so culling and rendering agree on
    // the volume.
    renderClipVolumeBuild(&volume, context->lightViewProjection, true);
    ShadowDrawData draw{};
    // The order counts: the stream must be usable before the plan prepares data for it, and sync
    // takes what prepare wrote into draw.
    if (!shadow_instance_renderer_can_sync(context->renderer) || source.prepare == nullptr ||
        !source.prepare(source.owner, &volume, &draw) ||
        !syncShadowInstanceRenderer(context->renderer, draw, &result->visibility)) {
        std::fputs("Failed to synchronize directional shadow instances\n", stderr);
        result->failed = 1;
        return;
    }
    // Provisional counts, which stand if the pass only clears; a real draw overwrites them below.
    result->draws[0] = result->visibility.rangesConsidered;
    result->draws[1] = result->visibility.rangesAccepted;
    const std::uint32_t work =
        shadowPassClassifyWork(true, context->hasContent != 0, context->lastPassDrewNothing != 0,
                               result->visibility.rangesAccepted);
    // The last pass was empty and this one would be too, so the map is already right and the
    // refresh counts as done.
    if (work == kShadowWorkNothing) {
        context->refreshPending = 0;
        result->mapReused = context->hasContent;
        return;
    }
    // Pinned before recording starts, so a failure here leaves the command buffer untouched.
    if (!pinShadowInstanceRendererResources(context->renderer, frame)) {
        result->failed = 1;
        return;
    }
    VkCommandBuffer cb = context->commandBuffer;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    // The context has a single command buffer, so its previous submission must have finished
    // before it is begun again.
    if (vkBeginCommandBuffer(cb, &begin) != VK_SUCCESS) {
        std::fputs("Failed to begin directional shadow command buffer\n", stderr);
        result->failed = 1;
        return;
    }
    gpuFrameTimerRecordStart(timer, cb);
    gpuFrameTimerRecordPassStart(timer, cb, 0);
    begin_map_pass(context, cb);
    const auto size = static_cast<float>(context->resolution);
    const VkViewport viewport{0.0F, 0.0F, size, size, 0.0F, 1.0F};
    const VkRect2D scissor{{0, 0}, {context->resolution, context->resolution}};
    vkCmdSetViewport(cb, 0, 1, &viewport);
    vkCmdSetScissor(cb, 0, 1, &scissor);
    if (work == kShadowWorkDraw) {
        const ShadowInstanceDrawStats drawn =
            recordShadowInstanceRenderer(context->renderer, cb, context->lightViewProjection);
        // The copy goes by position: instances lands in draws[1], which decides
        // lastPassDrewNothing below. The assertion checks the size only, so reordering the fields
        // of ShadowInstanceDrawStats would change that meaning unnoticed.
        static_assert(sizeof(drawn) == sizeof(result->draws));
        std::memcpy(result->draws, &drawn, sizeof(result->draws));
    }
    vkCmdEndRenderPass(cb);
    gpuFrameTimerRecordPassEnd(timer, cb, 0);
    if (vkEndCommandBuffer(cb) != VK_SUCCESS) {
        std::fputs("Failed to end directional shadow command buffer\n", stderr);
        result->failed = 1;
        return;
    }
    // Set once recording succeeds, not after submission. The caller must therefore submit the
    // buffer when submit is 1, or later frames would reuse a map that was never drawn.
    context->hasContent = 1;
    // draws[1] holds the instance count after a draw and zero after a bare clear.
    context->lastPassDrewNothing = result->draws[1] == 0 ? 1 : 0;
    context->refreshPending = 0;
    result->recorded = 1;
    result->submit = 1;
    result->clearOnly = work == kShadowWorkClearOnly ? 1 : 0;
}

VkDescriptorSetLayout shadowPassDescriptorSetLayout(const ShadowPassContext* context) {
    return context == nullptr ? VK_NULL_HANDLE : context->setLayout;
}

VkDescriptorSet shadowPassDescriptorSet(const ShadowPassContext* context) {
    return context == nullptr ? VK_NULL_HANDLE : context->set;
}

// The buffer holds fresh work only when the last recording set submit in its result.
VkCommandBuffer shadowPassCommandBuffer(const ShadowPassContext* context) {
    return context == nullptr ? VK_NULL_HANDLE : context->commandBuffer;
}

// Gives the most recently stored view, which runs ahead of the map's content between
// updateShadowPassView and the recording. Returns false with out untouched when either pointer is
// null.
bool shadowPassCopyLightViewProjection(const ShadowPassContext* context, float out[16]) {
    if (context == nullptr || out == nullptr) return false;
    std::memcpy(out, context->lightViewProjection, sizeof(context->lightViewProjection));
    return true;
}

void shadowPassReceiverBias(const ShadowPassContext* context, float out[2]) {
    if (out == nullptr) return;
    // Without a context the arena defaults are given, so the caller still has defined values to
    // pass on.
    out[0] = context == nullptr ? kShadowArenaMinimumBias : context->receiverBias[0];
    out[1] = context == nullptr ? kShadowArenaSlopeBias : context->receiverBias[1];
}

}  // namespace drav_native
