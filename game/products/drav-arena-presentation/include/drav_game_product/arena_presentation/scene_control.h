#pragma once
// Which camera the match UI asks the arena frame for. Kept apart from arena_presentation.h so
// that the HUD records holding it need not see the arena presentation.

#include <cstdint>
#include <string_view>

namespace drav_game_product::arena_presentation {

enum class MatchUiSceneControl : std::uint8_t {
    Player,
    CloseChase,
    Target,
    Tactical,
    Cockpit,
    Observer,
    Replay,
};

// "Player", "CloseChase", … : the variant's name.
std::string_view to_string(MatchUiSceneControl control) noexcept;

}  // namespace drav_game_product::arena_presentation
