/*
 * Turns a prepared arena into a plan of which models each spatial chunk needs, written in indices
 * and not in resource ids. Each module's model path is first varied by its surface seed, then
 * widened with its coarser levels of detail, and the locators are numbered in order of first use.
 * Chunks merge the sets of their modules, and chunks with equal sets share one entry.
 * SectorModelPlan::bind later resolves the indices against a manifest, so the plan itself needs
 * none.
 */
#include "drav_game_product/arena_sector_residency.h"

#include "drav_game_product/arena_presentation/module_meshes.h"

#include <algorithm>
#include <map>
#include <string>

namespace drav_game_product::arena_sector_residency {
namespace {

using drav_residency::ResourceError;

struct Variant {
    std::string_view path;
    std::string_view first;
    std::string_view second;
};
constexpr Variant kVariants[] = {
    {"models/modules/cover-1x1.glb", "models/modules/cover-1x1-v1.glb",
     "models/modules/cover-1x1-v2.glb"},
    {"models/modules/platform-4x4.glb", "models/modules/platform-4x4-v1.glb",
     "models/modules/platform-4x4-v2.glb"},
};

}  // namespace

// Seed 7 leaves 1 and picks the first variant, 8 leaves 2 and picks the second, 9 leaves 0 and
// keeps the path, as does a path without variants. The result views either scratch or the path
// passed in, so it must be used before scratch is written again.
std::string_view module_model_path(std::string_view path, std::uint32_t surface_seed,
                                   std::string& scratch) {
    for (const auto& variant : kVariants) {
        if (path != variant.path) continue;
        switch (surface_seed % 3) {
            case 1:
                scratch = variant.first;
                return scratch;
            case 2:
                scratch = variant.second;
                return scratch;
            default:
                return path;
        }
    }
    return path;
}

std::expected<SectorModelPlan, ResourceError> build_plan(
    const arena_data::PreparedArenaData& arena) {
    const auto& spatial = arena.spatial;
    if (spatial.chunks.size() > SectorModelPlan::kMaxChunks) {
        return std::unexpected(ResourceError::Budget);
    }
    SectorModelPlan plan;
    std::map<std::string, std::uint16_t, std::less<>> locator_index;
    std::vector<std::vector<std::uint16_t>> module_sets;
    module_sets.reserve(arena.modules.size());
    std::string scratch;
    for (const auto& module : arena.modules) {
        const auto path = module_model_path(module.model, module.surface_seed, scratch);
        const auto lods = arena_presentation::module_meshes::module_lods(path);
        // A failed lookup ends the plan, while a successful one without levels just means that the
        // module has its one model.
        if (!lods) return std::unexpected(ResourceError::InvalidData);
        const auto locator = drav_presentation::AssetLocator::try_new(path);
        if (!locator) return std::unexpected(ResourceError::InvalidData);
        std::vector<drav_presentation::AssetLocator> locators{*locator};
        if (*lods) {
            locators.push_back((*lods)->reduced);
            locators.push_back((*lods)->coarse);
        }
        std::vector<std::uint16_t> set;
        for (const auto& item : locators) {
            auto found = locator_index.find(item.as_str());
            if (found == locator_index.end()) {
                // Checked only for a locator not seen before, so a plan that is exactly full still
                // accepts modules that reuse its models.
                if (plan.resources.size() == SectorModelPlan::kMaxResources) {
                    return std::unexpected(ResourceError::Budget);
                }
                const auto index = static_cast<std::uint16_t>(plan.resources.size());
                found = locator_index.emplace(std::string(item.as_str()), index).first;
                plan.resources.push_back(item);
            }
            set.push_back(found->second);
        }
        // The set_union below needs sorted input, and set_index finds equal sets only if they are
        // written the same way.
        std::ranges::sort(set);
        set.erase(std::unique(set.begin(), set.end()), set.end());
        module_sets.push_back(std::move(set));
    }

    std::map<std::vector<std::uint16_t>, std::uint16_t> set_index;
    plan.sectors.reserve(spatial.chunks.size());
    for (const auto& chunk : spatial.chunks) {
        const auto span = spatial.module_indices(chunk);
        if (!span) return std::unexpected(ResourceError::InvalidData);
        std::vector<std::uint16_t> chunk_set;
        for (const auto module : *span) {
            if (module >= module_sets.size()) return std::unexpected(ResourceError::InvalidData);
            std::vector<std::uint16_t> merged;
            // Merging {0, 2} with {1, 2} gives {0, 1, 2}: sorted and free of duplicates again,
            // ready for the next module.
            std::ranges::set_union(chunk_set, module_sets[module], std::back_inserter(merged));
            chunk_set = std::move(merged);
            if (chunk_set.size() > SectorModelPlan::kMaxSetSize) {
                return std::unexpected(ResourceError::Budget);
            }
        }
        ArenaResidencySector sector{std::nullopt,
                                    {chunk.cell_min_x, chunk.cell_min_z, chunk.cell_max_x_exclusive,
                                     chunk.cell_max_z_exclusive}};
        // A chunk without modules keeps its bounds but gets no model set, since bind refuses an
        // empty one.
        if (!chunk_set.empty()) {
            auto found = set_index.find(chunk_set);
            if (found == set_index.end()) {
                if (plan.model_sets.size() == SectorModelPlan::kMaxModelSets) {
                    return std::unexpected(ResourceError::Budget);
                }
                const auto index = static_cast<std::uint16_t>(plan.model_sets.size());
                // The map takes a copy as its key; the set is moved into the plan only afterwards.
                found = set_index.emplace(chunk_set, index).first;
                plan.model_sets.push_back(std::move(chunk_set));
            }
            sector.model_set = found->second;
        }
        plan.sectors.push_back(sector);
    }
    return plan;
}

}  // namespace drav_game_product::arena_sector_residency
