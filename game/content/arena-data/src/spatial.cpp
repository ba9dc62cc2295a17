// The precompiled spatial index: chunks of 4 x 4 cells with their candidate and owned boxes.

#include <algorithm>
#include <utility>

#include "drav_core/numeric.h"
#include "passes.h"

namespace arena_data {

namespace {

// Shared bounds check behind the three chunk accessors below. The sum is done in 64 bits because
// first and count are both 32-bit: first 4294967295 with count 2 gives 4294967297 and is refused,
// where a 32-bit sum would wrap to 1 and pass. A count of zero is accepted up to first equal to
// the table size and yields an empty span, which differs from nullopt, the answer for a range
// outside the table.
std::optional<std::span<const std::uint32_t>> chunk_span(const std::vector<std::uint32_t>& table,
                                                         std::uint32_t first, std::uint32_t count) {
    if (std::uint64_t{first} + count > table.size()) return std::nullopt;
    return std::span<const std::uint32_t>(table.data() + first, count);
}

}  // namespace

// The returned span points into chunk_module_indices, so it is valid only while this index lives
// and that vector is not changed.
std::optional<std::span<const std::uint32_t>> ArenaSpatialIndex::module_indices(
    const SpatialChunk& chunk) const {
    return chunk_span(chunk_module_indices, chunk.first_module_index, chunk.module_index_count);
}

std::optional<std::span<const std::uint32_t>> ArenaSpatialIndex::collision_box_indices(
    const SpatialChunk& chunk) const {
    return chunk_span(chunk_collision_box_indices, chunk.first_collision_box_index,
                      chunk.collision_box_index_count);
}

std::optional<std::span<const std::uint32_t>> ArenaSpatialIndex::owned_collision_box_indices(
    const SpatialChunk& chunk) const {
    return chunk_span(chunk_owned_collision_box_indices, chunk.first_owned_collision_box_index,
                      chunk.owned_collision_box_index_count);
}

// Scans the chunks in order and binary-searches each owned list, so the cost grows with the number
// of chunks. The search needs each list in ascending order, which arena::validate_spatial
// enforces. A box found in no list gives nullopt.
std::optional<std::uint32_t> ArenaSpatialIndex::collision_owner_chunk_index(
    std::uint32_t collision_box) const {
    for (const SpatialChunk& chunk : chunks) {
        if (chunk.owned_collision_box_index_count == 0) continue;
        const auto owned = owned_collision_box_indices(chunk);
        // A chunk whose range falls outside the table is passed over, so the search goes on with
        // the next chunk instead of failing.
        if (!owned) continue;
        if (std::binary_search(owned->begin(), owned->end(), collision_box)) return chunk.index;
    }
    return std::nullopt;
}

namespace arena {

namespace {

using drav_core::numeric::u128;

// Cells along one side of a chunk. validate_spatial accepts no other chunkSizeCells, and its
// bounds and owner arithmetic use this constant.
constexpr std::uint64_t kChunkSize = 4;

// Entries of one of the three index arrays must be nonnegative integers below `limit`.
Status check_entries(Value array, std::uint64_t limit, std::string_view message) {
    // With a limit of zero, one entry is enough to fail, so an arena without boxes must also have
    // empty collision index arrays.
    for (const Value entry : array.elements()) {
        const auto index = entry.to_u64();
        if (!index || *index >= limit) return std::unexpected(invalid(message));
    }
    return {};
}

// Floor division toward negative infinity, for a positive divisor.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    // C++ division truncates toward zero, so a negative value with a remainder needs one less: -1
    // / 4 gives 0 with remainder -1 and becomes -1, while -4 / 4 is exact and stays -1.
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// A checked range of one index table, wide enough to hold what the document states before any
// narrowing to 32 bits.
struct Span {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};

// One span of a chunk against its table's length and the running position.
Expected<Span> read_span(Value chunk, std::string_view first_key, std::string_view count_key,
                         std::uint64_t length, std::uint64_t& position) {
    Span span;
    DRAV_TRY_ASSIGN(span.first, required_nonnegative(chunk, first_key));
    DRAV_TRY_ASSIGN(span.count, required_nonnegative(chunk, count_key));
    // Testing first against length beforehand keeps the subtraction from wrapping, and subtracting
    // avoids a first + count that could overflow. With length 10, first 8 and count 3, the 2
    // remaining entries are too few.
    if (span.first > length || length - span.first < span.count)
        return std::unexpected(invalid("runtime spatial chunk span exceeds its table"));
    // Position is where the previous chunk's span ended, so gaps and overlaps are both refused.
    // Counts 3, 0, 2 need firsts 0, 3, 3: an empty span must still state the running position.
    if (span.first != position)
        return std::unexpected(invalid("runtime spatial chunk spans are not contiguous"));
    position = span.first + span.count;
    return span;
}

}  // namespace

// Checks the grid shape first, then the three index tables as a whole, then each chunk against
// them. The chunk loop relies on the earlier steps: entries are already known to be integers
// inside their tables when it uses them as subscripts.
Status validate_spatial(Value spatial, const SpatialGrid& grid, std::uint64_t module_count,
                        Value collision_rows) {
    std::uint64_t chunk_size = 0;
    DRAV_TRY_ASSIGN(chunk_size, required_positive(spatial, "chunkSizeCells"));
    if (chunk_size != kChunkSize)
        return std::unexpected(invalid("runtime spatial chunk size is unsupported"));
    std::uint64_t chunks_wide = 0;
    std::uint64_t chunks_high = 0;
    DRAV_TRY_ASSIGN(chunks_wide, required_nonnegative(spatial, "chunksWide"));
    DRAV_TRY_ASSIGN(chunks_high, required_nonnegative(spatial, "chunksHigh"));
    // Rounds up so that a partial chunk covers the remaining cells: 8 cells need 2 chunks, 10
    // cells need 3, and 0 cells need none.
    const auto chunks_for = [](std::uint64_t cells) {
        return cells / kChunkSize + (cells % kChunkSize != 0 ? 1 : 0);
    };
    if (chunks_wide != chunks_for(grid.width) || chunks_high != chunks_for(grid.height))
        return std::unexpected(invalid("runtime spatial bounds are invalid"));
    Value chunks = spatial;
    DRAV_TRY_ASSIGN(chunks, required_array(spatial, "chunks"));
    // The product is taken in 128 bits since both factors are 64-bit values, and a wrapped product
    // could match a short chunk list. If either side is zero the list must be empty, so the loop
    // below never divides by a zero chunks_wide.
    if (u128{chunks.size()} != u128{chunks_wide} * chunks_high)
        return std::unexpected(invalid("runtime spatial chunk count is invalid"));
    DRAV_TRY(validate_index_table(chunks, "spatial chunk index table is not contiguous"));
    std::string_view residency;
    DRAV_TRY_ASSIGN(residency, required_string(spatial, "staticCollisionResidency"));
    if (residency != "all-chunks")
        return std::unexpected(invalid("runtime static collision residency is unsupported"));

    Value modules = spatial;
    Value candidates = spatial;
    Value owned = spatial;
    DRAV_TRY_ASSIGN(modules, required_array(spatial, "chunkModuleIndices"));
    DRAV_TRY_ASSIGN(candidates, required_array(spatial, "chunkCollisionBoxIndices"));
    DRAV_TRY_ASSIGN(owned, required_array(spatial, "chunkOwnedCollisionBoxIndices"));
    const std::uint64_t box_count = collision_rows.size();
    DRAV_TRY(
        check_entries(modules, module_count, "spatial module index is outside the module table"));
    DRAV_TRY(check_entries(candidates, box_count,
                           "spatial collision index is outside the collision table"));
    DRAV_TRY(check_entries(owned, box_count,
                           "spatial owned collision index is outside the collision table"));
    // Equal sizes, together with the uniqueness check in the loop, mean that each box is owned
    // exactly once.
    if (owned.size() != box_count)
        return std::unexpected(
            invalid("spatial collision ownership does not cover the collision table"));

    // Per box: bit 31 once a chunk owns it, the low bits the number (plus one) of the last chunk
    // that listed it as a candidate. Linear in the tables even for a hostile arena, where
    // searching every owned box in its chunk's candidate list would be quadratic.
    constexpr std::uint32_t kOwned = 0x80000000u;
    std::vector<std::uint32_t> marks;
    if (box_count != 0) {
        if (!try_reserve(marks, box_count))
            return std::unexpected(allocation_failed("canonical arena allocation failed"));
        // Zero means neither owned nor listed yet; stamps start at 1 so that they cannot be
        // confused with it. With no boxes the vector stays empty, and it is not indexed, since
        // both collision arrays must then be empty too.
        marks.assign(box_count, 0);
    }

    std::uint64_t module_position = 0;
    std::uint64_t candidate_position = 0;
    std::uint64_t owned_position = 0;
    std::uint64_t distinct_owned = 0;
    std::uint64_t i = 0;
    for (const Value chunk : chunks.elements()) {
        if (!chunk.is_object())
            return std::unexpected(invalid("runtime spatial chunk must be an object"));
        // Chunks are stored row by row, x running fastest. With 3 chunks per row, chunk 4 is
        // column 1 of row 1, so its cells start at x 4 and z 4.
        const std::uint64_t min_x = (i % chunks_wide) * kChunkSize;
        const std::uint64_t min_z = (i / chunks_wide) * kChunkSize;
        // The bounds are recomputed from the chunk's position and compared with the stated ones.
        // The upper ends are cut at the grid edge: in a grid 10 cells wide the third chunk covers
        // x 8 to 10, not 8 to 12.
        const struct {
            std::string_view key;
            std::uint64_t expected;
        } bounds[] = {
            {"cellMinX", min_x},
            {"cellMinZ", min_z},
            {"cellMaxXExclusive", std::min(min_x + kChunkSize, grid.width)},
            {"cellMaxZExclusive", std::min(min_z + kChunkSize, grid.height)},
        };
        for (const auto& bound : bounds) {
            std::int64_t value = 0;
            DRAV_TRY_ASSIGN(value, required_integer(chunk, bound.key));
            // The sign is tested before the cast, as a negative number would turn into a huge
            // unsigned one.
            if (value < 0 || static_cast<std::uint64_t>(value) != bound.expected)
                return std::unexpected(invalid("runtime spatial chunk bounds are invalid"));
        }
        // The module span itself is not needed here; the call is made for its checks and to
        // advance module_position.
        DRAV_TRY(read_span(chunk, "firstModuleIndex", "moduleIndexCount", modules.size(),
                           module_position));
        Span candidate_span;
        DRAV_TRY_ASSIGN(candidate_span,
                        read_span(chunk, "firstCollisionBoxIndex", "collisionBoxIndexCount",
                                  candidates.size(), candidate_position));
        Span owned_span;
        DRAV_TRY_ASSIGN(owned_span,
                        read_span(chunk, "firstOwnedCollisionBoxIndex",
                                  "ownedCollisionBoxIndexCount", owned.size(), owned_position));
        // The stamp differs from chunk to chunk, so marks need no clearing in between: a box last
        // listed by chunk 1 holds 2 and does not match stamp 3 of chunk 2.
        const auto stamp = static_cast<std::uint32_t>(i + 1);
        for (std::uint64_t k = 0; k < candidate_span.count; ++k) {
            const auto box =
                static_cast<std::size_t>(*candidates[candidate_span.first + k].to_u64());
            // Keeps the ownership bit, because a box owned by an earlier chunk may still be a
            // candidate here. Listing a box twice in the same chunk just writes the same stamp
            // again.
            marks[box] = (marks[box] & kOwned) | stamp;
        }
        std::optional<std::uint64_t> previous;
        for (std::uint64_t k = 0; k < owned_span.count; ++k) {
            const auto entry = owned[owned_span.first + k].to_u64();
            if (!entry) return std::unexpected(invalid("runtime owned collision index is invalid"));
            const auto box = static_cast<std::size_t>(*entry);
            // Within a chunk the entries must rise strictly, which collision_owner_chunk_index
            // needs for its binary search. The ownership bit catches the other case, a box already
            // claimed by an earlier chunk.
            if ((previous && *entry <= *previous) || (marks[box] & kOwned) != 0)
                return std::unexpected(
                    invalid("runtime collision ownership is not unique and ordered"));
            previous = *entry;
            marks[box] |= kOwned;
            ++distinct_owned;
            const Value row = collision_rows[box];
            if (!row.is_object())
                return std::unexpected(invalid("runtime collision must be an object"));
            std::int64_t centre_x = 0;
            std::int64_t centre_z = 0;
            DRAV_TRY_ASSIGN(centre_x, required_integer(row, "centerX"));
            DRAV_TRY_ASSIGN(centre_z, required_integer(row, "centerZ"));
            const auto tile = static_cast<std::int64_t>(grid.tile_size);
            // Rounding down matters for centres just below zero: with a tile size of 1000, centre
            // -1 lands in cell -1 and is refused below, where plain division would place it in
            // cell 0.
            const std::int64_t cell_x = floor_div(centre_x, tile);
            const std::int64_t cell_z = floor_div(centre_z, tile);
            if (cell_x < 0 || cell_z < 0 || static_cast<std::uint64_t>(cell_x) >= grid.width ||
                static_cast<std::uint64_t>(cell_z) >= grid.height)
                return std::unexpected(
                    invalid("runtime collision centre is outside the arena grid"));
            // The inverse of the row-by-row numbering above. With 3 chunks per row, cell (5, 9)
            // lies in chunk column 1 and row 2, so its owner is 1 + 3 * 2 = 7.
            const u128 owner =
                u128{static_cast<std::uint64_t>(cell_x) / kChunkSize} +
                u128{chunks_wide} * (static_cast<std::uint64_t>(cell_z) / kChunkSize);
            if (owner != i)
                return std::unexpected(
                    invalid("runtime collision ownership disagrees with the primitive centre"));
            // The candidate loop for this chunk has to finish before this test, as it writes the
            // stamp compared here. The mask removes the ownership bit set a few lines above: in
            // chunk 2 a valid box holds 0x80000003 and compares as 3.
            if ((marks[box] & ~kOwned) != stamp)
                return std::unexpected(
                    invalid("runtime collision owner is missing from its query candidates"));
        }
        ++i;
    }
    // read_span ties each start to the previous end, but entries left over after the last chunk
    // show up only here.
    if (module_position != modules.size() || candidate_position != candidates.size() ||
        owned_position != owned.size() || distinct_owned != box_count)
        return std::unexpected(invalid("runtime spatial spans are not contiguous and complete"));
    return {};
}

}  // namespace arena

namespace prepared {

using namespace tables;

// Copies the document into an index that owns its tables. Grid shape, contiguity and ownership are
// not examined again here; arena::validate_spatial covers those. What can still fail is a missing
// or mistyped field, a value outside its 32-bit type, the residency or an allocation.
Expected<ArenaSpatialIndex> prepare_spatial(Value spatial) {
    ArenaSpatialIndex index;
    DRAV_TRY_ASSIGN(index.chunk_size_cells, required_u32(spatial, "chunkSizeCells"));
    DRAV_TRY_ASSIGN(index.chunks_wide, required_u32(spatial, "chunksWide"));
    DRAV_TRY_ASSIGN(index.chunks_high, required_u32(spatial, "chunksHigh"));
    std::string residency;
    DRAV_TRY_ASSIGN(residency, required_string(spatial, "staticCollisionResidency"));
    if (residency != "all-chunks")
        return std::unexpected(invalid("runtime static collision residency is unsupported"));
    Value chunks = spatial;
    DRAV_TRY_ASSIGN(chunks, required_array(spatial, "chunks"));
    // Reserving up front turns a failed allocation into an error value, and the push_back calls
    // below then stay within capacity.
    if (chunks.size() != 0 && !try_reserve(index.chunks, chunks.size()))
        return std::unexpected(allocation_failed("prepared spatial chunk allocation failed"));
    for (const Value row : chunks.elements()) {
        if (!row.is_object())
            return std::unexpected(invalid("runtime spatial chunk must be an object"));
        SpatialChunk c;
        DRAV_TRY_ASSIGN(c.index, required_u32(row, "index"));
        DRAV_TRY_ASSIGN(c.cell_min_x, required_i32(row, "cellMinX"));
        DRAV_TRY_ASSIGN(c.cell_min_z, required_i32(row, "cellMinZ"));
        DRAV_TRY_ASSIGN(c.cell_max_x_exclusive, required_i32(row, "cellMaxXExclusive"));
        DRAV_TRY_ASSIGN(c.cell_max_z_exclusive, required_i32(row, "cellMaxZExclusive"));
        // The first and count pairs are stored as read and resolved later against the flat tables
        // by chunk_span.
        DRAV_TRY_ASSIGN(c.first_module_index, required_u32(row, "firstModuleIndex"));
        DRAV_TRY_ASSIGN(c.module_index_count, required_u32(row, "moduleIndexCount"));
        DRAV_TRY_ASSIGN(c.first_collision_box_index, required_u32(row, "firstCollisionBoxIndex"));
        DRAV_TRY_ASSIGN(c.collision_box_index_count, required_u32(row, "collisionBoxIndexCount"));
        DRAV_TRY_ASSIGN(c.first_owned_collision_box_index,
                        required_u32(row, "firstOwnedCollisionBoxIndex"));
        DRAV_TRY_ASSIGN(c.owned_collision_box_index_count,
                        required_u32(row, "ownedCollisionBoxIndexCount"));
        index.chunks.push_back(c);
    }
    // One variable is reused for the three tables, so each required_array call must stay directly
    // ahead of the conversion that reads it.
    Value array = spatial;
    DRAV_TRY_ASSIGN(array, required_array(spatial, "chunkModuleIndices"));
    DRAV_TRY_ASSIGN(index.chunk_module_indices, prepare_u32_array(array));
    DRAV_TRY_ASSIGN(array, required_array(spatial, "chunkCollisionBoxIndices"));
    DRAV_TRY_ASSIGN(index.chunk_collision_box_indices, prepare_u32_array(array));
    DRAV_TRY_ASSIGN(array, required_array(spatial, "chunkOwnedCollisionBoxIndices"));
    DRAV_TRY_ASSIGN(index.chunk_owned_collision_box_indices, prepare_u32_array(array));
    return index;
}

}  // namespace prepared
}  // namespace arena_data
