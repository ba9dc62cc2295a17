#pragma once
// One articulated joint (the cannon pitch): its limits and speed, and the per-tick move of
// its angle towards a requested position.

#include <expected>

#include "drav_gameplay/player_control.h"
#include "drav_simulation/simulation_input_error.h"

namespace drav_simulation {

class ArticulatedAxisSpec {
  public:
    // All four finite, minimum < neutral < maximum and rate > 0, else "articulated axis".
    static std::expected<ArticulatedAxisSpec, SimulationInputError> try_new(float minimum,
                                                                            float neutral,
                                                                            float maximum,
                                                                            float rate);

    float minimum() const { return minimum_; }
    float neutral() const { return neutral_; }
    float maximum() const { return maximum_; }
    float rate() const { return rate_; }  // largest change per second

  private:
    ArticulatedAxisSpec(float minimum, float neutral, float maximum, float rate)
        : minimum_(minimum), neutral_(neutral), maximum_(maximum), rate_(rate) {}

    float minimum_;
    float neutral_;
    float maximum_;
    float rate_;
};

struct ArticulatedAxisState {
    float angle = 0.0f;

    // Moves the angle towards the position that request (-1 to 1) maps to; returns and stores it.
    float step(float request, const ArticulatedAxisSpec& spec, float elapsed_seconds);
};

// The axis request of a cannon pitch request: the per mille value / 1000.
float cannon_pitch_axis_request(drav_gameplay::CannonPitchRequest request);

}  // namespace drav_simulation
