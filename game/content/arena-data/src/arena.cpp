// Admission: parse, validate every table without building anything, write the canonical form and
// its digest, then build the typed tables.

#include "arena_data/arena.h"

#include <algorithm>
#include <utility>

#include "arena_data/canonical_json.h"
#include "drav_core/sha256.h"
#include "passes.h"

namespace arena_data::arena {

namespace {

// Admits one runtime arena document, going from raw bytes to a PreparedArena or the first error
// met. The header, grid and table checks run in that order on one parsed document, and the grid
// size and table handles they yield feed the later checks. Only when all of them pass does prepare
// write the canonical text, hash it and build the typed data. Row counts gathered on the way are
// range-checked last, just before they are narrowed to 32 bits.
constexpr std::string_view kTopLevelKeys[] = {
    // The sixteen required keys, in the order they are looked up.
    "arenaId",
    "collisionBoxes",
    "compatibility",
    "compilerVersion",
    "edgeRouteCellIndices",
    "edges",
    "grid",
    "hangars",
    "modules",
    "navigation",
    "schemaVersion",
    "socketEdgeIndices",
    "sockets",
    "sourceGameplaySha256",
    "spatial",
    "zones",
    // The six optional ones.
    "cameraVolumes",
    "infrastructureAssemblies",
    "presentationSeed",
    "relayUnderpasses",
    "terrainGeometry",
    "terrainGeometryPatches",
};
// validate_header treats the first 16 entries of kTopLevelKeys as required, so this number and
// that order must change together. A required key placed after them would be permitted but not
// demanded.
constexpr std::size_t kRequiredKeys = 16;
constexpr std::uint64_t kMaxTileSize = 1000000;
// Exclusive limit of 2^32: the largest count admitted is 4294967295, which is what the uint32_t
// casts at the end of prepare can hold.
constexpr std::uint64_t kAbiCountLimit = std::uint64_t{1} << 32;

// Accepts 1 to 159 bytes of lower-case ASCII letters, digits, '-', '.', '/' and '_'. For example
// "dust/a-1" passes, while "Dust" fails on its first letter.
bool valid_arena_id(std::string_view id) {
    if (id.empty() || id.size() > 159) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '/' || c == '_';
    });
}

// Grid dimensions after checking. cells is width times height and serves as the exclusive upper
// bound for route cell indices.
struct GridSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t cells = 0;
    std::uint64_t tile_size = 0;
};

Expected<GridSize> validate_grid(Value document) {
    // The initial value is a placeholder that gives the macro a variable to assign to; it is
    // replaced before being read.
    Value grid = document;
    DRAV_TRY_ASSIGN(grid, required_object(document, "grid"));
    GridSize size;
    DRAV_TRY_ASSIGN(size.width, required_positive(grid, "width"));
    DRAV_TRY_ASSIGN(size.height, required_positive(grid, "height"));
    // The builtin returns true when the product does not fit in 64 bits. Without it, 2^32 by 2^32
    // would wrap to 0 cells and the bound on route cells would be meaningless.
    if (__builtin_mul_overflow(size.width, size.height, &size.cells))
        return std::unexpected(invalid("runtime arena grid size overflows"));
    DRAV_TRY_ASSIGN(size.tile_size, required_positive(grid, "tileSize"));
    if (size.tile_size > kMaxTileSize)
        return std::unexpected(invalid("runtime arena tile size is outside the safe range"));
    return size;
}

// arena_id borrows its characters instead of owning them, so prepare copies it into a std::string
// before returning.
struct Header {
    std::string_view arena_id;
    std::array<std::uint8_t, 32> source_gameplay_sha256{};
};

