#pragma once
// Deployable turrets drawn as up to eleven meshes of one model family, the laser beam of a firing
// turret, and the dynamic world with the operator's placement preview and service fields.

#include "drav_game_product/arena_presentation/strategic_scene.h"
#include "drav_presentation/scene.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace drav_game_product::arena_presentation {
struct ArenaFrameInputs;
}

namespace drav_game_product::arena_presentation::deployables {

inline constexpr std::uint64_t kDeployableIdBase = 0xc000000000000001ull;
inline constexpr std::uint32_t kPreviewSlot = 36;

// The material, dither and render class every part of one turret shares.
struct TurretMaterial {
    drav_presentation::MeshMaterialChannels material;
    drav_presentation::MeshDither dither;
    std::uint32_t render_class = 3;
};

struct FabricationTemplate {
    TurretMaterial material;
    drav_presentation::Vec3 position;
    drav_presentation::Quaternion rotation;
    float progress = 0.0f;
    bool visible = false;
};

// The mount model of a mount kind (0 cannon, 1 laser, 2 missile, 3 EMP; others as 0).
std::string_view mount_model(std::uint8_t mount_kind) noexcept;

// The id of part k of the n-th published turret; none when n × 11 + k leaves 32 bits.
std::optional<std::uint64_t> part_id(std::uint32_t n, std::uint32_t k) noexcept;

drav_presentation::Quaternion yaw(std::int32_t millidegrees) noexcept;
drav_presentation::Quaternion absolute_aim_rotation(std::int32_t aim_yaw,
                                                    std::int32_t aim_pitch) noexcept;

bool push_part(drav_presentation::PresentationDraft& draft, std::uint64_t id,
               std::string_view model, drav_presentation::Vec3 position,
               drav_presentation::Quaternion rotation, drav_presentation::Vec3 scale,
               const TurretMaterial& material, float alpha, bool visible);

bool publish_deployable(drav_presentation::PresentationDraft& draft,
                        const drav_protocol::strategic::StrategicDeployable& deployable,
                        std::uint32_t n, const drav_protocol::strategic::StrategicState* state,
                        std::span<const DeployableDebrisPart> debris, bool hidden);

bool publish_fabrication_parts(drav_presentation::PresentationDraft& draft, std::uint32_t n,
                               const FabricationTemplate& fabrication);

bool publish_laser_beam(drav_presentation::PresentationDraft& draft,
                        const drav_protocol::strategic::StrategicDeployable& deployable,
                        std::uint32_t n, const drav_protocol::strategic::StrategicState* state,
                        bool shown);

// The turret material of the wrecked look with its second weight set to 1, used for debris.
TurretMaterial wrecked_debris_material(std::uint64_t owner);

}  // namespace drav_game_product::arena_presentation::deployables

namespace drav_game_product::arena_presentation::dynamic_world {

inline constexpr std::uint16_t kOperatorMeshFailed = 72;

std::expected<void, std::uint16_t> publish_dynamic_world_and_operator(
    drav_presentation::PresentationDraft& draft, const arena_data::PreparedArenaData& arena,
    const drav_protocol::strategic::StrategicState* state, const ArenaFrameInputs& inputs,
    bool archive, bool suppress);

}  // namespace drav_game_product::arena_presentation::dynamic_world
