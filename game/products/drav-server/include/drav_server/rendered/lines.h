#pragma once
// The evidence lines of a hosted match that automated runs read: each bot's liveness and attack
// plan, and the launches and impacts published to the hosting player. Every line builder is a
// pure function; bot_attack_values only reads the runtime.

#include "drav_protocol/projectile_event.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace drav_runtime {
class DravRuntime;
}
namespace drav_runtime::bot_world {
struct BotLivenessSnapshot;
struct BotPilotSnapshot;
}  // namespace drav_runtime::bot_world

namespace drav_server::rendered {

// "[power-grid-bot-liveness] player=<id> team=a|b phase=playing tick=... transitionTick=<n|-1>".
std::string bot_liveness_line(std::uint8_t player, bool team_b, std::uint64_t tick,
                              std::string_view arena,
                              const drav_runtime::bot_world::BotLivenessSnapshot& snapshot);

// What a bot's attack line carries, in the line's order; energies and distances as the attack
// plan holds them.
struct BotAttackLine {
    std::uint8_t player = 0;
    std::uint64_t tick = 0;
    std::array<float, 3> position{};
    std::array<float, 2> lane{};
    bool ingress = false;
    std::uint32_t target_distance = 0;
    std::uint32_t fallback_distance = 0;
    std::uint32_t energy = 0;
    float shield = 0.0f;
    float armor = 0.0f;
    bool feasible = false;
    std::uint32_t shortfall = 0;
    std::uint32_t commit_energy = 0;
    std::uint32_t sortie_energy = 0;
    std::uint32_t retreat_energy = 0;
    std::uint32_t planned_drain = 0;
    std::uint32_t outbound_energy = 0;
    std::uint32_t weapon_energy = 0;
    std::uint32_t return_energy = 0;
    std::uint32_t target_hull = 0;
    std::uint32_t target_shield = 0;
    std::int32_t shield_support = -1;
};

// "[power-grid-bot-attack] player=<id> tick=<n> position=x,y,z lane=x,z ingress=... ...
// shieldSupport=<n|-1>"; positions, lane, shield and armour with three decimals.
std::string bot_attack_line(const BotAttackLine& line);

// The attack line of the bot flying `player`'s ship, read from the runtime; none unless the
// pilot has an attack plan with a firing lane and the runtime has the ship's physical record,
// its occupied control slot, the power-grid match, the ship's fleet record and the target (a
// hangar, or a socket of the match's table with a relay shield record). The plan's ingress is
// its sortie commit's lane-reached result.
std::optional<BotAttackLine> bot_attack_values(
    const drav_runtime::DravRuntime& runtime, std::uint8_t player, std::uint64_t tick,
    const drav_runtime::bot_world::BotPilotSnapshot& pilot);

// What a traced impact adds to its line.
struct ProjectileImpactDetails {
    std::uint64_t authority_match_tick = 0;
    std::uint8_t owner = 0;
    std::uint32_t nominal_damage_milli = 0;
    float shield_before = 0.0f;
    float shield_after = 0.0f;
    float hull_before = 0.0f;
    float hull_after = 0.0f;
    bool eliminated = false;
};

// "plasma", "kinetic-rocket", "emp-rocket", "decoy-flare".
std::string_view projectile_kind_text(drav_protocol::ReplicatedProjectileKind kind) noexcept;
// "ship-cannon", "deployable-cannon", "acceptance"; "untracked" for none or any other value.
std::string_view projectile_source_text(std::optional<std::uint8_t> source) noexcept;

// "[projectile-lifecycle] phase=authority-publish event=impact kind=... layer=shield|metal ...".
std::string projectile_impact_line(const drav_protocol::ReplicatedProjectileEvent& event,
                                   std::string_view source,
                                   const std::optional<ProjectileImpactDetails>& details);
// "[projectile-lifecycle] phase=authority-publish event=launch kind=... owner=<id> ...".
std::string projectile_launch_line(const drav_protocol::ReplicatedProjectileEvent& event,
                                   std::string_view source, std::uint8_t owner);

}  // namespace drav_server::rendered
