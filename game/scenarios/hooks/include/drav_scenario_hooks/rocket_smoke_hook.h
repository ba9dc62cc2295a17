#pragma once
// The rocket, flare and targeting smokes as a hook of the game: the run of rocket_smoke_run.h
// fed from the game's views, with the server half of rocket_visual_run.h installed on the hosted
// server at the playtest start and shared with it.

#include "drav_scenario_hooks/run_hook.h"

#include <cstdint>
#include <memory>

namespace drav_game_product::acceptance::rocket_visual {
class RocketSmokeRun;
}
namespace drav_scenario_hooks::rocket_visual {
class RocketVisualRun;
}

namespace drav_scenario_hooks {

class RocketSmokeHook final : public RunHook {
  public:
    // `detonation_review`: 0 none, 1 kinetic, 2 emp.
    RocketSmokeHook(bool ordnance_replay, std::uint8_t detonation_review);
    ~RocketSmokeHook() override;

    // The server half installed on the hosted server (false without one, or when the server
    // refuses it).
    bool arm_hosted(const drav_game_product::RuntimeView& view,
                    drav_game_product::ScenarioActions& actions) override;
    // Takes every frame's command while armed; the run starts with the first.
    std::expected<drav_game_product::CommandUse, std::uint32_t> shape_command(
        const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
        drav_game_product::LiveCommand& command) override;
    std::expected<void, std::uint32_t> on_tick(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;
    std::optional<drav_presentation::Camera> camera() const override;

    bool ordnance_replay() const noexcept { return ordnance_replay_; }
    std::uint8_t detonation_review() const noexcept { return detonation_review_; }
    const drav_game_product::acceptance::rocket_visual::RocketSmokeRun* run() const noexcept {
        return run_.get();
    }
    // The server half once armed; null before.
    const rocket_visual::RocketVisualRun* server_run() const noexcept { return server_run_.get(); }

  private:
    bool ordnance_replay_ = false;
    std::uint8_t detonation_review_ = 0;
    std::unique_ptr<drav_game_product::acceptance::rocket_visual::RocketSmokeRun> run_;
    std::shared_ptr<rocket_visual::RocketVisualRun> server_run_;
};

}  // namespace drav_scenario_hooks
