#pragma once
// Admission of a runtime arena document: the only way from `runtime-arena.json` bytes to the
// typed tables. A pure function; callers bound what they read.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "arena_data/error.h"
#include "arena_data/tables.h"

namespace arena_data {

struct PreparedArena {
    PreparedArenaData data;
    std::string canonical_json;
    std::string arena_id;
    std::array<std::uint8_t, 32> artifact_sha256{};
    std::array<std::uint8_t, 32> source_gameplay_sha256{};
    std::uint64_t terrain_vertex_count = 0;
    std::uint64_t terrain_index_count = 0;
    std::uint32_t module_count = 0;
    std::uint32_t collision_box_count = 0;
    std::uint32_t navigation_word_count = 0;
    std::uint32_t socket_count = 0;
    std::uint32_t edge_count = 0;
    std::uint32_t edge_route_cell_count = 0;
    std::uint32_t hangar_count = 0;
    std::uint32_t zone_count = 0;
    std::uint32_t camera_volume_count = 0;
    std::uint32_t terrain_product_count = 0;
    std::uint32_t schema_version = 1;
};

// Deepest nesting of arrays and objects an arena or manifest may use (the root is level 1).
// Documents come from other players and every reader of the tree must stay on the stack.
inline constexpr int kMaxJsonDepth = 64;

namespace arena {

std::expected<PreparedArena, ArenaError> prepare(std::string_view bytes);

}  // namespace arena
}  // namespace arena_data
