// The terrain/metal seam run's choice of seam: the candidates of the arena, their order and the
// first whose surfaces and route hold.

#include "drav_scenario_hooks/terrain_metal_seam_target.h"

#include "arena_data/arena.h"
#include "drav_scenarios/debug_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace drav_scenario_hooks::terrain_metal_seam {

namespace {

using arena_data::ArenaCollisionBox;
using arena_data::PreparedArenaData;

// Converts the radians that std::atan2 returns in heading() into degrees.
constexpr float kDegreesPerRadian = 57.29578f;
// Half extents of the footprint: this one lies along the axis of travel and the next one across
// it. footprint() swaps them to suit the seam's axis, so neither is tied to x or z.
constexpr float kAlongTravel = 7.4f;
constexpr float kAcrossTravel = 7.75f;
// Widens the lane that route_is_clear sweeps, on all four sides. Across the travel the lane
// therefore reaches 7.75 + 0.25 = 8.0 from the centre line.
constexpr float kRouteMargin = 0.25f;
// Height above the upper surface below which a box still counts as an obstacle. With an upper top
// of 2.0, a box whose bottom is at 11.0 or higher is ignored.
constexpr float kRouteHeadroom = 9.0f;
// Added to a candidate's upper top to cap the height of both support queries in the final pass of
// resolve_target.
constexpr float kUpperSearch = 1.0f;
// Terrain and static structures, as the hover model's support.
constexpr std::uint32_t kSupportCategories = 3;

// Changes only the letters A to Z, so the result does not depend on the locale and other bytes
// pass through untouched. Search words compared with this text must themselves be lower case.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The module's product text: its compiled product's stable id, else its model locator.
std::string_view product_text(const arena_data::ArenaModule& module) {
    // The returned view owns nothing, so the module has to stay alive while the text is in use.
    if (module.compiled_product.stable_id) return *module.compiled_product.stable_id;
    return module.model;
}

float box_top(const ArenaCollisionBox& box) {
    return static_cast<float>(box.center_y + box.half_extent_y);
}

// One vertical side of a box seen from above, as {x, z} pairs: the middle of the side, the unit
// direction pointing away from the box, and half the side's length. A box centred at (10, 4) with
// half extents 3 and 2 has its -x face at point (7, 4), outward (-1, 0), half length 2.
struct Face {
    std::array<float, 2> point;
    std::array<float, 2> outward;
    float half_length;
};

// -x, +x, -z, +z.
std::array<Face, 4> faces_of(const ArenaCollisionBox& box) {
    const float cx = static_cast<float>(box.center_x), cz = static_cast<float>(box.center_z);
    const float hx = static_cast<float>(box.half_extent_x);
    const float hz = static_cast<float>(box.half_extent_z);
    return {Face{{cx - hx, cz}, {-1.0f, 0.0f}, hz}, Face{{cx + hx, cz}, {1.0f, 0.0f}, hz},
            Face{{cx, cz - hz}, {0.0f, -1.0f}, hx}, Face{{cx, cz + hz}, {0.0f, 1.0f}, hx}};
}

// Moves a point along a direction. Callers pass the outward direction, so a positive distance
// lands on the lower side of the seam and a negative one on the upper side.
std::array<float, 2> along(const std::array<float, 2>& point, const std::array<float, 2>& axis,
                           float distance) {
    return {point[0] + axis[0] * distance, point[1] + axis[1] * distance};
}

using Query = std::expected<std::optional<float>, arena_data::ArenaCollisionQueryError>;

// The result has two levels. An unexpected value is a failed query, which callers pass up, while
// an empty optional means no height at this point and only rules out the candidate.
Query terrain_at(const PreparedArenaData& arena, arena_data::ArenaCollisionQueryScratch& scratch,
                 std::array<float, 2> p) {
    return scratch.terrain_height_at(arena, p[0], p[1]);
}

// Bounds of a terrain product in whole millimetres. Keeping them as integers lets neighbouring
// products be matched by exact equality, which rounded metres could not promise.
struct TerrainExtent {
    std::int64_t x0, x1, z0, z1;
};

TerrainExtent extent_of(const arena_data::ArenaTerrainProduct& product) {
    const auto& d = product.collision_domain;
    // A row of n samples spans n - 1 intervals: 5 samples spaced 1000 mm apart from origin 0 end
    // at 4000, not 5000. The count is widened before the subtraction so that the later
    // multiplication is done in 64 bits.
    const std::int64_t sx = static_cast<std::int64_t>(d.sample_count_x) - 1;
    const std::int64_t sz = static_cast<std::int64_t>(d.sample_count_z) - 1;
    return {d.origin_x_millimeters, d.origin_x_millimeters + sx * d.sample_spacing_millimeters,
            d.origin_z_millimeters, d.origin_z_millimeters + sz * d.sample_spacing_millimeters};
}

}  // namespace

