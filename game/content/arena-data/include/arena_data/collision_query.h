#pragma once
// Collision, support and terrain queries over an admitted arena. Every result is computed in a
// fixed order of 32-bit (boxes) or 64-bit (terrain) float operations so that the server and every
// client get the same bits. A query reads only the arena and the caller's scratch and allocates
// nothing.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arena_data/tables.h"
#include "arena_data/vector3.h"

namespace arena_data {

enum class ArenaCollisionQueryErrorKind : std::uint8_t {
    Allocation,
    InvalidInput,
    InvalidPreparedData,
};

struct ArenaCollisionQueryError {
    ArenaCollisionQueryErrorKind kind = ArenaCollisionQueryErrorKind::InvalidPreparedData;
    // InvalidInput only: the fixed word naming the refused input ("sweep geometry", ...).
    std::string_view what;

    friend bool operator==(const ArenaCollisionQueryError&,
                           const ArenaCollisionQueryError&) = default;
};

// "arena collision query allocation failed", "arena collision query <what> is invalid",
// "arena collision query found inconsistent prepared data".
std::string to_string(const ArenaCollisionQueryError& error);
// Allocation, InvalidInput("sweep geometry"), InvalidPreparedData
std::string to_debug_string(const ArenaCollisionQueryError& error);
std::ostream& operator<<(std::ostream& out, const ArenaCollisionQueryError& error);

struct ArenaCollisionHit {
    float fraction = 0.0f;
    ArenaVector3 normal;
    std::uint32_t collision_box_index = 0;
};

struct ArenaSupportQuery {
    float center_x = 0.0f;
    float center_z = 0.0f;
    float half_extent_x = 0.0f;
    float half_extent_z = 0.0f;
    std::uint32_t category_mask = 0;
    float maximum_top = 0.0f;
    bool include_overhead_structures = false;
};

struct ArenaSupportSurface {
    float top = 0.0f;
    ArenaVector3 normal;
    std::uint32_t collision_box_index = 0;
};

// An integer box in world units; the maxima are exclusive.
struct ArenaIntegerBox {
    std::int32_t min_x = 0;
    std::int32_t min_y = 0;
    std::int32_t min_z = 0;
    std::int32_t max_x = 0;
    std::int32_t max_y = 0;
    std::int32_t max_z = 0;
};

template <class T>
using ArenaQueryResult = std::expected<std::optional<T>, ArenaCollisionQueryError>;

// One caller's marks for one arena: a box visited in the current query carries the query's
// epoch, so a box listed by several chunks is tested once without a set. Never shared between
// threads; recreate it when the arena changes.
class ArenaCollisionQueryScratch {
  public:
    static std::expected<ArenaCollisionQueryScratch, ArenaCollisionQueryError> try_for(
        const PreparedArenaData& arena);

    // The epoch of a new query. After 4294967294 queries the marks are cleared and 1 is reused,
    // so 0 (an unvisited mark) and 4294967295 are never handed out.
    std::uint32_t acquire_epoch() noexcept;

    std::size_t mark_count() const noexcept { return marks_.size(); }
    std::uint32_t epoch() const noexcept { return epoch_; }
    std::span<const std::uint32_t> marks() const noexcept { return marks_; }
    // For tests of the epoch wrap.
    void set_epoch_for_test(std::uint32_t epoch) noexcept { epoch_ = epoch; }

    ArenaQueryResult<ArenaCollisionHit> first_collision_expanded(const PreparedArenaData& arena,
                                                                 ArenaVector3 start,
                                                                 ArenaVector3 end,
                                                                 ArenaVector3 half_extents,
                                                                 std::uint32_t category_mask);
    ArenaQueryResult<float> first_collision_fraction_expanded(const PreparedArenaData& arena,
                                                              ArenaVector3 start, ArenaVector3 end,
                                                              ArenaVector3 half_extents,
                                                              std::uint32_t category_mask);
    std::expected<bool, ArenaCollisionQueryError> any_collision_intersects_aabb_except(
        const PreparedArenaData& arena, const ArenaIntegerBox& box, std::uint32_t category_mask,
        std::optional<std::uint32_t> except_collision_box);
    ArenaQueryResult<ArenaSupportSurface> support_surface_within(const PreparedArenaData& arena,
                                                                 const ArenaSupportQuery& query);