// Steps 2 to 10: the top level, the versions and the identity.
Expected<Header> validate_header(Value document) {
    // Unknown keys are refused, so a misspelt optional key is an error and not silently ignored.
    // This runs before the check for missing keys, and therefore wins when both faults are
    // present.
    for (const drav_json::Member m : document.members()) {
        if (std::find(std::begin(kTopLevelKeys), std::end(kTopLevelKeys), m.key) ==
            std::end(kTopLevelKeys))
            return std::unexpected(invalid("runtime arena contains an unknown top-level field"));
    }
    // Once this loop passes, member() is known to find each required key, which is why
    // compatibility and schemaVersion below are dereferenced without a test.
    for (std::size_t k = 0; k < kRequiredKeys; ++k)
        if (!member(document, kTopLevelKeys[k]))
            return std::unexpected(invalid("runtime arena is missing a required top-level field"));
    if (!member(document, "compatibility")->is_object())
        return std::unexpected(invalid("runtime arena compatibility must be an object"));
    if (const auto seed = member(document, "presentationSeed"); seed && !seed->to_i64())
        return std::unexpected(invalid("runtime presentation seed must be an integer"));
    // Leaving a terrain key out is fine, but an explicit null is refused, so absence has a single
    // spelling.
    for (const std::string_view key : {"terrainGeometry", "terrainGeometryPatches"})
        if (const auto terrain = member(document, key); terrain && terrain->is_null())
            return std::unexpected(
                invalid("runtime terrain fields must be omitted instead of null"));
    // A value that is no integer gives a plain invalid error, while an integer other than 1 gives
    // UnsupportedSchema, so a caller can tell a broken document from one of another version.
    const auto schema = member(document, "schemaVersion")->to_i64();
    if (!schema)
        return std::unexpected(invalid("runtime arena integer field is missing or invalid"));
    if (*schema != 1)
        return std::unexpected(
            ArenaError{ArenaErrorKind::UnsupportedSchema, "unsupported runtime arena schema"});
    std::string_view compiler;
    DRAV_TRY_ASSIGN(compiler, required_string(document, "compilerVersion"));
    if (compiler != "arena-compiler-v2")
        return std::unexpected(
            ArenaError{ArenaErrorKind::UnsupportedSchema, "unsupported runtime arena compiler"});
    Header header;
    DRAV_TRY_ASSIGN(header.arena_id, required_string(document, "arenaId"));
    if (!valid_arena_id(header.arena_id))
        return std::unexpected(invalid("runtime arena id is invalid"));
    std::string_view source;
    DRAV_TRY_ASSIGN(source, required_string(document, "sourceGameplaySha256"));
    const auto digest = decode_sha256(source);
    if (!digest) return std::unexpected(invalid("source gameplay hash must be lowercase SHA-256"));
    header.source_gameplay_sha256 = *digest;
    return header;
}

struct Tables {
    Value modules;
    Value collision_boxes;
    Value sockets;
    Value edges;
    Value edge_route_cells;
    Value socket_edges;
    Value hangars;
    Value zones;
    std::optional<Value> camera_volumes;
    std::optional<Value> relay_underpasses;
};

Expected<Tables> fetch_tables(Value document) {
    // The eight required slots start as placeholders and are all overwritten below; if one lookup
    // fails, the whole struct is dropped.
    Tables t{document, document, document, document, document,
             document, document, document, {},       {}};
    DRAV_TRY_ASSIGN(t.modules, required_array(document, "modules"));
    DRAV_TRY_ASSIGN(t.collision_boxes, required_array(document, "collisionBoxes"));
    DRAV_TRY_ASSIGN(t.sockets, required_array(document, "sockets"));
    DRAV_TRY_ASSIGN(t.edges, required_array(document, "edges"));
    DRAV_TRY_ASSIGN(t.edge_route_cells, required_array(document, "edgeRouteCellIndices"));
    DRAV_TRY_ASSIGN(t.socket_edges, required_array(document, "socketEdgeIndices"));
    DRAV_TRY_ASSIGN(t.hangars, required_array(document, "hangars"));
    DRAV_TRY_ASSIGN(t.zones, required_array(document, "zones"));
    DRAV_TRY_ASSIGN(t.camera_volumes, optional_array(document, "cameraVolumes"));
    DRAV_TRY_ASSIGN(t.relay_underpasses, optional_array(document, "relayUnderpasses"));
    return t;
}

// Totals that cannot be read off a table's row count; the navigation and terrain validators work
// them out and prepare publishes them.
struct Counts {
    std::uint64_t navigation_words = 0;
    TerrainTotals terrain;
};

// Step 13: every table validator in its fixed order.
Expected<Counts> validate_tables(Value document, const Tables& t, const GridSize& grid) {
    // Sizes are taken up front because the tables refer to each other: modules are checked against
    // the box count before the boxes are checked against the module count.
    const std::uint64_t module_count = t.modules.size();
    const std::uint64_t box_count = t.collision_boxes.size();
    const std::uint64_t socket_count = t.sockets.size();
    const std::uint64_t camera_volume_count = t.camera_volumes ? t.camera_volumes->size() : 0;
    DRAV_TRY(validate_modules(t.modules, box_count));
    DRAV_TRY(validate_collision_boxes(t.collision_boxes, module_count));
    DRAV_TRY(validate_sockets(t.sockets, t.socket_edges.size()));
    DRAV_TRY(validate_edges(t.edges, socket_count, t.edge_route_cells.size()));
    // Each entry is an index into edges. With 5 edges, 4 passes and 5 fails; with no edges, any
    // entry fails.
    for (const Value entry : t.socket_edges.elements()) {
        const auto edge = entry.to_u64();
        if (!edge || *edge >= t.edges.size())
            return std::unexpected(invalid("socket edge index is outside the edge table"));
    }
    // Cells are numbered linearly across the grid, so a 4 by 3 grid admits 0 to 11.
    for (const Value entry : t.edge_route_cells.elements()) {
        const auto cell = entry.to_u64();
        if (!cell || *cell >= grid.cells)
            return std::unexpected(invalid("power route cell is outside the arena grid"));
    }
    DRAV_TRY(validate_hangars(t.hangars, module_count, socket_count, t.zones.size()));
    DRAV_TRY(validate_index_table(t.zones, "zone index table is not contiguous"));
    if (t.camera_volumes)
        DRAV_TRY(
            validate_index_table(*t.camera_volumes, "camera volume index table is not contiguous"));
    // If the camera volume table is absent, the count passed here is 0, the same as for an empty
    // table.
    if (t.relay_underpasses)
        DRAV_TRY(validate_relay_underpasses(*t.relay_underpasses, module_count, socket_count,
                                            camera_volume_count));
    Counts counts;
    Value navigation = document;
    DRAV_TRY_ASSIGN(navigation, required_object(document, "navigation"));
    DRAV_TRY_ASSIGN(counts.navigation_words,
                    validate_navigation(navigation, grid.width, grid.height));
    Value spatial = document;
    DRAV_TRY_ASSIGN(spatial, required_object(document, "spatial"));
    DRAV_TRY(validate_spatial(spatial, {grid.width, grid.height, grid.tile_size}, module_count,
                              t.collision_boxes));
    DRAV_TRY_ASSIGN(counts.terrain, validate_terrain_products(document));
    return counts;
}

}  // namespace

