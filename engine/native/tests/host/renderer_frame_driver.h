#pragma once
// A test-only frame driver: builds the application on a hidden window with a pinned render quality
// and runs one frame through the real passes (primary, post-process when HDR, display) over a
// scene built by hand, then hands back the presented image read from the swapchain. It runs the
// render step's order without a product, so tests can place entities and UI directly.

#include "host/vulkan_host_subsystems.h"
#include "renderer/render_entity.h"
#include "scene/camera.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace drav_frame_driver {

using namespace drav_native;

// Low tier, no HDR: the world is drawn straight into the swapchain image.
RenderQualityPolicy ldr_policy();
// HDR, exposure 1.0, parameters 1.08 and 0.12, bloom off.
RenderQualityPolicy hdr_policy();
// HDR with a pyramid of 4 levels, post quality 2, exposure 1.08, parameters 0.92 and 0.2.
RenderQualityPolicy ultra_like_policy();

// The build's subsystems with a pinned render quality.
class PinnedSubsystems : public VulkanHostSubsystems {
  public:
    explicit PinnedSubsystems(const RenderQualityPolicy* policy) {
        render_quality_override_ = policy;
    }
};

// Red, green and blue of the presented image, whatever the swapchain's channel order.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;
    std::array<int, 3> at(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = rgb.data() + (std::size_t{y} * width + x) * 3;
        return {p[0], p[1], p[2]};
    }
};

// What one frame did besides its picture.
struct FrameReport {
    bool recorded = false;
    BasicSubmissionStats submission{};
    std::uint64_t ui[6]{};
    std::uint64_t world_ui[6]{};
    GpuFrameTiming timing{};
    bool timing_valid = false;
    ShadowPassResult shadow{};            // the shadow pass runs whenever the policy has shadows
    ParticleSubmissionStats particles{};  // with a particle pass
    bool particle_compute = false;        // a compute buffer was submitted
};

class RendererFrameDriver {
  public:
    // Runs inside the package folder (the shaders and fonts); prints what creation printed.
    RendererFrameDriver(const RenderQualityPolicy& policy, std::uint32_t width,
                        std::uint32_t height);
    ~RendererFrameDriver();
    RendererFrameDriver(const RendererFrameDriver&) = delete;
    RendererFrameDriver& operator=(const RendererFrameDriver&) = delete;

    bool ready() const { return app != nullptr && frame != nullptr; }
    // One frame over the entities and, when given, the frame's UI commands.
    Picture run(const std::vector<RenderEntity*>& entities, const ApplicationFrameHead* ui,
                FrameReport* report);
    // An orthographic top view of the x-y plane spanning -half..half world units, depth -1..1.
    void orthographic_top_view(float half);
    // The context's compositor composes the UI commands; the display and world UI draw them.
    bool sync_ui(const ApplicationFrameHead* ui);

    RenderQualityPolicy policy;
    PinnedSubsystems subsystems;
    renderer_context* app = nullptr;
    FrameContext* frame = nullptr;
    HostCamera* camera = nullptr;
    // The 448-byte lighting block: no lights, full scene opacity, ambient 0 until set.
    std::vector<std::uint8_t> lighting;
    void set_ambient(float level);
    // The lighting block's first light: directional, white, at `intensity`.
    void set_directional_light(const float direction[3], float intensity);
    // Asks the shadow pass for a new arena view at `now` and, when one is pending, writes its
    // view-projection, biases and the shadows flag into the lighting block.
    bool update_shadow_view(const float direction[3], double now, bool every_frame);
    std::vector<std::uint8_t> local;
    // With a particle pass the frame runs its emitters: prepared before the shadow pass, drawn
    // after the primary pass's world part, submitted after the primary pass, retired after the
    // fence.
    ParticlePass* particles = nullptr;
    std::vector<HostParticleEmitter*> emitters;
    // With a weapon effects renderer the frame builds its quads from `effect_entities` before the
    // image is acquired and draws them after the world panels, before the explosions.
    WeaponFxRenderer* weapons = nullptr;
    std::vector<RenderEntity*> effect_entities;
    std::string creation_out;
    std::string creation_err;
};

}  // namespace drav_frame_driver
