/*
 * Builds minimal arena data in code: one helper fills a collision box, the other wraps a list of
 * boxes in a single-chunk arena.
 */
#include "tiny_arena.h"

namespace drav_runtime_test {

arena_data::ArenaCollisionBox arena_box(std::string id, std::array<int, 3> c, std::array<int, 3> h,
                                        std::uint32_t categories) {
    arena_data::ArenaCollisionBox b;
    b.id = std::move(id);
    b.category_bits = categories;
    b.center_x = c[0];
    b.center_y = c[1];
    b.center_z = c[2];
    b.half_extent_x = h[0];
    b.half_extent_y = h[1];
    b.half_extent_z = h[2];
    return b;
}

arena_data::PreparedArenaData tiny_arena(std::vector<arena_data::ArenaCollisionBox> boxes) {
    arena_data::PreparedArenaData arena;
    arena.grid_width = 32;
    arena.grid_height = 32;
    arena.tile_size = 4;
    arena.spatial.chunk_size_cells = 32;
    arena.spatial.chunks_wide = 1;
    arena.spatial.chunks_high = 1;
    arena_data::SpatialChunk chunk;
    chunk.cell_max_x_exclusive = 32;
    chunk.cell_max_z_exclusive = 32;
    // Both counts are read while the list is still intact, and they match the two index lists
    // filled below.
    chunk.collision_box_index_count = static_cast<std::uint32_t>(boxes.size());
    chunk.owned_collision_box_index_count = static_cast<std::uint32_t>(boxes.size());
    arena.spatial.chunks = {chunk};
    for (std::uint32_t i = 0; i < boxes.size(); ++i) {
        // The index is overwritten with the box's position, so an index set by the caller does not
        // survive.
        boxes[i].index = i;
        arena.spatial.chunk_collision_box_indices.push_back(i);
        arena.spatial.chunk_owned_collision_box_indices.push_back(i);
    }
    // Moved last, because the counts and the loop above still read the list.
    arena.collision_boxes = std::move(boxes);
    return arena;
}

}  // namespace drav_runtime_test
