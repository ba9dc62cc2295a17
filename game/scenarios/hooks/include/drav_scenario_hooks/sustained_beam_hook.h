#pragma once
// The sustained beam picture run as a hook of the game: the held beam aimed at the staged target,
// the check of what the world presentation draws, and the proof camera, with the run's staging
// installed on the hosted server at the playtest start.

#include "drav_scenario_hooks/run_hook.h"
#include "drav_scenarios/sustained_beam_visual.h"

#include <cstdint>
#include <memory>
#include <optional>

// The run is held by pointer: the callers that read it include its header.
namespace drav_scenario_hooks::sustained_beam {
class SustainedBeamStaging;
}

namespace drav_scenario_hooks {

class SustainedBeamHook final : public RunHook {
  public:
    // `profile`: 0 contact, 1 no-contact; `view`: 0 side, 1 oblique, 2 gameplay.
    SustainedBeamHook(std::uint8_t profile, std::uint8_t view)
        : RunHook(kHostedRun), profile_(profile), view_(view) {}

    bool arm_hosted(const drav_game_product::RuntimeView& view,
                    drav_game_product::ScenarioActions& actions) override;
    // Takes every frame's command while armed: the shield beam, held on the staged target once
    // the hosted staging has staged it.
    std::expected<drav_game_product::CommandUse, std::uint32_t> shape_command(
        const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
        drav_game_product::LiveCommand& command) override;
    std::expected<void, std::uint32_t> on_tick(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;
    std::optional<drav_presentation::Camera> camera() const override;

    std::uint8_t profile() const noexcept { return profile_; }
    std::uint8_t view() const noexcept { return view_; }
    const std::optional<drav_game_product::acceptance::sustained_beam_visual::SustainedBeamRun>&
    run() const noexcept {
        return run_;
    }

  private:
    std::uint8_t profile_ = 0;
    std::uint8_t view_ = 0;
    // Made at the first command.
    std::optional<drav_game_product::acceptance::sustained_beam_visual::SustainedBeamRun> run_;
    // The hosted half, once armed.
    std::shared_ptr<sustained_beam::SustainedBeamStaging> staging_;
};

}  // namespace drav_scenario_hooks
