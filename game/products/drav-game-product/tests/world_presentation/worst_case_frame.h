/*
 * Writes a heavy scene straight into a WorldPresentation, without running any frame update. The
 * ships are built first, because the sampled world and the replay subject are both copied from
 * that one frame. Each list is cleared before it is filled, so the same record can be filled
 * again. The collapse bursts keep a pointer to the arena tables, which ties the record to them for
 * as long as it is used.
 */
#pragma once
// The fullest frame the publish pass can meet on an arena: 24 live ships with their beams and
// charge glows, 196 projectiles of every kind, 304 transient effects, 48 detached ship components,
// four collapsing towers, a replay subject with its shot and the ordnance preview. The capacity
// test and the publish benchmark share it.

#include "arena_data/tables.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_runtime/physical_tower_debris.h"
#include "drav_runtime/rendered_debris.h"
#include "drav_ship_data/prepared_ship.h"

#include <cstdint>

namespace wp_worst_case {

namespace wp = drav_game_product::world_presentation;

// Players 0 to 11 are on TeamA and 12 to 23 on TeamB, the same numbers that fill gives its ships,
// so each ship finds its slot.
inline drav_protocol::LobbyState full_lobby() {
    std::vector<drav_protocol::LobbySlot> slots;
    for (std::uint8_t p = 0; p < 24; ++p) {
        drav_protocol::LobbySlot slot;
        slot.player_id = p;
        slot.team = p < 12 ? drav_protocol::LobbyTeam::TeamA : drav_protocol::LobbyTeam::TeamB;
        slot.display_name = *drav_protocol::lobby::LobbyDisplayName::try_new("pilot");
        slots.push_back(slot);
    }
    return *drav_protocol::LobbyState::try_new(
        slots, 0, *drav_protocol::ProtocolText<128>::try_new("rift-crucible"),
        drav_protocol::lobby::LobbyIntermissionState::Waiting,
        drav_protocol::lobby::LobbyPhase::Playing, std::nullopt, false);
}

// Fills the record; `arena` must outlive it.
inline void fill(drav_game_product::WorldPresentation& world,
                 const arena_data::PreparedArenaData& arena,
                 const drav_ship_data::PreparedShip& ship) {
    drav_client_network::InterpolatedWorldFrame frame;
    for (std::uint8_t p = 0; p < 24; ++p) {
        auto& s = frame.records[frame.count++];
        s.player.value = p;
        s.visible = true;
        s.rotation = {1.0f, 0.0f, 0.0f, 0.0f};
        s.position = {100.0f + 20.0f * p, 12.0f, 500.0f};
        // Even ships fly forward at 150 and odd ones backward at 20, so both directions of travel
        // occur.
        s.velocity = {0.0f, 0.0f, p % 2 == 0 ? 150.0f : -20.0f};
        s.charge_present = 1;
        s.charge = 700;
        s.status_flag_18 = true;
        s.beam_presentation_length = 120.0f;
        s.player_reference_present = true;
        // Each ship refers to the next one, and the last wraps round: 23 refers to 0. No reference
        // points outside the 24 ships.
        s.referenced_player = static_cast<std::uint8_t>((p + 1) % 24);
    }
    world.sampled_world = frame;
    world.lobby = full_lobby();
    world.local_player = 0;

    world.projectiles.clear();
    for (std::int32_t i = 0; i < 196; ++i) {
        wp::ProjectilePresentation p;
        p.kind = 0;
        p.index = i;
        // Cycles through four wire kinds, which gives 49 projectiles of each.
        p.wire_kind = static_cast<std::uint8_t>(i % 4);
        p.position = {static_cast<float>(i), 20.0f, 300.0f};
        p.velocity = {0.0f, 1.0f, 80.0f};
        p.radius = 0.4f;
        p.fade_in = 0.8f;
        world.projectiles.push_back(p);
    }

    world.effects.clear();
    for (const std::uint32_t kind : {6u, 2u, 3u, 9u}) {
        wp::TransientEffect effect;
        effect.kind = kind;
        effect.scale = 3.0f;
        effect.color = {0.2f, 0.6f, 1.0f};
        effect.lifetime = 1.0f;
        // Adds effects of this kind until one is refused, so the count comes from the
        // presentation's own limits. The loop ends only through that refusal.
        while (world.admit_transient(effect)) {
            effect.position[0] += 1.0f;
        }
    }

    // The ship must have destruction data with at least one component: the pointer is followed
    // unchecked, and the component count is the divisor for piece below.
    const auto& components = ship.manifest().destruction->components;
    world.same_process.ship_debris.clear();
    for (std::uint32_t i = 0; i < 48; ++i) {
        drav_runtime::RenderedShipDebrisState body;
        body.body = 1000 + i;
        body.slot_value = 100;
        body.generation = static_cast<std::uint8_t>(i % 24);
        body.piece = static_cast<std::uint8_t>(i % components.size());
        body.motion.position = {50.0f + i, 8.0f, 200.0f};
        world.same_process.ship_debris.push_back(body);
    }
    world.same_process.ship_present = true;

    world.bursts.clear();
    for (const auto& socket : arena.sockets) {
        // Stops at four bursts. An arena with fewer sockets whose product has destruction
        // components gives fewer.
        if (world.bursts.size() == 4) break;
        const auto found =
            drav_runtime::physical_tower_debris::product_for_socket(arena, socket.index);
        if (!found || !found->product->destruction ||
            found->product->destruction->components.empty())
            continue;
        wp::CollapseBurst burst;
        burst.arena = &arena;
        burst.socket = socket.index;
        burst.socket_seed = 77 + socket.index;
        burst.elapsed = 0.9f;
        burst.owner = 1;
        world.bursts.push_back(burst);
    }

    wp::ReplayPlayback playback;
    // The replay subject is a copy of player 3's ship, so it flies beside the live one.
    playback.subject_sample.ship = frame.records[3];
    playback.subject_sample.occupied = true;
    playback.subject_sample.shot_state = 1;
    world.playback = std::move(playback);
    world.ordnance_preview = std::array<float, 3>{0.0f, 30.0f, 0.0f};
}

}  // namespace wp_worst_case
