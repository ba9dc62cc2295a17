#pragma once
// The camera rig suite as a launch run of the match its launch scenario starts. Each command holds
// the controls with the lock kept and the cannon raised; once the local ship locks, has 30
// recorded frames and articulates its cannon, the suite's stages walk every match view (with the
// tactical proof relocation on the hosted server and the observer's subject cycle), then the
// cockpit/chase cycles and the cockpit motion run. After each publication the suite proves what
// the frame shows: the articulated cannon, the replay timeline, the target, tactical, observer,
// cockpit and replay views, the cockpit's sight and motion, then the pass line. Lines go to
// "camera-rig-scenario".

#include "drav_scenario_hooks/run_hook.h"
#include "drav_scenarios/camera_rig.h"

#include <string_view>

namespace drav_client_network::world_interpolation {
struct InterpolatedShipFrame;
}

namespace drav_scenario_hooks {

class CameraRigHook final : public RunHook {
  public:
    CameraRigHook() noexcept : RunHook(kLaunchRun) {}

    // The frame's command of the suite's plan; 84 when a relocation or the observer's cycle
    // fails or a line is refused.
    std::expected<drav_game_product::CommandUse, std::uint32_t> shape_command(
        const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
        drav_game_product::LiveCommand& command) override;
    // The proofs of the frame just published; 84 on a failed proof or a refused line.
    std::expected<void, std::uint32_t> on_published(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;

    const drav_game_product::acceptance::CameraRigRun& run() const noexcept { return run_; }

  private:
    // The proofs of one publication, a step each.
    struct Report;

    std::expected<drav_game_product::CommandUse, std::uint32_t> command_step(
        const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
        drav_game_product::LiveCommand& command);
    std::expected<void, std::uint32_t> report_step(const drav_game_product::RuntimeView& view,
                                                   drav_game_product::ScenarioActions& actions);
    // The cockpit sight against the cannon sight paint the frame published; 84 with its reason
    // line.
    std::expected<void, std::uint32_t> check_sight(
        const drav_game_product::RuntimeView& view, drav_host_api::LogSink& log,
        const drav_client_network::world_interpolation::InterpolatedShipFrame& subject,
        const drav_ship_data::PreparedShip& product);

    drav_game_product::acceptance::CameraRigRun run_;
};

}  // namespace drav_scenario_hooks
