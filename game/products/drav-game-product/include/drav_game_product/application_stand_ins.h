#pragma once
// Parts of the game the application drives whose own subsystems come later: the front end and
// the community lobby, the match interface and the game controls. Each holds only what the
// application touches today and behaves as an idle part does: nothing received, no action, nothing
// drawn. Their owners replace them in place.

#include "drav_audio/audio_frame.h"
#include "drav_game_product/arena_presentation/frame_inputs.h"
#include "drav_game_product/music/music_values.h"
#include "drav_game_product/player_settings.h"
#include "drav_host_api/desktop_settings.h"
#include "drav_host_api/input.h"
#include "drav_player_input/action.h"
#include "drav_presentation/scene.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace drav_game_product {

class GameApplication;

// ---- Match interface and controls.

struct GameControls {
    bool has_target = false;
    std::uint8_t target = 0;

    friend bool operator==(const GameControls&, const GameControls&) = default;
};

struct DeployableOperatorControl {
    bool placing = false;
};

}  // namespace drav_game_product
