/*
 * Small builders shared by the visual fixtures: cameras, a store without UI or particle capacity,
 * lights, and the names of a model's reduced and coarse levels.
 */
#include "drav_game_product/tooling/fixture_common.h"

#include "drav_core/float_text.h"
#include "drav_presentation/store.h"

namespace drav_game_product::tooling {

// Only fills in the values; nothing is checked here, so fixtures that put the camera in a draft
// test is_valid() themselves.
drav_presentation::Camera phase_camera(drav_presentation::Vec3 eye, drav_presentation::Vec3 target,
                                       float fov_degrees, float far_clip) noexcept {
    drav_presentation::Camera camera;
    camera.up = std::nullopt;
    camera.eye = eye;
    camera.target = target;
    camera.vertical_fov_degrees = fov_degrees;
    camera.near_clip = 0.1f;
    camera.far_clip = far_clip;
    camera.projection_offset = 0.0f;
    return camera;
}

std::string float_text(float value) {
    return std::string(drav_core::text::shortest_float(value).view());
}

}  // namespace drav_game_product::tooling

namespace drav_game_product::tooling {

// The mesh count is the one capacity the caller sets. The UI capacities and the emitter count are
// zero, so a scene built on this store must do without them.
drav_presentation::PresentationStore isolated_store(std::uint64_t meshes) {
    drav_presentation::PresentationCapacities capacities;
    capacities.mesh_capacity = meshes;
    capacities.ui_command_capacity = 0;
    capacities.ui_text_capacity = 0;
    capacities.ui_image_capacity = 0;
    return drav_presentation::PresentationStore::new_with_particle_emitters(capacities, 0);
}

// The id must be one that PresentationId accepts, because the result is unwrapped without a check.
// The same holds for ambient_light().
drav_presentation::SceneLight directional_light(std::uint64_t id, drav_presentation::Vec3 color,
                                                drav_presentation::Vec3 direction,
                                                float intensity) noexcept {
    drav_presentation::SceneLight light{
        drav_presentation::PresentationId::try_new(id).value(), {}, {}, {}};
    light.color = color;
    light.direction = direction;
    light.intensity = intensity;
    light.kind = static_cast<std::uint8_t>(drav_presentation::SceneLightKind::Directional);
    return light;
}

// Direction keeps its initial value, as an ambient light has none to give.
drav_presentation::SceneLight ambient_light(std::uint64_t id, drav_presentation::Vec3 color,
                                            float intensity) noexcept {
    drav_presentation::SceneLight light{
        drav_presentation::PresentationId::try_new(id).value(), {}, {}, {}};
    light.color = color;
    light.intensity = intensity;
    light.kind = static_cast<std::uint8_t>(drav_presentation::SceneLightKind::Ambient);
    return light;
}

// Inserts the level suffix before the extension: "a/b.glb" becomes "a/b-lod1.glb" and
// "a/b-lod2.glb". Fails when the extension is missing or either new name is refused as a locator,
// so callers get both names or none.
std::expected<ModelLevels, std::uint32_t> model_levels(std::string_view model) {
    constexpr std::string_view kExtension = ".glb";
    if (model.size() < kExtension.size() || !model.ends_with(kExtension)) {
        return std::unexpected(kFixtureFailed);
    }
    // The suffix test above keeps this unsigned subtraction from wrapping.
    const std::string_view stem = model.substr(0, model.size() - kExtension.size());
    ModelLevels levels{std::string(stem) + "-lod1.glb", std::string(stem) + "-lod2.glb"};
    if (!drav_presentation::AssetLocator::try_new(levels.reduced) ||
        !drav_presentation::AssetLocator::try_new(levels.coarse)) {
        return std::unexpected(kFixtureFailed);
    }
    return levels;
}

}  // namespace drav_game_product::tooling