    // Hands every collision box listed by the chunks under the planar rectangle (world units) to
    // `visit`, each once per call; InvalidPreparedData when the scratch does not fit the arena.
    std::expected<void, ArenaCollisionQueryError> visit_candidate_boxes(
        const PreparedArenaData& arena, float xmin, float xmax, float zmin, float zmax,
        void (*visit)(void* context, std::uint32_t box), void* context);

    // Terrain (64-bit float arithmetic, narrowed at the end).
    ArenaQueryResult<float> terrain_height_at(const PreparedArenaData& arena, float x, float z);
    ArenaQueryResult<float> terrain_maximum_height_within(const PreparedArenaData& arena, float x,
                                                          float z, float half_extent_x,
                                                          float half_extent_z);
    ArenaQueryResult<float> support_surface_top_within_including_terrain(
        const PreparedArenaData& arena, const ArenaSupportQuery& query);
    ArenaQueryResult<float> first_terrain_collision_fraction(const PreparedArenaData& arena,
                                                             ArenaVector3 start, ArenaVector3 end,
                                                             float clearance,
                                                             std::uint32_t category_mask);

  private:
    ArenaCollisionQueryScratch() = default;

    std::vector<std::uint32_t> marks_;
    std::uint32_t epoch_ = 1;
};

namespace collision_query {

// The input checks of a sweep, in the order the sweep applies them.
std::expected<void, ArenaCollisionQueryError> validate_query(const PreparedArenaData& arena,
                                                             ArenaVector3 start, ArenaVector3 end,
                                                             ArenaVector3 half_extents,
                                                             std::uint32_t category_mask,
                                                             std::size_t mark_count);

// How strongly a camera volume applies at a point: 1 inside or on the box, falling linearly to 0
// at blendDistance outside it along the worst axis; 0 for a point that is not finite.
float camera_volume_blend_weight(const ArenaCameraVolume& volume, float x, float y,
                                 float z) noexcept;

namespace trace {

struct SlabEntry {
    float fraction = 0.0f;
    ArenaVector3 normal;
};

// The slab test of one box expanded by `half_extents` (callers clamp them at zero).
std::optional<SlabEntry> collision_aabb_entry(const ArenaCollisionBox& box, ArenaVector3 start,
                                              ArenaVector3 end, ArenaVector3 half_extents) noexcept;
// The swept box against one ramp's wedge; none for a box with a level top.
std::optional<SlabEntry> ramp_entry(const ArenaCollisionBox& box, ArenaVector3 start,
                                    ArenaVector3 end, ArenaVector3 half_extents) noexcept;

}  // namespace trace

namespace terrain {

// The highest ground (world units) of one product under the rectangle centred on (x, z);
// InvalidPreparedData for a product whose collision grid cannot be queried.
ArenaQueryResult<float> heightfield_maximum_within(const ArenaTerrainProduct& product, float x,
                                                   float z, float half_extent_x,
                                                   float half_extent_z);

}  // namespace terrain

namespace terrain_trace {

enum class Triangle : std::uint8_t { Lower, Upper };

// One cell of a terrain sweep, in 64-bit floats.
struct TraceInterval {
    const ArenaTerrainProduct* product = nullptr;
    std::uint32_t sample_count_x = 0;
    std::uint32_t sample_count_z = 0;
    double origin_x = 0.0;
    double origin_z = 0.0;
    double cell_size = 0.0;
    double start_x = 0.0;
    double start_y = 0.0;
    double start_z = 0.0;
    double end_x = 0.0;
    double end_y = 0.0;
    double end_z = 0.0;
    double clearance = 0.0;
    double gx0 = 0.0;
    double gz0 = 0.0;
    double dgx = 0.0;
    double dgz = 0.0;
    std::int32_t column = 0;
    std::int32_t row = 0;

    // Height of the swept point above the ground at fraction t (world units, negative below).
    std::expected<double, ArenaCollisionQueryError> height_gap(double t, Triangle triangle) const;
    // The first fraction in [t0, t1] at which the point meets the cell's ground, if any.
    std::expected<std::optional<double>, ArenaCollisionQueryError> planar_hit(double t0,
                                                                              double t1) const;
};

}  // namespace terrain_trace
}  // namespace collision_query
}  // namespace arena_data
