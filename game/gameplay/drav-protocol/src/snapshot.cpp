/*
 * Builds the checked value types of a ship snapshot and cuts a frame of ships into pieces for
 * sending. Each try_new runs its checks in a fixed order and returns either a finished value or
 * the first SnapshotValueError that applies, so a caller never receives a half-filled object.
 * Ships enter a WorldFrame in strictly rising player order; chunk() slices that frame and passes
 * the slice through WorldFrameChunk::try_new, which checks the order again.
 * with_replacement_ship() returns a changed copy and leaves the frame as it was.
 */
#include "drav_protocol/snapshot.h"

#include <algorithm>
#include <cassert>
#include <ostream>

namespace drav_protocol::snapshot {

namespace {

// Both limits are inclusive, and one component outside them fails the whole rotation.
bool rotation_in_range(const QuantizedRotation& rotation) noexcept {
    return std::all_of(rotation.begin(), rotation.end(),
                       [](std::int32_t c) { return c >= -kRotationLimit && c <= kRotationLimit; });
}

// Comparing neighbours is enough, because a rise across each pair is a rise along the whole list.
// A repeated player fails too: 3, 5, 5 stops at the last pair. Empty and one-ship lists pass
// without a comparison.
bool players_rising(std::span<const ReplicatedShip> ships) noexcept {
    for (std::size_t i = 1; i < ships.size(); ++i) {
        if (!(ships[i - 1].player() < ships[i].player())) return false;
    }
    return true;
}

}  // namespace

std::string_view debug_name(ReplicatedTeam team) noexcept {
    switch (team) {
        case ReplicatedTeam::None:
            return "None";
        case ReplicatedTeam::A:
            return "A";
        case ReplicatedTeam::B:
            return "B";
    }
    // Reached only when team holds a number outside the three enumerators, since each of them
    // returns above.
    return "None";
}

std::ostream& operator<<(std::ostream& out, ReplicatedTeam team) {
    return out << debug_name(team);
}

std::expected<ReplicatedOwnerMotionCheckpoint, SnapshotValueError>
ReplicatedOwnerMotionCheckpoint::try_new(const Vector3i& position,
                                         const QuantizedRotation& rotation,
                                         const Vector3i& velocity) noexcept {
    // Rotation is the one bounded input; position and velocity are accepted with any value.
    if (!rotation_in_range(rotation)) return std::unexpected(SnapshotValueError::Rotation);
    ReplicatedOwnerMotionCheckpoint checkpoint;
    checkpoint.position_ = position;
    checkpoint.rotation_ = rotation;
    checkpoint.velocity_ = velocity;
    return checkpoint;
}

std::expected<ReplicatedShip, SnapshotValueError> ReplicatedShip::try_new(
    const Fields& f) noexcept {
    // The player slot is the caller's duty: a bad one trips the assert and has no
    // SnapshotValueError of its own.
    assert(is_player_slot(f.player) && "a ship's player is one of the 24 player slots");
    if (!rotation_in_range(f.rotation)) return std::unexpected(SnapshotValueError::Rotation);
    // The limit itself passes, and primary_charge is tested only when present.
    if (f.shield > kPermilleMax || f.armor > kPermilleMax || f.energy > kPermilleMax ||
        f.beam_load > kPermilleMax || (f.primary_charge && *f.primary_charge > kPermilleMax))
        return std::unexpected(SnapshotValueError::Permille);
    if (f.owner_acknowledgement && *f.owner_acknowledgement > kTimelineMax)
        return std::unexpected(SnapshotValueError::Timeline);
    // Acknowledgement and checkpoint travel together: both or neither pass, one alone is refused.
    if (f.owner_acknowledgement.has_value() != f.owner_motion_checkpoint.has_value())
        return std::unexpected(SnapshotValueError::OwnerMotionCheckpoint);
    if (f.beam_presentation_length > kBeamPresentationLengthMax)
        return std::unexpected(SnapshotValueError::BeamPresentationLength);
    if (f.mechanical_state > kSigned32Max)
        return std::unexpected(SnapshotValueError::MechanicalState);
    if (f.ordnance_state > kTimelineMax) return std::unexpected(SnapshotValueError::OrdnanceState);
    if (f.counter_k > kSigned32Max || f.counter_d > kSigned32Max || f.counter_f > kSigned32Max ||
        f.counter_p > kSigned32Max)
        return std::unexpected(SnapshotValueError::Counter);
    // The packed "r" puts the sequence above bit 32: beyond 2^31 - 1 it would leave the signed
    // 64-bit wire range, and 0 is the wire's "no impact".
    if (f.collision_impact &&
        (f.collision_impact->sequence == 0 || f.collision_impact->sequence > kSigned32Max))
        return std::unexpected(SnapshotValueError::CollisionImpact);
    return ReplicatedShip(f);
}

std::expected<WorldFrame, SnapshotValueError> WorldFrame::try_new(
    std::int64_t server_tick, std::span<const ReplicatedShip> ships) noexcept {
    // The tick arrives signed so that a negative one can be refused; after this test the cast to
    // unsigned keeps its value.
    if (server_tick < 0) return std::unexpected(SnapshotValueError::Timeline);
    // Has to stay ahead of the copy below, since std::copy writes into the fixed ships_ array with
    // no bound of its own.
    if (ships.size() > kWorldFrameShips) return std::unexpected(SnapshotValueError::Capacity);
    if (!players_rising(ships)) return std::unexpected(SnapshotValueError::Ordering);
    WorldFrame frame;
    frame.server_tick_ = static_cast<std::uint64_t>(server_tick);
    std::copy(ships.begin(), ships.end(), frame.ships_.begin());
    frame.count_ = static_cast<std::uint8_t>(ships.size());
    return frame;
}

std::uint8_t WorldFrame::chunk_count(std::size_t ships_per_chunk) const noexcept {
    assert((ships_per_chunk == kChunkShips || ships_per_chunk == kFallbackChunkShips) &&
           "a frame is cut by 7 ships or, as the fall-back, by 6");
    // An empty frame still counts as one chunk, so index 0 yields a chunk without ships instead of
    // nothing.
    if (count_ == 0) return 1;
    // Rounds up: 15 ships at 7 a chunk give (15 + 6) / 7 = 3, the last chunk holding one ship.
    return static_cast<std::uint8_t>((count_ + ships_per_chunk - 1) / ships_per_chunk);
}

std::optional<WorldFrameChunk> WorldFrame::chunk(std::int64_t arena_epoch, std::uint8_t index,
                                                 std::size_t ships_per_chunk) const noexcept {
    const std::uint8_t count = chunk_count(ships_per_chunk);
    if (arena_epoch < 0 || index >= count) return std::nullopt;
    const std::size_t first = std::size_t{index} * ships_per_chunk;
    // The last chunk takes only what remains: 10 ships at 7 a chunk give index 1 the range 7 to
    // 10, three ships.
    const std::size_t last = std::min(first + ships_per_chunk, std::size_t{count_});
    const auto chunk =
        WorldFrameChunk::try_new(arena_epoch, static_cast<std::int64_t>(server_tick_), index, count,
                                 ships().subspan(first, last - first));
    assert(chunk && "a frame built by try_new cuts into valid chunks");
    // When asserts are compiled out, a refused chunk comes back as nullopt, the same answer as for
    // a bad index.
    if (!chunk) return std::nullopt;
    return *chunk;
}

std::optional<WorldFrame> WorldFrame::with_replacement_ship(
    const ReplicatedShip& ship) const noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
        if (ships_[i].player() == ship.player()) {
            // The new ship has the player of the one it replaces, so the rising order and the
            // count hold without another check.
            WorldFrame copy = *this;
            copy.ships_[i] = ship;
            return copy;
        }
    }
    return std::nullopt;
}

