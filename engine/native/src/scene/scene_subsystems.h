#pragma once
// The scene's half of the build's subsystems: over the renderer's half (RendererSubsystems, which
// records GPU work from plain draw data) it holds the CPU state the passes draw from for each
// renderer context: the primary and shadow plans and the UI compositor, and the visible-entity
// lists the frame culls into. The host's
// VulkanHostSubsystems derives from it.
#include "renderer/renderer_setup.h"
#include "renderer/renderer_subsystems.h"
#include "scene/basic_submission_plan.h"
#include "scene/primary_scene.h"
#include "scene/shadow_scene.h"
#include "scene/shadow_submission_plan.h"
#include "scene/ui/ui_renderer.h"
#include "scene/ui/ui_scene.h"
#include "scene/visibility/render_visibility.h"

#include <cstdint>
#include <new>
#include <utility>

namespace drav_native {

// Renderer contexts alive at once with their scene state (a run holds one).
inline constexpr std::uint32_t kSceneContextCapacity = 4;

// Abstract like its base: the window, text, camera, presentation, audio and residency table
// members are the host's.
class SceneSubsystems : public RendererSubsystems {
  public:
    renderer_context* createApplication(const drav_entry_abi::RawRenderCompositionV1* composition,
                                        const char* default_title) override {
        const ApplicationSceneAttach attach{this, &SceneSubsystems::attach_plans,
                                            &SceneSubsystems::attach_ui_compositor};
        attached_ = nullptr;
        renderer_context* context = drav_native::createApplication(
            composition, default_title, this, render_quality_override_, &attach);
        // A step after an attachment failed: the context is gone, so is its scene state.
        if (context == nullptr && attached_ != nullptr) release(attached_);
        attached_ = nullptr;
        return context;
    }
    void destroyApplication(renderer_context* context) override {
        if (SceneSlot* slot = slot_of(context); slot != nullptr) release(slot);
        drav_native::destroyApplication(context);
    }
    std::uint32_t renderMeshCullingEnabledForMode(const char* mode) override {
        return drav_native::renderMeshCullingEnabledForMode(mode) ? 1 : 0;
    }
    RenderVisibleEntityList* renderVisibleEntityListInitialize(std::uint32_t capacity,
                                                               std::uint32_t culling) override {
        auto* list = new (std::nothrow) RenderVisibleEntityList{};
        if (list != nullptr &&
            !drav_native::renderVisibleEntityListInitialize(list, capacity, culling != 0)) {
            delete list;
            return nullptr;
        }
        return list;
    }
    void renderVisibleEntityListDestroy(RenderVisibleEntityList* list) override {
        drav_native::renderVisibleEntityListDestroy(list);
        delete list;
    }
    bool renderVisibleEntityListBuild(RenderVisibleEntityList* list,
                                      const BridgeView<RenderEntity*>* entities,
                                      const HostCamera* camera) override {
        return drav_native::renderVisibleEntityListBuild(list, entities, camera) != 0;
    }
    bool syncPrimaryPass(renderer_context* context, const RenderVisibleEntityList* visible,
                         const HostCamera* camera, const void* lighting_uniform,
                         const void* local_lighting_uniform) override {
        return context != nullptr &&
               sync_primary_scene(primary_plan(context), context->primary_pass, visible, camera,
                                  lighting_uniform, local_lighting_uniform);
    }
    void recordShadowPassCommandBuffer(ShadowPassResult* result, renderer_context* context,
                                       bool shadows_enabled, RenderEntity* const* entities,
                                       std::uint64_t count, FrameContext* frame) override {
        const ShadowSceneCasters casters{
            shadow_plan(context), entities, count,
            context == nullptr ? 0 : primaryPassFrameIndex(context->primary_pass)};
        record_shadow_pass(result, context, shadows_enabled, shadow_scene_source(&casters), frame);
    }
    bool syncUiRenderer(renderer_context* context, const ApplicationFrame* frame) override {
        return context != nullptr && frame != nullptr &&
               sync_ui_scene(ui_compositor(context), context->ui_renderer, &frame->head);
    }
    void getUiRendererTelemetry(const renderer_context* context,
                                UiRendererTelemetry* out) override {
        drav_native::getUiRendererTelemetry(out, ui_compositor(context));
    }
    bool update_host_screenshot_thumbnail(renderer_context* context, const std::uint8_t* pixels,
                                          std::uint64_t byte_count) override {
        UiRenderer* compositor = ui_compositor(context);
        return compositor != nullptr &&
               uiRendererUpdateHostScreenshotThumbnail(compositor, pixels, byte_count);
    }

