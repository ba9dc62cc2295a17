#pragma once
// Small pure functions that turn game state into presentation values: the relay shield sphere,
// the hangar core mechanism, a ship's materialisation in a hangar bay, combat effect meshes and
// the thruster plume profile. Floats are 32-bit and every formula keeps a fixed operation order.

#include "drav_presentation/scene.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace arena_data {
struct ArenaInfrastructureComponent;
struct ArenaInfrastructureProduct;
struct PreparedArenaData;
}  // namespace arena_data

namespace drav_game_presentation::relay_shield {

struct RelayShieldGeometry {
    drav_presentation::Vec3 centre;
    float radius = 0.0f;

    friend bool operator==(const RelayShieldGeometry&, const RelayShieldGeometry&) = default;
};

// In the assembly's own frame; none without a tower part or when placing the parts overflows.
std::optional<RelayShieldGeometry> fitted_relay_shield(
    std::span<const arena_data::ArenaInfrastructureComponent> components) noexcept;
// In world space; none for a socket outside the table or a hangar-root socket.
std::optional<RelayShieldGeometry> relay_shield_geometry(const arena_data::PreparedArenaData& arena,
                                                         std::uint32_t socket_index) noexcept;
// The fitted shield lifted by the assembly's root height.
std::optional<RelayShieldGeometry> fitted_relay_shield_geometry(
    const arena_data::ArenaInfrastructureProduct& assembly) noexcept;

}  // namespace drav_game_presentation::relay_shield

namespace drav_game_presentation::core_mechanism {

struct HangarCoreMechanismPose {
    float progress = 0.0f;
    std::int32_t angle = 0;  // hundredths of a degree, 0 to −9000
    float remaining = 1.0f;
    std::uint8_t at_rest = 1;

    friend bool operator==(const HangarCoreMechanismPose&,
                           const HangarCoreMechanismPose&) = default;
};

HangarCoreMechanismPose hangar_core_mechanism_pose(float progress) noexcept;
// A full travel takes 0.75 s.
float advance_hangar_core_mechanism(float current, float target, float delta_seconds) noexcept;

}  // namespace drav_game_presentation::core_mechanism

namespace drav_game_presentation::materialization {

enum class AccessibilityMode : std::uint8_t {
    Standard = 0,
    ReducedFlash = 1,
    ReducedIntensity = 2
};

struct HangarMaterializationPresentation {
    float elapsed = 0.0f;  // seconds, 0 to 5
    float progress = 0.0f;
    float flash = 0.0f;
    std::uint8_t phase = 0;  // 0 to 7
    std::uint8_t in_progress = 0;
    std::uint8_t complete = 0;

    float resolve_fraction() const noexcept;

    friend bool operator==(const HangarMaterializationPresentation&,
                           const HangarMaterializationPresentation&) = default;
};

HangarMaterializationPresentation hangar_materialization_presentation(
    float elapsed_seconds, std::uint8_t accessibility_mode, bool active) noexcept;
// The same for min(ticks, 300) / 60 seconds.
HangarMaterializationPresentation hangar_materialization_presentation_for_ticks(
    std::uint16_t elapsed_ticks, std::uint8_t accessibility_mode, bool active) noexcept;

// (b − a)·t + a with b − a rounded first.
float lerp(float a, float b, float t) noexcept;

}  // namespace drav_game_presentation::materialization

namespace drav_game_presentation::combat {

enum class EffectMeshError : std::uint8_t { InvalidId, Locator };

inline constexpr std::int32_t kSustainedBeamEffect = 7;

drav_presentation::MeshEffect sustained_beam_effect() noexcept;

std::expected<drav_presentation::MeshInstance, EffectMeshError> effect_mesh(
    std::uint64_t id, drav_presentation::Vec3 position, drav_presentation::Vec3 velocity,
    drav_presentation::Vec3 scale, float alpha, const drav_presentation::MeshEffect& effect);

std::expected<drav_presentation::MeshInstance, EffectMeshError> combat_sustained_beam_mesh(
    std::uint64_t id, drav_presentation::Vec3 origin, drav_presentation::Vec3 direction,
    float length, bool forward, bool dimmed);

}  // namespace drav_game_presentation::combat

namespace drav_game_presentation::thruster {

struct ThrusterPresentationProfile {
    std::uint32_t style = 1;  // 1 ordinary thruster, 0 main engine
    float plume_speed = 0.0f;
    float shape_a = 0.0f;
    float shape_b = 0.0f;
    float plume_width = 0.0f;
    float plume_size = 0.0f;
    std::uint32_t particle_count = 0;
    float particle_interval = 0.0f;

    friend bool operator==(const ThrusterPresentationProfile&,
                           const ThrusterPresentationProfile&) = default;
};

// None unless the scale is finite and above 0.
std::optional<ThrusterPresentationProfile> thruster_presentation_profile(std::string_view region,
                                                                         std::string_view role,
                                                                         float scale) noexcept;

}  // namespace drav_game_presentation::thruster
