/*
 * Declares the steps that turn a parsed arena document into typed tables, first by checking raw
 * JSON values and then by reading them into structs. Validators receive the sizes of other tables
 * as counts, which lets them be called one table at a time. Builders take no such counts, so
 * limits that span tables belong to the validators, as the navigation pair shows. Failures travel
 * back through Status or Expected.
 */
#pragma once
// The table validators of the first pass and the table builders of the second, one pair per
// table; arena::prepare and prepared::prepare call them in their fixed orders.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "arena_data/tables.h"
#include "readers.h"

namespace arena_data {

namespace arena {

// Modules and collision boxes each need the other's count, so both counts must be known before
// either table is validated.
Status validate_modules(Value rows, std::uint64_t collision_box_count);
Status validate_permille(Value module, std::string_view key);
Status validate_collision_boxes(Value rows, std::uint64_t module_count);
Status validate_sockets(Value rows, std::uint64_t socket_edge_index_count);
Status validate_edges(Value rows, std::uint64_t socket_count, std::uint64_t route_cell_count);
Status validate_hangars(Value rows, std::uint64_t module_count, std::uint64_t socket_count,
                        std::uint64_t zone_count);
Status validate_relay_underpasses(Value rows, std::uint64_t module_count,
                                  std::uint64_t socket_count, std::uint64_t camera_volume_count);
// The number of words in each navigation plane.
Expected<std::uint64_t> validate_navigation(Value navigation, std::uint64_t grid_width,
                                            std::uint64_t grid_height);

// Names the three values, which share one integer type and could otherwise be swapped unnoticed in
// a call.
struct SpatialGrid {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t tile_size = 0;
};
// Takes the collision rows themselves, where the other validators take only a count.
Status validate_spatial(Value spatial, const SpatialGrid& grid, std::uint64_t module_count,
                        Value collision_rows);

// Returned together by validate_terrain_products, so a caller gets the three totals only when that
// validation succeeds.
struct TerrainTotals {
    std::uint64_t product_count = 0;
    std::uint64_t vertex_count = 0;
    std::uint64_t index_count = 0;
};
Expected<TerrainTotals> validate_terrain_products(Value document);

}  // namespace arena

namespace prepared {

Expected<PreparedArenaData> prepare(Value document);

Expected<ArenaNavigation> prepare_navigation(Value document);
Expected<ArenaSpatialIndex> prepare_spatial(Value spatial);
Expected<std::vector<ArenaHangar>> prepare_hangars(Value rows);
// The optional parameter lets a caller pass on a missing table as something distinct from an empty
// array.
Expected<std::vector<ArenaCameraVolume>> prepare_camera_volumes(std::optional<Value> rows);
Expected<std::vector<ArenaRelayUnderpass>> prepare_relay_underpasses(std::optional<Value> rows);

Expected<std::vector<ArenaTerrainProduct>> prepare_terrain_products(Value document);
Expected<ArenaTerrainProduct> prepare_terrain_product(Value product);
Expected<ArenaTerrainDomain> prepare_terrain_domain(Value domain);
// Two layers to unwrap: the Expected says whether reading failed, the optional inside it whether
// there is a material. A successful result may still hold none.
Expected<std::optional<ArenaTerrainMaterial>> prepare_terrain_material(std::optional<Value> value);
// The text is only viewed; the decoded bytes are returned in a vector of their own.
Expected<std::vector<std::uint8_t>> decode_base64(std::string_view text);

Expected<std::vector<ArenaInfrastructureProduct>> prepare_infrastructure_products(
    std::optional<Value> rows);
Expected<ArenaInfrastructureRole> prepare_infrastructure_role(std::string_view text);
// The three hero bodies of a collapse must start above the deck and apart from each other.
Status validate_initial_destruction_collision_proxies(
    const std::vector<ArenaInfrastructureDestructionComponent>& destruction,
    const std::vector<ArenaInfrastructureComponent>& components);

namespace tables {

// Takes the compatibility value, where the other builders in this namespace take a table's rows.
Expected<std::vector<ArenaModulePack>> prepare_module_packs(Value compatibility);
Expected<std::vector<ArenaModule>> prepare_modules(Value rows);
Expected<std::vector<ArenaCollisionBox>> prepare_collision_boxes(Value rows);
Expected<std::vector<ArenaSocket>> prepare_sockets(Value rows);
Expected<std::vector<ArenaPowerEdge>> prepare_edges(Value rows);
Expected<std::vector<ArenaZone>> prepare_zones(Value rows);

}  // namespace tables
}  // namespace prepared
}  // namespace arena_data
