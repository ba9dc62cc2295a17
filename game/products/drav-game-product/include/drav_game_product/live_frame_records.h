#pragma once
// Records one frame of a live match hands between its steps: what the world presentation step
// leaves for the match UI, and the client's part of the frame's live command.

#include "drav_player_input/action.h"
#include "drav_protocol/input_message.h"

#include <array>
#include <cstdint>

namespace drav_game_product {

// What the world presentation step leaves for the match UI: tag −2 without a hosted server, −3
// for a failure (with its code), otherwise the hosted server's record of the local slot.
struct WorldPresentationResult {
    std::int64_t tag = -2;
    std::uint32_t code = 0;
    std::array<std::uint8_t, 8> bytes{};
    std::uint32_t value = 0;
    std::uint64_t extra = 0;

    friend bool operator==(const WorldPresentationResult&,
                           const WorldPresentationResult&) = default;
};
inline constexpr std::int64_t kNoHostedServer = -2;
inline constexpr std::int64_t kPresentationFailed = -3;

// The client's part of one frame's live command: the pilot frame, the control flags, the
// one-shot requests (bit 0 AcquireTarget, 1 DesignateTower, 2 DeployableRequest), the pointer
// and the actions.
struct LiveClientInputs {
    drav_protocol::InputControlState pilot{};
    std::uint8_t control_flags = 0;
    std::uint8_t requests = 0;
    bool pointer_present = false;
    bool pointer_pressed = false;
    std::int32_t pointer_x = 0;
    std::int32_t pointer_y = 0;
    std::uint32_t viewport_width = 0;
    std::uint32_t viewport_height = 0;
    drav_player_input::ActionSnapshot actions{};
};

}  // namespace drav_game_product
