/*
 * Builds projectile values and the frames that carry them, refusing input that breaks a rule. A
 * projectile is checked alone first; a frame then takes a span of finished projectiles and checks
 * what concerns the group: tick, chunk numbers, count and order. Both factories return the first
 * broken rule as an error and make the object only once their checks have passed.
 */
#include "drav_protocol/projectile.h"

#include <algorithm>
#include <cassert>
#include <ostream>

namespace drav_protocol::snapshot {

std::string_view debug_name(ReplicatedProjectileKind kind) noexcept {
    switch (kind) {
        case ReplicatedProjectileKind::Plasma:
            return "Plasma";
        case ReplicatedProjectileKind::KineticRocket:
            return "KineticRocket";
        case ReplicatedProjectileKind::EmpRocket:
            return "EmpRocket";
        case ReplicatedProjectileKind::DecoyFlare:
            return "DecoyFlare";
    }
    // Answers a value that matches no case above.
    return "Plasma";
}

std::ostream& operator<<(std::ostream& out, ReplicatedProjectileKind kind) {
    return out << debug_name(kind);
}

std::expected<ReplicatedProjectile, SnapshotValueError> ReplicatedProjectile::try_new(
    std::int32_t identity, const Vector3i& position, const Vector3i& velocity, std::uint16_t charge,
    ReplicatedProjectileKind kind, ReplicatedTeam team,
    std::optional<drav_gameplay::PlayerId> owner) noexcept {
    // The asserts vanish under NDEBUG, so the caller must bring a valid team and owner; the packet
    // decoder checks both before it calls.
    assert(static_cast<std::uint8_t>(team) <= 2 && "a replicated team is None, A or B");
    assert((!owner || is_player_slot(*owner)) && "a projectile owner is one of the player slots");
    // A kind outside the enumeration has an empty range, so it is refused here too.
    if (!identity_in_range(kind, identity))
        return std::unexpected(SnapshotValueError::ProjectileIdentity);
    if (charge > kPermilleMax) return std::unexpected(SnapshotValueError::Permille);
    return ReplicatedProjectile(Fields{identity, position, velocity, charge, kind, team, owner});
}

std::expected<ProjectileFrame, SnapshotValueError> ProjectileFrame::try_new(
    std::uint64_t server_tick, std::uint8_t chunk_index, std::uint8_t chunk_count,
    std::span<const ReplicatedProjectile> projectiles) noexcept {
    if (server_tick > kTimelineMax) return std::unexpected(SnapshotValueError::Timeline);
    // The index counts from 0: with a count of 2, index 1 passes and index 2 is refused.
    if (chunk_count < 1 || chunk_count > kMaxProjectileChunks || chunk_index >= chunk_count)
        return std::unexpected(SnapshotValueError::Chunk);
    if (projectiles.size() > kFrameProjectiles)
        return std::unexpected(SnapshotValueError::Capacity);
    // Identities must rise strictly, which refuses duplicates too: 4, 7, 7 fails at i = 2. Zero or
    // one projectile skips the loop.
    for (std::size_t i = 1; i < projectiles.size(); ++i) {
        if (projectiles[i].identity() <= projectiles[i - 1].identity())
            return std::unexpected(SnapshotValueError::Ordering);
    }
    ProjectileFrame frame;
    frame.server_tick_ = server_tick;
    frame.chunk_index_ = chunk_index;
    frame.chunk_count_ = chunk_count;
    // Must follow the capacity check, since std::copy has no bound of its own.
    std::copy(projectiles.begin(), projectiles.end(), frame.projectiles_.begin());
    frame.count_ = static_cast<std::uint8_t>(projectiles.size());
    return frame;
}

bool operator==(const ProjectileFrame& a, const ProjectileFrame& b) noexcept {
    return a.server_tick_ == b.server_tick_ && a.chunk_index_ == b.chunk_index_ &&
           a.chunk_count_ == b.chunk_count_ && std::ranges::equal(a.projectiles(), b.projectiles());
}

}  // namespace drav_protocol::snapshot
