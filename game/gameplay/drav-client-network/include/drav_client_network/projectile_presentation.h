#pragma once
// One presented projectile per identity slot: each complete snapshot brings projectiles in, moves
// their targets and retires those it no longer lists; between snapshots every projectile flies on
// along its velocity (at most 0.12 s of extrapolation) and its drawn position is pulled toward the
// authoritative one. Launch anchors let a projectile start where the client saw it launched and
// keep that offset while it flies. All 196 slots and their side tables are inline arrays indexed
// by identity; nothing is searched or allocated per frame.

#include "drav_client_network/replication_assembly.h"
#include "drav_gameplay/player_control.h"
#include "drav_protocol/projectile.h"

#include <array>
#include <cstdint>
#include <optional>

namespace drav_client_network::projectile_presentation {

using Vec3 = std::array<float, 3>;

inline constexpr std::size_t kProjectileSlots = 196;

// A wire position or velocity in centimetres, in world units.
Vec3 world_units(const drav_protocol::Vector3i& centimetres) noexcept;

// Plasma 0–99 → slots 0–99, rockets 1000–1071 → 100–171, flares 2000–2023 → 172–195.
std::optional<std::size_t> projectile_slot(drav_protocol::ReplicatedProjectileKind kind,
                                           std::int32_t identity) noexcept;

struct PresentedProjectile {
    std::int32_t identity = 0;
    Vec3 drawn_position{};
    Vec3 target_position{};
    Vec3 velocity{};
    float scale = 1.0f;
    float trail = 0.0f;
    float age = 0.0f;
    float distance = 0.0f;
    std::uint16_t charge = 0;
    drav_protocol::ReplicatedProjectileKind kind = drav_protocol::ReplicatedProjectileKind::Plasma;
    drav_protocol::ReplicatedTeam team = drav_protocol::ReplicatedTeam::None;  // "m"
    bool owner_present = false;
    drav_gameplay::PlayerId owner{};

    friend bool operator==(const PresentedProjectile&, const PresentedProjectile&) = default;
};

struct ProjectilePresentationCounters {
    std::uint64_t snapshots = 0;
    std::uint64_t created = 0;
    std::uint64_t retired = 0;
    std::uint64_t invalid_identities = 0;
    std::uint64_t stale = 0;

    friend bool operator==(const ProjectilePresentationCounters&,
                           const ProjectilePresentationCounters&) = default;
};

class ProjectilePresentationState {
  public:
    void offer_snapshot(const ProjectileSnapshot& snapshot) noexcept;
    void update(float frame_seconds) noexcept;

    void set_launch_anchor(std::int32_t identity, drav_protocol::ReplicatedProjectileKind kind,
                           const Vec3& authoritative, const Vec3& local, bool skip) noexcept;
    void anchor_launch(std::int32_t identity, drav_protocol::ReplicatedProjectileKind kind,
                       const Vec3& position) noexcept {
        set_launch_anchor(identity, kind, position, position, true);
    }
    void rebase_launch(std::int32_t identity, drav_protocol::ReplicatedProjectileKind kind,
                       const Vec3& authoritative, const Vec3& local) noexcept {
        set_launch_anchor(identity, kind, authoritative, local, false);
    }
    // An event says the projectile in this slot is gone as of `tick`.
    void retire_by_event(std::size_t slot, std::uint64_t tick) noexcept;
    // A rocket identity outside its range, seen in an event.
    void count_invalid_identity() noexcept;
    void reset() noexcept;

    const std::optional<PresentedProjectile>& slot(std::size_t index) const noexcept {
        return presented_[index];
    }
    // The first occupied slot, in slot order, holding that identity.
    const PresentedProjectile* find(std::int32_t identity) const noexcept;
    std::optional<std::uint64_t> retirement_tick(std::size_t index) const noexcept;
    const ProjectilePresentationCounters& counters() const noexcept { return counters_; }

  private:
    struct Retirement {
        bool set = false;
        std::uint64_t tick = 0;
    };
    struct Anchor {
        Vec3 offset{};
        std::optional<drav_protocol::ReplicatedProjectileKind> kind;
    };
    struct PendingLaunch {
        Vec3 local{};
        Vec3 offset{};
        std::optional<drav_protocol::ReplicatedProjectileKind> kind;
    };

    void empty_slot(std::size_t index) noexcept;
    void restart_at(PresentedProjectile& p, const Vec3& position) noexcept;

    std::array<Retirement, kProjectileSlots> retirements_{};
    std::array<std::optional<PresentedProjectile>, kProjectileSlots> presented_{};
    std::array<Anchor, kProjectileSlots> anchors_{};
    std::array<PendingLaunch, kProjectileSlots> pending_launches_{};
    ProjectilePresentationCounters counters_{};
    std::array<bool, kProjectileSlots> skip_{};
};

}  // namespace drav_client_network::projectile_presentation

namespace drav_client_network {
using projectile_presentation::PresentedProjectile;
using projectile_presentation::projectile_slot;
using projectile_presentation::ProjectilePresentationState;
}  // namespace drav_client_network
