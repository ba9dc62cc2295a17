// The quick-play attempt's control confirmation and its automatic ready.

#include "drav_game_product/quick_play_control.h"

#include "application_log.h"

#include <fmt/core.h>

namespace drav_game_product {

std::string_view quick_play_stage_name(QuickPlayStage stage) noexcept {
    switch (stage) {
        case QuickPlayStage::SecureConnection:
            return "secure-connection";
        case QuickPlayStage::Deploying:
            return "deploying";
        case QuickPlayStage::Control:
            return "control";
        case QuickPlayStage::Failed:
            return "failed";
    }
    // A value outside the four enumerators lands here and reads as the first stage.
    return "secure-connection";
}

// Phase 0 and numbers above 3 have no word of their own and read as "lobby".
std::string_view match_phase_name(std::uint8_t phase) noexcept {
    switch (phase) {
        case 1:
            return "playing";
        case 2:
            return "game-over";
        case 3:
            return "deploying";
        default:
            return "lobby";
    }
}

// Nothing changes unless a token is held, the pending state is 1, the generation matches the
// pending one and the expected player is confirmed.
bool QuickPlayControl::confirm_pending_control(drav_host_api::LogSink& log,
                                               std::uint64_t generation, bool confirmed,
                                               std::uint8_t player) {
    if (acknowledgement_token == 0 || pending_state != 1 || generation != pending_generation) {
        return false;
    }
    // A generation already confirmed is refused even if a new token has been set for it.
    if (confirmed_state == 1 && generation == confirmed_generation) return false;
    if (player != expected_player || !confirmed) return false;
    confirmed_state = 1;
    confirmed_generation = generation;
    // The token is copied because the log line prints it after the member is cleared; the zero
    // then makes a repeated call fail the first test. These changes stand whatever the log write
    // returns.
    const std::uint64_t token = acknowledgement_token;
    acknowledgement_token = 0;
    stage = QuickPlayStage::Control;
    const std::string line =
        fmt::format("[quick-play] authoritative control confirmed generation={} player={} ack={}",
                    generation, player, token);
    return !application_log::write(log, 1, "quick-play", line);
}

QuickPlayReady::Step QuickPlayReady::observe(const QuickPlayReadyObservation& o) {
    Step out;
    if (!o.pending_control || !o.arena_matches_map || !o.connected || !o.local_player_known ||
        o.epoch == 0 || !o.lobby_present || !o.slot_occupied) {
        return out;
    }
    out.confirm = true;
    // Confirm is set on each qualifying call, ready once per epoch. With epoch 7 seen twice, the
    // first call sets both and the second only confirm.
    if (answered != o.epoch) {
        answered = o.epoch;
        out.ready = true;
        out.line =
            fmt::format("[quick-play] automatic ready submitted generation={} player={} phase={}",
                        o.epoch, o.player, match_phase_name(o.phase));
    }
    return out;
}

}  // namespace drav_game_product
