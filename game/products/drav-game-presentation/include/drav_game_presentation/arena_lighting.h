#pragma once
// The lights every arena frame carries: the two global lights and the practical lights compiled
// once per arena from its sockets, relay underpasses and modules.

#include "drav_core/bounded_vec.h"
#include "drav_presentation/scene.h"

#include <array>
#include <cstdint>

namespace arena_data {
struct PreparedArenaData;
}

namespace drav_game_presentation::arena_lighting {

inline constexpr std::uint64_t kMaxPracticalLights = 128;
inline constexpr std::uint64_t kPracticalLightIdBase = 0xA000000000000000ull;

enum class PracticalLightSource : std::uint8_t { Socket = 0, Module = 1, RelayUnderpass = 2 };

struct ArenaPracticalLight {
    PracticalLightSource source = PracticalLightSource::Socket;
    std::uint8_t side = 0;
    std::uint8_t socket_kind = 0;
    std::uint32_t owner_index = 0;
    std::uint32_t owner_detail = 0;
    std::uint32_t light_index = 0;
    std::uint32_t key = 0;
    drav_presentation::Vec3 position;
    drav_presentation::Vec3 direction;
    drav_presentation::Vec3 color;
    float intensity = 0.0f;
    float range = 0.0f;
    float cone = 0.0f;
    std::uint32_t auxiliary = 0;
    std::uint8_t kind = 0;  // 0 point, 1 spot

    // Id 0xA000000000000000 + key; the intensity scaled by the dimmer clamped to [0, 1].
    drav_presentation::SceneLight scene_light(float dimmer) const noexcept;

    friend bool operator==(const ArenaPracticalLight&, const ArenaPracticalLight&) = default;
};

struct CompiledPracticalLights {
    drav_core::BoundedVec<ArenaPracticalLight> lights =
        drav_core::BoundedVec<ArenaPracticalLight>::with_capacity(kMaxPracticalLights);
    // Lights left out because their key repeated an earlier light's key or could not be formed.
    std::uint32_t skipped_keys = 0;
};

// Key light and fill light, their intensities scaled by the dimmer clamped to [0, 1].
std::array<drav_presentation::SceneLight, 2> arena_global_lights(float dimmer) noexcept;

// Sockets, then relay underpasses, then modules, stopping at 128 lights.
CompiledPracticalLights compile_arena_practical_lights(const arena_data::PreparedArenaData& arena);

// A dimmer clamped to [0, 1]; NaN counts as 0.
float clamp_dimmer(float dimmer) noexcept;

}  // namespace drav_game_presentation::arena_lighting

namespace drav_game_presentation::ship_inspection_lighting {

// The fixed five-light rig of the inspection scenes.
std::array<drav_presentation::SceneLight, 5> ship_inspection_lights() noexcept;

}  // namespace drav_game_presentation::ship_inspection_lighting
