#pragma once
// Hand-made arenas for contact and motion tests: one spatial chunk of 32 x 32 cells of 4 units
// (0 to 128 on x and z) that lists every box.

#include <array>
#include <string>
#include <vector>

#include "arena_data/tables.h"

namespace drav_runtime_test {

arena_data::ArenaCollisionBox arena_box(std::string id, std::array<int, 3> center,
                                        std::array<int, 3> half_extents, std::uint32_t categories);

arena_data::PreparedArenaData tiny_arena(std::vector<arena_data::ArenaCollisionBox> boxes);

}  // namespace drav_runtime_test
