#pragma once
// What every builder of the publish pass shares: the failure codes, the ship catalogue as the pass
// sees it, the identity ranges and the small value helpers (team tint, id forming, 64-bit vectors
// turned into 32-bit ones exactly).

#include "drav_presentation/scene.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

namespace drav_ship_data {
class PreparedShip;
struct ShipVector3;
}  // namespace drav_ship_data
namespace drav_client::client_application {
class ClientApplication;
}
namespace arena_data {
struct PreparedArenaData;
}

namespace drav_game_product::world_presentation {

template <class T>
using Built = std::expected<T, std::uint16_t>;
using Published = std::expected<void, std::uint16_t>;

namespace publish_code {
inline constexpr std::uint16_t kBuilder = 80;
inline constexpr std::uint16_t kRevealPlane = 801;
inline constexpr std::uint16_t kHullRefused = 802;
inline constexpr std::uint16_t kCannonBuild = 803;
inline constexpr std::uint16_t kCannonRefused = 804;
inline constexpr std::uint16_t kThrusterBuild = 805;
inline constexpr std::uint16_t kThrusterRefused = 806;
inline constexpr std::uint16_t kBeamBuild = 807;
inline constexpr std::uint16_t kBeamRefused = 808;
inline constexpr std::uint16_t kGlowLocator = 809;
inline constexpr std::uint16_t kGlowRefused = 810;
inline constexpr std::uint16_t kProjectileBuild = 811;
inline constexpr std::uint16_t kMeshRefused = 812;
inline constexpr std::uint16_t kEffectBuild = 813;
inline constexpr std::uint16_t kEffectRefused = 814;
inline constexpr std::uint16_t kMaterializationBuild = 817;
inline constexpr std::uint16_t kMaterializationRefused = 818;
inline constexpr std::uint16_t kFragments = 819;
inline constexpr std::uint16_t kFragmentEmitter = 820;
inline constexpr std::uint16_t kGhostCannonBuild = 821;
inline constexpr std::uint16_t kGhostCannonRefused = 822;
inline constexpr std::uint16_t kMarkerLocator = 823;
inline constexpr std::uint16_t kMarkerRefused = 824;
inline constexpr std::uint16_t kRetainedHullLocator = 825;
inline constexpr std::uint16_t kRetainedHullRefused = 826;
inline constexpr std::uint16_t kRetainedCannonBuild = 827;
inline constexpr std::uint16_t kRetainedCannonRefused = 828;
inline constexpr std::uint16_t kRetainedThrusterBuild = 829;
inline constexpr std::uint16_t kRetainedThrusterRefused = 830;
inline constexpr std::uint16_t kRetainedBeamLocator = 831;
inline constexpr std::uint16_t kRetainedBeamRefused = 832;
inline constexpr std::uint16_t kRetainedGlowBuild = 833;
inline constexpr std::uint16_t kRetainedGlowRefused = 834;
inline constexpr std::uint16_t kIdleMaterializationBuild = 835;
inline constexpr std::uint16_t kIdleMaterializationRefused = 836;
inline constexpr std::uint16_t kNodeMask = 837;
inline constexpr std::uint16_t kDetachedComponent = 838;
}  // namespace publish_code

namespace publish_id {
inline constexpr std::uint64_t kShip = 0xF010000000000001ull;
inline constexpr std::uint64_t kCannon = 0xF020000000000001ull;
inline constexpr std::uint64_t kProjectile = 0xF030000000000001ull;
inline constexpr std::uint64_t kBeam = 0xF040000000000001ull;
inline constexpr std::uint64_t kChargeGlow = 0xF050000000000001ull;
inline constexpr std::uint64_t kTransientEffect = 0xF060000000000000ull;
inline constexpr std::uint64_t kMaterialization = 0xF070000000000001ull;
inline constexpr std::uint64_t kThruster = 0xF080000000000001ull;
inline constexpr std::uint64_t kGhostHull = 0xF090000000000001ull;
inline constexpr std::uint64_t kGhostCannon = 0xF0A0000000000001ull;
inline constexpr std::uint64_t kShotMarker = 0xF0B0000000000001ull;
inline constexpr std::uint64_t kCockpitInterior = 0xF0C0000000000001ull;
inline constexpr std::uint64_t kTowerFragment = 0xF0C0000000000101ull;
inline constexpr std::uint64_t kResidencyResource = 0xF0D0000000000001ull;
inline constexpr std::uint64_t kTowerFragmentEmitter = 0xF0D0000000000001ull;
inline constexpr std::uint64_t kResidencyCube = 0xF0D1000000000001ull;
inline constexpr std::uint64_t kResidencyRocket = 0xF0D1000000000002ull;
inline constexpr std::uint64_t kDetachedComponent = 0xF0E0000000000000ull;
}  // namespace publish_id

inline constexpr std::string_view kShipProduct = "vu-r2-zozerarari";
inline constexpr std::string_view kCubeAsset = "models/cube.glb";
inline constexpr std::string_view kRocketAsset = "models/ordnance/guided-rocket-v1.glb";
inline constexpr std::string_view kHullAsset = "models/ship/vu-r2-zozerarari/ship.glb";
inline constexpr std::string_view kParticleTexture = "textures/particle.png";

// The client's ship catalogue as the pass reads it: the catalogue flag and the product view.
struct PublishCatalogue {
    bool flag = false;
    const drav_ship_data::PreparedShip* ship = nullptr;

    bool installed() const noexcept { return flag && ship != nullptr; }
    // Installed and holding the one product that has meshes.
    bool meshed() const noexcept;
};

// The local pilot's controls as the thruster bits read them.
struct PilotChannels {
    std::int8_t forward = 0;  // −1, 0, +1
    std::int8_t strafe = 0;
    std::int8_t yaw = 0;
    bool vertical = false;
    bool boost = false;
};

// What the pass reads besides the record: the catalogue, the client (the cannon rig and the local
// pilot's controls; none draws muzzles at the nose and the local ship from its velocity) and the
// arena.
struct PublishContext {
    PublishCatalogue catalogue;
    const drav_client::client_application::ClientApplication* client = nullptr;
    const arena_data::PreparedArenaData* arena = nullptr;
    // The local pilot's controls; the client's when none is given here.
    std::optional<PilotChannels> pilot;
};

// The two environment switches of the hangar materialization, read every pass: the accessibility
// mode (2 "reduced-intensity", 1 "reduced-flash", otherwise 0) and the capture switch ("1").
struct MaterializationSwitches {
    std::uint8_t accessibility = 0;
    bool capture = false;
};
MaterializationSwitches read_materialization_switches() noexcept;

// Team 1 green, 2 to 254 red, 0 and 255 none.
std::optional<drav_presentation::DebugColor> team_tint(std::uint8_t team) noexcept;

Built<drav_presentation::PresentationId> presentation_id(std::uint64_t value) noexcept;
Built<drav_presentation::AssetLocator> asset(std::string_view path) noexcept;

drav_presentation::Vec3 vec3(const std::array<float, 3>& v) noexcept;
drav_presentation::Quaternion quat(const std::array<float, 4>& q) noexcept;
std::array<float, 4> quat_array(const drav_presentation::Quaternion& q) noexcept;
// Three 64-bit components converted exactly to 32-bit.
std::array<float, 3> ship_vector(const drav_ship_data::ShipVector3& v) noexcept;

}  // namespace drav_game_product::world_presentation
