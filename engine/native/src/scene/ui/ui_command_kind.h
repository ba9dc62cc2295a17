#pragma once
// The kinds of a UI command (`RawUiCommandV1::kind`): the compositor draws them and the world
// panels pass them through.

#include <cstdint>

namespace drav_native::ui_command {

inline constexpr std::uint32_t kRectangle = 1;
inline constexpr std::uint32_t kText = 2;
inline constexpr std::uint32_t kImage = 3;
inline constexpr std::uint32_t kLine = 4;
inline constexpr std::uint32_t kTextPrewarm = 5;
inline constexpr std::uint32_t kImagePrewarm = 6;

}  // namespace drav_native::ui_command
