// Collision boxes and ramps.

#include <algorithm>
#include <string_view>
#include <utility>

#include "passes.h"

namespace arena_data {

namespace arena {

// Handles collision rows in two passes. The validation pass checks the index table, module
// references, extents and slope axes without building anything; the later one converts rows to
// ArenaCollisionBox and derives the overhead flag from the id. The building pass does not repeat
// the module bound, the positive extents or the slope rule, so it depends on validation having run
// first.
Status validate_collision_boxes(Value rows, std::uint64_t module_count) {
    DRAV_TRY(validate_index_table(rows, "collision index table is not contiguous"));
    for (const Value row : rows.elements()) {
        if (!row.is_object())
            return std::unexpected(invalid("runtime collision must be an object"));
        std::uint64_t module = 0;
        DRAV_TRY_ASSIGN(module, required_nonnegative(row, "moduleIndex"));
        if (module >= module_count)
            return std::unexpected(invalid("collision module index is outside the module table"));
        for (const std::string_view key : {"halfExtentX", "halfExtentY", "halfExtentZ"})
            DRAV_TRY(required_positive(row, key));
        std::string_view kind;
        DRAV_TRY_ASSIGN(kind, required_string(row, "kind"));
        std::int64_t sx = 0;
        std::int64_t sz = 0;
        DRAV_TRY_ASSIGN(sx, required_integer(row, "slopeAxisX"));
        DRAV_TRY_ASSIGN(sz, required_integer(row, "slopeAxisZ"));
        // A ramp must slope along exactly one axis by one unit: (1,0), (-1,0), (0,1) and (0,-1)
        // pass, while (0,0), (1,1) and (2,0) fail.
        if (kind == "ramp") {
            const bool along_x = (sx == 1 || sx == -1) && sz == 0;
            const bool along_z = sx == 0 && (sz == 1 || sz == -1);
            if (!along_x && !along_z)
                return std::unexpected(invalid("runtime collision slope axis is invalid"));
        } else if (kind == "box") {
            // A box has no slope, so both axis values must be present and zero.
            if (sx != 0 || sz != 0)
                return std::unexpected(invalid("runtime collision slope axis is invalid"));
        } else {
            return std::unexpected(invalid("runtime collision kind is unsupported"));
        }
    }
    return {};
}

}  // namespace arena

namespace prepared::tables {

namespace {

// The last segment of the id after its final "/" names a roof, ceiling or lintel, ASCII letters
// compared without regard to case.
bool names_overhead_structure(std::string_view id) {
    // "hall/roof/wall-2" is judged by "wall-2" and does not match, whereas "hall/Roof-1" does. An
    // id without a slash is judged whole.
    const std::size_t slash = id.rfind('/');
    const std::string_view segment = slash == std::string_view::npos ? id : id.substr(slash + 1);
    const auto contains = [segment](std::string_view word) {
        // Only the id's character is lowered, so the words passed in must be lower case. An empty
        // search result means not found; a match may sit anywhere in the segment, as in "sunroof".
        return !std::ranges::search(segment, word, [](char c, char w) {
                    return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == w;
                }).empty();
    };
    return contains("roof") || contains("ceiling") || contains("lintel");
}

}  // namespace

Expected<std::vector<ArenaCollisionBox>> prepare_collision_boxes(Value rows) {
    std::vector<ArenaCollisionBox> boxes;
    if (rows.size() == 0) return boxes;
    // Reserving for every row up front means the push_back calls below do not reallocate.
    if (!try_reserve(boxes, rows.size()))
        return std::unexpected(allocation_failed("prepared collision allocation failed"));
    for (const Value row : rows.elements()) {
        if (!row.is_object())
            return std::unexpected(invalid("runtime collision must be an object"));
        ArenaCollisionBox box;
        DRAV_TRY_ASSIGN(box.index, required_u32(row, "index"));
        DRAV_TRY_ASSIGN(box.id, required_string(row, "id"));
        DRAV_TRY_ASSIGN(box.module_index, required_u32(row, "moduleIndex"));
        DRAV_TRY_ASSIGN(box.category_bits, required_u32(row, "categoryBits"));
        std::string kind;
        DRAV_TRY_ASSIGN(kind, required_string(row, "kind"));
        if (kind == "box")
            box.kind = ArenaCollisionKind::Box;
        else if (kind == "ramp")
            box.kind = ArenaCollisionKind::Ramp;
        else
            return std::unexpected(invalid("runtime collision kind is unsupported"));
        DRAV_TRY_ASSIGN(box.center_x, required_i32(row, "centerX"));
        DRAV_TRY_ASSIGN(box.center_y, required_i32(row, "centerY"));
        DRAV_TRY_ASSIGN(box.center_z, required_i32(row, "centerZ"));
        DRAV_TRY_ASSIGN(box.half_extent_x, required_i32(row, "halfExtentX"));
        DRAV_TRY_ASSIGN(box.half_extent_y, required_i32(row, "halfExtentY"));
        DRAV_TRY_ASSIGN(box.half_extent_z, required_i32(row, "halfExtentZ"));
        DRAV_TRY_ASSIGN(box.slope_axis_x, required_i32(row, "slopeAxisX"));
        DRAV_TRY_ASSIGN(box.slope_axis_z, required_i32(row, "slopeAxisZ"));
        // Derived from the id and not read from the row, so renaming a box can change this flag.
        // It must follow the assignment of box.id.
        box.overhead_structure = names_overhead_structure(box.id);
        boxes.push_back(std::move(box));
    }
    return boxes;
}

}  // namespace prepared::tables
}  // namespace arena_data
