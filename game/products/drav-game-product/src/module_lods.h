#pragma once
// The reduced levels of detail of a module model: barrier and hab-block pieces have a "-lod1"
// model beside them, used for both reduced levels; every other model has none.

#include "drav_presentation/asset_locator.h"

#include <array>
#include <cctype>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace drav_game_product::module_meshes {

using LodSlots = std::array<std::optional<drav_presentation::AssetLocator>, 2>;

// None, the two level slots, or a failure when the derived path is not a valid locator.
inline std::expected<std::optional<LodSlots>, drav_presentation::AssetLocatorError> module_lods(
    std::string_view path) {
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return std::optional<LodSlots>();
    if (!path.starts_with("models/modules/barrier-") &&
        !path.starts_with("models/modules/hab-block-")) {
        return std::optional<LodSlots>();
    }
    const auto extension = path.substr(dot + 1);
    const auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    if (extension.size() != 3 || lower(extension[0]) != 'g' || lower(extension[1]) != 'l' ||
        lower(extension[2]) != 'b') {
        return std::optional<LodSlots>();
    }
    const auto stem = path.substr(0, dot);
    if (stem.ends_with("-lod1") || stem.ends_with("-lod2")) return std::optional<LodSlots>();
    auto locator = drav_presentation::AssetLocator::try_new(std::string(stem) + "-lod1.glb");
    if (!locator) return std::unexpected(locator.error());
    return std::optional<LodSlots>(LodSlots{*locator, *locator});
}

}  // namespace drav_game_product::module_meshes