// Asks for the support height under a whole rectangle, terrain included, where terrain_at reads a
// single point. The half array holds half extents in x and z, as footprint() returns them.
Query support_top(const PreparedArenaData& arena, arena_data::ArenaCollisionQueryScratch& scratch,
                  std::array<float, 2> center, std::array<float, 2> half, float maximum_top) {
    arena_data::ArenaSupportQuery query;
    query.center_x = center[0];
    query.center_z = center[1];
    query.half_extent_x = half[0];
    query.half_extent_z = half[1];
    query.category_mask = kSupportCategories;
    query.maximum_top = maximum_top;
    return scratch.support_surface_top_within_including_terrain(arena, query);
}

std::string_view log_name(TerrainMetalSeamKind kind) noexcept {
    switch (kind) {
        case TerrainMetalSeamKind::ProductEdge:
            return "product_edge";
        case TerrainMetalSeamKind::BakedMetal:
            return "baked_metal";
        case TerrainMetalSeamKind::LegacyMetal:
            return "legacy_metal";
    }
    // Reached only if the value matches none of the enumerators above.
    return "unknown";
}

std::string_view debug_name(TerrainMetalSeamKind kind) noexcept {
    switch (kind) {
        case TerrainMetalSeamKind::ProductEdge:
            return "ProductEdge";
        case TerrainMetalSeamKind::BakedMetal:
            return "BakedMetal";
        case TerrainMetalSeamKind::LegacyMetal:
            return "LegacyMetal";
    }
    return "Unknown";
}

// Travel runs against outward, from the lower surface up onto the deck, hence the two negations.
// The angle is measured from +z towards +x: outward (0, -1) gives 0 degrees and outward (-1, 0)
// gives 90.
float TerrainMetalSeamStaging::heading() const noexcept {
    return std::atan2(-outward[0], -outward[1]) * kDegreesPerRadian;
}

// Half extents in x and z for a body travelling along the seam's axis. It relies on outward being
// axis-aligned: a non-zero x component gives {7.4, 7.75}, otherwise {7.75, 7.4}.
std::array<float, 2> TerrainMetalSeamStaging::footprint() const noexcept {
    return outward[0] != 0.0f ? std::array<float, 2>{kAlongTravel, kAcrossTravel}
                              : std::array<float, 2>{kAcrossTravel, kAlongTravel};
}

std::string debug_text(const TerrainMetalSeamStaging& staging) {
    namespace text = drav_game_product::acceptance;
    // The kind is optional, so it is checked before being read, and an unset one is written as
    // None.
    const std::string kind =
        staging.kind ? text::debug_tuple("Some", debug_name(*staging.kind)) : std::string("None");
    return text::DebugText("TerrainMetalSeamStaging")
        .field("kind", kind)
        .field("module_id", text::debug_text(staging.module_id))
        .field("substrate_id", text::debug_text(staging.substrate_id))
        .field("deck_id", text::debug_text(staging.deck_id))
        .field("face", text::debug_text(staging.face))
        .field("outward", text::debug_text(staging.outward))
        .field("lower_top", text::debug_text(staging.lower_top))
        .field("upper_top", text::debug_text(staging.upper_top))
        .finish();
}

