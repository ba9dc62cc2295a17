// The second pass: every table built in its fixed order from an already validated document.

#include <utility>

#include "passes.h"

namespace arena_data::prepared {

using namespace tables;

// Each step returns on failure, so the caller gets either the complete data or a single error,
// never a half-filled result. Reordering the steps changes which error is reported when a document
// has several.
Expected<PreparedArenaData> prepare(Value document) {
    PreparedArenaData data;
    Value grid = document;
    DRAV_TRY_ASSIGN(grid, required_object(document, "grid"));
    DRAV_TRY_ASSIGN(data.grid_width, required_u32(grid, "width"));
    DRAV_TRY_ASSIGN(data.grid_height, required_u32(grid, "height"));
    DRAV_TRY_ASSIGN(data.tile_size, required_u32(grid, "tileSize"));

    Value compatibility = document;
    DRAV_TRY_ASSIGN(compatibility, required_object(document, "compatibility"));
    // A reference, so the assignments below write straight into the result.
    ArenaArtifactMetadata& metadata = data.metadata;
    DRAV_TRY_ASSIGN(metadata.module_packs, prepare_module_packs(compatibility));
    DRAV_TRY_ASSIGN(metadata.compiler_version, required_string(document, "compilerVersion"));
    // These two versions come from the compatibility object, while the compiler version and the
    // presentation seed sit at the top level of the document.
    DRAV_TRY_ASSIGN(metadata.generator_version, optional_string(compatibility, "generatorVersion"));
    DRAV_TRY_ASSIGN(metadata.ruleset_version, optional_string(compatibility, "rulesetVersion"));
    DRAV_TRY_ASSIGN(metadata.presentation_seed, optional_i64(document, "presentationSeed"));

    DRAV_TRY_ASSIGN(data.navigation, prepare_navigation(document));
    Value spatial = document;
    DRAV_TRY_ASSIGN(spatial, required_object(document, "spatial"));
    DRAV_TRY_ASSIGN(data.spatial, prepare_spatial(spatial));

    // One variable is reused for table after table, so each prepare call has to directly follow
    // the read of its own array.
    Value rows = document;
    DRAV_TRY_ASSIGN(rows, required_array(document, "modules"));
    DRAV_TRY_ASSIGN(data.modules, prepare_modules(rows));
    DRAV_TRY_ASSIGN(rows, required_array(document, "collisionBoxes"));
    DRAV_TRY_ASSIGN(data.collision_boxes, prepare_collision_boxes(rows));
    DRAV_TRY_ASSIGN(rows, required_array(document, "sockets"));
    DRAV_TRY_ASSIGN(data.sockets, prepare_sockets(rows));
    DRAV_TRY_ASSIGN(rows, required_array(document, "socketEdgeIndices"));
    // Sockets hold offsets into this flat list, so its order and length must be carried over
    // unchanged. The route cells below work the same way for edges.
    DRAV_TRY_ASSIGN(data.socket_edge_indices, prepare_u32_array(rows));
    DRAV_TRY_ASSIGN(rows, required_array(document, "edges"));
    DRAV_TRY_ASSIGN(data.edges, prepare_edges(rows));
    DRAV_TRY_ASSIGN(rows, required_array(document, "edgeRouteCellIndices"));
    DRAV_TRY_ASSIGN(data.edge_route_cell_indices, prepare_u32_array(rows));
    DRAV_TRY_ASSIGN(rows, required_array(document, "zones"));
    DRAV_TRY_ASSIGN(data.zones, prepare_zones(rows));
    DRAV_TRY_ASSIGN(rows, required_array(document, "hangars"));
    DRAV_TRY_ASSIGN(data.hangars, prepare_hangars(rows));

    // An absent or null array arrives at the builders as an empty optional, not as an error.
    // prepare_relay_underpasses, for one, turns that into an empty table.
    std::optional<Value> optional_rows;
    DRAV_TRY_ASSIGN(optional_rows, optional_array(document, "cameraVolumes"));
    DRAV_TRY_ASSIGN(data.camera_volumes, prepare_camera_volumes(optional_rows));
    DRAV_TRY_ASSIGN(optional_rows, optional_array(document, "relayUnderpasses"));
    DRAV_TRY_ASSIGN(data.relay_underpasses, prepare_relay_underpasses(optional_rows));
    DRAV_TRY_ASSIGN(data.terrain_products, prepare_terrain_products(document));
    DRAV_TRY_ASSIGN(optional_rows, optional_array(document, "infrastructureAssemblies"));
    DRAV_TRY_ASSIGN(data.infrastructure_products, prepare_infrastructure_products(optional_rows));
    return data;
}

}  // namespace arena_data::prepared
