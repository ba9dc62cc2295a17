#pragma once
// The shadow pass's scene half: the shadow plan, made under the shadow renderer's culling switch,
// and the source through which the pass asks it for the casters of a refresh (every render entity
// against the light's clip volume, reusing the tiers the primary plan committed that frame).
// Main thread only.

#include "renderer/shadow_draw_data.h"

#include <cstdint>

namespace drav_native {

struct RenderEntity;
struct ShadowInstanceRenderer;
struct ShadowSubmissionPlan;

// What one refresh plans: all render entities and the primary plan's frame.
struct ShadowSceneCasters {
    ShadowSubmissionPlan* plan;
    RenderEntity* const* entities;
    std::uint64_t count;
    std::uint64_t frame_index;
};

// None without a renderer or when the plan cannot be allocated.
ShadowSubmissionPlan* create_shadow_scene_plan(const ShadowInstanceRenderer* renderer);
// The source over `casters`, which must outlive the recording it is handed to.
ShadowDrawSource shadow_scene_source(const ShadowSceneCasters* casters);

}  // namespace drav_native
