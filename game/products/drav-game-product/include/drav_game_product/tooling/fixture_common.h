#pragma once
// What the renderer-owned visual fixtures share: a phase (a fixed camera with its name and
// evidence word), the camera constructor, and the numbers of their log lines.

#include "drav_presentation/scene.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace drav_game_product::tooling {

// A fixture that finds no subject, or whose scene is refused, ends the run with this code.
inline constexpr std::uint32_t kFixtureFailed = 79;

// The isolated scenes lay out their modules and cameras on cells of 60 units, while the module
// models are sized for the arenas' cells of 16: their meshes are drawn 3.75 times larger.
inline constexpr float kIsolatedModuleScale = 3.75f;

// A fixed view of a fixture: its camera, its name and the evidence word of its capture.
struct FixturePhase {
    drav_presentation::Camera camera;
    std::string_view name;
    std::string_view evidence;
};

// A camera without an explicit up vector and without a projection offset, near plane 0.1.
drav_presentation::Camera phase_camera(drav_presentation::Vec3 eye, drav_presentation::Vec3 target,
                                       float fov_degrees, float far_clip) noexcept;

// The shortest text that reads back as the same 32-bit float ("12.5", "-75", "0.1").
std::string float_text(float value);

}  // namespace drav_game_product::tooling

namespace drav_presentation {
class PresentationStore;
}

namespace drav_game_product::tooling {

// The store of an isolated fixture scene: `meshes` meshes, no UI, no particle emitters.
drav_presentation::PresentationStore isolated_store(std::uint64_t meshes);

// A directional or ambient light of an isolated scene.
drav_presentation::SceneLight directional_light(std::uint64_t id, drav_presentation::Vec3 color,
                                                drav_presentation::Vec3 direction,
                                                float intensity) noexcept;
drav_presentation::SceneLight ambient_light(std::uint64_t id, drav_presentation::Vec3 color,
                                            float intensity) noexcept;

// The reduced and coarse levels of a model path ("<stem>-lod1.glb", "<stem>-lod2.glb"); 79 for
// a path that does not end in ".glb" or a level that is not a valid locator.
struct ModelLevels {
    std::string reduced;
    std::string coarse;
};
std::expected<ModelLevels, std::uint32_t> model_levels(std::string_view model);

}  // namespace drav_game_product::tooling
