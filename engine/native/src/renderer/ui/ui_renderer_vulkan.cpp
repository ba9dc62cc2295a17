/*
 * Turns the compositor's pixels, vertices and draw list into Vulkan draws for the screen UI and
 * the world panels. createUiRenderer builds two pipelines, one descriptor set and the uploader.
 * The compositor then fills the atlas and the vertex buffer through the uploader and publishes a
 * UiDrawList, and the recorders read both. Both recorders share one vertex buffer and one
 * descriptor set, so upload and publishing must come before recording. When the data is not ready,
 * a recorder skips its draws and shows this in its counts.
 */
#include "renderer/ui/ui_renderer_vulkan.h"

#include <cstring>
#include <new>

#include "gpu/device.h"
#include "gpu/memory_ledger.h"
#include "gpu/resources.h"
#include "gpu/textures.h"
#include "renderer/camera_view.h"
#include "renderer/gpu_layouts.h"
#include "renderer/pipelines/sprite/sprite_pipeline.h"
#include "renderer/renderer_context.h"
#include "text/ui_text.h"

namespace drav_native {

// Implements the uploader on the renderer core. The atlas and vertex buffer are public because the
// recorders and destroyUiRenderer reach into them directly. There is no destructor that frees
// them: destroyUiRenderer must release both before it deletes this object.
class UiVulkanUploader : public UiRendererUploader {
  public:
    UiVulkanUploader(renderer_context* app, VkDescriptorSet set) : app_(app), set_(set) {}

    // Call it once per uploader, since atlas is simply overwritten. The member is set only after
    // the upload succeeds, so a failure leaves it as it was and frees the new struct.
    bool create_atlas(const std::uint8_t* pixels) override {
        auto* image = new (std::nothrow) ImageAllocation{};
        if (image == nullptr) return false;
        ImageData data{
            const_cast<std::uint8_t*>(pixels), kUiAtlasBytes, kUiAtlasSize, kUiAtlasSize, {}};
        if (!imageDataToNamedImageMemory(app_, &data, image, "ui-atlas", kLifetimeApplication)) {
            delete image;
            return false;
        }
        atlas = image;
        // The set was allocated with no image behind it. This write points it at the atlas, and it
        // has to happen before a draw that samples the set.
        updateSpritePipelineDescriptorSets(app_->device_context->device, set_, atlas->view,
                                           app_->sampler);
        return true;
    }
    // pixels is the whole atlas, not just the changed parts. A call with more than 512 regions is
    // refused before anything is uploaded.
    bool update_atlas_regions(const std::uint8_t* pixels, const UiAtlasRegion* regions,
                              std::size_t count) override {
        RgbaRect rects[kUiDirtyRegionCapacity];
        if (count > kUiDirtyRegionCapacity) return false;
        // The casts to unsigned do no range check, so a region must already have non-negative
        // values: x = -1 would become 4294967295.
        for (std::size_t i = 0; i < count; ++i)
            rects[i] = {static_cast<std::uint32_t>(regions[i].x),
                        static_cast<std::uint32_t>(regions[i].y),
                        static_cast<std::uint32_t>(regions[i].width),
                        static_cast<std::uint32_t>(regions[i].height)};
        return updateImageMemoryRgbaRegions(app_, atlas, pixels, kUiAtlasSize, kUiAtlasSize, rects,
                                            count);
    }
    bool ensure_vertex_bytes(std::uint64_t bytes) override {
        return batchUploadBufferEnsure(app_->device_context, &vertices, bytes);
    }
    // Writes from offset 0, so a new batch replaces the previous one from the start; ten vertices
    // take 480 bytes. Nothing is copied when the buffer gives no write target.
    bool write_vertices(const UiVertex* source, std::uint64_t count) override {
        void* target = batchUploadBufferWriteTarget(&vertices, 0, count * sizeof(UiVertex));
        if (target == nullptr) return false;
        std::memcpy(target, source, count * sizeof(UiVertex));
        return true;
    }

    ImageAllocation* atlas = nullptr;
    SpriteBatchUploadBuffer vertices{};

