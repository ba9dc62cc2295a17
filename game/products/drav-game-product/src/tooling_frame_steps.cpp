// The tooling's per-frame rules: the thruster orbit, the key orbit and the sector-window camera.

#include "drav_game_product/tooling/frame_steps.h"

#include "drav_host_api/input.h"

#include <fmt/core.h>

#include <algorithm>
#include <limits>

namespace drav_game_product::tooling_frame {
namespace {

// GLFW key codes.
constexpr std::uint32_t kStepKeyA = 65;
constexpr std::uint32_t kStepKeyD = 68;
constexpr std::uint32_t kStepKeyS = 83;
constexpr std::uint32_t kStepKeyW = 87;
constexpr std::uint32_t kKeyEqual = 61;
constexpr std::uint32_t kStepKeyMinus = 45;
constexpr std::uint32_t kStepKeyRight = 262;
constexpr std::uint32_t kStepKeyLeft = 263;
constexpr std::uint32_t kStepKeyDown = 264;
constexpr std::uint32_t kStepKeyUp = 265;

}  // namespace

// Turns one degree per call once the counter has passed kOrbitStartFrame, and stops at 360. Thirty
// frames past the start gives 30 degrees, a yaw of -60 and sample index 02. The caller owns the
// counter and must pass the same one each time.
ThrusterOrbitFrame advance_thruster_orbit(std::uint32_t& counter) {
    if (counter != std::numeric_limits<std::uint32_t>::max()) ++counter;
    ThrusterOrbitFrame frame;
    const std::uint32_t past = counter > kOrbitStartFrame ? counter - kOrbitStartFrame : 0;
    frame.degrees = std::min<std::uint32_t>(past, 360);
    frame.yaw = static_cast<float>(frame.degrees) - 90.0f;
    // Degrees are also 0 before the start, so the counter test is what holds back early samples.
    // Steps of 15 from 0 to 360 give the 25 samples named in the passed line.
    if (counter >= kOrbitStartFrame && frame.degrees % 15 == 0) {
        frame.sample_line = fmt::format(
            "[thruster-orbit] sample index={:02} frame={} azimuth={} completedDegrees={} "
            "rendererOwned=true",
            frame.degrees / 15, counter, frame.yaw, frame.degrees);
    }
    // The angle stays at 360 from here on, so each further call fills both lines again.
    if (frame.degrees == 360) {
        frame.passed_line =
            "[thruster-orbit] passed fixture=asset-preview-actuator-orbit-v1 samples=25 "
            "degrees=360 view=beauty control=boost-forward rendererOwned=true";
    }
    return frame;
}

// Left and right have a letter key as a second choice, but up and down do not: W and S change the
// distance instead.
OrbitKeys orbit_keys(const drav_host_api::PhysicalInputSnapshot& snapshot) noexcept {
    OrbitKeys keys;
    keys.left = snapshot.key_held(kStepKeyLeft) || snapshot.key_held(kStepKeyA);
    keys.right = snapshot.key_held(kStepKeyRight) || snapshot.key_held(kStepKeyD);
    keys.up = snapshot.key_held(kStepKeyUp);
    keys.down = snapshot.key_held(kStepKeyDown);
    keys.closer = snapshot.key_held(kStepKeyW) || snapshot.key_held(kKeyEqual);
    keys.farther = snapshot.key_held(kStepKeyS) || snapshot.key_held(kStepKeyMinus);
    return keys;
}

// Movement scales with delta, so speed does not depend on frame rate. Opposite keys held together
// cancel out. Yaw is left unwrapped and may grow past 360.
tooling::OrbitPreset key_orbit(tooling::OrbitPreset orbit, const OrbitKeys& keys,
                               float delta) noexcept {
    const float turn = kOrbitDegreesPerSecond * delta;
    const float travel = kOrbitUnitsPerSecond * delta;
    if (keys.left) orbit.yaw_degrees -= turn;
    if (keys.right) orbit.yaw_degrees += turn;
    if (keys.up) orbit.pitch_degrees += turn;
    if (keys.down) orbit.pitch_degrees -= turn;
    // Runs even with no key held, so a preset outside 5 to 82 is pulled in on the first call.
    orbit.pitch_degrees = std::clamp(orbit.pitch_degrees, 5.0f, 82.0f);
    if (keys.closer) orbit.distance -= travel;
    if (keys.farther) orbit.distance += travel;
    orbit.distance = std::clamp(orbit.distance, 8.0f, 160.0f);
    return orbit;
}

}  // namespace drav_game_product::tooling_frame
