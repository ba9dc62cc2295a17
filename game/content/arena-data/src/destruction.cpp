/*
 * Turns a 32-bit seed into the velocity of a detaching infrastructure component. It keeps no
 * state, so the same seed and component give the same vector. The upper bytes choose a direction,
 * which is normalised, and the low byte chooses a speed between the component's two limits,
 * converted from millimetres to metres per second.
 */
#include "arena_data/destruction.h"

#include <bit>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"

namespace arena_data::destruction {

namespace {

constexpr float kByteHalf = 127.5f;
constexpr float kByteFull = 255.0f;
constexpr float kUpwardBias = 0.72f;
constexpr float kMillimetres = 1000.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kByteHalf) == 0x42ff0000u);
static_assert(drav_core::bit_cast<std::uint32_t>(kByteFull) == 0x437f0000u);
static_assert(drav_core::bit_cast<std::uint32_t>(kUpwardBias) == 0x3f3851ecu);
static_assert(drav_core::bit_cast<std::uint32_t>(kMillimetres) == 0x447a0000u);

}  // namespace

ArenaVector3 infrastructure_destruction_detachment_velocity(
    const ArenaInfrastructureDestructionComponent& component, std::uint32_t seed) noexcept {
    using drav_core::math::f32_fma;
    using drav_core::numeric::i32_to_f32;
    using drav_core::numeric::u32_to_f32;
    // Bit 23 of the seed is left out: the vertical byte is seven bits wide.
    const float dx = u32_to_f32((seed >> 8) & 0xFFu) / kByteHalf - 1.0f;
    // Runs from 0.72 to about 1.218, as 127 / 255 is 0.498. It stays positive, so pieces fly
    // upward and the length below cannot be zero.
    const float dy = u32_to_f32((seed >> 16) & 0x7Fu) / kByteFull + kUpwardBias;
    const float dz = u32_to_f32(seed >> 24) / kByteHalf - 1.0f;
    const float l2 = f32_fma(dz, dz, f32_fma(dy, dy, f32_fma(dx, dx, 0.0f)));
    const float inv = 1.0f / drav_core::math::f32_sqrt(l2);
    const float lo =
        i32_to_f32(component.minimum_detachment_impulse_millimeters_per_second) / kMillimetres;
    const float hi =
        i32_to_f32(component.maximum_detachment_impulse_millimeters_per_second) / kMillimetres;
    const float r = u32_to_f32(seed & 0xFFu) / kByteFull;
    // A low byte of 0 gives lo, 255 gives hi.
    const float speed = r * (hi - lo) + lo;
    return {(dx * inv) * speed, (dy * inv) * speed, (dz * inv) * speed};
}

}  // namespace arena_data::destruction
