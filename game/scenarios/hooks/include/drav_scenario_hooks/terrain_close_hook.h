#pragma once
// The close-terrain run as a hook of the game: the playtest start finds the arena's terrain
// station and holds the hosted server's bots; once the match plays, the run moves the local ship
// onto the station with the neutral command, and from then on judges each published frame until
// the chase camera has settled high and far enough from the ship.

#include "drav_scenario_hooks/run_hook.h"
#include "drav_scenarios/terrain_close.h"

#include <cstdint>
#include <optional>
#include <string>

namespace drav_scenario_hooks {

// A run whose fixture the playtest start arms; editor and asset-preview launches may arm it too,
// where it waits for a match that never starts.
inline constexpr drav_game_product::ScenarioTraits kStationRun{.playtest_only = false,
                                                               .hosted_fixture = true};

class TerrainCloseHook final : public RunHook {
  public:
    TerrainCloseHook() noexcept : RunHook(kStationRun) {}

    // The station on the current arena and the hosted server's bots held; false without an arena
    // or a hosted server, or when no cell qualifies.
    bool arm_hosted(const drav_game_product::RuntimeView& view,
                    drav_game_product::ScenarioActions& actions) override;
    // The neutral command; once the match plays with the local player known, the ship moved onto
    // the station and the armed line written (84 when the server refuses or the line is refused).
    std::expected<drav_game_product::CommandUse, std::uint32_t> shape_command(
        const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
        drav_game_product::LiveCommand& command) override;
    // Once staged, the check of the frame just published; 84 on its failure.
    std::expected<void, std::uint32_t> on_published(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;

    bool staged() const noexcept {
        return run_.state() !=
               drav_game_product::acceptance_terrain_close::TerrainCloseState::Staging;
    }
    const std::optional<drav_game_product::acceptance_terrain_close::TerrainCloseStation>& station()
        const noexcept {
        return station_;
    }
    const drav_game_product::acceptance_terrain_close::TerrainCloseRun& run() const noexcept {
        return run_;
    }

  private:
    std::string arena_id_;
    std::optional<drav_game_product::acceptance_terrain_close::TerrainCloseStation> station_;
    drav_game_product::acceptance_terrain_close::TerrainCloseRun run_;
};

}  // namespace drav_scenario_hooks
