#pragma once
// An arena's model residency grouped by spatial chunk: the distinct model locators its modules
// use (with their reduced levels of detail), the distinct sets of them that chunks need, and one
// sector per chunk.

#include "arena_data/tables.h"
#include "drav_presentation/asset_locator.h"
#include "drav_residency/manifest.h"
#include "drav_residency/resource.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace drav_residency {
class SourceMemoryBudget;
}

namespace drav_game_product {
namespace model_residency {
struct SectorResidencyManifest;
struct ArenaResidencySector;
}  // namespace model_residency

using SharedSectorManifest = std::shared_ptr<const model_residency::SectorResidencyManifest>;
using SharedManifest = std::shared_ptr<const drav_residency::ResourceManifest>;

// What sector binding builds on: the residency's base manifest and the source-memory budget that
// baked terrain reserves from.
struct PreparationContext {
    SharedManifest manifest;
    std::shared_ptr<drav_residency::SourceMemoryBudget> budget;
};

struct ArenaResidencySector {
    std::optional<std::uint16_t> model_set;  // none when the chunk holds no module
    std::array<std::int32_t, 4>
        bounds{};  // cellMinX, cellMinZ, cellMaxXExclusive, cellMaxZExclusive

    friend bool operator==(const ArenaResidencySector&, const ArenaResidencySector&) = default;
};

// A plan's model sets bound to dependency groups of a manifest.
struct SectorGroupBinding {
    drav_residency::ResourceManifest manifest;
    std::vector<drav_residency::ResourceId> group_ids;  // one per model set
    std::vector<ArenaResidencySector> sectors;
};

struct SectorModelPlan {
    static constexpr std::size_t kMaxResources = 1024;
    static constexpr std::size_t kMaxModelSets = 1024;
    static constexpr std::size_t kMaxSetSize = 64;
    static constexpr std::size_t kMaxChunks = 16384;

    std::vector<drav_presentation::AssetLocator> resources;
    std::vector<std::vector<std::uint16_t>> model_sets;
    std::vector<ArenaResidencySector> sectors;

    // Resolves the plan's locators among the manifest's model resources and gives each model set
    // one dependency group (equal sets share one), extending the manifest with the new groups.
    std::expected<SectorGroupBinding, drav_residency::ResourceError> bind(
        const drav_residency::ResourceManifest& manifest) const;
};

// A sector manifest carried onto a new base manifest. Same request: the same objects.
struct RebaseRequest {
    SharedManifest base;
    SharedSectorManifest sector;

    bool same_as(const RebaseRequest& other) const noexcept {
        return base == other.base && sector == other.sector;
    }
};
using RebaseResult = std::expected<SharedSectorManifest, drav_residency::ResourceError>;

// The residency's manifest, its ids in use and the sector manifests still in use. Same request:
// the same objects, the id lists the same object or equal element by element.
struct RetirementRequest {
    SharedManifest manifest;
    std::shared_ptr<const std::vector<drav_residency::ResourceId>> in_use;
    SharedSectorManifest first;
    SharedSectorManifest second;

    bool same_as(const RetirementRequest& other) const noexcept;
};
// The trimmed manifest, or nothing when no sector resource can go.
using RetirementResult =
    std::expected<std::optional<drav_residency::ResourceManifest>, drav_residency::ResourceError>;

namespace arena_sector_residency {

// Dependency groups and baked terrain are the sector resources; the rest is the base's.
bool is_sector_resource(const drav_residency::ResourceSpec& spec) noexcept;

// The rebase worker's body: the sector resources re-identified on the new base manifest.
RebaseResult rebase(const RebaseRequest& request, const std::atomic<bool>& cancel);

// The retirement worker's body: the manifest without the sector resources nothing keeps.
RetirementResult retire(const RetirementRequest& request, const std::atomic<bool>& cancel);

// The model a module shows: cover and platform pieces take one of three variants by seed.
std::string_view module_model_path(std::string_view path, std::uint32_t surface_seed,
                                   std::string& scratch);

// Budget when a count limit is passed, InvalidData for a bad locator or chunk span.
std::expected<SectorModelPlan, drav_residency::ResourceError> build_plan(
    const arena_data::PreparedArenaData& arena);

}  // namespace arena_sector_residency
}  // namespace drav_game_product
