/*
 * Turns plain numbers into validated protocol values and those values into message bytes, so a
 * test states only what matters to it. Ships, projectiles or events go into a frame or chunk,
 * which is then passed to an encode function together with a Header. Nearly every step unwraps its
 * result through must, so a value the protocol refuses ends the process before it can reach a
 * receiver. Nothing here keeps state between calls: sequence numbers, ticks and chunk indexes are
 * the caller's to keep consistent.
 */
#pragma once
// Small builders for the reception tests: ships, chunks, projectiles, events and eliminations
// made through the protocol's own validating constructors, and their encoded messages.

#include "drav_protocol/elimination.h"
#include "drav_protocol/elimination_codec.h"
#include "drav_protocol/lobby_chunk_codec.h"
#include "drav_protocol/projectile.h"
#include "drav_protocol/projectile_event.h"
#include "drav_protocol/projectile_event_codec.h"
#include "drav_protocol/projectile_snapshot_codec.h"
#include "drav_protocol/snapshot.h"
#include "drav_protocol/strategic_chunk_codec.h"
#include "drav_protocol/world_snapshot_codec.h"
#include "replication_samples.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace drav_reception_tests {

using namespace drav_protocol;
using drav_gameplay::PlayerId;

// Moves the value out of its own parameter. On an error it records a test failure, so that there
// is a message, and then aborts, since there is no T to return.
template <class T, class E>
T must(std::expected<T, E> value) {
    if (!value) {
        ADD_FAILURE() << "a fixture failed its own validation";
        std::abort();
    }
    return std::move(*value);
}

inline ReplicatedShip ship(std::uint8_t player) {
    return samples::typical_ship(player);
}

inline std::vector<ReplicatedShip> ships(std::initializer_list<std::uint8_t> players) {
    std::vector<ReplicatedShip> out;
    for (const auto p : players)
        out.push_back(ship(p));
    return out;
}

inline WorldFrameChunk world_chunk(std::int64_t epoch, std::int64_t tick, std::uint8_t index,
                                   std::uint8_t count, const std::vector<ReplicatedShip>& s) {
    return must(WorldFrameChunk::try_new(epoch, tick, index, count, s));
}

inline WorldFrame world_frame(std::int64_t tick, const std::vector<ReplicatedShip>& s) {
    return must(WorldFrame::try_new(tick, s));
}

// Only the identity has to be given. Team A and player 3 as owner are fixed.
inline ReplicatedProjectile projectile(
    std::int32_t identity, ReplicatedProjectileKind kind = ReplicatedProjectileKind::Plasma,
    Vector3i position = {100, 200, 300}, Vector3i velocity = {1000, 0, 0},
    std::uint16_t charge = 0) {
    return must(ReplicatedProjectile::try_new(identity, position, velocity, charge, kind,
                                              ReplicatedTeam::A, PlayerId{3}));
}

inline ProjectileFrame projectile_chunk(std::uint64_t tick, std::uint8_t index, std::uint8_t count,
                                        const std::vector<ReplicatedProjectile>& p) {
    return must(ProjectileFrame::try_new(tick, index, count, p));
}

// Fills the payload with one repeated byte, so a test can tell chunks apart by their fill: length
// 3 and fill 7 give 7, 7, 7. The content is not an encoded document.
inline SnapshotPayloadChunk payload_chunk(std::int64_t epoch, std::int64_t tick, std::uint8_t index,
                                          std::uint8_t count, std::size_t length,
                                          std::uint8_t fill) {
    const std::vector<std::uint8_t> bytes(length, fill);
    return must(SnapshotPayloadChunk::try_new(epoch, tick, index, count, bytes));
}

inline ReplicatedProjectileEvent replicated_event(
    std::uint64_t sequence, ProjectileEventKind event_kind = ProjectileEventKind::Launch,
    ReplicatedProjectileKind kind = ReplicatedProjectileKind::Plasma, std::int32_t identity = 7,
    std::uint64_t tick = 100) {
    ReplicatedProjectileEvent::Fields f;
    f.sequence = sequence;
    f.tick = tick;
    f.identity = identity;
    f.kind = kind;
    f.event_kind = event_kind;
    f.position = {150, -250, 1000};
    return must(ReplicatedProjectileEvent::try_new(f));
}

inline ProjectileEventFrame event_frame(std::uint64_t tick,
                                        const std::vector<ReplicatedProjectileEvent>& events) {
    return must(ProjectileEventFrame::try_new(tick, events));
}

inline ProtocolText<64> name(const std::string& text) {
    auto value = ProtocolText<64>::try_new(text);
    if (!value) std::abort();
    return *value;
}

