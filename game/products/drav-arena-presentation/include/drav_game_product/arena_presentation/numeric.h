#pragma once
// Narrowing of 64-bit arena values to the 32-bit floats of a frame through their shortest
// decimal text, so that a value reads the same as it is written in the arena documents.

#include <cstdint>
#include <expected>

namespace drav_game_product::arena_presentation::numeric {

inline constexpr std::uint16_t kNarrowingFailed = 71;

// 71 for a non-finite value or one beyond the largest 32-bit float.
std::expected<float, std::uint16_t> f64_to_f32(double value) noexcept;

}  // namespace drav_game_product::arena_presentation::numeric
