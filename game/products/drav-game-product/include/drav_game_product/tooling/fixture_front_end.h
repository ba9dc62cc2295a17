#pragma once
// Which visual fixtures show the arena without the front end and the match UI.

#include <cstdint>

namespace drav_game_product::tooling {

// Whether a visual fixture selector shows the arena alone, without the front end or the match UI
// over it: the deck groove looks at a deck as the arena's own presentation draws it, and neither
// the lobby nor the pre-match panel may cover it.
bool fixture_shows_arena_alone(std::uint8_t selector) noexcept;

}  // namespace drav_game_product::tooling
