#pragma once
// The primary pass's scene half: the primary plan, made under the instanced renderer's settings,
// and the frame's sync that prepares the plan over the visible entities, publishes its output to
// the renderer and commits the detail tiers it chose before the renderer copies the output.
// Main thread only.

namespace drav_native {

struct BasicInstanceRenderer;
struct BasicSubmissionPlan;
struct HostCamera;
struct PrimaryPass;
struct RenderVisibleEntityList;

// None without a renderer or when the plan cannot be allocated; the renderer reads the fresh
// plan's (empty) output until the first sync.
BasicSubmissionPlan* create_primary_scene_plan(BasicInstanceRenderer* renderer);

// Everything of a sync but the copy: the renderer ready, the plan prepared and its output
// published (also when the prepare fails, so that recordings see what the plan holds), the
// instances within the stream and the plan's tiers committed.
bool prepare_basic_instance_scene(BasicSubmissionPlan* plan, BasicInstanceRenderer* renderer,
                                  const RenderVisibleEntityList* visible, const HostCamera* camera,
                                  const void* lighting_uniform, const void* local_lighting_uniform);
// The above for the pass's renderer, then the pass's copy into its mappings.
bool sync_primary_scene(BasicSubmissionPlan* plan, PrimaryPass* pass,
                        const RenderVisibleEntityList* visible, const HostCamera* camera,
                        const void* lighting_uniform, const void* local_lighting_uniform);

}  // namespace drav_native
