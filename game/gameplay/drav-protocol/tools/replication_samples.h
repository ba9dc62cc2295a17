#pragma once
// Replication messages: minimal and maximal samples of every message and of the strategic
// document, and fixtures at realistic full occupancy (24 ships, 196 projectiles, 32 sockets,
// 36 deployables) shared by the sized tests and the benchmark.

// Heavy includes: hands its tests a sample record of every replication message

#include "drav_protocol/elimination_codec.h"
#include "drav_protocol/projectile_event_codec.h"
#include "drav_protocol/projectile_snapshot_codec.h"
#include "drav_protocol/strategic_chunk_codec.h"
#include "drav_protocol/strategic_codec.h"
#include "drav_protocol/world_snapshot_codec.h"

#include <cstdint>
#include <vector>

#include "samples.h"

namespace drav_protocol::samples {

// ---- Samples: one minimal and one maximal value per message ----

// The maximal forms carry every optional key and the largest header numbers.
WorldFramePacket world_frame_packet(Form form) noexcept;
WorldFrameChunkPacket world_frame_chunk_packet(Form form) noexcept;
ProjectileFramePacket projectile_frame_packet(Form form) noexcept;
ProjectileEventsPacket projectile_events_packet(Form form) noexcept;
EliminationEventsPacket elimination_events_packet(Form form) noexcept;
StrategicState strategic_state(Form form) noexcept;
StrategicSnapshotChunkPacket strategic_chunk_packet(Form form) noexcept;

// Every replication kind in both forms; "strategic-state" is the bare document.
std::vector<Sample> replication_samples();

// Every key of a ship map at its largest wire form; with `owner_copy` also "u" and "uc".
ReplicatedShip maximal_ship(std::uint8_t player, bool owner_copy) noexcept;
// Every key of a projectile map at its largest wire form.
ReplicatedProjectile maximal_projectile(std::int32_t identity) noexcept;

// ---- Full-occupancy fixtures ----

// A ship in flight: centimetre positions within ±300 m, a yaw rotation, full ordnance cells,
// a few counters. About 100 bytes on the wire.
ReplicatedShip typical_ship(std::uint8_t player) noexcept;
// Everything at once: collision impact, primary charge and flag, beam, non-default ordnance,
// counters and positions beyond ±1.3 km.
ReplicatedShip busy_ship(std::uint8_t player) noexcept;
// The owner's copy of a ship: its acknowledgement and motion checkpoint added.
ReplicatedShip with_owner_checkpoint(const ReplicatedShip& ship,
                                     std::uint64_t acknowledged) noexcept;

// Players 0 to count − 1.
WorldFrame typical_world_frame(std::size_t count, std::int64_t tick) noexcept;
WorldFrame busy_world_frame(std::size_t count, std::int64_t tick) noexcept;

// The whole pools: 100 plasma bolts, 72 rockets and 24 flares, identities rising, every
// coordinate within ±`reach_cm` centimetres.
std::vector<ReplicatedProjectile> projectile_pools(std::int32_t reach_cm);
// Chunks of 18 in identity order, as the server cuts them.
std::vector<ProjectileFrame> projectile_chunks(const std::vector<ReplicatedProjectile>& all,
                                               std::uint64_t tick);

ProjectileEventFrame busy_event_frame(std::uint64_t tick) noexcept;  // eight events
EliminationEventFrame busy_elimination_frame() noexcept;             // four events

// 32 sockets, 48 edges, 24 ships "player-00".."player-23", 36 deployables.
enum class StrategicLoad : std::uint8_t {
    Quiet,           // no ship optionals
    LateMatch,       // sticky "ll", "lo", "fl", "fc", "dc" everywhere; launch and flare on 4
    EveryOptional,   // every optional key on every ship
    ProtocolMaxima,  // every field at its largest wire form
};
StrategicState full_strategic_state(StrategicLoad load) noexcept;

MessageSequence large_sequence(std::uint32_t n) noexcept;

}  // namespace drav_protocol::samples
