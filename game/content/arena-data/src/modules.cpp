// Modules, their footprint occupancy and practical lights, and the module packs.

#include <utility>

#include "passes.h"

namespace arena_data {

namespace arena {

// Both ends of the range pass, 0 as well as 1000. A missing key fails just like a value that is
// not an integer, so callers have to test for presence themselves before using this on an optional
// field.
Status validate_permille(Value module, std::string_view key) {
    const auto value = member(module, key);
    const auto number = value ? value->to_i64() : std::nullopt;
    if (!number)
        return std::unexpected(invalid("runtime arena integer field is missing or invalid"));
    if (*number < 0 || *number > 1000)
        return std::unexpected(invalid("runtime permille value is outside 0..1000"));
    return {};
}

// Checks the rows without building anything. prepare_module copies the permille fields and
// collision spans without testing their ranges, so in this file those rules are enforced here
// alone.
Status validate_modules(Value rows, std::uint64_t collision_box_count) {
    DRAV_TRY(validate_index_table(rows, "module index table is not contiguous"));
    for (const Value row : rows.elements()) {
        if (!row.is_object()) return std::unexpected(invalid("runtime module must be an object"));
        for (const std::string_view key : {"footprintWidthCells", "footprintHeightCells"}) {
            const auto value = member(row, key);
            // A missing key, a value that does not convert to an unsigned number and zero all lead
            // to the same refusal.
            const auto cells = value ? value->to_u64() : std::nullopt;
            if (!cells || *cells == 0)
                return std::unexpected(invalid("runtime module footprint must be positive"));
        }
        for (const std::string_view key :
             {"damagePermille", "grimePermille", "scorchPermille", "emissiveWearPermille"})
            DRAV_TRY(validate_permille(row, key));
        // These five may be absent, hence the presence test before validate_permille, which would
        // refuse a missing key. Once present, they are held to the same range as the four required
        // ones.
        for (const std::string_view key :
             {"metalRockBlendPermille", "rockFrequencyPermille", "strataPermille", "reliefPermille",
              "panelDensityPermille"})
            if (member(row, key)) DRAV_TRY(validate_permille(row, key));
        std::uint64_t first = 0;
        std::uint64_t count = 0;
        DRAV_TRY_ASSIGN(first, required_nonnegative(row, "firstCollisionBox"));
        DRAV_TRY_ASSIGN(count, required_nonnegative(row, "collisionBoxCount"));
        // Subtracting instead of adding first and count avoids a wrapped sum, and testing first
        // beforehand keeps the subtraction from going below zero. In a table of 10 boxes, first 8
        // with count 2 passes, count 3 fails because 3 > 2, and first 10 with count 0 is a valid
        // empty span.
        if (first > collision_box_count || count > collision_box_count - first)
            return std::unexpected(invalid("module collision span exceeds the collision table"));
    }
    return {};
}

}  // namespace arena

namespace prepared::tables {

namespace {

constexpr std::string_view kOccupancyInvalid = "runtime module footprint occupancy is invalid";

// An absent field gives an empty optional, which stays distinct from an explicit rectangle. The
// width and height must already be read, since each listed cell is tested against them.
Expected<std::optional<ArenaModuleOccupancy>> prepare_occupancy(Value row, std::uint32_t width,
                                                                std::uint32_t height) {
    const auto value = member(row, "footprintOccupancy");
    if (!value) return std::optional<ArenaModuleOccupancy>();
    if (!value->is_object() || value->size() == 0)
        return std::unexpected(invalid(kOccupancyInvalid));
    const auto kind = member(*value, "kind");
    if (!kind || !kind->is_string()) return std::unexpected(invalid(kOccupancyInvalid));
    ArenaModuleOccupancy occupancy;
    if (kind->string() == "rectangle") {
        // The member count is exact: a rectangle carries nothing but its kind, and the cell form
        // below carries kind and cells. Any extra key is refused instead of ignored.
        if (value->size() != 1) return std::unexpected(invalid(kOccupancyInvalid));
        occupancy.form = ArenaModuleOccupancy::Form::Rectangle;
        return std::optional<ArenaModuleOccupancy>(std::move(occupancy));
    }
    if (kind->string() != "cells" || value->size() != 2)
        return std::unexpected(invalid(kOccupancyInvalid));
    const auto cells = member(*value, "cells");
    // An empty list is refused, so the cell form always names at least one cell. The limit of 4096
    // is applied before the reservation, which keeps a document from asking for more.
    if (!cells || !cells->is_array() || cells->size() == 0 || cells->size() > 4096)
        return std::unexpected(invalid(kOccupancyInvalid));
    occupancy.form = ArenaModuleOccupancy::Form::Cells;
    if (!try_reserve(occupancy.cells, cells->size()))
        return std::unexpected(allocation_failed("module footprint occupancy allocation failed"));
    for (const Value cell : cells->elements()) {
        if (!cell.is_array() || cell.size() != 2)
            return std::unexpected(invalid(kOccupancyInvalid));
        const auto x = cell[0].to_u32();
        const auto y = cell[1].to_u32();
        // Coordinates count from 0, so a width of 3 admits x values 0, 1 and 2. The emptiness
        // tests come first because reading a value out of an empty optional is undefined.
        if (!x || !y || *x >= width || *y >= height)
            return std::unexpected(invalid(kOccupancyInvalid));
        if (!occupancy.cells.empty()) {
            const ArenaOccupancyCell& last = occupancy.cells.back();
            // Cells must rise strictly by x and then by y: (0, 1), (1, 0), (1, 2) passes, while a
            // second (1, 2) or a step back to (1, 0) fails. Comparing with the last cell alone is
            // therefore enough to exclude duplicates, and each set of cells has just one accepted
            // listing.
            if (!(*x > last.x || (*x == last.x && *y > last.y)))
                return std::unexpected(invalid(kOccupancyInvalid));
        }
        occupancy.cells.push_back({*x, *y});
    }
    return std::optional<ArenaModuleOccupancy>(std::move(occupancy));
}

// A missing or empty list means the module has no lights. A single bad entry fails the call, and
// with it the whole module in prepare_module.
Expected<std::vector<ArenaModulePracticalLight>> prepare_practical_lights(Value row) {
    std::vector<ArenaModulePracticalLight> lights;
    std::optional<Value> rows;
    DRAV_TRY_ASSIGN(rows, optional_array(row, "practicalLights"));
    if (!rows || rows->size() == 0) return lights;
    if (!try_reserve(lights, rows->size()))
        return std::unexpected(
            allocation_failed("prepared module practical-light allocation failed"));
    for (const Value element : rows->elements()) {
        if (!element.is_object())
            return std::unexpected(invalid("runtime module practical light must be an object"));
        ArenaModulePracticalLight light;
        DRAV_TRY_ASSIGN(light.index, required_u32(element, "index"));
        DRAV_TRY_ASSIGN(light.id, required_string(element, "id"));
        DRAV_TRY_ASSIGN(light.emitter_id, required_string(element, "emitterId"));
        std::string kind;
        DRAV_TRY_ASSIGN(kind, required_string(element, "kind"));
        if (kind == "point")
            light.kind = ArenaPracticalLightKind::Point;
        else if (kind == "spot")
            light.kind = ArenaPracticalLightKind::Spot;
        else
            return std::unexpected(invalid("runtime module practical-light kind is unsupported"));
        // Each target is the address of the first element of an array inside light, so its length
        // is not known to the loop below. Every array listed here must hold at least three values.
        const struct {
            std::string_view key;
            std::int32_t* target;
        } vectors[] = {{"worldPositionMillimeters", light.world_position_millimeters},
                       {"directionPermille", light.direction_permille},
                       {"colorMilli", light.color_milli}};
        for (const auto& v : vectors) {
            // The vector is read into this temporary first, so a failed read returns before any
            // part of the light's own array is written.
            std::array<std::int32_t, 3> values{};
            DRAV_TRY_ASSIGN(values, required_i32_vector3(element, v.key));
            for (std::size_t i = 0; i < 3; ++i)
                v.target[i] = values[i];
        }
        DRAV_TRY_ASSIGN(light.intensity_milli, required_i32(element, "intensityMilli"));
        DRAV_TRY_ASSIGN(light.range_millimeters, required_i32(element, "rangeMillimeters"));
        // Required for every light, so a point light must carry the cone value as well.
        DRAV_TRY_ASSIGN(light.outer_cone_cosine_milli,
                        required_i32(element, "outerConeCosineMilli"));
        DRAV_TRY_ASSIGN(light.priority, required_i32(element, "priority"));
        lights.push_back(std::move(light));
    }
    return lights;
}

// Maps the exact text to a layer and has no fallback, so a new layer name needs a branch here as
// well as an enumerator.
Expected<ArenaModuleLayer> module_layer(std::string_view text) {
    if (text == "platform") return ArenaModuleLayer::Platform;
    if (text == "structures") return ArenaModuleLayer::Structures;
    if (text == "cover") return ArenaModuleLayer::Cover;
    if (text == "boundary") return ArenaModuleLayer::Boundary;
    if (text == "decoration") return ArenaModuleLayer::Decoration;
    return std::unexpected(invalid("runtime module layer is unsupported"));
}

// Fields are read in a fixed order and the first failure is the one reported. The one order that
// matters for correctness is that both footprint sizes come before the occupancy, which is checked
// against them.
Expected<ArenaModule> prepare_module(Value row) {
    if (!row.is_object()) return std::unexpected(invalid("runtime module must be an object"));
    ArenaModule m;
    DRAV_TRY_ASSIGN(m.index, required_u32(row, "index"));
    std::string layer;
    DRAV_TRY_ASSIGN(layer, required_string(row, "layer"));
    DRAV_TRY_ASSIGN(m.layer, module_layer(layer));
    DRAV_TRY_ASSIGN(m.id, required_string(row, "id"));
    DRAV_TRY_ASSIGN(m.model, required_string(row, "model"));
    DRAV_TRY_ASSIGN(m.material_set, required_string(row, "materialSet"));
    DRAV_TRY_ASSIGN(m.footprint_width_cells, required_u32(row, "footprintWidthCells"));
    DRAV_TRY_ASSIGN(m.footprint_height_cells, required_u32(row, "footprintHeightCells"));
    DRAV_TRY_ASSIGN(m.footprint_occupancy,
                    prepare_occupancy(row, m.footprint_width_cells, m.footprint_height_cells));
    DRAV_TRY_ASSIGN(m.surface_seed, required_u32(row, "surfaceSeed"));
    DRAV_TRY_ASSIGN(m.damage_permille, required_i32(row, "damagePermille"));
    DRAV_TRY_ASSIGN(m.grime_permille, required_i32(row, "grimePermille"));
    DRAV_TRY_ASSIGN(m.scorch_permille, required_i32(row, "scorchPermille"));
    DRAV_TRY_ASSIGN(m.emissive_wear_permille, required_i32(row, "emissiveWearPermille"));
    // These five optional fields keep the difference between a value that was not given and one
    // that was given as 0.
    DRAV_TRY_ASSIGN(m.metal_rock_blend_permille, optional_i32(row, "metalRockBlendPermille"));
    DRAV_TRY_ASSIGN(m.rock_frequency_permille, optional_i32(row, "rockFrequencyPermille"));
    DRAV_TRY_ASSIGN(m.strata_permille, optional_i32(row, "strataPermille"));
    DRAV_TRY_ASSIGN(m.relief_permille, optional_i32(row, "reliefPermille"));
    DRAV_TRY_ASSIGN(m.panel_density_permille, optional_i32(row, "panelDensityPermille"));
    DRAV_TRY_ASSIGN(m.decal_quarter_turns, required_u32(row, "decalQuarterTurns"));
    // A reference into m, so the reads below fill the module directly. Each text is optional on
    // its own, and nothing here demands that they appear together.
    ArenaCompiledModuleProduct& product = m.compiled_product;
    DRAV_TRY_ASSIGN(product.stable_id, optional_string(row, "compiledProductStableId"));
    DRAV_TRY_ASSIGN(product.compiler_identity,
                    optional_string(row, "compiledProductCompilerIdentity"));
    DRAV_TRY_ASSIGN(product.manifest_sha256, optional_string(row, "compiledProductManifestSha256"));
    DRAV_TRY_ASSIGN(product.render_sha256, optional_string(row, "compiledProductRenderSha256"));
    DRAV_TRY_ASSIGN(product.materialization_plan_sha256,
                    optional_string(row, "compiledMaterializationPlanSha256"));
    DRAV_TRY_ASSIGN(m.practical_lights, prepare_practical_lights(row));
    DRAV_TRY_ASSIGN(m.world_x, required_i32(row, "worldX"));
    DRAV_TRY_ASSIGN(m.world_y, required_i32(row, "worldY"));
    DRAV_TRY_ASSIGN(m.world_z, required_i32(row, "worldZ"));
    DRAV_TRY_ASSIGN(m.rotation_quarter_turns, required_u32(row, "rotationQuarterTurns"));
    DRAV_TRY_ASSIGN(m.reflected, required_bool(row, "reflected"));
    // The span is copied without a bounds test, as the size of the collision table is not known
    // here; validate_modules checks it against that size.
    DRAV_TRY_ASSIGN(m.first_collision_box, required_u32(row, "firstCollisionBox"));
    DRAV_TRY_ASSIGN(m.collision_box_count, required_u32(row, "collisionBoxCount"));
    return m;
}

}  // namespace

// Expects the array itself, not an optional one, and treats an empty array as a valid empty
// result. Modules keep their document order, and one bad row fails the whole table.
Expected<std::vector<ArenaModule>> prepare_modules(Value rows) {
    std::vector<ArenaModule> modules;
    if (rows.size() == 0) return modules;
    if (!try_reserve(modules, rows.size()))
        return std::unexpected(allocation_failed("prepared module allocation failed"));
    for (const Value row : rows.elements()) {
        ArenaModule module;
        DRAV_TRY_ASSIGN(module, prepare_module(row));
        modules.push_back(std::move(module));
    }
    return modules;
}

// A missing list is treated like an empty one. Packs are returned in document order: this function
// neither sorts them nor looks for duplicate ids.
Expected<std::vector<ArenaModulePack>> prepare_module_packs(Value compatibility) {
    std::vector<ArenaModulePack> packs;
    std::optional<Value> rows;
    DRAV_TRY_ASSIGN(rows, optional_array(compatibility, "modulePacks"));
    if (!rows || rows->size() == 0) return packs;
    if (!try_reserve(packs, rows->size()))
        return std::unexpected(allocation_failed("prepared module-pack allocation failed"));
    for (const Value element : rows->elements()) {
        if (!element.is_object())
            return std::unexpected(invalid("runtime module pack must be an object"));
        ArenaModulePack pack;
        DRAV_TRY_ASSIGN(pack.id, required_string(element, "id"));
        DRAV_TRY_ASSIGN(pack.version, required_string(element, "version"));
        packs.push_back(std::move(pack));
    }
    return packs;
}

}  // namespace prepared::tables
}  // namespace arena_data
