#pragma once
// Single projectile moments (a launch, a plasma impact, a rocket detonation) and the frame of
// at most eight that travels with a snapshot.

#include "drav_gameplay/player_control.h"
#include "drav_protocol/projectile.h"
#include "drav_protocol/snapshot.h"

#include <array>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string_view>

namespace drav_protocol::projectile_event {

// The wire value is the number.
enum class ProjectileEventKind : std::uint8_t {
    Detonation = 1,
    Launch = 2,
    ShieldImpact = 3,
    SolidImpact = 4,
};

std::string_view debug_name(ProjectileEventKind kind) noexcept;
std::ostream& operator<<(std::ostream& out, ProjectileEventKind kind);

enum class ProjectileEventValueError : std::uint8_t {
    Timeline,
    EventSequence,
    ProjectileIdentity,
    Permille,
    Capacity,
};

// The fixed message, e.g. "projectile event frame exceeds eight facts".
std::string_view to_string(ProjectileEventValueError error) noexcept;
// The kind's name, e.g. "Capacity".
std::string_view debug_name(ProjectileEventValueError error) noexcept;
std::ostream& operator<<(std::ostream& out, ProjectileEventValueError error);

class ReplicatedProjectileEvent {
  public:
    struct Fields {
        std::uint64_t sequence = 1;  // 1 to 2^63 - 1
        std::uint64_t tick = 0;      // at most 2^63 - 1
        std::int32_t identity = 0;
        snapshot::Vector3i position{};                         // centimetres
        std::uint16_t charge = 0;                              // permille
        std::optional<drav_gameplay::PlayerId> target_player;  // below 24: asserted
        std::optional<std::uint16_t> socket;
        snapshot::ReplicatedProjectileKind kind = snapshot::ReplicatedProjectileKind::Plasma;
        ProjectileEventKind event_kind = ProjectileEventKind::Launch;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // The filler of unused frame slots.
    ReplicatedProjectileEvent() noexcept = default;

    // First failure wins: sequence 0 or above 2^63 - 1 (EventSequence), tick above 2^63 - 1
    // (Timeline), identity outside its kind's range (ProjectileIdentity), charge above 1000
    // (Permille).
    static std::expected<ReplicatedProjectileEvent, ProjectileEventValueError> try_new(
        const Fields& fields) noexcept;

    const Fields& fields() const noexcept { return fields_; }

    friend bool operator==(const ReplicatedProjectileEvent&,
                           const ReplicatedProjectileEvent&) = default;

  private:
    explicit ReplicatedProjectileEvent(const Fields& fields) noexcept : fields_(fields) {}

    Fields fields_{};
};

inline constexpr std::size_t kFrameEvents = 8;

class ProjectileEventFrame {
  public:
    // Tick above 2^63 - 1 (Timeline), then more than eight events (Capacity). The events keep
    // their order; no order or uniqueness is imposed.
    static std::expected<ProjectileEventFrame, ProjectileEventValueError> try_new(
        std::uint64_t server_tick, std::span<const ReplicatedProjectileEvent> events) noexcept;

    std::uint64_t server_tick() const noexcept { return server_tick_; }
    std::span<const ReplicatedProjectileEvent> events() const noexcept {
        return {events_.data(), count_};
    }

    friend bool operator==(const ProjectileEventFrame& a, const ProjectileEventFrame& b) noexcept;

  private:
    ProjectileEventFrame() = default;

    std::uint64_t server_tick_ = 0;
    std::array<ReplicatedProjectileEvent, kFrameEvents> events_{};
    std::uint8_t count_ = 0;
};

}  // namespace drav_protocol::projectile_event

namespace drav_protocol {
using projectile_event::ProjectileEventFrame;
using projectile_event::ProjectileEventKind;
using projectile_event::ProjectileEventValueError;
using projectile_event::ReplicatedProjectileEvent;
}  // namespace drav_protocol
