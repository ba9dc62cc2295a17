#pragma once
// The smoke commands of the hosted fixtures as a hook of the game: a launch run of the match the
// wall-impact, terrain metal seam, hover glide and ship surface attitude launch scenarios start,
// whose fixture on the hosted server drives the local ship. Once the scenario's automatic ready
// lets its steps run, it writes the fixture's command in place of the player's. The hover glide,
// wall impact, terrain/metal seam and surface attitude runs are the hook's own: it installs the
// run's hook on the hosted server when the match starts.

#include "drav_scenario_hooks/frame_commands.h"
#include "drav_scenario_hooks/run_hook.h"

#include <cstdint>
#include <memory>

// The runs are held by pointer: the callers that read them include their headers.
namespace drav_scenario_hooks::hover_glide {
class HoverGlideRun;
}
namespace drav_scenario_hooks::surface_attitude {
class SurfaceAttitudeRun;
}
namespace drav_scenario_hooks::terrain_metal_seam {
class TerrainMetalSeamRun;
}
namespace drav_scenario_hooks::wall_impact {
class WallImpactRun;
}

namespace drav_scenario_hooks {

class SmokeCommandHook final : public RunHook {
  public:
    // `wall_case`: the wall impact run's case (0 straight boost, 1 rift south wall slope).
    explicit SmokeCommandHook(drav_game_product::acceptance::SmokeKind kind,
                              std::uint8_t wall_case = 0) noexcept
        : RunHook(kLaunchRun), kind_(kind), wall_case_(wall_case) {}

    // The hover glide, wall impact, terrain/metal seam or surface attitude run armed on the
    // hosted server (false without one, or when the server refuses it); the other kinds'
    // fixtures the launch scenario armed.
    bool arm_hosted(const drav_game_product::RuntimeView& view,
                    drav_game_product::ScenarioActions& actions) override;

    // The fixture's command from what the hosted server's fixture shows (none without a hosted
    // server), always taken; 84 when the fixture the command needs is missing.
    std::expected<drav_game_product::CommandUse, std::uint32_t> shape_command(
        const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
        drav_game_product::LiveCommand& command) override;

    drav_game_product::acceptance::SmokeKind kind() const noexcept { return kind_; }
    std::uint8_t wall_case() const noexcept { return wall_case_; }

    // The hover glide run once armed; null before and for the other kinds.
    const hover_glide::HoverGlideRun* hover_glide_run() const noexcept {
        return hover_glide_.get();
    }
    // The wall impact run once armed; null before and for the other kinds.
    const wall_impact::WallImpactRun* wall_impact_run() const noexcept {
        return wall_impact_.get();
    }
    // The terrain/metal seam run once armed; null before and for the other kinds.
    const terrain_metal_seam::TerrainMetalSeamRun* terrain_metal_seam_run() const noexcept {
        return terrain_metal_seam_.get();
    }
    // The surface attitude run once armed; null before and for the other kinds.
    const surface_attitude::SurfaceAttitudeRun* surface_attitude_run() const noexcept {
        return surface_attitude_.get();
    }

  private:
    drav_game_product::acceptance::SmokeKind kind_;
    std::uint8_t wall_case_ = 0;
    std::shared_ptr<hover_glide::HoverGlideRun> hover_glide_;
    std::shared_ptr<wall_impact::WallImpactRun> wall_impact_;
    std::shared_ptr<terrain_metal_seam::TerrainMetalSeamRun> terrain_metal_seam_;
    std::shared_ptr<surface_attitude::SurfaceAttitudeRun> surface_attitude_;
};

}  // namespace drav_scenario_hooks
