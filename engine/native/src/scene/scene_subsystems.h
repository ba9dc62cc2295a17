#pragma once
// The scene's half of the build's subsystems: over the renderer's half (RendererSubsystems, which
// records GPU work from plain draw data) it holds the CPU state the passes draw from, today the UI
// compositor of each renderer context. The host's VulkanHostSubsystems derives from it.
#include "renderer/renderer_setup.h"
#include "renderer/renderer_subsystems.h"
#include "scene/ui/ui_renderer.h"
#include "scene/ui/ui_scene.h"

#include <cstdint>

namespace drav_native {

// Renderer contexts alive at once with a compositor each (a run holds one).
inline constexpr std::uint32_t kSceneContextCapacity = 4;

// Abstract like its base: the window, text, camera, presentation, audio and residency table
// members are the host's.
class SceneSubsystems : public RendererSubsystems {
  public:
    renderer_context* createApplication(const drav_entry_abi::RawRenderCompositionV1* composition,
                                        const char* default_title) override {
        const UiRendererAttach attach{this, &SceneSubsystems::attach_ui_compositor};
        attached_ = nullptr;
        renderer_context* context = drav_native::createApplication(
            composition, default_title, this, render_quality_override_, &attach);
        // A step after the attachment failed: the context is gone, so is its compositor.
        if (context == nullptr && attached_ != nullptr) release(attached_);
        attached_ = nullptr;
        return context;
    }
    void destroyApplication(renderer_context* context) override {
        if (UiSceneSlot* slot = slot_of(context); slot != nullptr) release(slot);
        drav_native::destroyApplication(context);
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

    // The compositor that fills the context's UI draw list (none for an unknown context).
    UiRenderer* ui_compositor(const renderer_context* context) const {
        for (const UiSceneSlot& slot : ui_slots_)
            if (context != nullptr && slot.context == context) return slot.compositor;
        return nullptr;
    }

  private:
    struct UiSceneSlot {
        const renderer_context* context = nullptr;
        UiRenderer* compositor = nullptr;
    };
    UiSceneSlot ui_slots_[kSceneContextCapacity];
    UiSceneSlot* attached_ = nullptr;  // the slot the running set-up attached

    UiSceneSlot* slot_of(const renderer_context* context) {
        for (UiSceneSlot& slot : ui_slots_)
            if (context != nullptr && slot.context == context) return &slot;
        return nullptr;
    }
    static void release(UiSceneSlot* slot) {
        destroy_ui_compositor(slot->compositor);
        *slot = UiSceneSlot{};
    }
    // Inside the set-up, once the UI renderer's device side exists.
    static bool attach_ui_compositor(void* owner, renderer_context* context) {
        auto* self = static_cast<SceneSubsystems*>(owner);
        for (UiSceneSlot& slot : self->ui_slots_) {
            if (slot.context != nullptr) continue;
            UiRenderer* compositor = create_ui_scene_compositor(context->ui_renderer);
            if (compositor == nullptr) return false;
            slot = UiSceneSlot{context, compositor};
            self->attached_ = &slot;
            return true;
        }
        return false;
    }
};

}  // namespace drav_native
