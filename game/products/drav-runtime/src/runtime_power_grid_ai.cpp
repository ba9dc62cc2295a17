// The power-grid AI recorder's place in the runtime: install, take and the per-tick hook.
#include "drav_runtime/power_grid_ai_recorder.h"
#include "drav_runtime/runtime.h"
#include "drav_runtime/runtime_update.h"

namespace drav_runtime {

// Checks the whole setup before creating the recorder, so a refused install leaves none behind. It
// needs twelve players per team and a bot in each slot the recorder covers.
std::expected<void, PowerGridAiRecorderError> DravRuntime::install_power_grid_ai_recorder(
    std::uint64_t seed, std::uint32_t run_length) {
    using K = PowerGridAiRecorderError::Kind;
    if (ai_recorder) return std::unexpected(PowerGridAiRecorderError::of(K::AlreadyInstalled));
    if (!physical_ship_world || !player_control_world || !bot_world || !power_grid_match || !arena)
        return std::unexpected(PowerGridAiRecorderError::of(K::IncompleteAuthorityGraph));
    if (player_control_world->players_per_team() != 12)
        return std::unexpected(PowerGridAiRecorderError::of(K::Roster));
    for (std::uint8_t player = 0; player < kPowerGridAiPlayers; ++player) {
        const auto& slot = player_control_world->slot(drav_gameplay::PlayerId{player});
        if (!slot || slot->authority != PlayerControlAuthority::Bot)
            return std::unexpected(PowerGridAiRecorderError::of(K::Roster));
    }
    // The bots must already run on the seed being recorded. The error carries both values, with
    // the caller's as the expected one.
    if (bot_world->seed() != seed) {
        PowerGridAiRecorderError error = PowerGridAiRecorderError::of(K::SeedMismatch);
        error.expected = seed;
        error.actual = bot_world->seed();
        return std::unexpected(error);
    }
    ai_recorder.emplace(seed, run_length);
    return {};
}

// The recorder object stays installed after its evidence is taken, so this call alone does not
// make room for another install.
std::optional<PowerGridAiEvidence> DravRuntime::take_power_grid_ai_evidence() {
    if (!ai_recorder) return std::nullopt;
    return ai_recorder->take();
}

namespace runtime_update {

// Does nothing and reports success unless the observation is full and has both a recorder and a
// source; otherwise the recorder's own result is passed on.
std::expected<void, PowerGridAiRecorderError> observe_power_grid_ai(
    const PowerGridAiObservation& o) {
    if (!o.full || o.recorder == nullptr || o.source == nullptr) return {};
    return o.recorder->observe(*o.source, o.completed_fixed_tick);
}

}  // namespace runtime_update

}  // namespace drav_runtime