std::expected<PreparedArena, ArenaError> prepare(std::string_view bytes) {
    // A repeated object key does not fail the parse; its last value is the one used.
    drav_json::ReadOptions options(drav_json::DuplicateKeys::last_wins);
    // The depth cap must stay within what the canonical writer can nest, since write_canonical
    // asserts that a parsed document fits.
    options.max_depth = kMaxJsonDepth;
    const auto parsed = drav_json::parse(bytes, options);
    if (!parsed || !parsed->root().is_object())
        return std::unexpected(
            ArenaError{ArenaErrorKind::InvalidJson, "runtime arena JSON is malformed"});
    const Value document = parsed->root();

    Header header;
    DRAV_TRY_ASSIGN(header, validate_header(document));
    GridSize grid;
    DRAV_TRY_ASSIGN(grid, validate_grid(document));
    Tables tables{document, document, document, document, document,
                  document, document, document, {},       {}};
    DRAV_TRY_ASSIGN(tables, fetch_tables(document));
    Counts counts;
    DRAV_TRY_ASSIGN(counts, validate_tables(document, tables, grid));

    PreparedArena arena;
    // The input length is a starting capacity, not a limit. A failed reservation is turned into an
    // error result instead of an exception.
    if (!bytes.empty()) {
        try {
            arena.canonical_json.reserve(bytes.size());
        } catch (const std::exception&) {
            return std::unexpected(allocation_failed("canonical arena allocation failed"));
        }
    }
    canonical_json::write_canonical(document, arena.canonical_json);
    // The digest covers the canonical text, not the input bytes. Both {"b":1,"a":2} and the same
    // members reordered with extra spaces become {"a":2,"b":1}, and so hash alike.
    arena.artifact_sha256 = drav_core::sha256::digest(arena.canonical_json);

    DRAV_TRY_ASSIGN(arena.data, prepared::prepare(document));

    // Positions matter: the casts below pick entries by number, so inserting or moving one here
    // means renumbering them.
    const std::uint64_t counted[] = {
        tables.modules.size(),
        tables.collision_boxes.size(),
        counts.navigation_words,
        tables.sockets.size(),
        tables.edges.size(),
        tables.edge_route_cells.size(),
        tables.hangars.size(),
        tables.zones.size(),
        tables.camera_volumes ? tables.camera_volumes->size() : 0,
        counts.terrain.product_count,
    };
    // Must run before the casts, where a count of 4294967296 would turn into 0.
    for (const std::uint64_t count : counted)
        if (count >= kAbiCountLimit)
            return std::unexpected(invalid("runtime arena table count exceeds the ABI"));

    arena.canonical_json.shrink_to_fit();
    arena.arena_id = std::string(header.arena_id);
    arena.source_gameplay_sha256 = header.source_gameplay_sha256;
    arena.terrain_vertex_count = counts.terrain.vertex_count;
    arena.terrain_index_count = counts.terrain.index_count;
    arena.module_count = static_cast<std::uint32_t>(counted[0]);
    arena.collision_box_count = static_cast<std::uint32_t>(counted[1]);
    arena.navigation_word_count = static_cast<std::uint32_t>(counted[2]);
    arena.socket_count = static_cast<std::uint32_t>(counted[3]);
    arena.edge_count = static_cast<std::uint32_t>(counted[4]);
    arena.edge_route_cell_count = static_cast<std::uint32_t>(counted[5]);
    arena.hangar_count = static_cast<std::uint32_t>(counted[6]);
    arena.zone_count = static_cast<std::uint32_t>(counted[7]);
    arena.camera_volume_count = static_cast<std::uint32_t>(counted[8]);
    arena.terrain_product_count = static_cast<std::uint32_t>(counted[9]);
    // validate_header lets only schema 1 through, so the constant equals the document's own value.
    arena.schema_version = 1;
    return arena;
}

}  // namespace arena_data::arena
