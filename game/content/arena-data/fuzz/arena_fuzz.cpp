// Runtime arenas arrive from peers: admission must refuse anything malformed with one of its
// errors, and an admitted arena must be canonical-stable and safe to query.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "arena_data/arena.h"
#include "arena_data/collision_query.h"

namespace {

// The fuzzer sees a broken property only as a crash, so a failed check must abort; unlike assert,
// it still runs when NDEBUG is defined.
void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_arena: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto arena = arena_data::arena::prepare(bytes);
    if (!arena) {
        check(!arena.error().message.empty(), "error without a message");
        return 0;
    }
    // The canonical form admits to itself.
    const auto again = arena_data::arena::prepare(arena->canonical_json);
    // This check comes first because the next two read through again, which must hold a value by
    // then.
    check(again.has_value(), "canonical form refused");
    check(again->canonical_json == arena->canonical_json, "canonical form not stable");
    check(again->artifact_sha256 == arena->artifact_sha256, "artifact digest not stable");
    // Queries over whatever the peer sent answer or refuse, never crash.
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena->data);
    if (!scratch) return 0;
    // Each factor becomes a float before the product, since two 32-bit unsigned factors could
    // wrap.
    const float width =
        static_cast<float>(arena->data.grid_width) * static_cast<float>(arena->data.tile_size);
    const float depth =
        static_cast<float>(arena->data.grid_height) * static_cast<float>(arena->data.tile_size);
    // Passed as maximum_top below, a limit that no finite height exceeds.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // The starts cross the grid diagonally in quarters. With width and depth 400, x takes 0, 100,
    // 200, 300 while z takes 300, 200, 100, 0; the first sweep runs from (0, 20, 300) down to
    // (400, -5, 100). Even passes include overhead structures in the support query and odd passes
    // leave them out.
    for (int k = 0; k < 4; ++k) {
        const float x = width * static_cast<float>(k) / 4.0f;
        const float z = depth * static_cast<float>(3 - k) / 4.0f;
        (void)scratch->first_collision_expanded(arena->data, {x, 20, z}, {width - x, -5, depth - z},
                                                {2, 2, 2}, 0xFF);
        (void)scratch->support_surface_top_within_including_terrain(
            arena->data, {x, z, 5, 5, 3, kInf, k % 2 == 0});
        (void)scratch->first_terrain_collision_fraction(arena->data, {x, 30, z}, {z, -30, x}, 1,
                                                        0xFF);
        (void)scratch->terrain_maximum_height_within(arena->data, x, z, 8, 8);
        (void)scratch->any_collision_intersects_aabb_except(arena->data, {0, -10, 0, 50, 10, 50},
                                                            0xFF, {});
    }
    return 0;
}
