// The live-combat fixture's runtime operations over the current match and roster.
#include <vector>

#include "drav_runtime/live_combat_acceptance.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/runtime.h"

namespace drav_runtime {

namespace {

namespace pg = drav_simulation::power_grid;
using Kind = LiveCombatRefusal::Kind;

}  // namespace

std::expected<PowerGridLiveCombatPlan, LiveCombatRefusal> DravRuntime::power_grid_live_combat_plan()
    const {
    if (!power_grid_match) return std::unexpected(LiveCombatRefusal{Kind::MissingMatch});
    const pg::PowerGridMatch& match = *power_grid_match;
    const auto hangar =
        static_cast<std::uint8_t>(pg::hangar_number(match.hangar_of_team(drav_gameplay::Team::B)));
    const std::uint8_t requirement = match.rules().required_defence_branches;
    // The topology steps come first; the roster is read only for a plan that has its sockets.
    auto sockets = live_combat_acceptance::plan(match.topology(), hangar, requirement, {});
    if (!sockets && sockets.error().kind != Kind::EmptyRoster) return sockets;
    if (!player_control_world) return std::unexpected(LiveCombatRefusal{Kind::MissingControlWorld});
    if (!physical_ship_world) return std::unexpected(LiveCombatRefusal{Kind::MissingPhysicalWorld});
    const std::size_t players = std::size_t{player_control_world->players_per_team()} * 2;
    std::vector<LiveCombatRosterSlot> roster(std::min(players, kShipSlots));
    for (std::size_t i = 0; i < roster.size(); ++i) {
        const drav_gameplay::PlayerId player{static_cast<std::uint8_t>(i)};
        const auto& slot = player_control_world->slot(player);
        const auto ship = physical_player_ship(player);
        roster[i] = {slot.has_value(), ship && ship->active,
                     slot && slot->team == drav_gameplay::Team::B};
    }
    return live_combat_acceptance::plan(match.topology(), hangar, requirement, roster);
}

std::expected<std::array<std::int32_t, 2>, LiveCombatRefusal>
DravRuntime::power_grid_live_combat_staging_position(pg::SocketIndex socket) const {
    if (!power_grid_match) return std::unexpected(LiveCombatRefusal{Kind::MissingMatch});
    return live_combat_acceptance::staging_position(power_grid_match->topology(), socket,
                                                    power_grid_match->rules().construction_range);
}

std::expected<void, LiveCombatRefusal> DravRuntime::advance_power_grid_live_combat_ticks(
    std::uint32_t count) {
    if (!power_grid_match) return std::unexpected(LiveCombatRefusal{Kind::MissingMatch});
    for (std::uint32_t i = 0; i < count; ++i) {
        if (auto ticked = power_grid_match->advance_tick_with_deployable_collisions({}); !ticked) {
            LiveCombatRefusal refusal{Kind::Tick};
            refusal.tick = ticked.error();
            return std::unexpected(refusal);
        }
    }
    return {};
}

}  // namespace drav_runtime
