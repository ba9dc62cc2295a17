#pragma once
// The records the combat intake keeps between frames: cooling wrecks, the pending secondary
// bursts of collapsing towers, the destruction camera and the beam contact cadence; and the log
// lines it writes. The combat-feel counters live with the acceptance read-outs.

#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/world_presentation/effect_request.h"
#include "drav_presentation/scene.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace arena_data {
struct PreparedArenaData;
}

namespace drav_game_product::world_presentation {

// A destroyed ship's cooling wreck; at most one per player.
struct CoolingWreckage {
    drav_client_network::InterpolatedShipFrame ship;
    float cooling = 0.0f;  // seconds, capped at 3.6
    std::uint8_t seen_down = 0;
};

inline constexpr float kWreckCoolingSeconds = 3.6f;

// A collapsing tower's two pending secondary explosions.
struct CollapseBurst {
    const arena_data::PreparedArenaData* arena = nullptr;
    std::uint32_t socket = 0;
    std::uint32_t socket_seed = 0;
    float elapsed = 0.0f;
    std::array<float, 3> first_position{};
    std::array<float, 3> second_position{};
    std::uint8_t stage = 0;  // 0 nothing fired, 1 first fired, 2 both fired
    std::uint8_t owner = 0;
};

inline constexpr std::size_t kMaxCollapseBursts = 4;

// What the camera shows after the local ship is destroyed.
struct DestructionCamera {
    std::optional<std::array<float, 3>> eye;
    std::optional<std::array<float, 3>> look;
    std::optional<drav_presentation::Camera> pose;
    std::array<float, 3> focus{};
    float field_of_view = 60.0f;
    float near_clip = 0.1f;
    float far_clip = 2600.0f;
    float camera_value = 0.0f;
    float timer = 0.0f;  // seconds, at most 60
    std::uint8_t armed = 0;
    std::uint8_t killer = 0;
    std::uint8_t seen_dead = 0;
    std::uint8_t switched = 0;
    std::uint8_t followed = 0;
    // The camera has aimed at its focus once; the focus it aimed at last.
    bool aimed = false;
    std::optional<std::array<float, 3>> previous_focus;
};

// Per player: whether its beam touched its target last frame, and the time to the next spark.
struct BeamCadence {
    std::array<std::uint8_t, 24> active{};
    std::array<float, 24> timer{};
};

namespace combat_log {

// Each coordinate × 100, rounded half away from zero, saturated to i32; NaN gives 0.
std::int32_t centimetres(float metres) noexcept;
// The fewest digits that read back to the same float, never with an exponent; "inf", "-inf",
// "nan" for the special values.
std::string plain_float(float value);

// The weapon's word for a launch of weapon byte 0 to 2; none for a decoy flare.
std::optional<std::string_view> launch_weapon_name(std::uint8_t weapon) noexcept;

std::string launch_line(const PresentationEffectRequest& request, std::string_view weapon);
std::string first_launch_line(std::string_view arena, std::string_view weapon,
                              const PresentationEffectRequest& request);
std::string detonation_line(const PresentationEffectRequest& request);

}  // namespace combat_log

}  // namespace drav_game_product::world_presentation