  private:
    renderer_context* app_;
    VkDescriptorSet set_;
};

namespace {

// Builds the world or the screen variant from the same two shader files. If either module fails to
// load, the result is a null pipeline, and the one that did load is still destroyed.
VkPipeline make_pipeline(VkDevice device, const UiRendererTargets& t, bool world,
                         const char* vertex_path, const char* fragment_path) {
    VkShaderModule vertex = createShaderModule(device, vertex_path);
    VkShaderModule fragment = createShaderModule(device, fragment_path);
    VkPipeline pipeline = VK_NULL_HANDLE;
    const VkRect2D viewport{{0, 0}, t.extent};
    if (vertex != VK_NULL_HANDLE && fragment != VK_NULL_HANDLE)
        pipeline =
            world ? createWorldUiSpritePipeline(device, t.pipeline_layout, t.world_pass, viewport,
                                                vertex, fragment, t.world_linear_target)
                  : createUiSpritePipeline(device, t.pipeline_layout, t.screen_pass, viewport,
                                           vertex, fragment);
    // Vulkan needs shader modules only while a pipeline is being created, so they can go right
    // away.
    if (vertex != VK_NULL_HANDLE) vkDestroyShaderModule(device, vertex, nullptr);
    if (fragment != VK_NULL_HANDLE) vkDestroyShaderModule(device, fragment, nullptr);
    return pipeline;
}

// Needs a renderer with an uploader, which createUiRenderer guarantees on success. The division
// test runs before count * sizeof(UiVertex) so that the product cannot wrap and pass for a small
// one. For 100 vertices, usedBytes must be at least 4800.
bool vertices_ready(const UiRendererGpu* r, std::uint64_t count) {
    const SpriteBatchUploadBuffer& buffer = r->uploader->vertices;
    return r->descriptor_set != VK_NULL_HANDLE && buffer.allocation.buffer != VK_NULL_HANDLE &&
           buffer.mapped != nullptr && count <= UINT64_MAX / sizeof(UiVertex) &&
           buffer.usedBytes <= buffer.capacityBytes && buffer.usedBytes >= count * sizeof(UiVertex);
}

void bind(VkCommandBuffer cb, const UiRendererGpu* r, VkPipeline pipeline, VkPipelineLayout layout,
          VkExtent2D extent) {
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    const VkViewport viewport{
        0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height),
        0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, extent};
    vkCmdSetViewport(cb, 0, 1, &viewport);
    vkCmdSetScissor(cb, 0, 1, &scissor);
    const VkDeviceSize offset = 0;
    // The buffer is bound at offset 0 for both pipelines; a world panel picks its range through
    // first_vertex in the draw call.
    vkCmdBindVertexBuffers(cb, 0, 1, &r->uploader->vertices.allocation.buffer, &offset);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &r->descriptor_set,
                            0, nullptr);
}

}  // namespace

// Also cleans up a half-built renderer, so each handle is tested before release. Vulkan requires
// that no pending command buffer still uses these objects.
void destroyUiRenderer(UiRendererGpu* r) {
    if (r == nullptr) return;
    VkDevice device = r->app != nullptr && r->app->device_context != nullptr
                          ? r->app->device_context->device
                          : VK_NULL_HANDLE;
    if (device != VK_NULL_HANDLE) {
        if (r->uploader != nullptr) {
            batchUploadBufferDestroy(r->app->device_context, &r->uploader->vertices);
            if (r->uploader->atlas != nullptr) destroyImageMemory(device, r->uploader->atlas);
        }
        if (r->world_pipeline != VK_NULL_HANDLE)
            vkDestroyPipeline(device, r->world_pipeline, nullptr);
        if (r->screen_pipeline != VK_NULL_HANDLE)
            vkDestroyPipeline(device, r->screen_pipeline, nullptr);
        // The pool is borrowed, so only the set is handed back, and the pool must outlive the
        // renderer.
        if (r->descriptor_set != VK_NULL_HANDLE)
            releaseDescriptorSet(device, r->descriptor_pool, &r->descriptor_set);
    } else if (r->uploader != nullptr) {
        delete r->uploader->atlas;
    }
    delete r->uploader;
    delete r;
}

