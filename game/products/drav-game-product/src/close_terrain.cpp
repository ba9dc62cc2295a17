/*
 * Searches an arena's navigation grid for a station: the centre of a walkable, unblocked cell on
 * high terrain, with a clear line to an eye point behind and above it. Each terrain product is
 * scanned cell by cell and keeps its best candidate, and those winners are then compared with each
 * other. One cell of one named arena is preferred and ends the search once it passes the same
 * tests. A failed query or a search without a candidate gives the same refusal.
 */
#include "drav_game_product/close_terrain.h"

#include "arena_data/collision_query.h"
#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_core/math.h"

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace drav_game_product::close_terrain {
namespace {

// Half the side of the square tested around a cell centre, so the terrain and support queries
// cover 16 by 16 units.
constexpr float kHalfSquare = 8.0f;
// Heights closer than this count as equal within one terrain, and a support surface must lie more
// than this below the terrain.
constexpr float kTie = 0.05f;
constexpr float kEyeDistance = 30.0f;
constexpr float kEyeRise = 10.5f;
constexpr float kHullLift = 3.75f;
constexpr float kEyeLift = 3.2f;
constexpr float kProbeHalfExtent = 1.25f;
constexpr std::uint32_t kSupportMask = 3;
constexpr std::uint32_t kViewMask = 15;
constexpr float kPi = std::numbers::pi_v<float>;
// These checks pin the exact bits of the constants, so a changed literal or a different rounding
// stops the build instead of quietly moving the chosen station.
static_assert(drav_core::bit_cast<std::uint32_t>(kTie) == 0x3D4C'CCCDu);
static_assert(drav_core::bit_cast<std::uint32_t>(kEyeLift) == 0x404C'CCCDu);
static_assert(drav_core::bit_cast<std::uint32_t>(kPi) == 0x4049'0FDBu);
constexpr std::string_view kForcedArena = "rift-crucible";
constexpr std::uint32_t kForcedRow = 10;
constexpr std::uint32_t kForcedColumn = 17;

const auto kRefused = std::unexpected(kStationRefused);

struct Extent {
    float xmin, xmax, zmin, zmax;
};

// Turns millimetres into metres in double precision and narrows only at the end. With an origin of
// -64000, 129 samples and a spacing of 1000, the range runs from -64 to 64, since 129 samples span
// 128 gaps. A count of 0 gives a range of zero width.
Extent extent_of(const arena_data::ArenaTerrainDomain& domain) {
    const double xmin = static_cast<double>(domain.origin_x_millimeters) / 1000.0;
    const double zmin = static_cast<double>(domain.origin_z_millimeters) / 1000.0;
    const double spacing = static_cast<double>(domain.sample_spacing_millimeters);
    const double xmax =
        xmin + static_cast<double>(domain.sample_count_x == 0 ? 0 : domain.sample_count_x - 1) *
                   spacing / 1000.0;
    const double zmax =
        zmin + static_cast<double>(domain.sample_count_z == 0 ? 0 : domain.sample_count_z - 1) *
                   spacing / 1000.0;
    return {static_cast<float>(xmin), static_cast<float>(xmax), static_cast<float>(zmin),
            static_cast<float>(zmax)};
}

// The cell's bit of a plane, or none when it lies outside.
std::optional<bool> plane_bit(const std::vector<std::uint64_t>& plane,
                              const arena_data::ArenaNavigation& navigation, std::uint32_t row,
                              std::uint32_t column) {
    if (row >= navigation.height || column >= navigation.width) return std::nullopt;
    // Each word serves 32 columns, although it is stored in 64 bits. With 2 words per row, row 3
    // and column 37 give word 3 * 2 + 1 = 7 and bit 5. The row is widened first so the product
    // cannot wrap in 32 bits.
    const std::uint64_t word =
        std::uint64_t{row} * navigation.words_per_row + std::uint64_t{column / 32};
    if (word >= plane.size()) return std::nullopt;
    return ((plane[word] >> (column % 32)) & 1u) != 0;
}

}  // namespace

bool total_order_greater(float a, float b) noexcept {
    return drav_core::math::total_order_key(a) > drav_core::math::total_order_key(b);
}

// A clear height lead wins; inside the margin the smaller squared distance to the terrain's centre
// decides. Against a best of 10.00, a height of 10.06 wins outright, while 10.03 wins only if it
// is nearer. With equal distances the cell found earlier stays.
bool outranks_within_terrain(float height, float d, float best_height, float best_d) noexcept {
    if (height > best_height + kTie) return true;
    if (height < best_height - kTie) return false;
    return d < best_d;
}

// Between terrains the height counts exactly, without a margin. Equal heights go to the lower row,
// then the lower column, and a full tie keeps the earlier terrain's station.
bool outranks_across_terrains(const Station& a, const Station& b) noexcept {
    if (total_order_greater(a.height, b.height)) return true;
    if (drav_core::math::total_order_key(a.height) != drav_core::math::total_order_key(b.height)) {
        return false;
    }
    return a.row < b.row || (a.row == b.row && a.column < b.column);
}

std::expected<Station, std::uint32_t> find_station(const arena_data::PreparedArenaData& arena,
                                                   std::string_view arena_id) {
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena);
    if (!scratch) return kRefused;
    const std::uint32_t width = arena.grid_width;
    const std::uint32_t height = arena.grid_height;
    const float tile = static_cast<float>(arena.tile_size);
    const auto& navigation = arena.navigation;

    std::optional<Station> overall;
    for (const auto& terrain : arena.terrain_products) {
        const Extent e = extent_of(terrain.collision_domain);
        const float cx = (e.xmin + e.xmax) * 0.5f;
        const float cz = (e.zmin + e.zmax) * 0.5f;
        std::optional<Station> best;
        // Starting from minus infinity lets the first candidate with a finite height win whatever
        // its distance.
        float best_height = -std::numeric_limits<float>::infinity();
        float best_d = std::numeric_limits<float>::infinity();
        for (std::uint32_t row = 0; row < height; ++row) {
            for (std::uint32_t column = 0; column < width; ++column) {
                const auto walkable = plane_bit(navigation.walkable_words, navigation, row, column);
                const auto blocked = plane_bit(navigation.blocked_words, navigation, row, column);
                // A cell outside either plane means the grid and its navigation data do not agree,
                // so the whole search is refused and not just the cell.
                if (!walkable || !blocked) return kRefused;
                if (!*walkable || *blocked) continue;
                const float px = tile * (static_cast<float>(column) + 0.5f);
                const float pz = tile * (static_cast<float>(row) + 0.5f);
                // The whole square must lie on this terrain, not only its centre. Written as a
                // negated test, it also turns away a cell whose figures are not numbers.
                if (!(px - kHalfSquare >= e.xmin && px + kHalfSquare <= e.xmax &&
                      pz - kHalfSquare >= e.zmin && pz + kHalfSquare <= e.zmax)) {
                    continue;
                }
                const auto h =
                    scratch->terrain_maximum_height_within(arena, px, pz, kHalfSquare, kHalfSquare);
                // A failed query refuses the search, while a query that finds no terrain only
                // skips the cell. The support and collision queries below keep the same
                // distinction.
                if (!h) return kRefused;
                if (!*h) continue;
                const float terrain_height = **h;
                arena_data::ArenaSupportQuery query;
                query.center_x = px;
                query.center_z = pz;
                query.half_extent_x = kHalfSquare;
                query.half_extent_z = kHalfSquare;
                query.category_mask = kSupportMask;
                query.maximum_top = std::numeric_limits<float>::infinity();
                query.include_overhead_structures = false;
                const auto support = scratch->support_surface_within(arena, query);
                if (!support) return kRefused;
                Station candidate;
                if (*support) {
                    // Support that reaches the terrain's height rules the cell out. With terrain
                    // at 10, a top of 9.96 is skipped because it is above 9.95, while 9.9 is
                    // recorded. Without any support the candidate keeps its defaults.
                    if ((*support)->top >= terrain_height - kTie) continue;
                    candidate.support_state = 1;
                    candidate.support_height = (*support)->top;
                }
                // The preferred cell differs only in its fixed yaw and its early return. If it
                // fails a test on this terrain, the scan goes on and another cell may win.
                const bool is_forced =
                    arena_id == kForcedArena && row == kForcedRow && column == kForcedColumn;
                float yaw = 180.0f;
                if (!is_forced) {
                    // The yaw points from the cell to the terrain's centre. For a cell 20 units
                    // below the centre in z, the angle is 0 and the eye lands 30 units further
                    // down in z, so it looks across the station towards the centre.
                    yaw = drav_core::math::f32_atan2(cx - px, cz - pz) * 180.0f / kPi;
                    if (!std::isfinite(yaw)) yaw = 0.0f;
                }
                const float radians = yaw * kPi / 180.0f;
                const float ex = px - kEyeDistance * drav_core::math::f32_sin(radians);
                const float ez = pz - kEyeDistance * drav_core::math::f32_cos(radians);
                if (!(e.xmin <= ex && ex <= e.xmax && e.zmin <= ez && ez <= e.zmax)) continue;
                // The sight line starts above the ground: terrain at 10 gives 16.95, and the eye
                // end lies 10.5 higher at 27.45. The probe is a box, so a near miss within 1.25
                // units also counts as blocked.
                const float y0 = (terrain_height + kHullLift) + kEyeLift;
                const auto hit = scratch->first_collision_expanded(
                    arena, {px, y0, pz}, {ex, y0 + kEyeRise, ez},
                    {kProbeHalfExtent, kProbeHalfExtent, kProbeHalfExtent}, kViewMask);
                if (!hit) return kRefused;
                if (*hit) continue;

                candidate.column = column;
                candidate.row = row;
                candidate.x = px;
                candidate.z = pz;
                candidate.height = terrain_height;
                candidate.yaw_degrees = yaw;
                // The arena's chosen station: the search ends with it, whatever other terrain
                // products hold.
                if (is_forced) return candidate;
                const float dx = px - cx;
                const float dz = pz - cz;
                // The squared distance is enough, because it is only compared with other squared
                // distances.
                const float d = std::fma(dx, dx, dz * dz);
                if (outranks_within_terrain(terrain_height, d, best_height, best_d)) {
                    best = candidate;
                    best_height = terrain_height;
                    best_d = d;
                }
            }
        }
        // A terrain without a usable cell takes no part in the comparison; the search is refused
        // only if no terrain has one.
        if (!best) continue;
        if (!overall || outranks_across_terrains(*best, *overall)) overall = best;
    }
    if (!overall) return kRefused;
    return *overall;
}

}  // namespace drav_game_product::close_terrain
