/*
 * Builds ready-made inputs for the tests from a few arguments and fills the remaining fields with
 * fixed values. A test takes ships from one builder, may change its copies, and packs them into a
 * frame that it hands to a world as its sampled state. The arena-based helpers instead read a
 * prepared arena, so their results follow its socket table. The helpers return by value and share
 * no state, so their calls need no order beyond passing one result on to the next.
 */
#pragma once
// What the world presentation's tests share: a log sink that records and can refuse lines,
// sampled ships, requests and elimination events, and the arena's collapsing towers.

#include "arena_data/tables.h"
#include "drav_game_product/world_presentation/tower_collapse.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/log.h"
#include "drav_runtime/physical_tower_debris.h"
#include "recording_log.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wp_test {

namespace wp = drav_game_product::world_presentation;

using acceptance_test::LoggedLine;
using acceptance_test::RecordingLog;

inline drav_client_network::InterpolatedShipFrame live_ship(std::uint8_t player,
                                                            std::array<float, 3> position) {
    drav_client_network::InterpolatedShipFrame ship;
    ship.player.value = player;
    ship.visible = true;
    ship.position = position;
    // The quaternion is stored w first, so this is the unturned orientation with forward along +z.
    ship.rotation = {1, 0, 0, 0};
    ship.shield = 100.0f;
    ship.armor = 100.0f;
    return ship;
}

inline drav_client_network::InterpolatedWorldFrame world_of(
    std::initializer_list<drav_client_network::InterpolatedShipFrame> ships) {
    drav_client_network::InterpolatedWorldFrame world;
    // Record i is the i-th ship of the list, which lets a test address records[0] or records[1]
    // directly. The count doubles as the write index and must stay within the frame's record
    // table.
    for (const auto& ship : ships)
        world.records[world.count++] = ship;
    return world;
}

inline drav_protocol::EliminationEvent elimination(std::uint8_t victim,
                                                   std::optional<std::uint8_t> attacker,
                                                   std::uint64_t sequence = 1,
                                                   std::uint32_t seed = 0) {
    using drav_protocol::elimination::EliminationRelation;
    std::optional<drav_gameplay::PlayerId> by;
    std::optional<drav_protocol::ProtocolText<64>> by_name;
    // The relation follows from the two ids: no attacker stays Unattributed, attacker 3 with
    // victim 3 becomes SelfInflicted, and attacker 2 with victim 3 becomes Enemy.
    EliminationRelation relation = EliminationRelation::Unattributed;
    if (attacker) {
        by = drav_gameplay::PlayerId{*attacker};
        by_name = drav_protocol::ProtocolText<64>::try_new("attacker");
        relation =
            *attacker == victim ? EliminationRelation::SelfInflicted : EliminationRelation::Enemy;
    }
    const drav_protocol::elimination::EliminationEvent::Fields fields{
        .epoch = 1,
        .sequence = sequence,
        .server_tick = 100,
        .impact = std::nullopt,
        .seed = seed,
        .attacker = by,
        .attacker_name = by_name,
        .relation = relation,
        .weapon = drav_protocol::elimination::EliminationWeapon::Plasma,
        .victim = drav_gameplay::PlayerId{victim},
        .victim_name = *drav_protocol::ProtocolText<64>::try_new("victim")};
    auto event = drav_protocol::elimination::EliminationEvent::try_new(fields);
    // Dereferenced without a check, so the arguments have to form fields that try_new accepts.
    return *event;
}

inline wp::PresentationEffectRequest plasma_launch(std::uint64_t sequence,
                                                   std::int32_t projectile) {
    wp::PresentationEffectRequest r;
    r.kind = wp::EffectRequestKind::PlasmaLaunch;
    r.launch_weapon = 0;
    r.event_sequence = sequence;
    r.projectile_id = projectile;
    r.position = {1.0f, 2.0f, 3.0f};
    r.velocity = {0.0f, 0.0f, 10.0f};
    r.strength_per_mille = 400;
    r.sound_pitch = 1.25f;
    return r;
}

// The sockets whose tower collapses with both bursts.
inline std::vector<std::uint32_t> burst_sockets(const arena_data::PreparedArenaData& arena) {
    std::vector<std::uint32_t> out;
    for (const auto& socket : arena.sockets) {
        const auto found =
            drav_runtime::physical_tower_debris::product_for_socket(arena, socket.index);
        // A socket without a product, or with a product that has no destruction data, is passed
        // over rather than treated as an error.
        if (!found || !found->product->destruction) continue;
        const auto& d = *found->product->destruction;
        if (d.components.size() == 4 &&
            wp::tower_collapse::has_exact_secondary_profiles(d.components))
            out.push_back(socket.index);
    }
    return out;
}

// A strategic record in which every socket stands, both hangars alive.
inline wp::StrategicComparisonState standing(const arena_data::PreparedArenaData& arena,
                                             std::uint64_t sequence) {
    wp::StrategicComparisonState s;
    s.sequence = sequence;
    s.digest_text = "00";
    // Clamped to the record's fixed table, so the loop below cannot write past it when an arena
    // has more sockets than that.
    s.socket_count = std::min<std::size_t>(arena.sockets.size(), wp::kStrategicSockets);
    for (std::size_t i = 0; i < s.socket_count; ++i)
        s.sockets[i] = {500, 1000, 1, 1};
    s.hangars = {wp::StrategicHangarRecord{true, 100}, wp::StrategicHangarRecord{true, 100}};
    return s;
}

}  // namespace wp_test
