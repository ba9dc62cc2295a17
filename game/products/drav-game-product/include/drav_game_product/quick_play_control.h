#pragma once
// The quick-play attempt: armed when the official service hands a placed server over, admitted
// once the player is in play, failed by the client network or the admission time-out, and
// confirmed once the server acknowledges the player's control; its automatic ready answers each
// replication epoch while the confirmation is pending.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace drav_host_api {
class LogSink;
}

namespace drav_game_product {

enum class QuickPlayStage : std::uint8_t {
    SecureConnection = 0,
    Deploying = 1,
    Control = 2,
    Failed = 3,
};

// "secure-connection", "deploying", "control", "failed".
std::string_view quick_play_stage_name(QuickPlayStage stage) noexcept;

// The lobby state's match phase as the quick-play lines name it: "lobby" (0), "playing" (1),
// "game-over" (2), "deploying" (3); "lobby" for any other value.
std::string_view match_phase_name(std::uint8_t phase) noexcept;

struct QuickPlayControl {
    std::uint64_t reserved = 0;
    std::uint32_t pending_state = 0;  // 1: a control confirmation is pending
    std::uint64_t pending_generation = 0;
    std::uint32_t confirmed_state = 0;  // 1: confirmed
    std::uint64_t confirmed_generation = 0;
    std::uint32_t admission_state = 0;  // 1: awaiting authoritative admission
    float admission_timer = 0.0f;
    std::uint64_t acknowledgement_token = 0;  // 0: nothing to confirm
    std::uint8_t expected_player = 0;
    bool active = false;
    bool terminal_handled = false;
    QuickPlayStage stage = QuickPlayStage::SecureConnection;
    // The game server's address as the player reads it, for the joining screen's progress line.
    std::string endpoint;

    // A fresh attempt after a successful hand-off: everything cleared, awaiting admission, active.
    void start_attempt() noexcept {
        *this = QuickPlayControl{};
        admission_state = 1;
        active = true;
    }

    // Records the server's confirmation of the expected player's control for the pending
    // generation, once per generation, and writes "[quick-play] authoritative control confirmed
    // generation=… player=… ack=…". True only when that line was refused.
    bool confirm_pending_control(drav_host_api::LogSink& log, std::uint64_t generation,
                                 bool confirmed, std::uint8_t player);

    friend bool operator==(const QuickPlayControl&, const QuickPlayControl&) = default;
};

// What the automatic ready reads of the frame.
struct QuickPlayReadyObservation {
    bool pending_control = false;
    bool arena_matches_map = false;
    bool connected = false;
    bool local_player_known = false;
    std::uint64_t epoch = 0;  // the relay's replication epoch count
    bool lobby_present = false;
    bool slot_occupied = false;
    std::uint8_t player = 0;
    std::uint8_t phase = 0;
};

// The automatic ready of the quick-play attempt: the player readies in the lobby of the server the
// service placed them on, without a press.
struct QuickPlayReady {
    std::optional<std::uint64_t> answered;

    struct Step {
        bool confirm = false;  // the conditions hold: confirm the pending control
        bool ready = false;    // set the command's ready request
        std::optional<std::string> line;
    };
    // Once per replication epoch the ready and its line ("[quick-play] automatic ready submitted
    // generation=… player=… phase=…"); the confirmation in every frame the conditions hold.
    Step observe(const QuickPlayReadyObservation& observation);
};

}  // namespace drav_game_product