UiRendererGpu* createUiRenderer(renderer_context* app, const UiRendererTargets& targets,
                                const char* vertex_path, const char* fragment_path) {
    if (app == nullptr || app->device_context == nullptr || targets.screen_pass == VK_NULL_HANDLE ||
        targets.world_pass == VK_NULL_HANDLE || targets.pipeline_layout == VK_NULL_HANDLE ||
        targets.texture_set_layout == VK_NULL_HANDLE || targets.texture_pool == VK_NULL_HANDLE ||
        vertex_path == nullptr || fragment_path == nullptr || uiTextIsAvailable() == 0)
        return nullptr;
    VkDevice device = app->device_context->device;
    auto* r = new (std::nothrow) UiRendererGpu{};
    if (r == nullptr) return nullptr;
    // Set before the first step that can fail, because destroyUiRenderer finds the device through
    // app.
    r->app = app;
    r->descriptor_pool = targets.texture_pool;
    r->screen_pipeline = make_pipeline(device, targets, false, vertex_path, fragment_path);
    r->world_pipeline = make_pipeline(device, targets, true, vertex_path, fragment_path);
    // The set is allocated only if both pipelines exist. The renderer starts zeroed, so on failure
    // the cleanup sees null for whatever was not made.
    if (r->screen_pipeline == VK_NULL_HANDLE || r->world_pipeline == VK_NULL_HANDLE ||
        allocateDescriptorSet(device, r->descriptor_pool, targets.texture_set_layout,
                              &r->descriptor_set) != VK_SUCCESS) {
        destroyUiRenderer(r);
        return nullptr;
    }
    r->uploader = new (std::nothrow) UiVulkanUploader(app, r->descriptor_set);
    if (r->uploader == nullptr) {
        destroyUiRenderer(r);
        return nullptr;
    }
    return r;
}

UiRendererUploader* ui_renderer_gpu_uploader(UiRendererGpu* r) {
    return r == nullptr ? nullptr : r->uploader;
}

// The list holds no pointers, so this copy is complete and the caller may reuse its own.
void set_ui_renderer_gpu_draw_list(UiRendererGpu* r, const UiDrawList& list) {
    if (r != nullptr) r->draw_list = list;
}

UiDrawStatistics recordUiRenderer(VkCommandBuffer cb, const UiRendererGpu* r,
                                  VkPipelineLayout layout, VkExtent2D extent) {
    if (r == nullptr) return {};
    const std::uint64_t count = r->draw_list.screen_vertex_count;
    if (count == 0) return {};
    // One draw was wanted and none made: the first count is draws requested, the second draws
    // recorded.
    if (r->screen_pipeline == VK_NULL_HANDLE || !vertices_ready(r, count))
        return {{1, 0, 0, 0, 0, 0}};
    bind(cb, r, r->screen_pipeline, layout, extent);
    SpritePushConstants push{};
    // Indices 0, 5, 10 and 15 are the diagonal, which gives the identity.
    for (int i = 0; i < 4; ++i)
        push.model[i * 5] = 1.0f;
    // Pixel (0, 0) is the top-left corner of the screen.
    push.viewProjection[0] = 2.0f / static_cast<float>(extent.width);
    // With a height of 1080, y = 540 maps to 540 * 2 / 1080 - 1 = 0 and y = 1080 to 1. Vulkan's
    // clip space has y = -1 at the top here, so no flip is needed. The extent must not be zero.
    push.viewProjection[5] = 2.0f / static_cast<float>(extent.height);
    // Depth becomes -z, so z = 0 lands on 0, inside Vulkan's 0 to 1 depth range.
    push.viewProjection[10] = -1.0f;
    push.viewProjection[12] = -1.0f;
    push.viewProjection[13] = -1.0f;
    push.viewProjection[14] = -0.0f;
    push.viewProjection[15] = 1.0f;
    vkCmdPushConstants(cb, layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof push, &push);
    vkCmdDraw(cb, static_cast<std::uint32_t>(count), 1, 0, 0);
    return {{1, 1, 0, 1, 1, count / 3}};
}

