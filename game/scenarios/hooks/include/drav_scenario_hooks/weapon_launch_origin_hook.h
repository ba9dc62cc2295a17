#pragma once
// The launch-origin run as a hook of the game: the client half of weapon_launch_origin_run.h fed
// from the server half's report and the game's views; the server half
// (weapon_launch_origin_authority.h) is installed on the hosted server at the playtest start.

#include "drav_scenario_hooks/run_hook.h"

#include <cstdint>
#include <memory>

namespace drav_game_product::acceptance::weapon_launch_origin {
class WeaponLaunchOriginRun;
}

namespace drav_scenario_hooks {

namespace weapon_launch_origin {
class LaunchOriginAuthorityRun;
}

class WeaponLaunchOriginHook final : public RunHook {
  public:
    // `view`: side, front, chase, tactical, distant-chase.
    explicit WeaponLaunchOriginHook(std::uint8_t view);
    ~WeaponLaunchOriginHook() override;

    bool arm_hosted(const drav_game_product::RuntimeView& view,
                    drav_game_product::ScenarioActions& actions) override;
    // Takes every frame's command while armed; the run starts with the first, its steps once the
    // server half has its report. 84, or the run's own code, on failure.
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
    // The server half installed on the hosted server; none before the arming.
    const weapon_launch_origin::LaunchOriginAuthorityRun* authority_run() const noexcept {
        return authority_.get();
    }

  private:
    std::uint8_t view_ = 0;
    std::unique_ptr<drav_game_product::acceptance::weapon_launch_origin::WeaponLaunchOriginRun>
        run_;
    std::shared_ptr<weapon_launch_origin::LaunchOriginAuthorityRun> authority_;
};

}  // namespace drav_scenario_hooks
