/*
 * Counts new collision impacts of the local player by comparing each ship's replicated impact
 * sequence with the one last stored for that player.
 */
#include "drav_game_product/world_presentation/ram_counters.h"

namespace drav_game_product::world_presentation {

void RamCounters::observe(std::span<const drav_protocol::ReplicatedShip> ships,
                          std::optional<std::uint8_t> local_player) noexcept {
    bool local_changed = false;
    bool other_changed = false;
    for (const auto& ship : ships) {
        const auto player = ship.player().value;
        if (player >= sequences_.size()) continue;
        const auto& impact = ship.fields().collision_impact;
        const std::uint32_t sequence = impact ? impact->sequence : 0;
        if (sequence == sequences_[player]) continue;
        sequences_[player] = sequence;
        // An impact that has gone away stores zero without counting, so a later impact counts even
        // if it repeats an earlier number.
        if (sequence == 0) continue;
        if (local_player && *local_player == player) {
            local_changed = true;
        } else {
            other_changed = true;
        }
    }
    if (!local_changed) return;
    ++collision_feedback_events_;
    // Counts only when the local ship and another ship both show a new impact in the same call.
    if (other_changed) ++presentation_events_;
}

void RamCounters::reset() noexcept {
    sequences_ = {};
    presentation_events_ = 0;
    collision_feedback_events_ = 0;
}

}  // namespace drav_game_product::world_presentation
