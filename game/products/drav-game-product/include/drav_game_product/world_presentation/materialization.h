#pragma once
// The hangar materialization: the deployment clock that holds it back during the cinematic, the
// eight slots of materializing ships, their particle emitters and the assembly bounds that shape
// both the emitter and the hull's reveal plane.

#include "drav_game_presentation/profiles.h"
#include "drav_game_product/world_presentation/publish_values.h"
#include "drav_presentation/particles.h"

#include <array>
#include <cstdint>
#include <optional>

namespace drav_game_product::world_presentation::materialization {

using drav_game_presentation::materialization::hangar_materialization_presentation;
using drav_game_presentation::materialization::HangarMaterializationPresentation;

inline constexpr std::size_t kSlots = 8;

// The deployment materialization clock: not started, running with a tick count, or complete.
struct DeploymentClock {
    bool started = true;
    std::uint16_t ticks = 300;

    bool complete() const noexcept { return started && ticks >= 300; }
    bool running() const noexcept { return started && ticks < 300; }
};

// Complete without a deployment camera record; otherwise from its remaining milliseconds.
DeploymentClock deployment_clock(std::optional<float> remaining_ms) noexcept;

struct Slot {
    std::array<float, 3> position{};
    float yaw_degrees = 0.0f;
    HangarMaterializationPresentation phase;
    std::uint8_t player = 0;
    std::uint8_t accessibility = 0;
    std::uint8_t team = 0;
};

struct Bounds {
    std::array<float, 3> minimum{};
    std::array<float, 3> maximum{};
};

namespace assembly {
// The product's bounds extended by the cannon's resource box at the pitch.
Built<Bounds> bounds(float cannon_pitch, const drav_ship_data::PreparedShip& ship);
}  // namespace assembly

// The idle emitter of slot 0 to 7; 80 above.
Built<drav_presentation::ParticleEmitter> retained_emitter(std::uint32_t slot);

}  // namespace drav_game_product::world_presentation::materialization
