#pragma once
// The weapon items of the publish pass: projectile cubes and guided rockets, the sustained beam
// and its hidden placeholder, the cannon's charge glow and the transient combat effects.

#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/world_presentation/publish_values.h"
#include "drav_game_product/world_presentation/transient_effects.h"
#include "drav_presentation/scene.h"

#include <array>
#include <cstdint>

namespace drav_client::client_application {
struct CannonPresentationRig;
}

namespace drav_game_product::world_presentation::projectile_render {

// A projectile as the pass draws it.
struct ProjectileCopy {
    std::int32_t index = 0;
    std::array<float, 3> position{};
    std::array<float, 3> velocity{};
    float radius = 1.0f;
    float fade_in = 1.0f;
    std::uint8_t kind = 0;  // 0 plasma, 1 kinetic rocket, 2 EMP rocket, 3
};

// The rotation taking the model's +Z onto the velocity.
drav_presentation::Quaternion heading_rotation(const std::array<float, 3>& velocity) noexcept;

Built<drav_presentation::MeshInstance> projectile_mesh(const ProjectileCopy& copy);
// The live beam of a ship frame from its muzzle (the rig's, or the nose without one): on a live
// target in the sampled world it stops at the target's shield, otherwise it takes the frame's
// beam length (300 when that is not positive and finite), always within 0.01 to 300. 80 without
// a ship product (its hit radius sizes the target).
Built<drav_presentation::MeshInstance> beam_mesh(
    const drav_client_network::InterpolatedShipFrame& frame,
    const drav_client_network::InterpolatedWorldFrame* world,
    const drav_client::client_application::CannonPresentationRig* rig,
    const PublishCatalogue& catalogue);
// The live beam from a muzzle; the length already resolved.
Built<drav_presentation::MeshInstance> beam_mesh(std::uint8_t player,
                                                 const std::array<float, 3>& origin,
                                                 const std::array<float, 3>& direction,
                                                 float length, bool hit, bool overdriven);
Built<drav_presentation::MeshInstance> beam_placeholder(std::uint8_t player);
// The glow at the muzzle for a charge level (values above 1000 count as 1000).
Built<drav_presentation::MeshInstance> charge_mesh(std::uint8_t player,
                                                   const std::array<float, 3>& muzzle,
                                                   std::uint16_t charge, bool overdriven);
Built<drav_presentation::MeshInstance> retained_charge_mesh(std::uint8_t player);
// 813 for a slot outside 1 to 2^52 − 1.
Built<drav_presentation::MeshInstance> effect_mesh(const TransientEffect& effect);

}  // namespace drav_game_product::world_presentation::projectile_render
