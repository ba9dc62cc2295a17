#pragma once
// Small value types shared by the power-grid rules, the ship kernels and everything that
// exchanges them (replication, bots, presentation).

#include <cstdint>
#include <optional>
#include <string_view>

namespace drav_gameplay {

// One of the two teams of a match.
enum class Team : std::uint8_t { A = 0, B = 1 };

// Payload of a guided rocket.
enum class GuidedPayload : std::uint8_t { Kinetic = 0, Emp = 1 };

// Weapon configuration of a deployable turret.
enum class DeployableConfiguration : std::uint8_t { Cannon = 0, Laser = 1, Missile = 2, Emp = 3 };

constexpr std::string_view to_debug_string(Team team) {
    return team == Team::A ? "A" : "B";
}

constexpr std::string_view to_debug_string(GuidedPayload payload) {
    return payload == GuidedPayload::Kinetic ? "Kinetic" : "Emp";
}

constexpr std::string_view to_debug_string(DeployableConfiguration configuration) {
    switch (configuration) {
        case DeployableConfiguration::Cannon:
            return "Cannon";
        case DeployableConfiguration::Laser:
            return "Laser";
        case DeployableConfiguration::Missile:
            return "Missile";
        case DeployableConfiguration::Emp:
            return "Emp";
    }
    return "Cannon";
}

constexpr Team opposing(Team team) {
    return team == Team::A ? Team::B : Team::A;
}

// Decoders of the one-byte wire and record forms; anything else is refused.
constexpr std::optional<Team> team_from_byte(std::uint8_t byte) {
    if (byte > 1) return std::nullopt;
    return static_cast<Team>(byte);
}

constexpr std::optional<GuidedPayload> guided_payload_from_byte(std::uint8_t byte) {
    if (byte > 1) return std::nullopt;
    return static_cast<GuidedPayload>(byte);
}

constexpr std::optional<DeployableConfiguration> deployable_configuration_from_byte(
    std::uint8_t byte) {
    if (byte > 3) return std::nullopt;
    return static_cast<DeployableConfiguration>(byte);
}

}  // namespace drav_gameplay
