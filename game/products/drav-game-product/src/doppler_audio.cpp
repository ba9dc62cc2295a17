/*
 * Works out the pitch and gain of one moving sound source relative to the listener and decides
 * when its pass is announced. Each update first checks that the target is the same one and has not
 * jumped, then derives both values from relative velocity and distance, and last updates counters
 * and optional diagnostic lines. VoiceState carries the previous position, cooldown and flags
 * between calls, so a voice needs its own state, updated once per frame.
 */
#include "drav_game_product/doppler_audio.h"

#include "drav_core/float_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace drav_game_product::doppler_audio {

namespace {

float dot(const Vec3& a, const Vec3& b) noexcept {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec3 sub(const Vec3& a, const Vec3& b) noexcept {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

void doppler_saturating_increment(std::uint64_t& counter) noexcept {
    if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

}  // namespace

void update_voice(VoiceState& state, const VoiceInput& input, const VoiceProfile& profile,
                  VoiceCounters& counters, PrintedPhases& printed) {
    const float frame = input.frame_seconds;
    // A negative or NaN frame time fails the comparison and counts as zero; a long frame takes at
    // most 0.1 seconds off the cooldown.
    const float step = std::min(0.1f, frame > 0.0f ? frame : 0.0f);
    state.cooldown = std::max(state.cooldown - step, 0.0f);

    if (!input.target) {
        // The cooldown is left running, so a target that vanishes and returns at once cannot be
        // announced again before it ends.
        state.identity = 0;
        state.announced = false;
        state.suppressed = false;
        state.has_previous = false;
        return;
    }
    const VoiceTarget& target = *input.target;

    if (target.identity == state.identity && state.has_previous) {
        const Vec3 moved = sub(target.position, state.previous_position);
        const float moved2 = dot(moved, moved);
        const float speed = std::sqrt(dot(target.velocity, target.velocity));
        const bool frame_valid = std::isfinite(frame) && frame > 0.0f;
        // A jump is a move longer than the speed allows plus 18 units: at speed 300 and a 0.02
        // second frame the limit is 24. Suppression then lasts until an update without a target.
        if (!frame_valid || !std::isfinite(moved2) ||
            std::sqrt(moved2) > speed * std::min(frame, 0.1f) + 18.0f) {
            state.suppressed = true;
            state.announced = false;
        }
    }
    state.identity = target.identity;
    state.previous_position = target.position;
    state.has_previous = true;

    const Vec3 d = sub(target.position, input.listener_position);
    const float d2 = dot(d, d);
    float pitch = profile.base_pitch;
    float gain = 0.0f;
    float radial = 0.0f;
    bool audible = false;
    if (d2 > 0.0001f && std::isfinite(d2)) {
        const float distance = std::sqrt(d2);
        const Vec3 v = sub(target.velocity, input.listener_velocity);
        // d points from listener to target, so a negative radial speed means approaching and
        // raises the pitch towards approaching_pitch.
        radial = dot(v, d) / distance;
        const float w = std::clamp(std::fabs(radial) / profile.full_shift_radial_speed, 0.0f, 1.0f);
        if (radial < 0.0f) {
            pitch = profile.base_pitch + (profile.approaching_pitch - profile.base_pitch) * w;
        } else {
            pitch = profile.base_pitch - (profile.base_pitch - profile.receding_pitch) * w;
        }
        pitch = std::clamp(pitch, profile.receding_pitch, profile.approaching_pitch);
        const float speed = std::sqrt(dot(v, v));
        const float s = std::max(
            0.0f, (speed - profile.speed_floor) / (profile.full_gain_speed - profile.speed_floor));
        const float a = std::max(0.0f, 1.0f - distance / profile.audible_distance);
        const float level = static_cast<float>(std::min<std::uint8_t>(input.level, 100)) / 100.0f;
        // Speed lifts the gain from 0.35 at the floor to 1, and distance fades it by a square
        // root. With s at 0.5, a at 0.25, full level and a profile gain of 1, the result is 0.675
        // * 0.5 = 0.3375.
        gain = (s > 1.0f ? 1.0f : 0.35f + 0.65f * s) * level * profile.gain *
               (a > 1.0f ? 1.0f : std::sqrt(a));
        gain = std::min(std::max(gain, 0.0f), profile.gain);
        audible =
            distance <= profile.audible_distance && speed >= profile.speed_floor && gain > 0.0f;
    }
    state.position = target.position;
    state.pitch = pitch;
    state.gain = gain;

    // Position, pitch and gain are already stored by now; a suppressed voice skips only the
    // counting, announcing and printing.
    if (state.suppressed || (!audible && !state.announced)) return;
    if (audible) doppler_saturating_increment(counters.audible_updates);
    if (state.cooldown == 0.0f && !state.announced) {
        doppler_saturating_increment(counters.announcements);
        doppler_saturating_increment(state.announcements);
        state.announced = true;
        state.cooldown = 0.4f;
    }

    if (!audible || !input.diagnostics) return;
    const bool approach = radial < -5.0f;
    if (!approach && !(radial > 5.0f)) return;
    const bool ship = profile.kind == "ship";
    // Each kind and phase has its own bit, and replay and remote have separate masks, so each
    // combination prints once for a given PrintedPhases. Radial speeds from -5 to 5 print nothing.
    const std::uint8_t bit = approach ? (ship ? 4 : 1) : (ship ? 8 : 2);
    std::uint8_t& mask = input.replay ? printed.replay : printed.remote;
    if ((mask & bit) != 0) return;
    mask = static_cast<std::uint8_t>(mask | bit);
    std::string line = "[doppler-acceptance] mode=";
    line += input.replay ? "replay" : "remote";
    line += " kind=";
    line += profile.kind;
    line += approach ? " phase=approach pitch=" : " phase=recede pitch=";
    line += drav_core::text::shortest_float(pitch).view();
    line += " gain=";
    line += drav_core::text::shortest_float(gain).view();
    line += " radial=";
    line += drav_core::text::shortest_float(radial).view();
    line += " source=";
    line += std::to_string(target.identity);
    line += '\n';
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace drav_game_product::doppler_audio
