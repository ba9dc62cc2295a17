#pragma once
// The bots' seed derived from an arena id when the runtime has no override: FNV-1a over the
// id's UTF-16 code units, then a 64-bit finaliser.

#include <cstdint>
#include <string_view>

namespace drav_runtime::simulation_seed {

std::uint64_t arena_battle_seed(std::string_view arena_id);

}  // namespace drav_runtime::simulation_seed
