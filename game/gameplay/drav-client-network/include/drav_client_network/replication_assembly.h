#pragma once
// Rebuilds what the server cuts into pieces: the ships of one tick from a whole world frame or up
// to four chunks, the projectiles of one tick from up to eleven chunks, an encoded strategic or
// lobby document from up to eleven byte slices; and queues projectile events once each and
// eliminations in unbroken sequence order. Each assembler holds one item in assembly, refuses
// anything not newer than what it completed, and counts every refusal by reason. Every slot,
// buffer and ring is inline: nothing here allocates.

#include "drav_protocol/elimination.h"
#include "drav_protocol/projectile.h"
#include "drav_protocol/projectile_event.h"
#include "drav_protocol/snapshot.h"
#include "drav_protocol/snapshot_payload.h"

#include <array>
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string_view>

namespace drav_client_network::replication_assembly {

enum class ChunkAssemblyOutcome : std::uint8_t {
    Incomplete = 0,
    Complete = 1,
    Stale = 2,
    ChunkCountMismatch = 3,
    DuplicateChunk = 4,
    CapacityExceeded = 5,
    DuplicateIdentity = 6,
};

// The variant name, e.g. "DuplicateChunk".
std::string_view debug_name(ChunkAssemblyOutcome outcome) noexcept;
std::ostream& operator<<(std::ostream& out, ChunkAssemblyOutcome outcome);

// Chunked items are ordered by epoch first, so a new arena restarts the ticks.
struct AssemblyKey {
    std::uint64_t epoch = 0;
    std::uint64_t tick = 0;

    friend constexpr auto operator<=>(const AssemblyKey&, const AssemblyKey&) = default;
};

// Refusals by reason. The payload assemblers never count a duplicate identity.
struct AssemblyRefusals {
    std::uint64_t stale = 0;
    std::uint64_t chunk_count_mismatch = 0;
    std::uint64_t duplicate_chunk = 0;
    std::uint64_t capacity_exceeded = 0;
    std::uint64_t duplicate_identity = 0;

    friend bool operator==(const AssemblyRefusals&, const AssemblyRefusals&) = default;
};

class WorldFrameAssembler {
  public:
    ChunkAssemblyOutcome offer(const drav_protocol::WorldFrameChunk& chunk) noexcept;
    // A frame that came whole.
    ChunkAssemblyOutcome publish_legacy(const drav_protocol::WorldFrame& frame) noexcept;

    const std::optional<drav_protocol::WorldFrame>& latest_frame() const noexcept {
        return latest_;
    }
    const std::optional<AssemblyKey>& last_key() const noexcept { return last_key_; }
    const std::optional<AssemblyKey>& pending_key() const noexcept { return pending_; }
    const AssemblyRefusals& refusals() const noexcept { return refusals_; }

  private:
    void discard_pending() noexcept;

    std::optional<AssemblyKey> last_key_;
    std::optional<AssemblyKey> pending_;
    std::array<std::optional<drav_protocol::WorldFrameChunk>,
               drav_protocol::snapshot::kMaxWorldChunks>
        slots_{};
    std::optional<drav_protocol::WorldFrame> latest_;
    AssemblyRefusals refusals_{};
    std::uint8_t expected_chunks_ = 0;
};

inline constexpr std::size_t kSnapshotProjectiles = 196;

// Every projectile of one tick, as the chunks of that tick listed them.
class ProjectileSnapshot {
  public:
    std::uint64_t server_tick() const noexcept { return tick_; }
    std::span<const drav_protocol::ReplicatedProjectile> projectiles() const noexcept {
        return {records_.data(), count_};
    }

    friend bool operator==(const ProjectileSnapshot& a, const ProjectileSnapshot& b) noexcept;

  private:
    friend class ProjectileFrameAssembler;

    std::array<drav_protocol::ReplicatedProjectile, kSnapshotProjectiles> records_{};
    std::uint64_t tick_ = 0;
    std::uint16_t count_ = 0;
};

class ProjectileFrameAssembler {
  public:
    ChunkAssemblyOutcome offer(const drav_protocol::ProjectileFrame& chunk) noexcept;

    const std::optional<ProjectileSnapshot>& latest_snapshot() const noexcept { return latest_; }
    const std::optional<std::uint64_t>& last_tick() const noexcept { return last_tick_; }
    const std::optional<std::uint64_t>& pending_tick() const noexcept { return pending_; }
    std::uint64_t pending_projectiles() const noexcept { return held_; }
    const AssemblyRefusals& refusals() const noexcept { return refusals_; }

  private:
    void discard_pending() noexcept;

    std::optional<std::uint64_t> last_tick_;
    std::optional<std::uint64_t> pending_;
    std::array<std::optional<drav_protocol::ProjectileFrame>,
               drav_protocol::snapshot::kMaxProjectileChunks>
        slots_{};
    std::optional<ProjectileSnapshot> latest_;
    std::uint64_t held_ = 0;
    AssemblyRefusals refusals_{};
    std::uint8_t expected_chunks_ = 0;
};

inline constexpr std::size_t kPayloadBytes = 8192;

// The strategic or the lobby document, from its byte slices.
class SnapshotPayloadAssembler {
  public:
    ChunkAssemblyOutcome offer(const drav_protocol::SnapshotPayloadChunk& chunk) noexcept;

    // The last completed document; nothing before the first completes.
    std::optional<std::span<const std::uint8_t>> completed_payload() const noexcept;
    AssemblyKey completed_key() const noexcept { return completed_key_; }
    std::uint8_t completed_chunk_count() const noexcept { return completed_chunks_; }
    const std::optional<AssemblyKey>& last_key() const noexcept { return last_key_; }
    const std::optional<AssemblyKey>& pending_key() const noexcept { return pending_; }
    std::uint64_t pending_bytes() const noexcept { return held_; }
    const AssemblyRefusals& refusals() const noexcept { return refusals_; }

