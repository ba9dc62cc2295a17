#pragma once
// The replicated world: every ship of one server tick in quantised integer form, the owner's
// motion checkpoint, the whole frame and the chunks of at most seven ships it is cut into.
// Plain values of fixed size; every constructor validates so that what it accepts round-trips
// through the world-frame codecs.

#include "drav_gameplay/player_control.h"
#include "drav_protocol/snapshot_payload.h"

#include <array>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string_view>

namespace drav_protocol::snapshot {

// The side of a replicated object.
enum class ReplicatedTeam : std::uint8_t { None = 0, A = 1, B = 2 };

// The variant name, e.g. "A".
std::string_view debug_name(ReplicatedTeam team) noexcept;
std::ostream& operator<<(std::ostream& out, ReplicatedTeam team);

// x, y, z.
using Vector3i = std::array<std::int32_t, 3>;
// w, x, y, z, each the unit quaternion's component times 32767.
using QuantizedRotation = std::array<std::int32_t, 4>;

inline constexpr std::int32_t kRotationLimit = 32767;
inline constexpr std::uint16_t kPermilleMax = 1000;
inline constexpr std::uint16_t kBeamPresentationLengthMax = 30000;
// Ticks, epochs and acknowledgements must fit the signed 64-bit wire integer.
inline constexpr std::uint64_t kTimelineMax = 0x7FFFFFFFFFFFFFFF;
// Counters, the mechanical state and impact sequences must fit signed 32 bits.
inline constexpr std::uint32_t kSigned32Max = 0x7FFFFFFF;
inline constexpr std::uint64_t kDefaultOrdnanceState = 0x3E8FA3E8;  // three full cells
inline constexpr std::size_t kWorldFrameShips = 24;
inline constexpr std::size_t kChunkShips = 7;
// A publisher whose 7-ship chunk the encoder refused cuts the frame again by 6: 24 ships still
// fit the four chunks, and six busy ships usually fit a message where seven do not.
inline constexpr std::size_t kFallbackChunkShips = 6;
inline constexpr std::uint8_t kMaxWorldChunks = 4;

// True for the 24 player slots of a match.
constexpr bool is_player_slot(drav_gameplay::PlayerId player) noexcept {
    return player.value < drav_gameplay::kPlayerSlotCount;
}

class ReplicatedOwnerMotionCheckpoint {
  public:
    // Rotation components within ±32767, otherwise Rotation.
    static std::expected<ReplicatedOwnerMotionCheckpoint, SnapshotValueError> try_new(
        const Vector3i& position, const QuantizedRotation& rotation,
        const Vector3i& velocity) noexcept;

    const Vector3i& position() const noexcept { return position_; }
    const QuantizedRotation& rotation() const noexcept { return rotation_; }
    const Vector3i& velocity() const noexcept { return velocity_; }

    friend bool operator==(const ReplicatedOwnerMotionCheckpoint&,
                           const ReplicatedOwnerMotionCheckpoint&) = default;

  private:
    ReplicatedOwnerMotionCheckpoint() = default;

    Vector3i position_{};
    QuantizedRotation rotation_{};
    Vector3i velocity_{};
};

// The latest collision impulse of a ship, horizontal components in decimetres per second.
struct CollisionImpact {
    std::uint32_t sequence = 1;  // 1 to 2^31 - 1
    std::int16_t impulse_x = 0;
    std::int16_t impulse_z = 0;

    friend bool operator==(const CollisionImpact&, const CollisionImpact&) = default;
};

class ReplicatedShip {
  public:
    static constexpr std::uint8_t kShipFrame = 1;  // the only ship frame

    struct Fields {
        drav_gameplay::PlayerId player{};  // below 24: asserted, the slot number's own rule
        bool present = false;
        Vector3i position{};  // centimetres
        QuantizedRotation rotation{};
        Vector3i velocity{};       // centimetres per second
        std::uint16_t shield = 0;  // permille
        std::uint16_t armor = 0;   // permille
        std::uint16_t energy = 0;  // permille
        std::optional<std::uint64_t> owner_acknowledgement;
        std::optional<ReplicatedOwnerMotionCheckpoint> owner_motion_checkpoint;
        std::optional<CollisionImpact> collision_impact;
        std::uint32_t mechanical_state = 0;
        std::optional<std::uint16_t> primary_charge;  // permille
        bool primary_charge_flag = false;
        std::uint16_t beam_load = 0;                 // permille
        std::uint16_t beam_presentation_length = 0;  // centimetres
        std::uint64_t ordnance_state = kDefaultOrdnanceState;
        std::uint32_t counter_k = 0;
        std::uint32_t counter_d = 0;
        std::uint32_t counter_f = 0;
        std::uint32_t counter_p = 0;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // The empty slot: every number zero, nothing optional, not present, player 0.
    ReplicatedShip() noexcept = default;