UiDrawStatistics recordWorldUiRenderer(VkCommandBuffer cb, const UiRendererGpu* r,
                                       VkPipelineLayout layout, VkExtent2D extent,
                                       const float* camera_position, const float* view_projection) {
    if (r == nullptr || camera_position == nullptr || view_projection == nullptr) return {};
    const std::uint32_t draws = r->draw_list.world_panel_count;
    if (draws == 0) return {};
    // Readiness is tested against the full vertex count, since panel ranges lie after the screen
    // vertices. The ranges themselves are not checked, and world_panel_count must not exceed the
    // array's four entries.
    const std::uint64_t count = r->draw_list.vertex_count;
    if (r->world_pipeline == VK_NULL_HANDLE || count == 0 || !vertices_ready(r, count))
        return {{draws, 0, 0, 0, 0, 0}};
    bind(cb, r, r->world_pipeline, layout, extent);
    std::uint64_t drawn = 0;
    std::uint64_t culled = 0;
    std::uint64_t triangles = 0;
    const UiWorldPanelDraw* panels = r->draw_list.world_panels;
    for (std::uint32_t i = 0; i < draws; ++i) {
        const UiWorldPanelDraw& panel = panels[i];
        // Dot product of the panel-to-camera vector with the normal. For a panel at the origin
        // with normal (0, 0, 1), a camera at z = 5 gives 5 and draws; z = -5 gives -5 and is
        // culled. Only the sign matters, so the normal need not have unit length.
        const float facing = (camera_position[0] - panel.centre[0]) * panel.normal[0] +
                             (camera_position[1] - panel.centre[1]) * panel.normal[1] +
                             (camera_position[2] - panel.centre[2]) * panel.normal[2];
        // Edge-on panels (exactly 0) and empty ones also count as culled, so drawn plus culled
        // equals the panel count.
        if (panel.vertex_count == 0 || facing <= 0.0f) {
            ++culled;
            continue;
        }
        SpritePushConstants push{};
        std::memcpy(push.model, panel.model, sizeof push.model);
        std::memcpy(push.viewProjection, view_projection, sizeof push.viewProjection);
        vkCmdPushConstants(cb, layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof push, &push);
        vkCmdDraw(cb, panel.vertex_count, 1, panel.first_vertex, 0);
        ++drawn;
        triangles += panel.vertex_count / 3;
    }
    return {{draws, drawn, culled, drawn, drawn, triangles}};
}

UiDrawStatistics record_world_ui_renderer_for_camera(VkCommandBuffer cb, const UiRendererGpu* r,
                                                     VkPipelineLayout layout, VkExtent2D extent,
                                                     const HostCamera* camera) {
    if (camera == nullptr) return {};
    float view_projection[16];
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            // Column-major product with the view applied first. Element 13 (column 3, row 1) is
            // P[1]*V[12] + P[5]*V[13] + P[9]*V[14] + P[13]*V[15].
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += camera->projection[k * 4 + row] * camera->view[column * 4 + k];
            view_projection[column * 4 + row] = sum;
        }
    return recordWorldUiRenderer(cb, r, layout, extent, camera->eye, view_projection);
}

DisplayPassResult recordDisplayPass(DisplayPass* pass,
                                    const RendererSwapchainGeneration* generation,
                                    std::uint32_t image_index, const UiRendererGpu* ui,
                                    GpuFrameTimer* timer, PostProcessContext* post) {
    DisplayPassResult result{};
    // Failure is the default and is cleared only after the pass has ended properly, so both early
    // returns report it. A null ui still opens and closes the pass, with zero counts.
    result.failed = 1;
    VkCommandBuffer cb = begin_display_pass(pass, generation, image_index, timer, post);
    if (cb == VK_NULL_HANDLE) return result;
    const UiDrawStatistics drawn =
        recordUiRenderer(cb, ui, displayPassPipelineLayout(pass), displayPassExtent(pass));
    // The size is that of the destination, so result.ui must not be larger than the six counts.
    std::memcpy(result.ui, drawn.values, sizeof result.ui);
    if (!end_display_pass(cb, timer)) return result;
    result.command_buffer = cb;
    result.failed = 0;
    return result;
}

}  // namespace drav_native
