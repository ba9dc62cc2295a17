#pragma once
// The sustained shield beam: its per-tick cadence (paid pulses, burn-out, starvation) and its
// geometry (ray contact with a target sphere, drawn length).

#include <cstdint>
#include <optional>

#include "drav_simulation/float3.h"

namespace drav_simulation {

struct SustainedBeamInput {
    std::uint32_t available_energy_milli = 0;
    bool ship_ready = false;
    bool beam_selected = false;
    bool trigger_held = false;
};

// Flag bits of SustainedBeamStep::flags, stored unchanged by the beam world.
inline constexpr std::uint8_t kSustainedBeamActive = 1;
inline constexpr std::uint8_t kSustainedBeamStarved = 2;
inline constexpr std::uint8_t kSustainedBeamPulseDue = 4;
inline constexpr std::uint8_t kSustainedBeamEnded = 8;

struct SustainedBeamStep {
    std::uint16_t progress_permille = 0;
    std::uint16_t pulse_countdown = 0;
    std::uint8_t flags = 0;

    friend constexpr bool operator==(const SustainedBeamStep&, const SustainedBeamStep&) = default;
};

struct SustainedBeamState {
    std::uint16_t pulse_countdown = 0;  // 0: a pulse is due on the next running tick
    std::uint16_t active_ticks = 0;     // 0 to 180
    std::uint16_t progress_permille = 0;
    bool ended = false;    // stays out until a reset
    bool starved = false;  // ended because a due pulse was not covered

    // Never fails. The caller pays 2500 milli-units for every step that reports a due pulse.
    SustainedBeamStep step(const SustainedBeamInput& input);

    friend constexpr bool operator==(const SustainedBeamState&,
                                     const SustainedBeamState&) = default;
};

namespace sustained_beam {

inline constexpr std::uint32_t kPulseEnergyMilli = 2500;

// Distance along the ray to the first contact with the sphere, if any within maximum_distance.
std::optional<float> beam_ray_sphere_contact_distance(Float3 origin, Float3 direction,
                                                      Float3 centre, float radius,
                                                      float maximum_distance);

struct BeamPresentationDimensions {
    float width = 0.0f;
    float length = 0.0f;

    friend constexpr bool operator==(const BeamPresentationDimensions&,
                                     const BeamPresentationDimensions&) = default;
};

BeamPresentationDimensions sustained_beam_presentation_dimensions(bool active, bool local_contact,
                                                                  float local_contact_distance,
                                                                  float authoritative_length,
                                                                  float maximum_length);

}  // namespace sustained_beam

}  // namespace drav_simulation
