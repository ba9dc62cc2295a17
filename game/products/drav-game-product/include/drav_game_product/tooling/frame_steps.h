#pragma once
// The tooling's per-frame rules that need no application: the editor reload's timing and the asset
// preview's thruster orbit and key orbit.

#include "drav_game_product/tooling/orbit_preset.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace drav_host_api {
class PhysicalInputSnapshot;
}

namespace drav_game_product::tooling_frame {

inline constexpr float kReloadSeconds = 0.5f;
inline constexpr std::uint64_t kReloadReadLimit = 33554432;
inline constexpr std::uint32_t kWatchedMapResource = 14;
inline constexpr std::uint32_t kOrbitStartFrame = 45;
inline constexpr float kOrbitDegreesPerSecond = 58.0f;
inline constexpr float kOrbitUnitsPerSecond = 24.0f;

// One frame of the thruster orbit: the counter advances (saturating), the completed angle is
// min(max(counter − 45, 0), 360) and the yaw that angle − 90. From frame 45 on, each multiple of
// 15 degrees has a sample line, and 360 degrees the passed line too.
struct ThrusterOrbitFrame {
    float yaw = -90.0f;
    std::uint32_t degrees = 0;
    std::optional<std::string> sample_line;
    std::optional<std::string> passed_line;
};
ThrusterOrbitFrame advance_thruster_orbit(std::uint32_t& counter);

// The keys that turn the preview: Left or A, Right or D, Up, Down, W or "=", S or "-".
struct OrbitKeys {
    bool left = false;
    bool right = false;
    bool up = false;
    bool down = false;
    bool closer = false;
    bool farther = false;
};
OrbitKeys orbit_keys(const drav_host_api::PhysicalInputSnapshot& snapshot) noexcept;
// The orbit after one frame of keys: yaw ±58°/s (the decrease first), pitch ±58°/s within 5 to
// 82, distance ∓24/s within 8 to 160.
tooling::OrbitPreset key_orbit(tooling::OrbitPreset orbit, const OrbitKeys& keys,
                               float delta) noexcept;

}  // namespace drav_game_product::tooling_frame
