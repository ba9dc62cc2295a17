/*
 * Turns an arena id into a path, then the file's bytes, then an admitted arena, each step built on
 * the one before. Bytes and shared arenas are cached by id in function-local maps, whose nodes
 * stay put, so returned references survive later insertions.
 */
#include "arena_loader.h"

#include <gtest/gtest.h>

#include <map>

#include "drav_test/temp_dir.h"

namespace drav_runtime_test {

std::string generated_arena_path(std::string_view id) {
    return std::string(ARENA_CONTENT_DIR) + "/arenas/" + std::string(id) + ".runtime-arena.json";
}

const std::string& generated_arena_bytes(std::string_view id) {
    static std::map<std::string, std::string, std::less<>> cache;
    auto found = cache.find(id);
    if (found == cache.end()) {
        SCOPED_TRACE("build the arena_content target");
        found =
            cache.emplace(std::string(id), drav_test::read_file(generated_arena_path(id))).first;
    }
    return found->second;
}

arena_data::PreparedArena load_generated_arena(std::string_view id) {
    auto arena = arena_data::arena::prepare(generated_arena_bytes(id));
    if (!arena) {
        ADD_FAILURE() << id << " is not admitted: " << arena.error();
        // ADD_FAILURE does not end the test, so a default arena is returned, and generated_arena
        // caches it like an admitted one.
        return {};
    }
    return std::move(*arena);
}

const arena_data::PreparedArena& generated_arena(std::string_view id) {
    static std::map<std::string, arena_data::PreparedArena, std::less<>> cache;
    auto found = cache.find(id);
    if (found == cache.end())
        found = cache.emplace(std::string(id), load_generated_arena(id)).first;
    return found->second;
}

}  // namespace drav_runtime_test
