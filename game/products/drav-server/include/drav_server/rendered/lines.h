#pragma once
// The evidence lines of a hosted match that automated runs read: each bot's liveness, and the
// launches and impacts published to the hosting player. Every builder is a pure function.

#include "drav_protocol/projectile_event.h"
#include "drav_runtime/bot_world.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace drav_server::rendered {

// "[power-grid-bot-liveness] player=<id> team=a|b phase=playing tick=... transitionTick=<n|-1>".
std::string bot_liveness_line(std::uint8_t player, bool team_b, std::uint64_t tick,
                              std::string_view arena,
                              const drav_runtime::bot_world::BotLivenessSnapshot& snapshot);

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