    // The plan the context's primary pass draws (none for an unknown context).
    BasicSubmissionPlan* primary_plan(const renderer_context* context) const {
        const SceneSlot* slot = slot_of(context);
        return slot == nullptr ? nullptr : slot->primary_plan;
    }
    // The plan the context's shadow pass draws (none for an unknown context or without shadows).
    ShadowSubmissionPlan* shadow_plan(const renderer_context* context) const {
        const SceneSlot* slot = slot_of(context);
        return slot == nullptr ? nullptr : slot->shadow_plan;
    }
    // The compositor that fills the context's UI draw list (none for an unknown context).
    UiRenderer* ui_compositor(const renderer_context* context) const {
        const SceneSlot* slot = slot_of(context);
        return slot == nullptr ? nullptr : slot->compositor;
    }

  private:
    struct SceneSlot {
        const renderer_context* context = nullptr;
        BasicSubmissionPlan* primary_plan = nullptr;
        ShadowSubmissionPlan* shadow_plan = nullptr;
        UiRenderer* compositor = nullptr;
    };
    SceneSlot slots_[kSceneContextCapacity];
    SceneSlot* attached_ = nullptr;  // the slot the running set-up attached

    const SceneSlot* slot_of(const renderer_context* context) const {
        for (const SceneSlot& slot : slots_)
            if (context != nullptr && slot.context == context) return &slot;
        return nullptr;
    }
    SceneSlot* slot_of(const renderer_context* context) {
        return const_cast<SceneSlot*>(std::as_const(*this).slot_of(context));
    }
    static void release(SceneSlot* slot) {
        destroy_ui_compositor(slot->compositor);
        shadowSubmissionPlanDestroy(slot->shadow_plan);
        basicSubmissionPlanDestroy(slot->primary_plan);
        *slot = SceneSlot{};
    }
    // Inside the set-up, once the primary pass exists (the shadow pass is older): the first hook
    // takes a free slot. A shadow pass without its instanced renderer draws nothing and needs
    // no plan.
    static bool attach_plans(void* owner, renderer_context* context) {
        auto* self = static_cast<SceneSubsystems*>(owner);
        for (SceneSlot& slot : self->slots_) {
            if (slot.context != nullptr) continue;
            slot.context = context;
            self->attached_ = &slot;
            slot.primary_plan = create_primary_scene_plan(context->primary_pass->renderer);
            const ShadowInstanceRenderer* shadows =
                context->shadow_pass == nullptr ? nullptr : context->shadow_pass->renderer;
            slot.shadow_plan = create_shadow_scene_plan(shadows);
            return slot.primary_plan != nullptr &&
                   (shadows == nullptr || slot.shadow_plan != nullptr);
        }
        return false;
    }
    // Inside the set-up, once the UI renderer's device side exists.
    static bool attach_ui_compositor(void* owner, renderer_context* context) {
        SceneSlot* slot = static_cast<SceneSubsystems*>(owner)->attached_;
        if (slot == nullptr || slot->context != context) return false;
        slot->compositor = create_ui_scene_compositor(context->ui_renderer);
        return slot->compositor != nullptr;
    }
};

}  // namespace drav_native
