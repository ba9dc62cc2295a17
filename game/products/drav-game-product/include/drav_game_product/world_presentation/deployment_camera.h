#pragma once
// The deployment camera: where the cinematic before a match looks from (the enemy hangar, the own
// hangar, the player's ship), and the hand-off camera over the own hangar while the local ship is
// being materialized. Everything is recomputed each frame from the arena and the roster.

#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/world_presentation/camera.h"
#include "drav_presentation/scene.h"
#include "drav_protocol/lobby.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace drav_game_product::world_presentation::deployment_camera {

struct DeploymentAnchor {
    Vec3f position{};
    std::array<float, 2> forward{};  // x and z, not normalized
    float boom_height = 0.0f;
    float boom_distance = 0.0f;
    float look_ahead = 0.0f;
    float target_height = 0.0f;
    float clearance = 0.0f;
};

struct DeploymentPlan {
    std::string_view own_hangar_id;  // views into the arena's hangar table
    std::string_view enemy_hangar_id;
    std::uint8_t own_hangar_index = 0;
    std::uint8_t enemy_hangar_index = 0;
    DeploymentAnchor enemy_anchor;
    DeploymentAnchor own_anchor;
    DeploymentAnchor player_anchor;
    float far = 0.0f;
};

std::optional<DeploymentAnchor> hangar_anchor(const arena_data::ArenaSpawnPad& pad,
                                              const arena_data::ArenaCameraVolume* volume) noexcept;

std::optional<DeploymentAnchor> player_anchor(const Vec3f& position,
                                              std::array<std::int32_t, 2> facing,
                                              const arena_data::ArenaHangar& own_hangar,
                                              const arena_data::ArenaCameraVolume* volume) noexcept;

std::optional<DeploymentPlan> resolve(const drav_client_network::InterpolatedWorldFrame* ships,
                                      const drav_protocol::LobbyState& lobby, std::uint8_t player,
                                      const arena_data::PreparedArenaData& arena) noexcept;

// The cinematic's camera at remaining milliseconds `remaining_ms` (8000 down to 0), ending on
// `normal` when given; `shot` receives 0 (enemy hangar), 1 (own hangar) or 2 (player ship) and
// `progress` the cinematic's fraction.
drav_presentation::Camera shot_camera(const DeploymentPlan& plan, float remaining_ms,
                                      const std::optional<drav_presentation::Camera>& normal,
                                      std::uint8_t& shot, float& progress) noexcept;

// The fixed camera over the own hangar while the local ship materializes.
drav_presentation::Camera hand_off_camera(const DeploymentPlan& plan) noexcept;

}  // namespace drav_game_product::world_presentation::deployment_camera
