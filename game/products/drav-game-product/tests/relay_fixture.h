/*
 * Builds relay input in two stages: builders first assemble checked protocol values from the
 * shared samples, then the encoders turn them into owned byte vectors. Configurations are encoded
 * on their own and carry a sequence the caller picks, while replication goes through a Writer,
 * which stamps its session token and a rising number on each packet. Offer and strategic state
 * take their arena digest from the same quiet sample, so the two agree unless a test changes one.
 * A value the protocol types reject ends the test process instead of reaching a test as a bad
 * message.
 */
#pragma once
// Encoded server messages for the presentation relay's tests: configurations, world frames and
// strategic states addressed to one session, numbered on like a server numbers them.

#include "drav_game_product/presentation_relay.h"
#include "drav_protocol/constants.h"
#include "drav_protocol/lobby_chunk_codec.h"
#include "drav_protocol/lobby_codec.h"
#include "drav_protocol/projectile_snapshot_codec.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/strategic_chunk_codec.h"
#include "drav_protocol/strategic_codec.h"
#include "drav_protocol/world_snapshot_codec.h"
#include "replication_samples.h"
#include "samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

namespace relay_fixture {

using namespace drav_protocol;
using Bytes = std::vector<std::uint8_t>;

// Aborts instead of using a gtest assertion because ASSERT macros need a function returning void,
// and these helpers return values.
template <class T, class E>
T need(std::expected<T, E> value) {
    if (!value) std::abort();
    return std::move(*value);
}

template <class T>
T need(std::optional<T> value) {
    if (!value) std::abort();
    return std::move(*value);
}

// Copies the encoder's view into a vector, so the result stays valid after the temporary encoded
// packet is gone.
template <class Encoded>
Bytes bytes(const Encoded& encoded) {
    const auto view = encoded.as_bytes();
    return {view.begin(), view.end()};
}

// The sample offer with the strategic samples' arena digest as its gameplay digest.
inline MapOffer offer() {
    auto fields = samples::full_offer().fields();
    fields.gameplay =
        samples::full_strategic_state(samples::StrategicLoad::Quiet).match().arena_gameplay;
    // Policy, size, port and digest change together: with the arena preinstalled the offer
    // describes no package to fetch. try_new then judges the finished combination, not a
    // half-changed one.
    fields.transfer_policy = MapTransferPolicy::Preinstalled;
    fields.package_bytes = 0;
    fields.content_port = 0;
    fields.package_digest.reset();
    return need(MapOffer::try_new(fields));
}

// What a test may vary in a configuration. The default sequence, 1, lies below a default Writer's
// first number, 101, so the configuration counts as older than the replication after it. An empty
// player leaves the configuration without an assigned player.
struct ConfigChange {
    std::uint32_t sequence = 1;
    std::optional<std::uint8_t> player = 3;
    bool other_session = false;
    std::int64_t elimination_epoch = 1;
};

inline ServerConfig config(const ConfigChange& change = {}) {
    auto fields = samples::server_config(samples::Form::Minimal).fields();
    fields.sequence = *MessageSequence::try_new(change.sequence);
    fields.assigned_player = change.player;
    fields.map_offer = offer();
    fields.elimination_epoch = change.elimination_epoch;
    // Only the token differs. A Writer meant to belong to this session must be given the same
    // token, since its default is the samples' one.
    if (change.other_session) {
        fields.session_token = need(SessionToken::try_new("ffeeddccbbaa99887766554433221100"));
    }
    return need(ServerConfig::try_new(fields));
}

inline Bytes encoded(const ServerConfig& c) {
    return bytes(need(ServerConfigPacketCodec::encode(c)));
}

// Numbers replication messages of one session.
class Writer {
  public:
    // Numbered on after `after`.
    explicit Writer(SessionToken token = samples::token(), std::uint32_t after = 100)
        : token_(token), sequence_(*MessageSequence::try_new(after)) {}

    // Puts all ships of the frame into one chunk, so one call uses one sequence number and yields
    // one complete message.
    Bytes world(const WorldFrame& frame) {
        const auto ships = frame.ships();
        const auto chunk = need(WorldFrameChunk::try_new(
            1, static_cast<std::int64_t>(frame.server_tick()), 0, 1, ships));
        return bytes(need(WorldFrameChunkPacketCodec::encode(
            WorldFrameChunkPacket{chunk, next(), 0, 0, token_})));
    }
    // Encodes the state once and wraps each chunk in its own packet, in chunk order. Every packet
    // takes a new number: three chunks from a fresh Writer would be numbered 101, 102 and 103, all
    // with the match's tick.
    std::vector<Bytes> strategic(const StrategicState& state) {
        std::vector<Bytes> out;
        const auto encoded_state = need(StrategicStateCodec::encode(state));
        for (std::uint8_t i = 0; i < encoded_state.chunk_count(); ++i) {
            out.push_back(
                bytes(need(StrategicSnapshotChunkPacketCodec::encode(StrategicSnapshotChunkPacket{
                    need(encoded_state.chunk(1, static_cast<std::int64_t>(state.match().tick), i)),
                    next(), 0, 0, token_}))));
        }
        return out;
    }

    // Sends chunk 0 alone, so the state has to encode into a single chunk. The tick is passed in
    // separately.
    Bytes lobby(const LobbyState& state, std::int64_t tick) {
        const auto encoded_state = need(LobbyStateCodec::encode(state));
        return bytes(need(LobbySnapshotChunkPacketCodec::encode(
            LobbySnapshotChunkPacket{need(encoded_state.chunk(1, tick, 0)), token_, next()})));
    }