// Sweeps the footprint from the start point on the lower side to the end point on the deck, and
// fails if a collision box stands in that lane. Only collision boxes are examined, so terrain
// heights have no influence here. The staging's face, outward, upper_top and both ids must be
// filled in first.
bool route_is_clear(const PreparedArenaData& arena, const TerrainMetalSeamStaging& staging) {
    const auto start = along(staging.face, staging.outward, kLowerDistance);
    const auto end = along(staging.face, staging.outward, -kUpperDistance);
    const auto half = staging.footprint();
    // The min and max make the lane independent of the travel direction, since the start may have
    // either the smaller or the larger coordinate.
    const float x0 = std::min(start[0], end[0]) - (half[0] + kRouteMargin);
    const float x1 = std::max(start[0], end[0]) + (half[0] + kRouteMargin);
    const float z0 = std::min(start[1], end[1]) - (half[1] + kRouteMargin);
    const float z1 = std::max(start[1], end[1]) + (half[1] + kRouteMargin);
    for (const ArenaCollisionBox& box : arena.collision_boxes) {
        // The two boxes that form the seam necessarily lie in the lane, so they are left out.
        // Product edges and baked terrain carry made-up ids for their terrain, which are not taken
        // from a box.
        if (box.id == staging.substrate_id || box.id == staging.deck_id) continue;
        const float top = box_top(box);
        const float bottom = static_cast<float>(box.center_y - box.half_extent_y);
        // A box matters only if it rises above the upper surface by more than the tolerance and
        // starts below the headroom. Boxes no higher than the deck, such as neighbouring deck
        // pieces, do not block the route.
        if (!(top > staging.upper_top + kSupportTolerance &&
              bottom < staging.upper_top + kRouteHeadroom))
            continue;
        const float bx0 = static_cast<float>(box.center_x - box.half_extent_x);
        const float bx1 = static_cast<float>(box.center_x + box.half_extent_x);
        const float bz0 = static_cast<float>(box.center_z - box.half_extent_z);
        const float bz1 = static_cast<float>(box.center_z + box.half_extent_z);
        // The comparisons are strict, so a box that merely touches the border of the lane does not
        // block it.
        if (bx0 < x1 && bx1 > x0 && bz0 < z1 && bz1 > z0) return false;
    }
    return true;
}

// Compares each pair of terrain products once, finds the edges where they meet, and samples the
// terrain on both sides of them. Fewer than two products give an empty list, while a failed
// terrain query ends the search with its error.
std::expected<std::vector<TerrainMetalSeamStaging>, arena_data::ArenaCollisionQueryError>
product_edge_candidates(const PreparedArenaData& arena,
                        arena_data::ArenaCollisionQueryScratch& scratch) {
    std::vector<TerrainMetalSeamStaging> candidates;
    const auto& products = arena.terrain_products;
    if (products.size() >= 2) {
        for (std::size_t i = 0; i < products.size(); ++i) {
            for (std::size_t j = i + 1; j < products.size(); ++j) {
                const TerrainExtent a = extent_of(products[i]), b = extent_of(products[j]);
                for (int axis = 0; axis < 2; ++axis) {
                    // axis 0: the products touch along x (an edge of constant x).
                    const std::int64_t a_lo = axis == 0 ? a.x0 : a.z0;
                    const std::int64_t a_hi = axis == 0 ? a.x1 : a.z1;
                    const std::int64_t b_lo = axis == 0 ? b.x0 : b.z0;
                    const std::int64_t b_hi = axis == 0 ? b.x1 : b.z1;
                    std::int64_t edge = 0;
                    std::size_t low_side = 0;  // the product on the smaller-coordinate side
                    // The products must meet at exactly the same millimetre; a gap or an overlap
                    // of 1 mm is no edge. Which extent ends there decides the product on the
                    // smaller-coordinate side.
                    if (a_hi == b_lo) {
                        edge = a_hi;
                        low_side = i;
                    } else if (b_hi == a_lo) {
                        edge = b_hi;
                        low_side = j;
                    } else {
                        continue;
                    }
                    const std::size_t high_side = low_side == i ? j : i;
                    // The shared stretch is measured on the other axis. If one product covers 0 to
                    // 4000 and the other 2000 to 8000, it runs from 2000 to 4000 and is 2000 long.
                    // Products that are apart on this axis give a negative length.
                    const std::int64_t o_lo =
                        std::max(axis == 0 ? a.z0 : a.x0, axis == 0 ? b.z0 : b.x0);
                    const std::int64_t o_hi =
                        std::min(axis == 0 ? a.z1 : a.x1, axis == 0 ? b.z1 : b.x1);
                    if (o_hi - o_lo < kProductEdgeOverlapMillimeters) continue;
                    // The middle is tried first, then the quarter points. For a stretch from 2000
                    // to 4000 mm the points are at 3.0, 2.5 and 3.5 m. The later stable sort keeps
                    // this order among candidates with equal ids.
                    for (const double share : {0.5, 0.25, 0.75}) {
                        const double along_mm =
                            static_cast<double>(o_lo) + static_cast<double>(o_hi - o_lo) * share;
                        const float e = static_cast<float>(static_cast<double>(edge) / 1000.0);
                        const float t = static_cast<float>(along_mm / 1000.0);
                        const std::array<float, 2> point =
                            axis == 0 ? std::array<float, 2>{e, t} : std::array<float, 2>{t, e};
                        // Either product may be the higher one, so both directions are tried, and
                        // the rise check below decides which of them stay.
                        for (const float sign : {-1.0f, 1.0f}) {
                            TerrainMetalSeamStaging c;
                            c.kind = TerrainMetalSeamKind::ProductEdge;
                            c.face = point;
                            c.outward = axis == 0 ? std::array<float, 2>{sign, 0.0f}
                                                  : std::array<float, 2>{0.0f, sign};
                            // Outward points to the lower ground. With a negative sign that is the
                            // product on the smaller-coordinate side, and the other one acts as
                            // the deck.
                            const std::size_t substrate = sign < 0.0f ? low_side : high_side;
                            const std::size_t deck = sign < 0.0f ? high_side : low_side;
                            c.module_id = "terrain-product-edge-" + std::to_string(substrate) +
                                          "-" + std::to_string(deck);
                            c.substrate_id = "terrain-product-" + std::to_string(substrate);
                            c.deck_id = "terrain-product-" + std::to_string(deck);
                            const auto lower =
                                terrain_at(arena, scratch, along(point, c.outward, kLowerDistance));
                            if (!lower) return std::unexpected(lower.error());
                            const auto upper = terrain_at(arena, scratch,
                                                          along(point, c.outward, -kUpperDistance));
                            if (!upper) return std::unexpected(upper.error());
                            // A missing height on either side drops only this point and direction;
                            // the remaining ones are still tried.
                            if (!*lower || !*upper) continue;
                            c.lower_top = **lower;
                            c.upper_top = **upper;
                            const float rise = c.upper_top - c.lower_top;
                            // Product edges have their own minimum rise but share the maximum with
                            // the metal decks.
                            if (!(rise >= kProductEdgeRiseMinimum && rise <= kRiseMaximum))
                                continue;
                            if (route_is_clear(arena, c)) candidates.push_back(std::move(c));
                        }
                    }
                }
            }
        }
    }

    return candidates;
}

