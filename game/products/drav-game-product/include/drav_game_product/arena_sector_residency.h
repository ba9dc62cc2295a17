#pragma once
// An arena's model residency grouped by spatial chunk: the distinct model locators its modules
// use (with their reduced levels of detail), the distinct sets of them that chunks need, and one
// sector per chunk.

#include "arena_data/tables.h"
#include "drav_presentation/asset_locator.h"
#include "drav_residency/resource.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

namespace drav_game_product {

struct ArenaResidencySector {
    std::optional<std::uint16_t> model_set;  // none when the chunk holds no module
    std::array<std::int32_t, 4>
        bounds{};  // cellMinX, cellMinZ, cellMaxXExclusive, cellMaxZExclusive

    friend bool operator==(const ArenaResidencySector&, const ArenaResidencySector&) = default;
};

struct SectorModelPlan {
    static constexpr std::size_t kMaxResources = 1024;
    static constexpr std::size_t kMaxModelSets = 1024;
    static constexpr std::size_t kMaxSetSize = 64;
    static constexpr std::size_t kMaxChunks = 16384;

    std::vector<drav_presentation::AssetLocator> resources;
    std::vector<std::vector<std::uint16_t>> model_sets;
    std::vector<ArenaResidencySector> sectors;
};

namespace arena_sector_residency {

// The model a module shows: cover and platform pieces take one of three variants by seed.
std::string_view module_model_path(std::string_view path, std::uint32_t surface_seed,
                                   std::string& scratch);

// Budget when a count limit is passed, InvalidData for a bad locator or chunk span.
std::expected<SectorModelPlan, drav_residency::ResourceError> build_plan(
    const arena_data::PreparedArenaData& arena);

}  // namespace arena_sector_residency
}  // namespace drav_game_product
