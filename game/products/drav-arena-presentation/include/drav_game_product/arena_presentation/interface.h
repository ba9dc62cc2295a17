#pragma once
// The screen interface of every arena frame: the cockpit instruments on their in-world panels,
// the front end or the match HUD, and the gameplay-capture panel.

#include "drav_game_product/arena_presentation/frame_inputs.h"

#include <cstdint>
#include <expected>
#include <string>

namespace drav_game_product::arena_presentation::interface {

inline constexpr std::uint16_t kFrontEndFailed = 709;
inline constexpr std::uint16_t kMatchUiFailed = 710;
inline constexpr std::uint16_t kCapturePanelFailed = 711;

std::expected<void, std::uint16_t> publish(drav_presentation::PresentationDraft& draft,
                                           const ArenaFrameInputs& inputs,
                                           const arena_data::PreparedArenaData& arena, float dt,
                                           bool cockpit_allowed);

// Whole seconds as two-digit minutes and seconds; a negative time shows 00:00.
std::string elapsed_text(float seconds);

}  // namespace drav_game_product::arena_presentation::interface
