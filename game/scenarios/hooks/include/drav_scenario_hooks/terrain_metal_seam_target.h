#pragma once
// The seam the terrain/metal seam run sends the ship across, found in the active arena: a raised
// deck over baked terrain, a legacy deck on its substrate box, or the edge between two terrain
// products.

#include "arena_data/collision_query.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arena_data {
struct PreparedArenaData;
}

namespace drav_scenario_hooks::terrain_metal_seam {

enum class TerrainMetalSeamKind : std::uint8_t { ProductEdge = 0, BakedMetal = 1, LegacyMetal = 2 };

// "product_edge", "baked_metal", "legacy_metal".
std::string_view log_name(TerrainMetalSeamKind kind) noexcept;
// The variant name, e.g. "BakedMetal".
std::string_view debug_name(TerrainMetalSeamKind kind) noexcept;

// The chosen seam: its kind, the module and the two surfaces' ids, a point on the seam line, the
// unit axis from the seam towards the lower side and the two surfaces' heights.
struct TerrainMetalSeamStaging {
    std::optional<TerrainMetalSeamKind> kind;
    std::string module_id;
    std::string substrate_id;
    std::string deck_id;
    std::array<float, 2> face{};
    std::array<float, 2> outward{};
    float lower_top = 0.0f;
    float upper_top = 0.0f;

    // Degrees: the direction of travel, atan2(-outward.x, -outward.z).
    float heading() const noexcept;
    // Half extents (x, z) of the footprint: 7.4 along the travel, 7.75 across it.
    std::array<float, 2> footprint() const noexcept;

    friend bool operator==(const TerrainMetalSeamStaging&,
                           const TerrainMetalSeamStaging&) = default;
};

// The staging as structured debug text with its field names.
std::string debug_text(const TerrainMetalSeamStaging& staging);

inline constexpr float kLowerDistance = 31.4f;  // start, out from the seam
inline constexpr float kUpperDistance = 10.4f;  // the upper surface, in from the seam
inline constexpr float kHalfLengthMinimum = 9.75f;
inline constexpr float kRiseMinimum = 0.5f;
inline constexpr float kRiseMaximum = 12.0f;
inline constexpr float kProductEdgeRiseMinimum = -0.15f;
inline constexpr float kSupportTolerance = 0.15f;
inline constexpr std::int64_t kProductEdgeOverlapMillimeters = 24000;

// The first seam of the arena that the ship can be sent across, none when there is none; a
// failed query ends the search with its error.
std::expected<std::optional<TerrainMetalSeamStaging>, arena_data::ArenaCollisionQueryError>
resolve_target(const arena_data::PreparedArenaData& arena,
               arena_data::ArenaCollisionQueryScratch& scratch);

// Steps 1 to 3: the seams between terrain products that touch along an edge overlapping by at
// least 24 m, three points on it and both directions at each, whose rise holds and whose route
// is clear.
std::expected<std::vector<TerrainMetalSeamStaging>, arena_data::ArenaCollisionQueryError>
product_edge_candidates(const arena_data::PreparedArenaData& arena,
                        arena_data::ArenaCollisionQueryScratch& scratch);
// Stable: by kind, then module id, then deck id.
void sort_candidates(std::vector<TerrainMetalSeamStaging>& candidates);

// No box but the staging's own surfaces stands across the swept route between the start and the
// upper surface.
bool route_is_clear(const arena_data::PreparedArenaData& arena,
                    const TerrainMetalSeamStaging& staging);

// The highest top of terrain or a static structure under the footprint (`half` extents x, z
// around `center` x, z), no higher than `maximum_top`; none where nothing supports it.
std::expected<std::optional<float>, arena_data::ArenaCollisionQueryError> support_top(
    const arena_data::PreparedArenaData& arena, arena_data::ArenaCollisionQueryScratch& scratch,
    std::array<float, 2> center, std::array<float, 2> half, float maximum_top);

}  // namespace drav_scenario_hooks::terrain_metal_seam