    // Checks, first failure wins: Rotation, Permille, Timeline (acknowledgement),
    // OwnerMotionCheckpoint (acknowledgement and checkpoint not paired), BeamPresentationLength,
    // MechanicalState, OrdnanceState, Counter, CollisionImpact (sequence 0 or above 2^31 - 1).
    static std::expected<ReplicatedShip, SnapshotValueError> try_new(const Fields& fields) noexcept;

    const Fields& fields() const noexcept { return fields_; }
    drav_gameplay::PlayerId player() const noexcept { return fields_.player; }
    std::uint8_t ship_frame() const noexcept { return kShipFrame; }

    friend bool operator==(const ReplicatedShip&, const ReplicatedShip&) = default;

  private:
    explicit ReplicatedShip(const Fields& fields) noexcept : fields_(fields) {}

    Fields fields_{};
};

class WorldFrameChunk;

class WorldFrame {
  public:
    // Tick 0 to 2^63 - 1 (Timeline), at most 24 ships (Capacity), players strictly rising
    // (Ordering).
    static std::expected<WorldFrame, SnapshotValueError> try_new(
        std::int64_t server_tick, std::span<const ReplicatedShip> ships) noexcept;

    std::uint64_t server_tick() const noexcept { return server_tick_; }
    std::span<const ReplicatedShip> ships() const noexcept { return {ships_.data(), count_}; }

    // ⌈ships / ships_per_chunk⌉, and 1 for an empty frame. Ships per chunk: 7 or 6.
    std::uint8_t chunk_count(std::size_t ships_per_chunk = kChunkShips) const noexcept;
    // Ships n·index up to n·index + n − 1 for n ships per chunk (7 or 6); nothing for a
    // negative epoch or an index past the count.
    std::optional<WorldFrameChunk> chunk(std::int64_t arena_epoch, std::uint8_t index,
                                         std::size_t ships_per_chunk = kChunkShips) const noexcept;
    // A copy with the ship of the same player replaced; nothing when that player is absent.
    // Validates nothing else: the player, and so the order, stays the same.
    std::optional<WorldFrame> with_replacement_ship(const ReplicatedShip& ship) const noexcept;

    friend bool operator==(const WorldFrame& a, const WorldFrame& b) noexcept;

  private:
    WorldFrame() = default;

    std::uint64_t server_tick_ = 0;
    std::array<ReplicatedShip, kWorldFrameShips> ships_{};
    std::uint8_t count_ = 0;
};

class WorldFrameChunk {
  public:
    // Epoch and tick 0 to 2^63 - 1 (Timeline), count 1 to 4 and index below it (Chunk), at most
    // 7 ships (Capacity), players strictly rising (Ordering).
    static std::expected<WorldFrameChunk, SnapshotValueError> try_new(
        std::int64_t arena_epoch, std::int64_t server_tick, std::uint8_t chunk_index,
        std::uint8_t chunk_count, std::span<const ReplicatedShip> ships) noexcept;

    std::uint64_t arena_epoch() const noexcept { return arena_epoch_; }
    std::uint64_t server_tick() const noexcept { return server_tick_; }
    std::uint8_t chunk_index() const noexcept { return chunk_index_; }
    std::uint8_t chunk_count() const noexcept { return chunk_count_; }
    std::span<const ReplicatedShip> ships() const noexcept { return {ships_.data(), count_}; }

    friend bool operator==(const WorldFrameChunk& a, const WorldFrameChunk& b) noexcept;

  private:
    WorldFrameChunk() = default;

    std::uint64_t arena_epoch_ = 0;
    std::uint64_t server_tick_ = 0;
    std::uint8_t chunk_index_ = 0;
    std::uint8_t chunk_count_ = 1;
    std::array<ReplicatedShip, kChunkShips> ships_{};
    std::uint8_t count_ = 0;
};

}  // namespace drav_protocol::snapshot

namespace drav_protocol {
using snapshot::CollisionImpact;
using snapshot::QuantizedRotation;
using snapshot::ReplicatedOwnerMotionCheckpoint;
using snapshot::ReplicatedShip;
using snapshot::ReplicatedTeam;
using snapshot::Vector3i;
using snapshot::WorldFrame;
using snapshot::WorldFrameChunk;
}  // namespace drav_protocol