    Bytes projectiles(std::uint64_t tick, std::span<const ReplicatedProjectile> list) {
        const auto frame = need(ProjectileFrame::try_new(tick, 0, 1, list));
        return bytes(need(ProjectileFramePacketCodec::encode(
            ProjectileFramePacket{frame, next(), 0, 0, token_})));
    }

  private:
    // Steps before returning, so the stored value is the last number used, and a Writer built with
    // 100 sends 101 first.
    MessageSequence next() {
        sequence_ = sequence_.next();
        return sequence_;
    }
    SessionToken token_;
    // By default above every configuration sequence the tests use; the relay checks both in one
    // window.
    MessageSequence sequence_;
};

// A lobby of four where player 3 is human-controlled (or a bot's), ready or not.
inline LobbyState lobby_of_player_3(LobbyController controller, bool ready) {
    std::array<LobbySlot, 4> slots{};
    for (std::uint8_t i = 0; i < slots.size(); ++i) {
        slots[i].player_id = i;
        // Players 0 and 1 form TeamA, 2 and 3 TeamB; the arguments then change slot 3 only, and
        // the other slots keep their default controller and readiness.
        slots[i].team = i < 2 ? LobbyTeam::TeamA : LobbyTeam::TeamB;
        slots[i].display_name = need(LobbyDisplayName::try_new("PILOT"));
    }
    slots[3].controller = controller;
    slots[3].ready = ready;
    return need(LobbyState::try_new(slots, 0, need(ProtocolText<128>::try_new("arena")),
                                    LobbyIntermissionState::Autonomous, LobbyPhase::Lobby,
                                    std::nullopt, false));
}

// One world frame of a ship per player, each present and with an owner checkpoint on `owner`.
inline WorldFrame world_frame(std::uint64_t tick, std::uint8_t owner, std::uint64_t acknowledged,
                              std::uint8_t ships = 4) {
    std::vector<ReplicatedShip> list;
    for (std::uint8_t p = 0; p < ships; ++p) {
        const auto ship = samples::typical_ship(p);
        // An acknowledged value of 0 means no checkpoint at all, even on the owner's ship. An
        // owner at or above the ship count likewise gives a frame without one.
        list.push_back(p == owner && acknowledged > 0
                           ? samples::with_owner_checkpoint(ship, acknowledged)
                           : ship);
    }
    return need(WorldFrame::try_new(static_cast<std::int64_t>(tick), list));
}

// A ship of the typical samples with other fields changed.
template <class Change>
ReplicatedShip ship_with(std::uint8_t player, Change change) {
    // The change edits a copy of the sample's fields, and the ship is rebuilt through try_new, so
    // an inconsistent edit aborts here.
    auto fields = samples::typical_ship(player).fields();
    change(fields);
    return need(ReplicatedShip::try_new(fields));
}

inline WorldFrame frame_of(std::uint64_t tick, std::span<const ReplicatedShip> ships) {
    return need(WorldFrame::try_new(static_cast<std::int64_t>(tick), ships));
}

// An operating deployable of configuration 0 for a team, operated by a ship's actor.
inline StrategicDeployable deployable(std::int64_t id, std::uint8_t team, std::string_view op,
                                      std::optional<std::string_view> target = std::nullopt) {
    StrategicDeployable::Fields f;
    f.id = id;
    f.operator_actor = need(StrategicActorId::try_new(op));
    f.team = team;
    f.configuration = 0;
    f.supporting_node = 1;
    f.efficiency = 1000;
    f.lifecycle = 2;
    // Progress equals the required amount and health equals its maximum, which makes this a
    // finished, undamaged deployable.
    f.fabrication = 12000;
    f.fabrication_required = 12000;
    f.health = 1600;
    f.maximum_health = 1600;
    f.collision = true;
    f.capacity = 6000;
    f.cadence = 12;
    if (target) f.target = need(StrategicActorId::try_new(*target));
    return need(StrategicDeployable::try_new(f));
}

// The quiet sample state made consistent: no relay shields, the given deployables.
inline StrategicState strategic_with(std::uint64_t tick,
                                     void (*change)(StrategicState::Match&) = nullptr,
                                     std::span<const StrategicDeployable> deployables = {},
                                     void (*change_ship)(StrategicShip::Fields&) = nullptr) {
    const auto base = samples::full_strategic_state(samples::StrategicLoad::Quiet);
    auto match = base.match();
    match.tick = tick;
    // Tick and designations are set before the caller's change runs, so the change can override
    // either of them.
    for (auto& designation : match.designations)
        designation = {};
    if (change) change(match);
    std::vector<StrategicSocketState> sockets(base.sockets().begin(), base.sockets().end());
    // Clears every shield field of a socket together, so no health, timer or support socket is
    // left behind on one that is no longer eligible.
    for (auto& s : sockets) {
        s.relay_shield_eligible = false;
        s.relay_shield_health = 0;
        s.relay_shield_reboot_ticks = 0;
        s.relay_shield_recharge_delay_ticks = 0;
        s.relay_shield_support_socket.reset();
    }
    std::vector<StrategicShip> ships;
    for (const auto& ship : base.ships()) {
        auto f = ship.fields();
        // Caps rather than assigns: energy of 120000 becomes 100000, while 80000 stays. The
        // ordnance cells are capped at 20000 in the same way.
        f.energy = std::min(f.energy, 100000);
        for (auto& cell : f.ordnance_cells)
            cell = std::min(cell, 20000);
        f.reserved_energy = 0;
        ships.push_back(need(StrategicShip::try_new(f)));
    }
    // Touches the first ship only, and after the caps, so values set here are not clamped; try_new
    // still checks them.
    if (change_ship) {
        auto f = ships[0].fields();
        change_ship(f);
        ships[0] = need(StrategicShip::try_new(f));
    }
    return need(StrategicState::try_new(match, sockets, base.edges(), ships, deployables));
}

}  // namespace relay_fixture
