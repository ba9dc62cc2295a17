#pragma once
// Sector residency of an arena as the model residency reads it, and the sector prefetch: the
// model groups of sectors in a ring 38 to 44 sectors around the viewer are requested ahead of
// need, at most two at a time, while no demanded model is still loading.

#include "drav_core/sha256.h"
#include "drav_game_presentation/terrain.h"
#include "drav_presentation/asset_locator.h"
#include "drav_presentation/scene.h"
#include "drav_residency/manifest.h"
#include "drav_residency/session.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace drav_game_product::model_residency {

// One residency sector: the model set it needs (none for an empty sector) and its cell bounds.
struct ArenaResidencySector {
    std::optional<std::uint16_t> model_set;
    std::int32_t cell_min_x = 0;
    std::int32_t cell_min_z = 0;
    std::int32_t cell_max_x_exclusive = 0;
    std::int32_t cell_max_z_exclusive = 0;

    friend bool operator==(const ArenaResidencySector&, const ArenaResidencySector&) = default;
};

// One baked terrain of an arena as the residency serves it. The reader is present only when
// the binding that made it introduced the terrain resource (the manifest did not hold it yet).
struct TerrainSource {
    drav_presentation::MeshInstance mesh;
    drav_presentation::AssetLocator name;  // the terrain's logical resource name
    drav_core::sha256::Digest digest{};
    std::shared_ptr<const drav_game_presentation::terrain::Reader> reader;
    drav_residency::ResourceId id;
};

// An arena's sector residency: the extended manifest, its baked terrains in the arena's order,
// one dependency-group resource per model set and the sectors; `status` says why the groups are
// not bound when they are not (the manifest and terrains are valid then too).
struct SectorResidencyManifest {
    drav_residency::ResourceManifest manifest;
    std::vector<TerrainSource> terrain_sources;
    std::vector<drav_residency::ResourceId> group_ids;
    std::vector<ArenaResidencySector> sectors;
    std::optional<drav_residency::ResourceError> status;
};

inline constexpr double kPrefetchStartNear = 38.0;
inline constexpr double kPrefetchStartFar = 44.0;
inline constexpr double kPrefetchKeepFar = 46.0;
inline constexpr std::size_t kMaxOutstandingPrefetches = 2;
inline constexpr std::uint8_t kPrefetchPriority = 1;

struct PrefetchSlot {
    std::optional<drav_residency::RequestHandle> request;
    bool done = false;
};

struct PrefetchCounters {
    std::uint64_t issued = 0;
    std::uint64_t completed = 0;
    std::uint64_t resident = 0;
    std::uint64_t failed = 0;
    std::uint64_t cancelled = 0;
    std::uint64_t pressure = 0;

    friend bool operator==(const PrefetchCounters&, const PrefetchCounters&) = default;
};

struct PrefetchInputs {
    bool live_scene = false;  // scene kind 0
    std::optional<drav_presentation::Vec3> viewer;
    bool demand_loading = false;  // a model demanded this frame holds no lease
};

class SectorPrefetch {
  public:
    // A new arena: no plan, one idle slot per group, disabled, nothing reported.
    void reset(float sector_size, std::size_t groups);
    // The application's sector admission installs the plan and enables the prefetch.
    void install(std::shared_ptr<const SectorResidencyManifest> plan, bool enabled);

    std::expected<void, drav_residency::ResourceError> step(
        drav_residency::ResourceSession& session, const PrefetchInputs& inputs);
    // Cancels and forgets every outstanding prefetch, counting each; stops at the first failure.
    std::expected<void, drav_residency::ResourceError> cancel_all(
        drav_residency::ResourceSession& session);

    const PrefetchCounters& counters() const noexcept { return counters_; }
    const std::vector<PrefetchSlot>& slots() const noexcept { return slots_; }
    const std::vector<float>& distances() const noexcept { return distances_; }
    std::optional<drav_residency::ResourceError> last_error() const noexcept { return last_error_; }
    bool reported() const noexcept { return reported_; }
    void mark_reported() noexcept { reported_ = true; }
    const std::shared_ptr<const SectorResidencyManifest>& plan() const noexcept { return plan_; }

  private:
    std::shared_ptr<const SectorResidencyManifest> plan_;
    std::vector<PrefetchSlot> slots_;
    std::vector<float> distances_;
    float sector_size_ = 1.0f;
    bool enabled_ = false;
    bool reported_ = false;
    std::optional<drav_residency::ResourceError> last_error_;
    PrefetchCounters counters_;
};

}  // namespace drav_game_product::model_residency
