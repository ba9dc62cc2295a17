#pragma once
// Strategic states for presentation tests (a valid match with the given tick, sockets, hangars
// and deployables) and the arena sockets they describe.

#include "arena_data/tables.h"
#include "drav_protocol/strategic_state.h"

#include <span>
#include <string>

namespace drav_game_presentation::test {

inline drav_protocol::StrategicState strategic_state(
    std::uint64_t tick, std::span<const drav_protocol::StrategicSocketState> sockets,
    std::span<const drav_protocol::StrategicDeployable> deployables = {},
    std::span<const drav_protocol::StrategicShip> ships = {},
    std::array<drav_protocol::StrategicHangarState, 2> hangars = {
        drav_protocol::StrategicHangarState{1, 3000, 0, 0},
        drav_protocol::StrategicHangarState{2, 3000, 0, 0}}) {
    drav_protocol::StrategicState::Match match{
        .ruleset_version = *drav_protocol::ProtocolText<128>::try_new("ruleset-test"),
        .ruleset_digest = *drav_protocol::Sha256Digest::try_new(std::string(64, 'a')),
        .arena_gameplay = *drav_protocol::Sha256Digest::try_new(std::string(64, 'b')),
        .tick = tick,
        .hangars = hangars};
    auto state = drav_protocol::StrategicState::try_new(match, sockets, {}, ships, deployables);
    return *state;
}

// A complete, powered structure of the team with the given health.
inline drav_protocol::StrategicSocketState powered(std::uint8_t team, std::int32_t health = 2500) {
    drav_protocol::StrategicSocketState s;
    s.owner = team;
    s.structure = 1;
    s.construction = 1000;
    s.health = health;
    s.powered = true;
    return s;
}

inline arena_data::ArenaSocket arena_socket(std::uint32_t index, arena_data::ArenaSocketKind kind,
                                            std::int32_t x, std::int32_t z) {
    arena_data::ArenaSocket s;
    s.index = index;
    s.kind = kind;
    s.world_x = x;
    s.world_z = z;
    return s;
}

}  // namespace drav_game_presentation::test
