#pragma once
// The power grid drawn into an arena frame: socket structures (compiled infrastructure or
// fallback towers), the designation marker, hangar cores with petals and launch planes,
// deployables and their flying debris, damage-warning emitters and the power routes.

#include "drav_presentation/particles.h"
#include "drav_presentation/scene.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace arena_data {
struct ArenaSocket;
struct PreparedArenaData;
}  // namespace arena_data

namespace drav_presentation {
class PresentationDraft;
}

namespace drav_protocol::strategic {
class StrategicDeployable;
class StrategicState;
struct StrategicSocketState;
}  // namespace drav_protocol::strategic

namespace drav_game_product::arena_presentation {

// A flying part of a wrecked deployable, kept by the world presentation.
struct DeployableDebrisPart {
    drav_presentation::Quaternion rotation;
    std::uint64_t owner = 0;  // owning deployable id
    std::uint32_t part_id = 0;
    drav_presentation::Vec3 position;
    drav_presentation::Vec3 velocity;
    std::array<float, 3> spin{};
    std::uint16_t life = 0;
    std::uint8_t kind = 0;  // 0 chassis, 1 yaw cradle, 2 mount
    std::uint8_t mount_kind = 0;
};

inline constexpr std::size_t kMaxDeployableDebris = 36;

struct HangarOverride {
    std::uint32_t hangar_index = 0;
    std::uint32_t value = 0;
    std::uint8_t exposure_level = 0;
    std::uint8_t team = 0;
    std::uint8_t tag = 2;  // 0 on the hangar, 1 on a separate fixture core, 2 absent
};

// A route conduit or junction of the arena's power-route plan.
struct RouteConduit {
    std::uint32_t id = 0;
    std::vector<std::uint32_t> edges;
    double x = 0.0, y = 0.0, z = 0.0;
    double length = 0.0;
    double yaw = 0.0;    // radians
    double pitch = 0.0;  // radians
};

struct RouteJunction {
    std::uint32_t id = 0;
    std::vector<std::uint32_t> edges;
    double x = 0.0, y = 0.0, z = 0.0;
    bool drawn = false;
};

struct ArenaRoutes {
    std::vector<RouteConduit> conduits;
    std::vector<RouteJunction> junctions;

    // Conduits longer than 0.01 plus drawn junctions: one display pair each.
    std::size_t drawn_pieces() const noexcept;
};

// A display pair before any frame: the sign bit of the state word marks it unset.
inline constexpr std::array<float, 2> kUnsetRouteDisplay{-0.0f, 1.0f};

using DeployableSlots =
    std::span<const std::optional<drav_protocol::strategic::StrategicDeployable>>;

struct StrategicSceneInputs {
    std::optional<drav_presentation::Vec3> viewer;
    std::optional<std::uint32_t> designated_socket;
    std::span<const float> socket_progress;
    std::span<const float> hangar_defence;
    const drav_protocol::strategic::StrategicState* state = nullptr;
    std::optional<DeployableSlots> deployable_override;
    std::span<const DeployableDebrisPart> debris;
    HangarOverride hangar_override;
    bool hidden = false;
    bool structures_hidden = false;
};

// Codes of the strategic scene.
inline constexpr std::uint16_t kSocketStructureFailed = 706;
inline constexpr std::uint16_t kHangarMeshFailed = 707;
inline constexpr std::uint16_t kDamageWarningFailed = 708;
inline constexpr std::uint16_t kDeployableFailed = 712;
inline constexpr std::uint16_t kDeployableDamageFailed = 713;

std::expected<void, std::uint16_t> publish_strategic_scene(
    drav_presentation::PresentationDraft& draft, const arena_data::PreparedArenaData& arena,
    const StrategicSceneInputs& inputs);

// The flicker of a critical structure: (socket index × 19 + tick) mod 67.
float critical_flicker(std::uint32_t socket_index, std::uint64_t tick) noexcept;

// The colour a socket's practical light of colour `base` shows for the socket's replicated
// state: its owner's colour, blended toward the warning colour while the structure is critical.
// `socket_kind` is the arena socket kind (1 power core, 3 hangar root).
drav_presentation::Vec3 socket_light_color(
    drav_presentation::Vec3 base, std::uint8_t socket_kind,
    const drav_protocol::strategic::StrategicSocketState& s) noexcept;

namespace routes {

struct RoutePresentation {
    drav_presentation::Vec3 color;
    float alpha = 1.0f;
    std::uint32_t state_word = 0;  // bits: 0 team 1 powers, 1 team 2 powers, 2 contested,
                                   // 3 and 4 team 1 or team 2 holds it unpowered
    float intensity = 0.0f;

