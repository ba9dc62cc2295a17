#pragma once
// The combat effect requests the presentation relay queues for the world presentation: launches,
// impacts and detonations read from replicated projectile events. Positions are in metres.

#include <array>
#include <cstdint>

namespace drav_game_product::world_presentation {

enum class EffectRequestKind : std::uint8_t {
    PlasmaLaunch = 0,
    RocketLaunch = 1,
    FlareLaunch = 2,
    ShieldImpact = 3,
    MetalImpact = 4,
    Detonation = 5,
};

using EffectVec3 = std::array<float, 3>;

// A tagged value; `kind` decides which fields mean anything.
struct PresentationEffectRequest {
    EffectRequestKind kind = EffectRequestKind::PlasmaLaunch;

    // Launches (kinds 0 to 2).
    float sound_pitch = 1.0f;
    std::uint64_t event_sequence = 0;  // also detonations
    std::int32_t projectile_id = 0;    // also detonations
    EffectVec3 position{};             // launch, hit (3 and 4) or detonation position
    EffectVec3 velocity{};             // launches and detonations
    bool attached_to_owner = false;
    std::uint8_t owner_player = 0;
    std::uint16_t strength_per_mille = 0;  // launches and impacts
    std::uint8_t launch_weapon = 0;
    // The projectile event a launch came from: the replication epoch and its server tick.
    std::uint64_t replication_epoch = 0;
    std::uint64_t server_tick = 0;

    // Shield impacts (kind 3): low byte 1 a relay shield (socket index in the upper 16 bits),
    // low byte 0 a ship shield (player id in bits 8 to 15).
    std::uint32_t shield_key = 0;

    // Metal impacts (kind 4).
    EffectVec3 surface_normal{};

    // Detonations (kind 5).
    EffectVec3 direction{};
    float scale = 1.0f;
    std::uint32_t salt = 0;
    std::uint8_t explosion_profile = 0;  // 0 to 3

    bool is_launch() const noexcept { return kind <= EffectRequestKind::FlareLaunch; }

    friend bool operator==(const PresentationEffectRequest&,
                           const PresentationEffectRequest&) = default;
};

// An entry of the relay's presentation effect queue: the request, and whether the launch
// rebasing has visited it (clear when queued).
struct QueuedPresentationEffect {
    PresentationEffectRequest request;
    bool rebased = false;

    friend bool operator==(const QueuedPresentationEffect&,
                           const QueuedPresentationEffect&) = default;
};

}  // namespace drav_game_product::world_presentation