// Kind comes first, in the order of the enumerators' values. The ids compare as text, so
// "terrain-product-edge-10-2" sorts before "terrain-product-edge-2-3". Stability matters:
// candidates that differ only in face or sample point keep the order in which they were gathered,
// which carries their preference.
void sort_candidates(std::vector<TerrainMetalSeamStaging>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const TerrainMetalSeamStaging& a, const TerrainMetalSeamStaging& b) {
                         if (a.kind != b.kind) return a.kind < b.kind;
                         if (a.module_id != b.module_id) return a.module_id < b.module_id;
                         return a.deck_id < b.deck_id;
                     });
}

// Gathers candidates from product edges, baked decks and legacy decks, sorts them, and returns the
// first whose support heights are confirmed over the full footprint. Gathering can rely on
// single-point or box heights because of that last pass. An empty optional means no seam held; an
// unexpected value means a query failed.
std::expected<std::optional<TerrainMetalSeamStaging>, arena_data::ArenaCollisionQueryError>
resolve_target(const PreparedArenaData& arena, arena_data::ArenaCollisionQueryScratch& scratch) {
    using Result =
        std::expected<std::optional<TerrainMetalSeamStaging>, arena_data::ArenaCollisionQueryError>;
    // 1-3. Product edges.
    auto edges = product_edge_candidates(arena, scratch);
    if (!edges) return std::unexpected(edges.error());
    std::vector<TerrainMetalSeamStaging> candidates = std::move(*edges);
    const auto& products = arena.terrain_products;

    // Modules whose product text holds `word`, in module id order.
    const auto modules_with = [&](std::string_view word) {
        // The pointers refer into the arena's module list, so they are valid only while the arena
        // is.
        std::vector<const arena_data::ArenaModule*> found;
        for (const auto& module : arena.modules)
            if (lower_ascii(product_text(module)).find(word) != std::string::npos)
                found.push_back(&module);
        std::sort(found.begin(), found.end(),
                  [](const auto* a, const auto* b) { return a->id < b->id; });
        return found;
    };
    // Turns a module's first box and count into a half-open index range. A range that runs past
    // the box list or wraps around yields nothing, and the callers then skip the module instead of
    // indexing out of bounds.
    const auto range_of = [&](const arena_data::ArenaModule& module)
        -> std::optional<std::pair<std::size_t, std::size_t>> {
        const std::size_t first = module.first_collision_box;
        const std::size_t end = first + module.collision_box_count;
        if (end > arena.collision_boxes.size() || end < first) return std::nullopt;
        return std::pair{first, end};
    };
    const auto by_id = [](const ArenaCollisionBox* a, const ArenaCollisionBox* b) {
        return a->id < b->id;
    };

    // 4. Baked metal decks over terrain.
    if (!products.empty()) {
        // Runs only when the arena has terrain products, since the lower surface of these seams is
        // the terrain itself.
        for (const auto* module : modules_with("exposed-rock-deck")) {
            const auto range = range_of(*module);
            if (!range) continue;
            std::vector<const ArenaCollisionBox*> decks;
            for (std::size_t k = range->first; k < range->second; ++k)
                if (arena.collision_boxes[k].id.find("/deck-") != std::string::npos)
                    decks.push_back(&arena.collision_boxes[k]);
            std::sort(decks.begin(), decks.end(), by_id);
            for (const auto* box : decks) {
                for (const Face& face : faces_of(*box)) {
                    // Faces that are too short are dropped before the terrain is queried.
                    if (!(face.half_length >= kHalfLengthMinimum)) continue;
                    // Samples one point in front of the face. No height there rules out this face
                    // only, whereas a failed query ends the whole search.
                    const auto lower =
                        terrain_at(arena, scratch, along(face.point, face.outward, kLowerDistance));
                    if (!lower) return std::unexpected(lower.error());
                    if (!*lower) continue;
                    TerrainMetalSeamStaging c;
                    c.kind = TerrainMetalSeamKind::BakedMetal;
                    c.module_id = module->id;
                    c.substrate_id = "baked-terrain";
                    c.deck_id = box->id;
                    c.face = face.point;
                    c.outward = face.outward;
                    c.lower_top = **lower;
                    // The deck's height comes from its box, while the lower height comes from the
                    // terrain, so the rise mixes both sources.
                    c.upper_top = box_top(*box);
                    const float rise = c.upper_top - c.lower_top;
                    if (rise >= kRiseMinimum && rise <= kRiseMaximum && route_is_clear(arena, c))
                        candidates.push_back(std::move(c));
                }
            }
        }
    }

    // 5. Legacy metal decks on a substrate box.
    for (const auto* module : modules_with("exposed-rock")) {
        // The shorter search word also matches every module found with "exposed-rock-deck", so one
        // module can supply both baked and legacy candidates.
        const auto range = range_of(*module);
        if (!range) continue;
        // The end of the range stands for "no substrate found"; a module that still has this value
        // after the loop is skipped.
        std::size_t substrate_index = range->second;
        for (std::size_t k = range->first; k < range->second; ++k) {
            const auto& id = arena.collision_boxes[k].id;
            if (id.size() > 9 && id.ends_with("/substrate")) {
                substrate_index = k;
                break;
            }
        }
        if (substrate_index == range->second) continue;
        const ArenaCollisionBox& substrate = arena.collision_boxes[substrate_index];
        const float substrate_top = box_top(substrate);
        std::vector<const ArenaCollisionBox*> decks;
        // Starts at the substrate, so only deck boxes stored after it are considered. The rise is
        // measured from the substrate's top, and decks outside the allowed range are left out.
        for (std::size_t k = substrate_index; k < range->second; ++k) {
            const auto& box = arena.collision_boxes[k];
            const float rise = box_top(box) - substrate_top;
            if (box.id.find("/deck-") != std::string::npos && rise >= kRiseMinimum &&
                rise <= kRiseMaximum)
                decks.push_back(&box);
        }
        std::sort(decks.begin(), decks.end(), by_id);
        const float sx0 = static_cast<float>(substrate.center_x - substrate.half_extent_x);
        const float sx1 = static_cast<float>(substrate.center_x + substrate.half_extent_x);
        const float sz0 = static_cast<float>(substrate.center_z - substrate.half_extent_z);
        const float sz1 = static_cast<float>(substrate.center_z + substrate.half_extent_z);
        for (const auto* box : decks) {
            // Pairs a deck face with the width of substrate left in front of it, which is the room
            // available on the lower side.
            struct Apron {
                Face face;
                float apron;
            };
            std::vector<Apron> faces;
            for (const Face& face : faces_of(*box)) {
                // Each face has one non-zero outward component, so exactly one of the four cases
                // applies. With a substrate from x = -20 to 20, a -x face at -4 has an apron of 16
                // and a +x face at 10 has an apron of 10.
                float apron = 0.0f;
                if (face.outward[0] < 0.0f) apron = face.point[0] - sx0;
                if (face.outward[0] > 0.0f) apron = sx1 - face.point[0];
                if (face.outward[1] < 0.0f) apron = face.point[1] - sz0;
                if (face.outward[1] > 0.0f) apron = sz1 - face.point[1];
                faces.push_back({face, apron});
            }
            // The widest apron goes first. Ties are settled by direction in the order -x, -z, +z,
            // +x, so the choice does not depend on rounding or storage order. These faces share
            // kind, module and deck, so sort_candidates preserves this order.
            std::stable_sort(faces.begin(), faces.end(), [](const Apron& a, const Apron& b) {
                if (a.apron != b.apron) return a.apron > b.apron;
                if (a.face.outward[0] != b.face.outward[0])
                    return a.face.outward[0] < b.face.outward[0];
                return a.face.outward[1] < b.face.outward[1];
            });
            for (const Apron& entry : faces) {
                const Face& face = entry.face;
                // The apron must at least reach the start point; whether the whole footprint fits
                // there is checked further down.
                if (!(face.half_length >= kHalfLengthMinimum && entry.apron >= kLowerDistance))
                    continue;
                TerrainMetalSeamStaging c;
                c.kind = TerrainMetalSeamKind::LegacyMetal;
                c.module_id = module->id;
                c.substrate_id = substrate.id;
                c.deck_id = box->id;
                c.face = face.point;
                c.outward = face.outward;
                c.lower_top = substrate_top;
                c.upper_top = box_top(*box);
                const auto start = along(face.point, face.outward, kLowerDistance);
                const auto half = c.footprint();
                // The full footprint around the start must rest on the substrate. Travelling along
                // x with the start at -12, it reaches back to -19.4, which still fits a substrate
                // that begins at -20.
                const bool inside = start[0] - half[0] >= sx0 && start[0] + half[0] <= sx1 &&
                                    start[1] - half[1] >= sz0 && start[1] + half[1] <= sz1;
                if (inside && route_is_clear(arena, c)) candidates.push_back(std::move(c));
            }
        }
    }

    // 6. Kind, then module, then deck.
    sort_candidates(candidates);

    // 7. The first whose two surfaces are where they should be.
    for (const auto& c : candidates) {
        const auto half = c.footprint();
        // Both queries use the same cap, one unit above the deck, even for the lower surface.
        const float reach = c.upper_top + kUpperSearch;
        const auto lower =
            support_top(arena, scratch, along(c.face, c.outward, kLowerDistance), half, reach);
        if (!lower) return std::unexpected(lower.error());
        // The footprint must find the height recorded while gathering. No surface, or one that
        // differs by more than the tolerance, moves on to the next candidate; only a failed query
        // stops the search.
        if (!*lower || !(std::fabs(**lower - c.lower_top) <= kSupportTolerance)) continue;
        // The same test on the deck side, with the footprint centred kUpperDistance behind the
        // face.
        const auto upper =
            support_top(arena, scratch, along(c.face, c.outward, -kUpperDistance), half, reach);
        if (!upper) return std::unexpected(upper.error());
        if (!*upper || !(std::fabs(**upper - c.upper_top) <= kSupportTolerance)) continue;
        if (!route_is_clear(arena, c)) continue;
        return Result(c);
    }
    // An ordinary outcome, not an error: the caller must check for an empty result.
    return Result(std::nullopt);
}

}  // namespace drav_scenario_hooks::terrain_metal_seam