// Derives tick, victim and name from the sequence, so the same epoch and sequence give the same
// event again. Sequence 43 gives tick 1043, player 43 % 24 = 19 and the name victim-43. There is
// no attacker, hence the unattributed relation.
inline EliminationEvent elimination_event(std::uint64_t epoch, std::uint64_t sequence) {
    const EliminationEvent::Fields f{
        .epoch = epoch,
        .sequence = sequence,
        .server_tick = 1000 + sequence,
        .impact = std::nullopt,
        .attacker = std::nullopt,
        .attacker_name = std::nullopt,
        .relation = EliminationRelation::Unattributed,
        .weapon = EliminationWeapon::Ramming,
        .victim = PlayerId{static_cast<std::uint8_t>(sequence % 24)},
        .victim_name = name("victim-" + std::to_string(sequence)),
    };
    return must(EliminationEvent::try_new(f));
}

// Events `first_event` .. `first_event + count − 1`.
inline EliminationEventFrame elimination_frame(std::uint64_t epoch, std::uint64_t retained_first,
                                               std::uint64_t retained_last, bool lost,
                                               std::uint64_t first_event, std::size_t count) {
    // Slots from count onwards stay value-initialised. The loop writes before try_new sees the
    // count, so count must not exceed the size of Slots.
    EliminationEventFrame::Slots slots{};
    for (std::size_t i = 0; i < count; ++i)
        slots[i] = elimination_event(epoch, first_event + i);
    return must(
        EliminationEventFrame::try_new(epoch, retained_first, retained_last, lost, slots, count));
}

// Copies the bytes, because a view must not outlive the encoded temporary it points into. In the
// encode functions below, that temporary lasts until the end of the return expression.
inline std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> encoded) {
    return {encoded.begin(), encoded.end()};
}

// Encoded messages with the given header numbers.
struct Header {
    // Nothing advances this number, so a caller sending several messages has to set it for each.
    std::uint32_t sequence = 1;
    SessionToken token = samples::token();
};

// Takes the value out without a check, so the caller must pass a number that try_new accepts.
inline MessageSequence seq(std::uint32_t value) {
    return *MessageSequence::try_new(value);
}

// Encodes the whole frame as one message, while the next overload encodes a single chunk; the
// argument type picks the codec.
inline std::vector<std::uint8_t> encode(const WorldFrame& frame, Header h) {
    return bytes_of(
        must(WorldFramePacketCodec::encode(WorldFramePacket{frame, seq(h.sequence), 0, 0, h.token}))
            .as_bytes());
}
inline std::vector<std::uint8_t> encode(const WorldFrameChunk& frame, Header h) {
    return bytes_of(must(WorldFrameChunkPacketCodec::encode(
                             WorldFrameChunkPacket{frame, seq(h.sequence), 0, 0, h.token}))
                        .as_bytes());
}
inline std::vector<std::uint8_t> encode(const ProjectileFrame& frame, Header h) {
    return bytes_of(must(ProjectileFramePacketCodec::encode(
                             ProjectileFramePacket{frame, seq(h.sequence), 0, 0, h.token}))
                        .as_bytes());
}
inline std::vector<std::uint8_t> encode(const ProjectileEventFrame& frame, Header h) {
    return bytes_of(must(ProjectileEventsPacketCodec::encode(
                             ProjectileEventsPacket{frame, seq(h.sequence), 0, 0, h.token}))
                        .as_bytes());
}
inline std::vector<std::uint8_t> encode(const EliminationEventFrame& frame, Header h) {
    return bytes_of(must(EliminationEventsPacketCodec::encode(
                             EliminationEventsPacket{frame, seq(h.sequence), 0, 0, h.token}))
                        .as_bytes());
}
// Needs its own name because encode_lobby takes the same parameter types, so overloads could not
// tell them apart.
inline std::vector<std::uint8_t> encode_strategic(const SnapshotPayloadChunk& chunk, Header h) {
    return bytes_of(must(StrategicSnapshotChunkPacketCodec::encode(
                             StrategicSnapshotChunkPacket{chunk, seq(h.sequence), 0, 0, h.token}))
                        .as_bytes());
}
// This packet takes the token before the sequence and has no pair of zero fields, unlike the
// others.
inline std::vector<std::uint8_t> encode_lobby(const SnapshotPayloadChunk& chunk, Header h) {
    return bytes_of(must(LobbySnapshotChunkPacketCodec::encode(
                             LobbySnapshotChunkPacket{chunk, h.token, seq(h.sequence)}))
                        .as_bytes());
}

}  // namespace drav_reception_tests
