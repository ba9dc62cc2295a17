/*
 * Connects the arena presentation's cockpit call to the retained screens: it takes the followed
 * ship from world_ rather than from the subject argument, hands it to instruments with the ship's
 * manifest, and reduces an instrument failure to one code.
 */
#include "drav_game_product/match_ui/cockpit_presentation.h"

#include "drav_game_product/match_ui/match_ui.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_ship_data/prepared_ship.h"

namespace drav_game_product::match_ui::cockpit {

std::expected<void, std::uint16_t> CockpitPresentation::publish(
    drav_presentation::PresentationDraft& draft, const arena_presentation::MatchUi& match_ui,
    const arena_presentation::CockpitSubject&, const drav_ship_data::PreparedShip& view, float dt,
    const arena_data::PreparedArenaData& arena) {
    const auto* overlay = dynamic_cast<const MatchUi*>(&match_ui);
    const auto* subject = world_->cockpit_subject_ship();
    // Another UI type or no followed ship counts as success with nothing drawn.
    if (overlay == nullptr || subject == nullptr) return {};
    auto published = instruments.publish(draft, *overlay, *subject, view.manifest(), dt, &arena);
    if (!published) return std::unexpected(kCockpitFailed);
    return {};
}

}  // namespace drav_game_product::match_ui::cockpit
