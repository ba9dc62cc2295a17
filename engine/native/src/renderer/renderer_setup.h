#pragma once
// The renderer context's assembly: the host makes the renderer's root (window, device,
// swapchain, quality, device services, passes), the scene's objects it holds (environment
// lighting, the UI renderer, the explosion effects) and takes them apart again in order.

#include "renderer/renderer_context.h"

#include <span>

namespace drav_native {

// The layer above attaches the CPU state the passes draw from inside the set-up, each hook once
// its pass exists: `primary` after the primary pass (the plan its instanced renderer draws),
// `ui` after the UI renderer's device side (the compositor that fills its draw list). A hook's
// false fails the set-up as a failure to create that pass does.
struct ApplicationSceneAttach {
    void* owner;
    bool (*primary)(void* owner, renderer_context* context);
    bool (*ui)(void* owner, renderer_context* context);
};

// `quality_override`, when given, replaces the selected render quality (tests pin a policy that
// does not depend on the machine).
renderer_context* createApplication(const drav_entry_abi::RawRenderCompositionV1* composition,
                                    const char* default_title, HostSubsystems* subsystems,
                                    const RenderQualityPolicy* quality_override = nullptr,
                                    const ApplicationSceneAttach* scene_attach = nullptr);
void destroyApplication(renderer_context* context);

// One step of destroyApplication after the device is idle and the camera let go: it destroys one
// object of the context and skips it when absent. The steps run in the order listed.
struct ApplicationTeardownStep {
    const char* name;
    void (*run)(renderer_context* context);
};
std::span<const ApplicationTeardownStep> application_teardown_steps();

}  // namespace drav_native
