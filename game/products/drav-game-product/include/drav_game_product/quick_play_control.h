#pragma once
// The quick-play attempt: armed when the official service hands a placed server over, admitted
// once the player is in play, failed by the client network or the admission time-out, and
// confirmed once the server acknowledges the player's control.

#include <array>
#include <cstdint>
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

}  // namespace drav_game_product
