/*
 * Builds small arena tables by hand and gathers what a fixture logs while it is stepped. The
 * module, pad and hangar builders fill single entries, which a test puts into an arena's data;
 * arena_of then numbers them and wraps the data as a prepared arena. The two log helpers read the
 * records of a FakeHost, either all at once or sorted by the update that wrote them.
 */
#pragma once
// Hand-built arena tables and log capture for the renderer-owned visual fixture tests.

#include "arena_data/arena.h"
#include "fake_host.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace drav_game_product_test {

// Layer, material set and relief keep their defaults here; deck sets them on top for a platform.
inline arena_data::ArenaModule module_at(std::string id, std::string model, std::int32_t x,
                                         std::int32_t z, std::uint32_t width = 4,
                                         std::uint32_t height = 4) {
    arena_data::ArenaModule module;
    module.id = std::move(id);
    module.model = std::move(model);
    module.world_x = x;
    module.world_z = z;
    module.footprint_width_cells = width;
    module.footprint_height_cells = height;
    return module;
}

inline arena_data::ArenaModule deck(std::string id, std::optional<std::int32_t> relief,
                                    std::int32_t x = 0, std::int32_t z = 0) {
    auto module = module_at(std::move(id), "models/modules/platform-4x4.glb", x, z);
    module.layer = arena_data::ArenaModuleLayer::Platform;
    module.material_set = "industrial-dark";
    module.relief_permille = relief;
    return module;
}

// Passing no value for the height makes a pad without one, which differs from leaving the argument
// out, where the height is 4.
inline arena_data::ArenaSpawnPad pad(std::optional<std::string> id, std::int32_t x, std::int32_t z,
                                     std::optional<std::int32_t> y = 4) {
    arena_data::ArenaSpawnPad out;
    out.id = std::move(id);
    out.world_x = x;
    out.world_y = y;
    out.world_z = z;
    return out;
}

inline arena_data::ArenaHangar hangar(std::string id, std::string slot,
                                      std::vector<arena_data::ArenaSpawnPad> pads) {
    arena_data::ArenaHangar out;
    out.id = std::move(id);
    out.team_slot = std::move(slot);
    out.staging_pads = std::move(pads);
    return out;
}

// Numbers the modules, sockets and hangars by their place in the tables.
inline arena_data::PreparedArena arena_of(arena_data::PreparedArenaData data,
                                          std::string id = "fixture-test") {
    // Indices already set by the caller are overwritten, so the tables must be in their final
    // order before this call.
    for (std::size_t i = 0; i < data.modules.size(); ++i)
        data.modules[i].index = static_cast<std::uint32_t>(i);
    for (std::size_t i = 0; i < data.sockets.size(); ++i)
        data.sockets[i].index = static_cast<std::uint32_t>(i);
    for (std::size_t i = 0; i < data.hangars.size(); ++i)
        data.hangars[i].index = static_cast<std::uint32_t>(i);
    // Zero counts as not given, so a caller's own grid is kept. The defaults span 64 * 8 = 512 by
    // 48 * 8 = 384.
    if (data.tile_size == 0) data.tile_size = 8;
    if (data.grid_width == 0) data.grid_width = 64;
    if (data.grid_height == 0) data.grid_height = 48;
    arena_data::PreparedArena arena;
    arena.arena_id = std::move(id);
    arena.data = std::move(data);
    return arena;
}

inline std::vector<std::string> log_lines(const FakeHost& host) {
    std::vector<std::string> out;
    for (const auto& record : host.fake.log.records) {
        // A record of another category fails the test but is still collected.
        EXPECT_EQ(record.category, "game-tooling");
        out.push_back(record.message);
    }
    return out;
}

// Runs `step` for updates 1 to `updates` and keeps every line by the update that wrote it.
template <typename Step>
std::multimap<std::uint32_t, std::string> lines_by_update(FakeHost& host, std::uint32_t updates,
                                                          Step step) {
    std::multimap<std::uint32_t, std::string> out;
    for (std::uint32_t u = 1; u <= updates; ++u) {
        // The count taken before the step separates its new records from older ones, so the step
        // must not clear the log. Lines of one update keep the order in which they were written.
        const auto before = host.fake.log.records.size();
        step(u);
        for (auto i = before; i < host.fake.log.records.size(); ++i)
            out.emplace(u, host.fake.log.records[i].message);
    }
    return out;
}

}  // namespace drav_game_product_test
