#pragma once
// The start of the model residency inside the application's initialize: the session opened on
// the one-resource bootstrap manifest, and the record holding the worker that reads the runtime
// model catalogue.

#include "drav_game_product/model_residency/model.h"
#include "drav_host_api/desktop_settings.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

namespace drav_host_api {
class ProductHost;
}

namespace drav_game_product::model_residency {

class GameModelResidency;

// The quality byte of the celestial body cache from the host's graphics settings: the active
// tier (bits 40 to 47 of the settings word), 255 when the host has none.
std::uint8_t celestial_quality(const std::optional<drav_host_api::GraphicsSettings>& settings);

struct Bootstrap {
    // Fails the initialization with 90 when the catalogue grant, the bootstrap manifest, the
    // session or the worker thread cannot be had; what was built is dropped.
    static std::expected<std::unique_ptr<GameModelResidency>, std::uint32_t> start(
        drav_host_api::ProductHost& host, ErrorLines errors = standard_error_lines());
};

}  // namespace drav_game_product::model_residency
