// The runtime's door to its bots: starting them for a match and reading their snapshots.

#include "drav_runtime/runtime.h"
#include "drav_runtime/simulation_seed.h"

namespace drav_runtime {

// The checks run in a fixed order and the first one that fails decides the error. The bot world is
// stored only after creation succeeds, so a failed start leaves the runtime as it was and can be
// tried again.
std::expected<void, BotWorldStartError> DravRuntime::start_bot_world() {
    using bot_world::BotWorldStartErrorKind;
    if (phase == RuntimePhase::Stopped) {
        BotWorldStartError error = BotWorldStartError::of(
            BotWorldStartErrorKind::RuntimeStopped, "cannot start bot world while runtime is ");
        // Completes the message with the phase name. Whether the append succeeded is ignored,
        // since the error kind is already set.
        [[maybe_unused]] const bool written = error.text.write_str(to_debug_string(phase));
        return std::unexpected(error);
    }
    // A second start is refused, so running bots are not replaced.
    if (bot_world) {
        return std::unexpected(BotWorldStartError::of(BotWorldStartErrorKind::AlreadyActive,
                                                      "authoritative bot world already active"));
    }
    if (!arena) {
        return std::unexpected(BotWorldStartError::of(BotWorldStartErrorKind::ArenaMissing,
                                                      "bot world requires an admitted arena"));
    }
    if (active_ship() == nullptr) {
        return std::unexpected(BotWorldStartError::of(BotWorldStartErrorKind::ShipMissing,
                                                      "bot world requires an admitted ship"));
    }
    if (!power_grid_match) {
        return std::unexpected(BotWorldStartError::of(BotWorldStartErrorKind::MatchMissing,
                                                      "bot world requires a power-grid match"));
    }
    if (!player_control_world) {
        return std::unexpected(BotWorldStartError::of(BotWorldStartErrorKind::PlayerControlMissing,
                                                      "bot world requires a player-control world"));
    }
    // An override wins over the seed derived from the arena id. The argument of value_or is
    // evaluated either way, so this line relies on the arena check above.
    const std::uint64_t seed =
        bot_seed_override.value_or(simulation_seed::arena_battle_seed(arena->arena_id));
    auto created = AuthoritativeBotWorld::create(*player_control_world, *power_grid_match, *arena,
                                                 arena->source_gameplay_sha256, seed);
    if (!created) return std::unexpected(created.error());
    bot_world.emplace(std::move(*created));
    return {};
}

// Without a bot world the result is empty; otherwise the player index goes on unchecked to
// pilot_snapshot.
std::optional<bot_world::BotPilotSnapshot> DravRuntime::bot_pilot(std::size_t player) const {
    if (!bot_world) return std::nullopt;
    return bot_world->pilot_snapshot(player);
}

std::optional<bot_world::BotWorldSnapshot> DravRuntime::bot_world_snapshot() const {
    if (!bot_world) return std::nullopt;
    return bot_world->snapshot();
}

}  // namespace drav_runtime