    friend bool operator==(const RoutePresentation&, const RoutePresentation&) = default;
};

RoutePresentation route_presentation(const arena_data::PreparedArenaData& arena,
                                     std::span<const std::uint32_t> route_edges,
                                     const drav_protocol::strategic::StrategicState* state);

struct RouteInputs {
    const drav_protocol::strategic::StrategicState* state = nullptr;
    float dt = 0.0f;
    bool hidden = false;
    bool fade = false;
};

// 0 success, 1 failure (the caller reports 705).
std::uint8_t publish_routes(drav_presentation::PresentationDraft& draft,
                            const arena_data::PreparedArenaData& arena, const ArenaRoutes& routes,
                            std::span<std::array<float, 2>> display, const RouteInputs& inputs);

}  // namespace routes

namespace hangars {

// Exposure 0 fortified, 1 vulnerable, 2 exposed.
std::uint8_t hangar_defence(const arena_data::PreparedArenaData& arena, std::uint32_t hangar_index,
                            std::uint32_t root_socket_index,
                            const drav_protocol::strategic::StrategicState* state);

// The display value of an exposure: 0, 0.45 or 1.
float exposure_value(std::uint8_t exposure) noexcept;

}  // namespace hangars

namespace infrastructure {

float presentation_axis(std::int32_t motion_start, std::int32_t motion_end, float progress,
                        float from, float to) noexcept;

struct FallbackTowerSpec {
    std::string_view model;
    const arena_data::ArenaSocket* socket = nullptr;
    std::uint64_t id = 0;
    float height = 0.0f;
    drav_presentation::Vec3 scale;
    drav_presentation::Vec3 color;
    float alpha = 1.0f;
    float seed = 0.0f;
    std::array<float, 2> wear{};
    float third = 0.0f;
    float fifth = 0.0f;
    float procedural = 0.0f;
    std::uint32_t render_class = 3;
    bool visible = true;
};

// 72 for a model that is no locator, 73 for a render class of 7 or above 10.
std::expected<drav_presentation::MeshInstance, std::uint16_t> fallback_tower_mesh(
    const FallbackTowerSpec& spec);

}  // namespace infrastructure

namespace damage_warnings {

struct WarningSlot {
    std::int32_t severity = -1;  // 1 damaged, 2 critical, −1 empty
    std::uint32_t socket_index = 0;
    float distance_squared = 0.0f;
    drav_presentation::Vec3 root;
};

inline constexpr std::size_t kSlots = 4;

drav_presentation::Vec3 warning_root(const arena_data::PreparedArenaData& arena,
                                     const arena_data::ArenaSocket& socket);
// 74 for a slot of 4 or more, 72 for a shader path that is no locator.
std::expected<drav_presentation::ParticleEmitter, std::uint16_t> retained_emitter(std::size_t slot);

}  // namespace damage_warnings

namespace deployable_damage {

inline constexpr std::size_t kSlots = 6;

// 75 for a slot of 6 or more, 72 for a shader path that is no locator.
std::expected<drav_presentation::ParticleEmitter, std::uint16_t> retained_emitter(
    std::size_t slot, std::uint8_t side);

}  // namespace deployable_damage

}  // namespace drav_game_product::arena_presentation
