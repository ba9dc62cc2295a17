#pragma once
// The generated rift-crucible arena, admitted once per process (tests that define
// ARENA_CONTENT_DIR and depend on arena_content). Aborts when it is missing: the arena_content
// target was not built. The runtime's test kit has its own loader, which this library's tests
// cannot link.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "arena_data/arena.h"
#include "drav_test/temp_dir.h"

namespace drav_simulation_ai::testing {

inline const arena_data::PreparedArena& rift_crucible() {
    static const arena_data::PreparedArena arena = [] {
        auto prepared = arena_data::arena::prepare(drav_test::read_file(
            std::string(ARENA_CONTENT_DIR) + "/arenas/rift-crucible.runtime-arena.json"));
        if (!prepared) {
            std::fprintf(stderr, "rift-crucible is not admitted: build the arena_content target\n");
            std::abort();
        }
        return std::move(*prepared);
    }();
    return arena;
}

}  // namespace drav_simulation_ai::testing
