#pragma once
// The doppler voices: one voice each follows a passing plasma bolt, guided rocket or ship and
// gives it a pitch and gain from its motion relative to the listener. Until the voice model
// arrives, `update_voice` places the voice's source at its target with the base pitch and the
// gain limit, and records the inputs it was given.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace drav_game_product::doppler_audio {

using Vec3 = std::array<float, 3>;

// The fixed parameters of one voice kind.
struct VoiceProfile {
    std::string_view kind;  // "plasma", "rocket", "ship"
    std::uint64_t source = 0;
    std::string_view asset;
    float base_pitch = 1.0f;
    float receding_pitch = 1.0f;
    float approaching_pitch = 1.0f;
    float full_shift_radial_speed = 1.0f;
    float speed_floor = 0.0f;
    float full_gain_speed = 1.0f;
    float audible_distance = 0.0f;
    float attenuation_maximum = 0.0f;
    float gain = 0.0f;
    bool looping = false;
    float keep_distance = 0.0f;
};

inline constexpr VoiceProfile kPlasmaVoice{"plasma", 300,    "sounds/plasma-bolt.wav",
                                           1.0f,     0.78f,  1.24f,
                                           420.0f,   120.0f, 440.0f,
                                           96.0f,    124.0f, 0.44f,
                                           false,    124.0f};
inline constexpr VoiceProfile kRocketVoice{"rocket", 301,    "sounds/rocket-flight-loop.wav",
                                           1.0f,     0.82f,  1.18f,
                                           360.0f,   45.0f,  320.0f,
                                           180.0f,   230.0f, 0.72f,
                                           true,     230.0f};
inline constexpr VoiceProfile kShipVoice{"ship", 302,    "sounds/sonic-boom.wav",
                                         0.72f,  0.58f,  0.94f,
                                         210.0f, 85.0f,  260.0f,
                                         168.0f, 212.0f, 0.48f,
                                         false,  212.0f};

// The object a voice follows this frame.
struct VoiceTarget {
    std::uint64_t identity = 0;
    Vec3 position{};
    Vec3 velocity{};

    friend bool operator==(const VoiceTarget&, const VoiceTarget&) = default;
};

struct VoiceInput {
    std::optional<VoiceTarget> target;
    Vec3 listener_position{};
    Vec3 listener_velocity{};
    float frame_seconds = 0.0f;
    bool replay = false;
    bool diagnostics = false;
    std::uint8_t level = 0;  // percent

    friend bool operator==(const VoiceInput&, const VoiceInput&) = default;
};

struct VoiceState {
    std::uint64_t identity = 0;
    std::uint64_t announcements = 0;
    Vec3 position{};
    float pitch = 1.0f;
    float gain = 0.0f;
    bool announced = false;
    // The inputs of the last update (read by tests).
    std::optional<VoiceInput> last_input;
    std::uint64_t updates = 0;

    void reset(float base_pitch) noexcept {
        *this = VoiceState{};
        pitch = base_pitch;
    }
};

inline void update_voice(VoiceState& state, const VoiceInput& input,
                         const VoiceProfile& profile) noexcept {
    state.last_input = input;
    ++state.updates;
    if (!input.target) {
        state.identity = 0;
        state.announced = false;
        return;
    }
    state.identity = input.target->identity;
    state.position = input.target->position;
    state.pitch = profile.base_pitch;
    state.gain = profile.gain;
    if (!state.announced) {
        state.announced = true;
        if (state.announcements != UINT64_MAX) ++state.announcements;
    }
}

}  // namespace drav_game_product::doppler_audio
