#pragma once
// The generated arenas of the build folder ("rift-crucible", "iron-meridian"), admitted through
// the arena admission as the runtime receives them. Written by the arena_content target.

#include <string>
#include <string_view>

#include "arena_data/arena.h"

namespace drav_runtime_test {

// build/<preset>/content/arenas/<id>.runtime-arena.json
std::string generated_arena_path(std::string_view id);
// The document's bytes, read once per binary.
const std::string& generated_arena_bytes(std::string_view id);
// A fresh admitted copy (the runtime takes its arenas by value); fails the test when the
// document cannot be read or is refused.
arena_data::PreparedArena load_generated_arena(std::string_view id);
// One admitted copy per binary, for tests that only read it.
const arena_data::PreparedArena& generated_arena(std::string_view id);

}  // namespace drav_runtime_test
