#pragma once
// The cockpit view's camera inside the ship's pressure cell, and the acceptance check that the
// published frame keeps the camera, the hull and the instrument panels together.

#include "drav_client_network/world_interpolation.h"
#include "drav_presentation/scene.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace arena_data {
struct PreparedArenaData;
}
namespace drav_ship_data {
struct ShipManifest;
}
namespace drav_presentation {
struct PresentationFrame;
}

namespace drav_game_product::world_presentation {

namespace cockpit {

// The only ship with a cockpit interior.
inline constexpr std::string_view kCockpitShip = "vu-r2-zozerarari";

// The head inside the cell at the eye anchor, shaken by at most 8 cm, banking with the hull;
// none for another ship, a ship without a cell or without its eye anchor.
std::optional<drav_presentation::Camera> cockpit_camera(
    const drav_client_network::InterpolatedShipFrame& ship,
    const drav_ship_data::ShipManifest& manifest, std::uint8_t field_of_view,
    std::uint8_t motion_percent, const std::optional<std::array<float, 6>>& shake,
    float aspect_ratio, const arena_data::PreparedArenaData* arena) noexcept;

}  // namespace cockpit

namespace motion_acceptance {

struct PlacementPass {
    float head_clearance = 0.0f;
    float panel_deviation = 0.0f;
    std::uint32_t speed = 0;
};

// The published ship mesh id of a player.
std::uint64_t ship_mesh_id(std::uint8_t player) noexcept;

// The first failing check's text, or the pass values.
std::expected<PlacementPass, std::string_view> verify_placement(
    const drav_presentation::PresentationFrame& frame,
    const drav_client_network::InterpolatedShipFrame& subject,
    const drav_ship_data::ShipManifest& manifest);

// An optional "+", decimal digits that fit 32 bits, then " M/S"; nothing else reads.
std::optional<std::uint32_t> speed_reading(std::string_view text) noexcept;

}  // namespace motion_acceptance

struct CockpitMotionEvidence {
    float distance = 0.0f;
    float speed = 0.0f;
    float heading_cosine = 1.0f;
    float panel_error = 0.0f;
    float head_clearance = 0.0f;
    std::uint16_t samples = 0;
    bool live_speed_changed = false;

    std::string report() const;
};

}  // namespace drav_game_product::world_presentation
