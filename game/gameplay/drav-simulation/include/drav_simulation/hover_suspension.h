#pragma once
// Hover suspension (the spring that floats a ship above its support, manual lift, step-up
// detection and surface launches) and the hull's surface attitude (damped pitch and roll that
// follow the support slope). Both run on the server and in the client's prediction.

#include <cstdint>
#include <expected>
#include <optional>

#include "drav_simulation/float3.h"
#include "drav_simulation/simulation_input_error.h"

namespace drav_simulation {

namespace impact {

// True when the support rose from old_top to new_top by 0.5 to 12 units inclusive.
bool is_glidable_support_step(float old_top, float new_top);

}  // namespace impact

struct HoverSuspensionStep {
    std::optional<float> hover_target_y;  // present when the support spring acted
    std::optional<float> support_top;     // the support top the step was given
    float position_y = 0.0f;
    float vertical_velocity = 0.0f;
};

struct HoverSuspensionState {
    float manual_lift_offset = 0.0f;
    std::uint32_t glidable_support_step_count = 0;
    float last_glidable_support_rise = 0.0f;
    std::uint32_t surface_launch_count = 0;
    bool surface_airborne = false;
    std::optional<float> retained_support_top;
    float surface_airborne_elapsed = 0.0f;
    float surface_airborne_ceiling_y = 0.0f;
    float accumulated_rising_support = 0.0f;
    float support_rise_memory_remaining = 0.0f;

    // The highest support top the runtime may accept under a ship at height_y.
    float maximum_admissible_support_top(float height_y) const;

    // Advances the suspension by one step. On an error nothing is changed.
    std::expected<HoverSuspensionStep, SimulationInputError> step(
        float height_y, float vertical_velocity, std::optional<float> support_top, bool manual_lift,
        float horizontal_speed, float delta_time);

    friend bool operator==(const HoverSuspensionState&, const HoverSuspensionState&) = default;
};

struct SurfaceAttitudeInput {
    Float3 support_normal{0.0f, 1.0f, 0.0f};  // heading frame: x sideways, y up, z forward
    float volume_weight = 0.0f;
    std::optional<float> clearance;  // height above the support; absent without support
};

struct SurfaceAttitudeState {
    float pitch_radians = 0.0f;
    float roll_radians = 0.0f;
    float pitch_velocity_radians_per_second = 0.0f;
    float roll_velocity_radians_per_second = 0.0f;
    bool influence_active = false;

    // Advances the attitude by one step. On an error nothing is changed.
    std::expected<void, SimulationInputError> step(const SurfaceAttitudeInput& input,
                                                   float delta_seconds);

    friend bool operator==(const SurfaceAttitudeState&, const SurfaceAttitudeState&) = default;
};

}  // namespace drav_simulation
