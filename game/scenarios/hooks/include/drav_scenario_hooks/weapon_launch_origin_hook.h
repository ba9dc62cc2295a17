#pragma once
// The launch-origin run as a hook of the game: the run of weapon_launch_origin_run.h fed from the
// hosted fixture's report and the game's views, with its fixture armed on the hosted server at
// the playtest start.

#include "drav_scenario_hooks/run_hook.h"

#include <cstdint>
#include <memory>

namespace drav_game_product::acceptance::weapon_launch_origin {
class WeaponLaunchOriginRun;
}

namespace drav_scenario_hooks {

class WeaponLaunchOriginHook final : public RunHook {
  public:
    // `view`: side, front, chase, tactical, distant-chase.
    explicit WeaponLaunchOriginHook(std::uint8_t view);
    ~WeaponLaunchOriginHook() override;

    bool arm_hosted(const drav_game_product::RuntimeView& view,
                    drav_game_product::ScenarioActions& actions) override;
    // Takes every frame's command while armed; the run starts with the first, its steps once the
    // hosted fixture has its report. 84, or the run's own code, on failure.
    std::expected<drav_game_product::CommandUse, std::uint32_t> shape_command(
        const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
        drav_game_product::LiveCommand& command) override;
    // 84, or 816 for a refused peak admission.
    std::expected<void, std::uint32_t> on_tick(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;
    std::optional<drav_presentation::Camera> camera() const override;

    std::uint8_t view() const noexcept { return view_; }
    const drav_game_product::acceptance::weapon_launch_origin::WeaponLaunchOriginRun* run()
        const noexcept {
        return run_.get();
    }

  private:
    std::uint8_t view_ = 0;
    std::unique_ptr<drav_game_product::acceptance::weapon_launch_origin::WeaponLaunchOriginRun>
        run_;
};

}  // namespace drav_scenario_hooks
