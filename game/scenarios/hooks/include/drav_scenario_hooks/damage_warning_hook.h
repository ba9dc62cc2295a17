#pragma once
// The damage-warning picture run as a hook of the game: it holds the neutral command; once the
// match is played with the player's ship in play it arms the staging run on the hosted server and
// places its fixed camera over the tower's warning anchor; then each frame it observes the
// replicated socket, the published warning and fragment fields and the tower's practical lights,
// and asks that run to destroy the tower when the collapse profile wants it.

#include "drav_scenario_hooks/run_hook.h"
#include "drav_simulation/power_grid/types.h"

#include <cstdint>
#include <memory>
#include <optional>

// The run's state lives in the source: the callers that read the run include
// drav_scenarios/damage_warning_visual.h.
namespace drav_scenarios::structure_staging {
enum class DamageWarningProfile : std::uint8_t;
}
namespace drav_game_product::acceptance {
class DamageWarningVisualRun;
}

namespace drav_scenario_hooks {

class DamageWarningHook final : public RunHook {
  public:
    // `team`: the named target's team, 2 for the default target; `kind` the structure it holds.
    DamageWarningHook(drav_scenarios::structure_staging::DamageWarningProfile profile,
                      std::uint8_t team, drav_simulation::power_grid::PowerGridStructureKind kind);
    ~DamageWarningHook() override;

    // Takes every frame's command, released.
    std::expected<drav_game_product::CommandUse, std::uint32_t> shape_command(
        const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
        drav_game_product::LiveCommand& command) override;
    // The staging once the ship is in play, then one observation a frame; 84 on any failure.
    std::expected<void, std::uint32_t> on_tick(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;
    std::optional<drav_presentation::Camera> camera() const override;

    std::uint8_t team() const noexcept { return team_; }
    drav_simulation::power_grid::PowerGridStructureKind kind() const noexcept { return kind_; }
    const drav_game_product::acceptance::DamageWarningVisualRun& run() const noexcept;

  private:
    struct State;

    std::expected<void, std::uint32_t> stage(const drav_game_product::RuntimeView& view,
                                             drav_game_product::ScenarioActions& actions);
    std::expected<void, std::uint32_t> observe(const drav_game_product::RuntimeView& view,
                                               drav_game_product::ScenarioActions& actions);

    std::uint8_t team_ = 2;
    drav_simulation::power_grid::PowerGridStructureKind kind_ =
        drav_simulation::power_grid::PowerGridStructureKind::Relay;
    std::unique_ptr<State> state_;
};

}  // namespace drav_scenario_hooks
