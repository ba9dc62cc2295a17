#pragma once
// The underpass view suite as a launch run of the match its launch scenario starts. The match's
// start holds the hosted server's bots. Each command holds every control with the lock kept, arms
// the suite on the arena's first relay underpass once both ships are sampled, and puts the local
// ship (and in the target-focus view its target) where the traversal stands, with the suite's
// view requested. After the relay's step the presentation is rebased once the server shows the
// ship at the view's start; after the world presentation the camera is observed. The suite's
// queued lines go to "underpass-camera", its failure lines at level 3.

#include "drav_scenario_hooks/run_hook.h"
#include "drav_scenarios/underpass_camera.h"

namespace drav_scenario_hooks {

class UnderpassCameraHook final : public RunHook {
  public:
    UnderpassCameraHook() noexcept : RunHook(kLaunchRun) {}

    // The hosted server's bots held; false without a hosted server or on one hosted for the LAN.
    bool arm_hosted(const drav_game_product::RuntimeView& view,
                    drav_game_product::ScenarioActions& actions) override;
    // The held command with the lock kept; the arming, the traversal's placements and the view
    // request; 84 when the arena has no underpass the suite can run, the path ran out or the
    // server refuses a placement.
    std::expected<drav_game_product::CommandUse, std::uint32_t> shape_command(
        const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
        drav_game_product::LiveCommand& command) override;
    // While rebasing: the wait for the authoritative start position, then the rebase; 84 on the
    // wait's timeout or a refused rebase.
    std::expected<void, std::uint32_t> on_relay(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;
    // While flying: the camera's observation; 84 on the suite's failure.
    std::expected<void, std::uint32_t> on_tick(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;

    const drav_game_product::UnderpassCameraRun& run() const noexcept { return run_; }

  private:
    std::expected<drav_game_product::CommandUse, std::uint32_t> command_step(
        const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
        drav_game_product::LiveCommand& command);
    std::expected<void, std::uint32_t> rebase_step(const drav_game_product::RuntimeView& view,
                                                   drav_game_product::ScenarioActions& actions);
    std::expected<void, std::uint32_t> observe_step(const drav_game_product::RuntimeView& view,
                                                    drav_game_product::ScenarioActions& actions);
    // The suite's queued lines written in order; false when one is refused.
    bool flush(drav_host_api::LogSink& log);

    drav_game_product::UnderpassCameraRun run_;
};

}  // namespace drav_scenario_hooks
