#pragma once
// The renderer context's assembly: the host makes the renderer's root (window, device,
// swapchain, quality, device services, passes), the scene's objects it holds (environment
// lighting, the UI renderer, the explosion effects) and takes them apart again in order.

#include "renderer/renderer_context.h"

#include <span>

namespace drav_native {

// Run once the UI renderer's device side exists, inside the set-up, so that the layer above
// attaches what fills its draw list (the compositor); false fails the set-up as a missing UI
// renderer does.
struct UiRendererAttach {
    void* owner;
    bool (*attach)(void* owner, renderer_context* context);
};

// `quality_override`, when given, replaces the selected render quality (tests pin a policy that
// does not depend on the machine).
renderer_context* createApplication(const drav_entry_abi::RawRenderCompositionV1* composition,
                                    const char* default_title, HostSubsystems* subsystems,
                                    const RenderQualityPolicy* quality_override = nullptr,
                                    const UiRendererAttach* ui_attach = nullptr);
void destroyApplication(renderer_context* context);

// One step of destroyApplication after the device is idle and the camera let go: it destroys one
// object of the context and skips it when absent. The steps run in the order listed.
struct ApplicationTeardownStep {
    const char* name;
    void (*run)(renderer_context* context);
};
std::span<const ApplicationTeardownStep> application_teardown_steps();

}  // namespace drav_native
