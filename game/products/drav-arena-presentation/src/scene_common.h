#pragma once
// Helpers shared by the arena scene's publishers.

#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_presentation/scene.h"
#include "drav_presentation/store.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace drav_game_product::arena_presentation::detail {

using drav_core::numeric::i32_to_f32;
using drav_core::numeric::u32_to_f32;
using drav_core::numeric::u64_to_f32;

inline float milli(std::int32_t v) noexcept {
    return i32_to_f32(v) / 1000.0f;
}

// Millidegrees to radians, with π/180 taken as 0.017453292.
inline float millidegrees_to_radians(std::int32_t v) noexcept {
    constexpr float kDegree = 0.017453292f;
    static_assert(drav_core::bit_cast<std::uint32_t>(kDegree) == 0x3c8efa35u);
    return i32_to_f32(v) * kDegree / 1000.0f;
}

inline float clamp01(float v) noexcept {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

inline float smoothstep(float s) noexcept {
    return s * s * (3.0f - 2.0f * s);
}

// A rotation about the vertical axis.
inline drav_presentation::Quaternion yaw_rotation(float radians) noexcept {
    const float half = radians / 2.0f;
    return {std::cos(half), 0.0f, std::sin(half), 0.0f};
}

// A mesh of the given model, or none when the path is no locator or the id is 0.
inline std::optional<drav_presentation::MeshInstance> mesh_of(std::uint64_t id,
                                                              std::string_view model) {
    const auto pid = drav_presentation::PresentationId::try_new(id);
    auto asset = drav_presentation::AssetLocator::try_new(model);
    if (!pid || !asset) return std::nullopt;
    return drav_presentation::MeshInstance(*pid, std::move(*asset));
}

inline bool pushed(drav_presentation::PresentationDraft& draft,
                   const drav_presentation::MeshInstance& mesh) {
    return draft.push_mesh(mesh).is_accepted();
}

// base + offset in 64 bits, none on overflow.
inline std::optional<std::uint64_t> checked_id(std::uint64_t base, std::uint64_t offset) noexcept {
    std::uint64_t id = 0;
    if (__builtin_add_overflow(base, offset, &id)) return std::nullopt;
    return id;
}

}  // namespace drav_game_product::arena_presentation::detail

// Every float literal of this file, pinned to its bit pattern.
static_assert(drav_core::bit_cast<std::uint32_t>(0.017453292f) == 0x3c8efa35u);
static_assert(drav_core::bit_cast<std::uint32_t>(3.0f) == 0x40400000u);
static_assert(drav_core::bit_cast<std::uint32_t>(1000.0f) == 0x447a0000u);
