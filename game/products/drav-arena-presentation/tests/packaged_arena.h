/*
 * Loads a packaged arena from disk and builds a repeatable strategic state to lay over it. The
 * loader gives back an ActiveArena whose tables are const and whose other members keep their
 * defaults. The state builder then takes those tables, because deployables are placed at the
 * arena's sockets. Its variety comes from remainders of the loop index, so the same arena and tick
 * give the same state.
 */
#pragma once
// The package's arenas and a busy strategic state over them, for tests and the benchmark.

#include "arena_data/arena.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_protocol/strategic_state.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace drav_game_product::arena_presentation::test {

// The packaged arena's prepared tables, or null when it cannot be read or admitted.
inline std::shared_ptr<ActiveArena> packaged_arena(const std::string& package_dir,
                                                   const std::string& id) {
    std::ifstream in(package_dir + "/Maps/" + id + ".runtime-arena.json", std::ios::binary);
    if (!in) return nullptr;
    // One bulk read: a character at a time is slow under the sanitizers.
    std::ostringstream read;
    read << in.rdbuf();
    // Calling str() on an expiring stream lets it hand over its buffer instead of copying it.
    const std::string bytes = std::move(read).str();
    auto prepared = arena_data::arena::prepare(bytes);
    if (!prepared) return nullptr;
    auto arena = std::make_shared<ActiveArena>();
    // The tables become const here, so a test that wants to change them has to copy them and swap
    // the pointer.
    arena->data = std::make_shared<const arena_data::PreparedArenaData>(std::move(prepared->data));
    return arena;
}

// 32 sockets (complete, damaged or building, both teams) and 36 deployables of every mount kind
// and lifecycle, the lasers firing at their neighbours.
inline drav_protocol::StrategicState busy_state(const arena_data::PreparedArenaData& arena,
                                                std::uint64_t tick) {
    std::vector<drav_protocol::StrategicSocketState> sockets(32);
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        auto& s = sockets[i];
        s.owner = static_cast<std::uint8_t>(1 + i % 2);
        // The remainders 2, 5, 3, 4 and 3 drift against each other, so the conditions mix. Socket
        // 5, for example, has owner 2, a structure, construction 700, health 700 and power.
        s.structure = i % 5 == 4 ? 0 : 1;
        s.construction = static_cast<std::uint16_t>(i % 3 == 2 ? 700 : 1000);
        s.health = static_cast<std::int32_t>(i % 4 == 1 ? 700 : 2500);
        s.powered = i % 3 != 1;
    }
    std::vector<drav_protocol::StrategicDeployable> deployables;
    for (std::int64_t i = 0; i < 36; ++i) {
        drav_protocol::StrategicDeployable::Fields f;
        f.id = i + 1;
        f.team = static_cast<std::uint8_t>(1 + i % 2);
        f.configuration = static_cast<std::uint8_t>(i % 4);
        // Wraps round when the arena has fewer than 36 sockets; the arena needs at least one,
        // since the remainder divides by their number.
        const auto& socket = arena.sockets[static_cast<std::size_t>(i) % arena.sockets.size()];
        // Socket coordinates are scaled by 1000, and the extra 900 per index keeps deployables
        // that share a socket apart: index 10 is shifted by 9000.
        f.position = {socket.world_x * 1000 + static_cast<std::int32_t>(i) * 900, 1000,
                      socket.world_z * 1000};
        f.yaw = static_cast<std::int32_t>(i * 9000 - 160000);
        // Within each six, the first has lifecycle 0 and is the one with fabrication at 400 of
        // 1000, the last has 3 and the rest have 2.
        f.lifecycle = static_cast<std::uint8_t>(i % 6 == 0 ? 0 : (i % 6 == 5 ? 3 : 2));
        f.fabrication_required = 1000;
        f.fabrication = static_cast<std::int32_t>(i % 6 == 0 ? 400 : 1000);
        f.maximum_health = 800;
        f.health = static_cast<std::int32_t>(i % 3 == 0 ? 200 : 800);
        f.capacity = 100;
        f.charge = 60;
        f.cadence = 12;
        f.fire_sequence = static_cast<std::uint64_t>(i + 1);
        // Ids start at 1 and the targets form a ring: id 1 aims at 2, and id 36 (index 35) gets 36
        // % 36 + 1 = 1.
        f.target = drav_protocol::StrategicActorId::try_from_deployable_id((i + 1) % 36 + 1);
        f.aim_yaw = f.yaw;
        deployables.push_back(*drav_protocol::StrategicDeployable::try_new(f));
    }
    drav_protocol::StrategicState::Match match{
        .ruleset_version = *drav_protocol::ProtocolText<128>::try_new("ruleset-test"),
        .ruleset_digest = *drav_protocol::Sha256Digest::try_new(std::string(64, 'a')),
        .arena_gameplay = *drav_protocol::Sha256Digest::try_new(std::string(64, 'b')),
        .tick = tick,
        .hangars = {drav_protocol::StrategicHangarState{1, 2000, 0, 0},
                    drav_protocol::StrategicHangarState{2, 3000, 0, 0}}};
    return *drav_protocol::StrategicState::try_new(match, sockets, {}, {}, deployables);
}

}  // namespace drav_game_product::arena_presentation::test
