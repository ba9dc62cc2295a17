#pragma once
// The damage-warning picture run as a hook of the game: it holds the neutral command; once the
// match is played with the player's ship in play it arms the staging run on the hosted server and
// places its fixed camera over the tower's warning anchor; then each frame it observes the
// replicated socket, the published warning and fragment fields and the tower's practical lights,
// and asks that run to destroy the tower when the collapse profile wants it.

#include "drav_protocol/strategic_state.h"
#include "drav_scenario_hooks/run_hook.h"
#include "drav_scenarios/damage_warning_visual.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace arena_data {
struct PreparedArenaData;
}

// The run is held by pointer: the callers that read it include its header.
namespace drav_scenario_hooks::structure_staging {
class DamageWarningAuthorityRun;
}

namespace drav_scenario_hooks {

// Where the run looks at the staged tower: its warning anchor and the fixed camera over it.
struct DamageWarningPlacement {
    std::array<float, 3> anchor{};
    drav_game_product::acceptance::DamageWarningCamera camera;
};
// None when the arena has no socket of the staging's index, the socket's kind cannot hold the
// staged structure, the staging expects no health, or the camera fails the presentation's check.
std::optional<DamageWarningPlacement> place_damage_warning(
    const arena_data::PreparedArenaData& arena,
    const drav_scenarios::structure_staging::DamageWarningStaging& staging);

class DamageWarningHook final : public RunHook {
  public:
    // `team`: the named target's team, 2 for the default target; `kind` the structure it holds.
    DamageWarningHook(drav_scenarios::structure_staging::DamageWarningProfile profile,
                      std::uint8_t team, drav_simulation::power_grid::PowerGridStructureKind kind)
        : RunHook(kHostedRun), run_(profile), team_(team), kind_(kind) {}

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
    const drav_game_product::acceptance::DamageWarningVisualRun& run() const noexcept {
        return run_;
    }

  private:
    std::expected<void, std::uint32_t> stage(const drav_game_product::RuntimeView& view,
                                             drav_game_product::ScenarioActions& actions);
    std::expected<void, std::uint32_t> observe(const drav_game_product::RuntimeView& view,
                                               drav_game_product::ScenarioActions& actions);

    drav_game_product::acceptance::DamageWarningVisualRun run_;
    std::uint8_t team_ = 2;
    drav_simulation::power_grid::PowerGridStructureKind kind_ =
        drav_simulation::power_grid::PowerGridStructureKind::Relay;
    // The hosted half, shared with its hook on the server: armed with the staging.
    std::shared_ptr<structure_staging::DamageWarningAuthorityRun> server_run_;
    // Placed with the staging.
    std::optional<drav_game_product::acceptance::DamageWarningCamera> camera_;
    // The staged socket's replicated record of the previous frame: the published frame a frame
    // observes was drawn from it, so the tower lights' tint is checked against it.
    std::optional<drav_protocol::strategic::StrategicSocketState> drawn_socket_;
};

}  // namespace drav_scenario_hooks
