#pragma once
// How an arena module is drawn: the level-of-detail locators of its model, its material
// channels and its transform from the module row.

#include "drav_presentation/scene.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace arena_data {
struct ArenaModule;
}

namespace drav_game_product::arena_presentation::module_meshes {

inline constexpr std::uint16_t kInvalidLevelPath = 72;

struct ModuleLods {
    drav_presentation::AssetLocator reduced;
    drav_presentation::AssetLocator coarse;
};

struct ModuleTransform {
    drav_presentation::Quaternion rotation;
    drav_presentation::Vec3 position;
    drav_presentation::Vec3 scale;
};

// The tail of a mesh instance from its material on.
struct ModuleMaterial {
    drav_presentation::MeshMaterialChannels material;
    drav_presentation::MeshDither dither;
    std::uint32_t render_class = 2;
};

// None for a model without a reduced level; 72 when the level path is not a locator.
std::expected<std::optional<ModuleLods>, std::uint16_t> module_lods(std::string_view asset_path);
ModuleMaterial module_material(const arena_data::ArenaModule& module, bool highlighted);
ModuleTransform module_transform(const arena_data::ArenaModule& module,
                                 std::uint32_t tile_size) noexcept;
// The surface profile number of a module (procedural terrain's fourth value).
std::uint32_t module_profile(const arena_data::ArenaModule& module);

}  // namespace drav_game_product::arena_presentation::module_meshes
