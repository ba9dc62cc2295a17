#pragma once
// The generated rift-crucible arena, admitted once per process (tests and benchmarks that
// define ARENA_CONTENT_DIR and depend on arena_content). Aborts when it is missing: the
// arena_content target was not built.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "arena_data/arena.h"

namespace drav_simulation_ai::testing {

inline const arena_data::PreparedArena& rift_crucible() {
    static const arena_data::PreparedArena arena = [] {
        std::ifstream stream(
            std::string(ARENA_CONTENT_DIR) + "/arenas/rift-crucible.runtime-arena.json",
            std::ios::binary);
        std::ostringstream bytes;
        bytes << stream.rdbuf();
        auto prepared = arena_data::arena::prepare(bytes.str());
        if (!prepared) {
            std::fprintf(stderr, "rift-crucible is not admitted: build the arena_content target\n");
            std::abort();
        }
        return std::move(*prepared);
    }();
    return arena;
}

}  // namespace drav_simulation_ai::testing
