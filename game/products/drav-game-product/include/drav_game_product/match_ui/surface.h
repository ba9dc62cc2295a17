#pragma once
// The camera surface of a frame: the view and projection matrices (column-major) through which
// the overlay and the tracking HUD project world points onto the canvas, with the viewport,
// the camera position, its forward vector and its heading.

#include "drav_host_api/presentation_surface.h"
#include "drav_presentation/scene.h"

#include <cstdint>

namespace drav_game_product::match_ui {

struct CameraSurface {
    drav_host_api::PresentationSurfaceSnapshot surface;
    bool valid = false;
};

// Width in the low 32 bits, height in the high 32 bits.
constexpr std::uint64_t pack_viewport(std::uint32_t width, std::uint32_t height) noexcept {
    return std::uint64_t{width} | (std::uint64_t{height} << 32);
}

// Writes the surface and sets the flag when the camera is valid, both viewport sizes are
// non-zero and the result checks out; otherwise only clears the flag.
void current_camera_surface(CameraSurface& out, std::uint64_t viewport,
                            const drav_presentation::Camera& camera);

}  // namespace drav_game_product::match_ui
