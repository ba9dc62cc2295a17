#pragma once
// The sky as the arena frame carries it: the skybox mesh whose material channels encode the
// environment for the host's sky shading (and the two preview bytes, which the staged
// publication reads back), and the one log line that describes an environment.

#include "drav_celestial/model.h"
#include "drav_presentation/asset_locator.h"
#include "drav_presentation/scene.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace drav_game_presentation::celestial {

inline constexpr std::string_view kSkyboxAsset = "models/modules/space-skybox.glb";
inline constexpr std::uint32_t kSkyRenderClass = 1;

std::expected<drav_presentation::MeshInstance, drav_presentation::AssetLocatorError> celestial_mesh(
    drav_presentation::PresentationId id, const drav_celestial::CelestialEnvironment& environment,
    drav_presentation::Vec3 centre, std::uint8_t preview_layer_mask,
    std::uint8_t preview_profile_code, float scale);

std::string celestial_environment_log(const drav_celestial::CelestialEnvironment& environment,
                                      std::uint8_t preview_layer_mask,
                                      std::uint8_t preview_profile_code);

}  // namespace drav_game_presentation::celestial
