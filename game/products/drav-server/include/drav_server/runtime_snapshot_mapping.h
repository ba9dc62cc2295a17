#pragma once
// The runtime's replication capture of one tick turned into protocol values: one world frame and
// the projectile frames of at most 18 projectiles, computed once per snapshot tick and shared by
// every session; then, per LAN session with a motion sample, a private copy of the frame in which
// the owner's ship carries its acknowledged input and motion checkpoint.
//
// Every float becomes an integer through round_scaled. Non-finite floats are refused by the
// field's name rather than clamped: the runtime guarantees finite values, and a clamp would hide
// its fault. Nothing here allocates; a refusal leaves no partial result.

#include "drav_gameplay/player_control.h"
#include "drav_protocol/projectile.h"
#include "drav_protocol/snapshot.h"
#include "drav_protocol/snapshot_payload.h"

#include <array>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drav_runtime {
struct RuntimeReplicationSnapshot;
}

namespace drav_server::runtime_snapshot_mapping {

using drav_protocol::ProjectileFrame;
using drav_protocol::QuantizedRotation;
using drav_protocol::SnapshotValueError;
using drav_protocol::WorldFrame;

// The names a NonFinite refusal carries.
namespace field {
inline constexpr std::string_view kShipPosition = "ship position";
inline constexpr std::string_view kShipRotation = "ship rotation";
inline constexpr std::string_view kShipVelocity = "ship velocity";
inline constexpr std::string_view kShipShield = "ship shield";
inline constexpr std::string_view kShipArmor = "ship armor";
inline constexpr std::string_view kCollisionImpulseVelocity = "collision impulse velocity";
inline constexpr std::string_view kCannonPitch = "cannon pitch";
inline constexpr std::string_view kBeamPresentationLength = "Beam presentation length";
inline constexpr std::string_view kProjectilePosition = "projectile position";
inline constexpr std::string_view kProjectileVelocity = "projectile velocity";
inline constexpr std::string_view kOwnerCheckpointPosition = "owner checkpoint position";
inline constexpr std::string_view kOwnerCheckpointVelocity = "owner checkpoint velocity";
}  // namespace field

class RuntimeSnapshotMappingError {
  public:
    enum class Kind : std::uint8_t { NonFinite, MissingOwner, Protocol };

    // `name` is one of the fixed texts of `field`.
    static constexpr RuntimeSnapshotMappingError non_finite(std::string_view name) noexcept {
        return {Kind::NonFinite, name, SnapshotValueError::Timeline};
    }
    static constexpr RuntimeSnapshotMappingError missing_owner() noexcept {
        return {Kind::MissingOwner, {}, SnapshotValueError::Timeline};
    }
    static constexpr RuntimeSnapshotMappingError protocol(SnapshotValueError error) noexcept {
        return {Kind::Protocol, {}, error};
    }

    constexpr Kind kind() const noexcept { return kind_; }
    // NonFinite only.
    constexpr std::string_view field() const noexcept { return field_; }
    // Protocol only.
    constexpr SnapshotValueError protocol_error() const noexcept { return protocol_; }

    // "runtime snapshot <field> is not finite", "runtime snapshot owner ship is missing", or the
    // protocol value error's message.
    std::string message() const;

    friend constexpr bool operator==(const RuntimeSnapshotMappingError& a,
                                     const RuntimeSnapshotMappingError& b) noexcept {
        if (a.kind_ != b.kind_) return false;
        if (a.kind_ == Kind::NonFinite) return a.field_ == b.field_;
        if (a.kind_ == Kind::Protocol) return a.protocol_ == b.protocol_;
        return true;
    }

  private:
    constexpr RuntimeSnapshotMappingError(Kind kind, std::string_view field,
                                          SnapshotValueError protocol) noexcept
        : kind_(kind), field_(field), protocol_(protocol) {}

    Kind kind_;
    std::string_view field_;
    SnapshotValueError protocol_;
};

// `NonFinite("ship shield")`, `MissingOwner`, `Protocol(Permille)`.
std::string debug_string(const RuntimeSnapshotMappingError& error);
std::ostream& operator<<(std::ostream& out, const RuntimeSnapshotMappingError& error);

// The owner's motion as a LAN session last sampled it.
struct OwnerMotionSample {
    std::array<float, 4> rotation{1.0f, 0.0f, 0.0f, 0.0f};  // w, x, y, z
    std::array<float, 3> position{};                        // world units
    std::array<float, 3> velocity{};                        // world units per second
    std::uint64_t acknowledged_input = 0;
    drav_gameplay::PlayerId owner{};
    bool present = false;
};

// Each component clamped to ±1 and scaled by 32767; NonFinite "ship rotation" for a NaN or an
// infinity. The quaternion is not normalised: components are independent.
std::expected<QuantizedRotation, RuntimeSnapshotMappingError> quantize_rotation(
    const std::array<float, 4>& wxyz) noexcept;

inline constexpr std::size_t kProjectilesPerChunk = drav_protocol::snapshot::kFrameProjectiles;

class MappedRuntimeSnapshot {
  public:
    static std::expected<MappedRuntimeSnapshot, RuntimeSnapshotMappingError> try_from_runtime(
        const drav_runtime::RuntimeReplicationSnapshot& snapshot) noexcept;

    // The frame with the owner's ship carrying the sample as its checkpoint; nothing when the
    // ship's present flag differs from the sample's (the sample is of another life: the shared
    // frame goes unchanged); MissingOwner when the owner has no ship in the frame.
    static std::expected<std::optional<WorldFrame>, RuntimeSnapshotMappingError>
    personalize_owner_motion(const WorldFrame& frame, const OwnerMotionSample& sample) noexcept;

    const WorldFrame& world() const noexcept { return world_; }
    // One to eleven chunks, in capture order.
    std::span<const ProjectileFrame> projectile_chunks() const noexcept {
        return {projectile_chunks_.data(), chunk_count_};
    }

  private:
    MappedRuntimeSnapshot(const WorldFrame& world, const ProjectileFrame& filler) noexcept;

    WorldFrame world_;
    std::array<ProjectileFrame, drav_protocol::snapshot::kMaxProjectileChunks> projectile_chunks_;
    std::uint8_t chunk_count_ = 0;
};

}  // namespace drav_server::runtime_snapshot_mapping

namespace drav_server {
using runtime_snapshot_mapping::MappedRuntimeSnapshot;
using runtime_snapshot_mapping::OwnerMotionSample;
using runtime_snapshot_mapping::quantize_rotation;
using runtime_snapshot_mapping::RuntimeSnapshotMappingError;
}  // namespace drav_server
