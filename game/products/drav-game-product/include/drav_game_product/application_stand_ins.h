#pragma once
// Parts of the game the application drives whose own subsystems come later. Each holds only what
// the application touches today and behaves as an idle part does: nothing received, no action,
// nothing drawn. Their owners replace them in place.

#include "drav_audio/audio_frame.h"
#include "drav_client_network/network_config.h"
#include "drav_game_product/arena_presentation/frame_inputs.h"
#include "drav_game_product/music/music_values.h"
#include "drav_game_product/player_settings.h"
#include "drav_host_api/community_http.h"
#include "drav_host_api/desktop_settings.h"
#include "drav_host_api/input.h"
#include "drav_player_input/action.h"
#include "drav_presentation/scene.h"
#include "drav_ui/text_edit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace drav_game_product {

// None remain: the match interface, the game controls, the official-play screen, the community
// lobby and the settings screens are the real ones now.

}  // namespace drav_game_product
