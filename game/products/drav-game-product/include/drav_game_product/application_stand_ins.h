#pragma once
// Parts of the game the application drives whose own subsystems come later: the official-play
// screen and the community lobby, the settings screens, the lobby overlay and the game controls.
// Each holds only what the application touches today and behaves as an idle part does: nothing
// received, no action, nothing drawn. Their owners replace them in place.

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

namespace drav_host_api {
class ProductHost;
}  // namespace drav_host_api
namespace drav_game_product {
struct GameArenaCandidate;
class RenderedPresentationRelay;
namespace match_ui {
class MatchUi;
}
}  // namespace drav_game_product

namespace drav_game_product {

class GameApplication;

// ---- Match interface and controls.

namespace match_ui {
// Carries out the lobby selection (0 ready, 1 team) of the lobby overlay; nothing to request
// until the overlay is built.
inline void activate_selection(MatchUi&, std::uint8_t) {}
}  // namespace match_ui

struct GameControls {
    bool has_target = false;
    std::uint8_t target = 0;

    friend bool operator==(const GameControls&, const GameControls&) = default;
};

namespace game_controls {
// A target picked from the received roster and ships; none is picked yet.
inline GameControls acquire_target(bool, std::uint8_t, const RenderedPresentationRelay&) {
    return GameControls{};
}
// The previous lock kept or dropped; every lock is dropped yet.
inline GameControls retain_target(const GameControls&, bool, std::uint8_t,
                                  const RenderedPresentationRelay&) {
    return GameControls{};
}
}  // namespace game_controls

// The deployable placement's operator: no surface, no valid preview, no supporting node and no
// owned deployable yet. Tests script its answers.
struct DeployableOperatorControl {
    static constexpr std::uint8_t kValidPreview = 10;

    bool placing = false;
    std::uint8_t scripted_preview = 0;
    std::optional<std::uint16_t> scripted_node;
    std::uint32_t scripted_count = 0;
    bool surface_published = false;

    void update_support_height(const GameArenaCandidate*) {}
    float support_height() const noexcept { return 0.0f; }
    std::uint8_t preview(bool, std::uint8_t, const RenderedPresentationRelay&,
                         const GameArenaCandidate*) const {
        return scripted_preview;
    }
    void publish_surface(bool active) { surface_published = active; }
    std::uint32_t personal_count(bool, std::uint8_t, const RenderedPresentationRelay&) const {
        return scripted_count;
    }
    std::optional<std::uint16_t> supporting_node(std::int32_t, std::int32_t, bool, std::uint8_t,
                                                 const RenderedPresentationRelay&,
                                                 const GameArenaCandidate*) const {
        return scripted_node;
    }
};

}  // namespace drav_game_product
