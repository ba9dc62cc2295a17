#pragma once
// The arena presentation's cockpit seam: publishes the cockpit instruments for the ship the
// cockpit camera follows, reading its interpolated frame from the world presentation.

// Heavy includes: CockpitPresentation derives from the arena presentation's cockpit seam and holds
// the instruments by value.

#include "drav_game_product/arena_presentation/frame_inputs.h"
#include "drav_game_product/match_ui/cockpit_instruments.h"

namespace drav_game_product {
class WorldPresentation;
}

namespace drav_game_product::match_ui::cockpit {

// The arena presentation's error for a failed cockpit publish.
inline constexpr std::uint16_t kCockpitFailed = 711;

class CockpitPresentation final : public arena_presentation::CockpitInstruments {
  public:
    explicit CockpitPresentation(const WorldPresentation& world) : world_(&world) {}

    std::expected<void, std::uint16_t> publish(drav_presentation::PresentationDraft& draft,
                                               const arena_presentation::MatchUi& match_ui,
                                               const arena_presentation::CockpitSubject& subject,
                                               const drav_ship_data::PreparedShip& view, float dt,
                                               const arena_data::PreparedArenaData& arena) override;
    void hide() noexcept override { instruments.hide(); }

    match_ui::cockpit::CockpitInstruments instruments;

  private:
    const WorldPresentation* world_;
};

}  // namespace drav_game_product::match_ui::cockpit
