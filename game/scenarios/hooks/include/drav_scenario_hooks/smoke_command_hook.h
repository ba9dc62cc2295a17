#pragma once
// The smoke commands of the hosted fixtures as a hook of the game: a launch run of the match the
// wall-impact, terrain metal seam, hover glide and ship surface attitude launch scenarios start,
// whose fixture on the hosted server drives the local ship. Once the scenario's automatic ready
// lets its steps run, it writes the fixture's command in place of the player's.

#include "drav_scenario_hooks/run_hook.h"

namespace drav_scenario_hooks {

class SmokeCommandHook final : public RunHook {
  public:
    explicit SmokeCommandHook(drav_game_product::acceptance::SmokeKind kind) noexcept
        : RunHook(kLaunchRun), kind_(kind) {}

    // The fixture's command from what the hosted server's fixture shows (none without a hosted
    // server), always taken; 84 when the fixture the command needs is missing.
    std::expected<drav_game_product::CommandUse, std::uint32_t> shape_command(
        const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
        drav_game_product::LiveCommand& command) override;

    drav_game_product::acceptance::SmokeKind kind() const noexcept { return kind_; }

  private:
    drav_game_product::acceptance::SmokeKind kind_;
};

}  // namespace drav_scenario_hooks
