#pragma once
// The front end's drawing helpers: the title ship, the root map selector, the settings banner,
// arena display names and the two texts of the gameplay-recording status.

#include "drav_host_api/desktop_settings.h"
#include "drav_presentation/push_outcome.h"
#include "drav_presentation/scene.h"
#include "drav_presentation/ui_paint.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace drav_presentation {
class PresentationDraft;
}
namespace drav_ship_data {
class PreparedShip;
}
namespace drav_game_product::settings {
struct SettingsBannerPresentation;
}
namespace drav_game_product {
using settings::SettingsBannerPresentation;
}

namespace drav_game_product::frontend {
class GameFrontend;
struct FrontendArenaScene;
}  // namespace drav_game_product::frontend

namespace drav_game_product::frontend::rendering {

inline constexpr std::uint64_t kTitleHullId = 0xB000000000000001ull;
inline constexpr std::uint64_t kTitleCannonId = 0xB000000000000002ull;

// The title's map selector, in canvas units: the previous and next buttons either side of the
// chosen map's name, which the pointer's hits share.
struct MapSelectorButton {
    std::int32_t x;
    std::int32_t width;
};
inline constexpr std::int32_t kMapSelectorTop = 132;
inline constexpr std::int32_t kMapSelectorHeight = 44;
inline constexpr MapSelectorButton kPreviousMapButton{48, 136};
inline constexpr MapSelectorButton kMapNameButton{188, 274};
inline constexpr MapSelectorButton kNextMapButton{466, 110};
static_assert(kPreviousMapButton.x + kPreviousMapButton.width < kMapNameButton.x &&
              kMapNameButton.x + kMapNameButton.width < kNextMapButton.x);

// The hull (and, when the ship's cannon resolves, the cannon) of "vu-r2-zozerarari"; invalid
// for any other ship.
drav_presentation::PushOutcome publish_title_ship(drav_presentation::PresentationDraft& draft,
                                                  const drav_ship_data::PreparedShip& ship,
                                                  drav_presentation::Vec3 position,
                                                  std::uint8_t shown);
drav_presentation::PushOutcome publish_root_map_selector(const GameFrontend& frontend,
                                                         drav_presentation::UiPaintList& list,
                                                         const FrontendArenaScene& scene);
drav_presentation::PushOutcome publish_settings_banner(drav_presentation::UiPaintList& list,
                                                       const SettingsBannerPresentation& banner);
// Pieces between "-" and "_", each lower-cased with its first character upper-cased, joined by
// blanks; "Unknown Arena" when nothing is left.
std::string arena_display_name(std::string_view arena_id);
std::string format_recording_bytes(std::uint64_t bytes);
std::string recording_status_detail(const drav_host_api::GameplayRecordingSnapshot& snapshot,
                                    bool mixed_audio);

}  // namespace drav_game_product::frontend::rendering