  private:
    void discard_pending() noexcept;

    std::optional<AssemblyKey> last_key_;
    std::optional<AssemblyKey> pending_;
    std::array<std::optional<drav_protocol::SnapshotPayloadChunk>,
               drav_protocol::snapshot_payload::kMaxPayloadChunks>
        slots_{};
    bool completed_present_ = false;
    std::array<std::uint8_t, kPayloadBytes> completed_{};
    AssemblyKey completed_key_{};
    std::uint16_t completed_length_ = 0;
    std::uint8_t completed_chunks_ = 0;
    std::uint64_t held_ = 0;
    AssemblyRefusals refusals_{};
    std::uint8_t expected_chunks_ = 0;
    std::uint8_t received_chunks_ = 0;
};

// What one "projectile-events" message did.
struct ProjectileEventIntake {
    std::uint8_t accepted = 0;
    std::uint8_t duplicates = 0;
    std::uint8_t dropped = 0;

    friend bool operator==(const ProjectileEventIntake&, const ProjectileEventIntake&) = default;
};

inline constexpr std::size_t kPendingProjectileEvents = 64;
inline constexpr std::size_t kRememberedEventSequences = 256;

class ProjectileEventReceiver {
  public:
    ProjectileEventIntake offer(const drav_protocol::ProjectileEventFrame& frame) noexcept;

    // The oldest pending event; its slot becomes empty.
    std::optional<drav_protocol::ReplicatedProjectileEvent> take() noexcept;
    std::size_t pending() const noexcept { return length_; }

    std::uint64_t accepted_total() const noexcept { return accepted_; }
    std::uint64_t duplicate_total() const noexcept { return duplicates_; }
    std::uint64_t dropped_total() const noexcept { return dropped_; }

  private:
    bool remembered(std::uint64_t sequence) const noexcept;
    void remember(std::uint64_t sequence) noexcept;

    std::array<std::optional<drav_protocol::ReplicatedProjectileEvent>, kPendingProjectileEvents>
        ring_{};
    std::uint8_t head_ = 0;
    std::uint8_t length_ = 0;
    std::array<std::uint64_t, kRememberedEventSequences> sequences_{};
    std::uint16_t sequence_head_ = 0;
    std::uint16_t sequence_length_ = 0;
    std::uint64_t accepted_ = 0;
    std::uint64_t duplicates_ = 0;
    std::uint64_t dropped_ = 0;
};

enum class EliminationIntakeStatus : std::uint8_t {
    Accepted = 0,
    NothingNew = 1,
    AcceptedAfterGap = 2,
    CapacityExceeded = 3,
    EpochMismatch = 4,
    NotContiguous = 5,
};

std::string_view debug_name(EliminationIntakeStatus status) noexcept;
std::ostream& operator<<(std::ostream& out, EliminationIntakeStatus status);

struct EliminationIntake {
    bool accepted = false;  // the status is below 3
    EliminationIntakeStatus status = EliminationIntakeStatus::NothingNew;
    std::uint64_t cursor = 0;
    std::uint64_t skipped = 0;
    std::uint8_t accepted_events = 0;

    friend bool operator==(const EliminationIntake&, const EliminationIntake&) = default;
};

inline constexpr std::size_t kPendingEliminations = 128;

class EliminationEventReceiver {
  public:
    EliminationIntake offer(const drav_protocol::EliminationEventFrame& frame) noexcept;
    void clear_pending() noexcept;

    // The oldest pending elimination, in sequence order.
    std::optional<drav_protocol::EliminationEvent> take() noexcept;
    std::size_t pending() const noexcept { return length_; }

    std::uint64_t epoch() const noexcept { return epoch_; }
    std::uint64_t cursor() const noexcept { return cursor_; }
    // The snapshot receiver aligns the receiver with the session's configuration.
    void set_position(std::uint64_t epoch, std::uint64_t cursor) noexcept {
        epoch_ = epoch;
        cursor_ = cursor;
    }
    std::size_t capacity() const noexcept { return kPendingEliminations; }
    std::uint64_t gap_count() const noexcept { return gaps_; }
    std::uint64_t skipped_total() const noexcept { return skipped_; }
    std::uint64_t capacity_refusals() const noexcept { return capacity_refusals_; }

  private:
    EliminationIntake answer(EliminationIntakeStatus status, std::uint64_t skipped,
                             std::uint8_t appended) const noexcept;

    std::array<std::optional<drav_protocol::EliminationEvent>, kPendingEliminations> ring_{};
    std::uint8_t head_ = 0;
    std::uint8_t length_ = 0;
    std::uint64_t epoch_ = 0;
    std::uint64_t cursor_ = 0;
    std::uint64_t gaps_ = 0;
    std::uint64_t skipped_ = 0;
    std::uint64_t capacity_refusals_ = 0;
};

}  // namespace drav_client_network::replication_assembly

namespace drav_client_network {
using replication_assembly::AssemblyKey;
using replication_assembly::AssemblyRefusals;
using replication_assembly::ChunkAssemblyOutcome;
using replication_assembly::EliminationEventReceiver;
using replication_assembly::EliminationIntake;
using replication_assembly::EliminationIntakeStatus;
using replication_assembly::ProjectileEventIntake;
using replication_assembly::ProjectileEventReceiver;
using replication_assembly::ProjectileFrameAssembler;
using replication_assembly::ProjectileSnapshot;
using replication_assembly::SnapshotPayloadAssembler;
using replication_assembly::WorldFrameAssembler;
}  // namespace drav_client_network