bool operator==(const WorldFrame& a, const WorldFrame& b) noexcept {
    return a.server_tick_ == b.server_tick_ && std::ranges::equal(a.ships(), b.ships());
}

std::expected<WorldFrameChunk, SnapshotValueError> WorldFrameChunk::try_new(
    std::int64_t arena_epoch, std::int64_t server_tick, std::uint8_t chunk_index,
    std::uint8_t chunk_count, std::span<const ReplicatedShip> ships) noexcept {
    if (arena_epoch < 0 || server_tick < 0) return std::unexpected(SnapshotValueError::Timeline);
    // The index is zero-based: with a count of 4 it runs from 0 to 3.
    if (chunk_count < 1 || chunk_count > kMaxWorldChunks || chunk_index >= chunk_count)
        return std::unexpected(SnapshotValueError::Chunk);
    // Bounds the copy below; fewer ships than the capacity, even none, are accepted.
    if (ships.size() > kChunkShips) return std::unexpected(SnapshotValueError::Capacity);
    if (!players_rising(ships)) return std::unexpected(SnapshotValueError::Ordering);
    WorldFrameChunk chunk;
    chunk.arena_epoch_ = static_cast<std::uint64_t>(arena_epoch);
    chunk.server_tick_ = static_cast<std::uint64_t>(server_tick);
    chunk.chunk_index_ = chunk_index;
    chunk.chunk_count_ = chunk_count;
    std::copy(ships.begin(), ships.end(), chunk.ships_.begin());
    chunk.count_ = static_cast<std::uint8_t>(ships.size());
    return chunk;
}

bool operator==(const WorldFrameChunk& a, const WorldFrameChunk& b) noexcept {
    return a.arena_epoch_ == b.arena_epoch_ && a.server_tick_ == b.server_tick_ &&
           a.chunk_index_ == b.chunk_index_ && a.chunk_count_ == b.chunk_count_ &&
           std::ranges::equal(a.ships(), b.ships());
}

}  // namespace drav_protocol::snapshot
