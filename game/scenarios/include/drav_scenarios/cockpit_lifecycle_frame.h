#pragma once
// What the cockpit lifecycle check reads of the frame just published: its generation, whether
// it holds a world-UI frame and whether that frame is empty, the instruments' SHIELD and ARMOR
// readings, the camera and its explicit up vector, and the visible cockpit interiors.

#include <cstdint>
#include <optional>
#include <string_view>

namespace drav_presentation {
struct PresentationFrame;
}

namespace drav_game_product::acceptance {

inline constexpr std::string_view kCockpitInteriorMarker = "/cockpit-interior-";

struct CockpitPublishedView {
    std::uint64_t generation = 0;
    bool world_ui = false;
    bool world_ui_empty = false;  // no panel and no text
    std::optional<std::uint16_t> shield_reading;
    std::optional<std::uint16_t> armor_reading;
    bool camera = false;
    bool camera_explicit_up = false;
    std::uint32_t visible_interiors = 0;
};

// The readings come from the world-UI texts in paint-list order.
CockpitPublishedView cockpit_published_view(const drav_presentation::PresentationFrame& frame);

}  // namespace drav_game_product::acceptance
