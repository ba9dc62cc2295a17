#pragma once
// Which visual fixtures show the front end only on the match screen.

#include <cstdint>

namespace drav_game_product::tooling {

// Whether a visual fixture selector shows the front end only on the match screen: the deck groove
// looks at the arena as a pilot in flight sees it, so no lobby is drawn over its deck.
bool fixture_front_end_in_match_only(std::uint8_t selector) noexcept;

}  // namespace drav_game_product::tooling
