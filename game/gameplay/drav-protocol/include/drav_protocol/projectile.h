#pragma once
// Projectiles in flight: plasma bolts, guided rockets and decoy flares, and the frames of at
// most 18 of them that carry one server tick's projectiles in up to 11 chunks.

#include "drav_gameplay/player_control.h"
#include "drav_protocol/snapshot.h"
#include "drav_protocol/snapshot_payload.h"

#include <array>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string_view>

namespace drav_protocol::snapshot {

// The wire value is the number.
enum class ReplicatedProjectileKind : std::uint8_t {
    Plasma = 0,
    KineticRocket = 1,
    EmpRocket = 2,
    DecoyFlare = 3,
};

std::string_view debug_name(ReplicatedProjectileKind kind) noexcept;
std::ostream& operator<<(std::ostream& out, ReplicatedProjectileKind kind);

// The identities of one projectile pool: its slots plus the pool's base.
struct ProjectileIdentityRange {
    std::int32_t first;
    std::int32_t last;
};

constexpr ProjectileIdentityRange identity_range(ReplicatedProjectileKind kind) noexcept {
    switch (kind) {
        case ReplicatedProjectileKind::Plasma:
            return {0, 99};
        case ReplicatedProjectileKind::KineticRocket:
        case ReplicatedProjectileKind::EmpRocket:
            return {1000, 1071};
        case ReplicatedProjectileKind::DecoyFlare:
            return {2000, 2023};
    }
    return {1, 0};  // a kind outside the enumeration owns no identity
}

constexpr bool identity_in_range(ReplicatedProjectileKind kind, std::int32_t identity) noexcept {
    const auto range = identity_range(kind);
    return identity >= range.first && identity <= range.last;
}

class ReplicatedProjectile {
  public:
    struct Fields {
        std::int32_t identity = 0;
        Vector3i position{};       // centimetres
        Vector3i velocity{};       // centimetres per second
        std::uint16_t charge = 0;  // permille
        ReplicatedProjectileKind kind = ReplicatedProjectileKind::Plasma;
        ReplicatedTeam team = ReplicatedTeam::None;
        std::optional<drav_gameplay::PlayerId> owner;  // below 24: asserted

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // The filler of unused frame slots.
    ReplicatedProjectile() noexcept = default;

    // The identity in its kind's range (ProjectileIdentity), the charge at most 1000 (Permille).
    static std::expected<ReplicatedProjectile, SnapshotValueError> try_new(
        std::int32_t identity, const Vector3i& position, const Vector3i& velocity,
        std::uint16_t charge, ReplicatedProjectileKind kind, ReplicatedTeam team,
        std::optional<drav_gameplay::PlayerId> owner) noexcept;

    const Fields& fields() const noexcept { return fields_; }
    std::int32_t identity() const noexcept { return fields_.identity; }

    friend bool operator==(const ReplicatedProjectile&, const ReplicatedProjectile&) = default;

  private:
    explicit ReplicatedProjectile(const Fields& fields) noexcept : fields_(fields) {}

    Fields fields_{};
};

inline constexpr std::size_t kFrameProjectiles = 18;
inline constexpr std::uint8_t kMaxProjectileChunks = 11;

class ProjectileFrame {
  public:
    // Tick at most 2^63 - 1 (Timeline); count 1 to 11 and index below it (Chunk); at most 18
    // projectiles (Capacity); identities strictly rising (Ordering).
    static std::expected<ProjectileFrame, SnapshotValueError> try_new(
        std::uint64_t server_tick, std::uint8_t chunk_index, std::uint8_t chunk_count,
        std::span<const ReplicatedProjectile> projectiles) noexcept;

    std::uint64_t server_tick() const noexcept { return server_tick_; }
    std::uint8_t chunk_index() const noexcept { return chunk_index_; }
    std::uint8_t chunk_count() const noexcept { return chunk_count_; }
    std::span<const ReplicatedProjectile> projectiles() const noexcept {
        return {projectiles_.data(), count_};
    }

    friend bool operator==(const ProjectileFrame& a, const ProjectileFrame& b) noexcept;

  private:
    ProjectileFrame() = default;

    std::uint64_t server_tick_ = 0;
    std::uint8_t chunk_index_ = 0;
    std::uint8_t chunk_count_ = 1;
    std::array<ReplicatedProjectile, kFrameProjectiles> projectiles_{};
    std::uint8_t count_ = 0;
};

}  // namespace drav_protocol::snapshot

namespace drav_protocol {
using snapshot::ProjectileFrame;
using snapshot::ReplicatedProjectile;
using snapshot::ReplicatedProjectileKind;
}  // namespace drav_protocol
