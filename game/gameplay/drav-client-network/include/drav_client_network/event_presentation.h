#pragma once
// Turns replicated events into what the player sees: one elimination into a line of the
// elimination feed, one projectile event into an optional effect for the world presentation
// (a rocket detonation also retires the presented rocket at once).

#include "drav_client_network/projectile_presentation.h"
#include "drav_core/inline_text.h"
#include "drav_gameplay/player_control.h"
#include "drav_protocol/elimination.h"
#include "drav_protocol/projectile_event.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace drav_client_network::event_presentation {

using projectile_presentation::Vec3;

// With names of at most 64 bytes the longest line takes 155 bytes.
class EliminationFeedLine {
  public:
    std::string_view as_str() const noexcept { return text_.as_str(); }
    std::size_t size() const noexcept { return text_.size(); }

  private:
    friend EliminationFeedLine elimination_feed_line(
        const drav_protocol::EliminationEvent&) noexcept;
    drav_core::InlineText<192> text_;
};

EliminationFeedLine elimination_feed_line(const drav_protocol::EliminationEvent& event) noexcept;

struct ProjectileLaunch {
    std::uint64_t presentation_epoch = 0;
    std::uint64_t sequence = 0;
    std::uint64_t tick = 0;
    std::int32_t identity = 0;
    Vec3 position{};
    Vec3 velocity{0.0f, 0.0f, 1.0f};  // the presented projectile's, else straight ahead
    bool owner_present = false;
    drav_gameplay::PlayerId owner{};
    std::uint16_t charge = 0;
    drav_protocol::ReplicatedProjectileKind kind = drav_protocol::ReplicatedProjectileKind::Plasma;

    friend bool operator==(const ProjectileLaunch&, const ProjectileLaunch&) = default;
};

struct PlasmaLaunch {
    float launch_factor = 1.0f;
    ProjectileLaunch launch;
    friend bool operator==(const PlasmaLaunch&, const PlasmaLaunch&) = default;
};
struct RocketLaunch {
    ProjectileLaunch launch;
    friend bool operator==(const RocketLaunch&, const RocketLaunch&) = default;
};
struct FlareLaunch {
    ProjectileLaunch launch;
    friend bool operator==(const FlareLaunch&, const FlareLaunch&) = default;
};

// A player's ship or a structure's socket index.
using ImpactTarget = std::variant<drav_gameplay::PlayerId, std::uint16_t>;

struct TargetedImpact {
    ImpactTarget target;
    Vec3 position{};
    std::uint16_t charge = 0;
    friend bool operator==(const TargetedImpact&, const TargetedImpact&) = default;
};
struct UntargetedImpact {
    Vec3 position{};
    Vec3 velocity{};
    std::uint16_t charge = 0;
    friend bool operator==(const UntargetedImpact&, const UntargetedImpact&) = default;
};
struct RocketDetonation {
    std::uint64_t sequence = 0;
    std::int32_t identity = 0;
    Vec3 position{};
    Vec3 velocity{};
    Vec3 direction{};  // the presented velocity again
    float blast_scale = 1.2f;
    std::uint32_t seed = 0;  // the low 32 bits of the sequence
    bool emp = false;
    friend bool operator==(const RocketDetonation&, const RocketDetonation&) = default;
};

// Alternatives in the wire order 0 to 5.
using ProjectilePresentationEffect =
    std::variant<PlasmaLaunch, RocketLaunch, FlareLaunch, TargetedImpact, UntargetedImpact,
                 RocketDetonation>;

std::optional<ProjectilePresentationEffect> projectile_presentation_effect(
    std::uint64_t presentation_epoch, projectile_presentation::ProjectilePresentationState& state,
    const drav_protocol::ReplicatedProjectileEvent& event) noexcept;

}  // namespace drav_client_network::event_presentation

namespace drav_client_network {
using event_presentation::elimination_feed_line;
using event_presentation::EliminationFeedLine;
using event_presentation::projectile_presentation_effect;
using event_presentation::ProjectilePresentationEffect;
}  // namespace drav_client_network
