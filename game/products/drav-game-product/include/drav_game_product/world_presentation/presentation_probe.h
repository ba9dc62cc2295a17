#pragma once
// The world presentation's probe: read-only views for code that watches the presentation from
// outside, namely the combat-feel capture with its shake bookkeeping, the launch-flash telemetry
// and the sustained beam as the publish pass draws it. The records here are plain values; the
// read-outs themselves are members of WorldPresentation and only read it, except the camera
// restore, which makes the next camera update start afresh.

#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/world_presentation/publish_values.h"

#include <array>
#include <cstdint>
#include <optional>

namespace drav_client::client_application {
struct CannonPresentationRig;
}

namespace drav_game_product::world_presentation {

using Vec3f = std::array<float, 3>;

// The combat-feel capture: present only while a watcher captures. The combat intake
// counts launches, impacts and deaths; the camera's rig step records its shake here.
struct CombatFeelCounters {
    bool capturing = false;
    bool seen_death = false;
    std::uint64_t plasma_launches = 0;
    std::uint64_t shield_impacts = 0;
    std::uint64_t metal_impacts = 0;
    std::uint64_t local_deaths = 0;
    // The shake as the camera applied it.
    std::uint64_t shake_starts = 0;
    std::uint64_t shake_ends = 0;
    float last_intensity = 0.0f;
    float peak_intensity = 0.0f;
    float peak_eye_offset = 0.0f;
    float peak_look_offset = 0.0f;
    bool shaking = false;
};

struct CombatFeelSnapshot {
    std::uint64_t plasma_launches = 0;
    std::uint64_t shield_impacts = 0;
    std::uint64_t metal_impacts = 0;
    std::uint64_t local_deaths = 0;
    std::uint64_t shield_impact_effects = 0;
    std::uint64_t metal_impact_effects = 0;
    std::uint64_t local_debris_bodies = 0;
    std::uint64_t shake_starts = 0;
    std::uint64_t shake_ends = 0;
    float shield = 0.0f;
    float armor = 0.0f;
    float cannon_pitch_degrees = 0.0f;
    float last_intensity = 0.0f;
    float peak_intensity = 0.0f;
    float peak_eye_offset = 0.0f;
    float peak_look_offset = 0.0f;
    std::uint16_t materializing = 0;
    std::uint16_t materialization_ticks = 0;
    std::uint8_t flags = 0;  // alive, shaking, destruction camera, wreck, recovered
};

struct WeaponLaunchOriginTelemetry {
    std::uint64_t spawned = 0;
    std::uint64_t active = 0;
    std::uint64_t retired = 0;
    std::uint64_t evicted_at_capacity = 0;
    std::uint64_t duplicate_presented = 0;
    std::uint64_t shield_impacts = 0;
};

struct SustainedBeamVisualPresentation {
    std::uint64_t active_beams = 0;
    Vec3f muzzle_position{};
    Vec3f muzzle_direction{};
    Vec3f beam_position{};
    float beam_length = 0.0f;
    Vec3f up{};
    Vec3f ship_position{};
    // The contact test found the beam's target: the beam stops at its shield.
    bool contact = false;
    std::optional<std::uint8_t> target;
};

namespace presentation_probe {

// One rig step's shake into the capture: `intensity` is what the step used (0 without shake),
// the offsets the eye's and the look target's displacements. Counts a start when a step shakes
// after one that did not and an end the other way round; a non-number never replaces a peak.
void record_shake(CombatFeelCounters& feel, float intensity, const Vec3f& eye_offset,
                  const Vec3f& look_offset) noexcept;

// The local ship whose beam the read-out describes: in the frame, alive and with its sustained
// beam on; none otherwise.
const drav_client_network::InterpolatedShipFrame* beam_subject(
    const drav_client_network::InterpolatedWorldFrame* world,
    std::optional<std::uint8_t> local_player) noexcept;

// The beam of `ship` as the publish pass draws it, from the cannon rig at the ship's pitch (none
// draws from the nose): none when the catalogue is not installed or the beam cannot be built.
std::optional<SustainedBeamVisualPresentation> beam_visual(
    const drav_client_network::InterpolatedWorldFrame& world,
    const drav_client_network::InterpolatedShipFrame& ship,
    const drav_client::client_application::CannonPresentationRig* rig,
    const PublishCatalogue& catalogue);

}  // namespace presentation_probe

}  // namespace drav_game_product::world_presentation
