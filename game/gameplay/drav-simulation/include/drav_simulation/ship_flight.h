#pragma once
// One ship's planar flight and boost, advanced once per fixed tick. The server and the
// client's prediction run this same step, so its arithmetic order is part of the contract.

#include <cstdint>
#include <expected>
#include <string>

#include "drav_gameplay/player_control.h"
#include "drav_simulation/simulation_input_error.h"

namespace drav_simulation {

// The flight input of one tick, taken from the player's ShipFlightControl.
struct ShipFlightInput {
    bool boost = false;
    drav_gameplay::ControlAxis forward = drav_gameplay::ControlAxis::Neutral;
    drav_gameplay::ControlAxis strafe = drav_gameplay::ControlAxis::Neutral;
    drav_gameplay::ControlAxis yaw = drav_gameplay::ControlAxis::Neutral;

    friend constexpr bool operator==(const ShipFlightInput&, const ShipFlightInput&) = default;
};

struct ShipFlightStep {
    std::uint32_t energy_spent_milli = 0;  // 33334 on the step that starts a boost
    bool motion_advanced = true;           // false only on the step that ends a boost

    friend constexpr bool operator==(const ShipFlightStep&, const ShipFlightStep&) = default;
};

// Authority factors of a running boost, each 0 to 1.
struct BoostAuthority {
    float yaw_acceleration = 0.0f;
    float yaw_maximum_velocity = 0.0f;
    float lateral_acceleration = 0.0f;
    float lateral_maximum_velocity = 0.0f;
};

// The turn-rate rule used while a boost runs.
struct BoostControlPolicy {
    float current_velocity = 0.0f;
    float input_direction = 0.0f;
    float delta_seconds = 0.0f;
    float base_acceleration = 0.0f;
    float base_maximum_velocity = 0.0f;
    float mobility = 0.0f;
    BoostAuthority authority{};
    float damping_factor = 0.0f;

    std::expected<float, SimulationInputError> step_yaw_velocity() const;
};

struct ShipFlightState {
    float local_lateral_velocity = 0.0f;
    float local_forward_velocity = 0.0f;
    float yaw_degrees = 0.0f;
    float yaw_velocity_degrees_per_second = 0.0f;
    float boost_elapsed_seconds = 0.0f;
    float post_boost_velocity = 0.0f;
    bool boost_active = false;
    bool boost_input_armed = false;

    // Advances the state by one fixed tick. On an error the state is left unchanged.
    std::expected<ShipFlightStep, SimulationInputError> step(const ShipFlightInput& input,
                                                             std::uint32_t energy_milli);

    // The fields in declaration order.
    std::string to_string() const;

    friend constexpr bool operator==(const ShipFlightState&, const ShipFlightState&) = default;
};

}  // namespace drav_simulation
