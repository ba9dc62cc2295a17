#pragma once
// How one ship becomes presentation items: the hull, the cannon at its pitch, the thruster
// emitter with its plume program, the channel bits that light the plumes, the wreck's fade and
// damage treatment, and the intact-node narrowing of a hull that lost components.

#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/world_presentation/publish_values.h"
#include "drav_presentation/particles.h"
#include "drav_presentation/scene.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace drav_ship_data {
struct ShipFrame;
}
namespace drav_runtime {
struct RenderedShipDebrisState;
}

namespace drav_game_product::world_presentation {

namespace ship {

inline constexpr std::uint32_t kForward = 0x1;
inline constexpr std::uint32_t kBoostForward = 0x2;
inline constexpr std::uint32_t kStrafeLeft = 0x4;
inline constexpr std::uint32_t kStrafeRight = 0x8;
inline constexpr std::uint32_t kLiftUp = 0x10;
inline constexpr std::uint32_t kLiftDown = 0x20;
inline constexpr std::uint32_t kYawLeft = 0x40;
inline constexpr std::uint32_t kYawRight = 0x80;
inline constexpr std::uint32_t kReverse = 0x100;
inline constexpr std::uint32_t kHover = 0x200;

// The bit of one control-channel name; 0 for a name the plumes do not know.
std::uint32_t channel_bit(std::string_view name) noexcept;
// Hover plus the bits of the ship's velocity in its own axes.
std::uint32_t velocity_channel_bits(const std::array<float, 4>& orientation,
                                    const std::array<float, 3>& velocity) noexcept;
// Hover plus the bits of the pilot's switches and axes.
std::uint32_t pilot_channel_bits(const PilotChannels& pilot) noexcept;

// "models/ship/vu-r2-zozerarari/" + path; 80 for a path over 211 bytes, not UTF-8 or refused.
Built<drav_presentation::AssetLocator> ship_asset(std::string_view path) noexcept;
// The reduced and coarse levels of a model file the manifest names by its digest: beside it, its
// name without the digest and with "-lod1" or "-lod2" ("attachments/plasma-cannon-left-<16 hex
// digits>.glb" has "attachments/plasma-cannon-left-lod1.glb" and "-lod2.glb"). None for a path
// of another form.
std::optional<std::array<drav_presentation::AssetLocator, 2>> ship_asset_levels(
    std::string_view path, std::string_view sha256) noexcept;
Built<drav_presentation::Quaternion> ship_frame_rotation(
    const drav_ship_data::ShipFrame& frame) noexcept;
drav_presentation::MeshInstance ship_mesh(const drav_client_network::InterpolatedShipFrame& frame);
// The cannon at the frame's pitch, attached to the hull, with its levels (ship_asset_levels).
Built<drav_presentation::MeshInstance> cannon_mesh(
    const drav_client_network::InterpolatedShipFrame& frame, const PublishCatalogue& catalogue,
    std::uint8_t team, float opacity);
Built<drav_presentation::ParticleEmitter> retained_ship_thruster_emitter(
    std::uint8_t player, const PublishCatalogue& catalogue);

// 1 − 0.92 × clamp((cooling − 2.4) / 1.2, 0, 1).
float wreck_opacity(float cooling) noexcept;
// The wreck's and detached components' damage treatment.
drav_presentation::SurfaceTreatment damage_treatment(float seed, float glow,
                                                     std::uint64_t variant) noexcept;

}  // namespace ship

namespace ship_destruction {

using world_presentation::ship_vector;

// Narrows the mesh's node mask to the node's modules that no detached component of the player
// took; returns the kept mask.
Built<std::uint64_t> apply_intact_node_mask(
    drav_presentation::MeshInstance& mesh, const PublishCatalogue& catalogue,
    std::span<const drav_runtime::RenderedShipDebrisState> bodies, std::uint8_t player,
    std::string_view node) noexcept;

}  // namespace ship_destruction

}  // namespace drav_game_product::world_presentation
