#pragma once
// Input prompts as the overlay shows them: one packed binding word per action, and the one place
// where a binding becomes an on-screen label.

#include "drav_player_input/action.h"
#include "drav_player_input/binding.h"

#include <cstdint>
#include <string>

namespace drav_game_product::match_ui {

// The packed prompt: byte 6 the gamepad family (0xFF shows the keyboard binding), byte 4 the
// gamepad binding kind (0 negative axis, 1 positive axis, 2 button, 0xFF unbound), byte 5 the
// button or axis index, bit 0 set when a key is bound, bits 16 to 31 the key code.
struct ActionPrompt {
    static constexpr std::uint8_t kKeyboardFamily = 0xFF;
    static constexpr std::uint8_t kUnbound = 0xFF;

    std::uint64_t packed = 0;

    // A prompt of a bound key and a gamepad binding of `kind` and `index`, shown for `family`.
    static constexpr ActionPrompt of(std::uint16_t key, std::uint8_t kind, std::uint8_t index,
                                     std::uint8_t family = kKeyboardFamily) noexcept {
        return {std::uint64_t{1} | std::uint64_t{key} << 16 | std::uint64_t{kind} << 32 |
                std::uint64_t{index} << 40 | std::uint64_t{family} << 48};
    }
    // The prompt of an action's bindings in a profile: its first bound key (the primary, else
    // the secondary) and its gamepad input (kind 0xFF when it has none), shown for `family`.
    static ActionPrompt of_binding(const drav_player_input::InputBindingProfile& bindings,
                                   drav_player_input::DravAction action,
                                   std::uint8_t family = kKeyboardFamily) noexcept;
    // The same bindings shown for another gamepad family (0xFF: the keyboard).
    constexpr ActionPrompt shown_for(std::uint8_t family) const noexcept {
        return {(packed & ~(std::uint64_t{0xFF} << 48)) | std::uint64_t{family} << 48};
    }

    static std::string label(std::uint64_t packed);
    std::string label() const { return label(packed); }

    friend bool operator==(const ActionPrompt&, const ActionPrompt&) = default;
};

// Key codes the labels name (the desktop key codes of the player's keyboard bindings).
namespace key_code {
inline constexpr std::uint16_t kSpace = 32;
inline constexpr std::uint16_t kMinus = 45;
inline constexpr std::uint16_t kEqual = 61;
inline constexpr std::uint16_t kA = 65;
inline constexpr std::uint16_t kF = 70;
inline constexpr std::uint16_t kZ = 90;
inline constexpr std::uint16_t kLeftBracket = 91;
inline constexpr std::uint16_t kRightBracket = 93;
inline constexpr std::uint16_t kEscape = 256;
inline constexpr std::uint16_t kEnter = 257;
inline constexpr std::uint16_t kTab = 258;
inline constexpr std::uint16_t kBackspace = 259;
inline constexpr std::uint16_t kDelete = 261;
inline constexpr std::uint16_t kRight = 262;
inline constexpr std::uint16_t kLeft = 263;
inline constexpr std::uint16_t kDown = 264;
inline constexpr std::uint16_t kUp = 265;
inline constexpr std::uint16_t kPageUp = 266;
inline constexpr std::uint16_t kPageDown = 267;
inline constexpr std::uint16_t kHome = 268;
inline constexpr std::uint16_t kF10 = 299;
inline constexpr std::uint16_t kKpSubtract = 333;
inline constexpr std::uint16_t kKpAdd = 334;
inline constexpr std::uint16_t kKpEnter = 335;
inline constexpr std::uint16_t kLeftShift = 340;
}  // namespace key_code

// Gamepad buttons the defaults use.
inline constexpr std::uint8_t kDpadUp = 11;
inline constexpr std::uint8_t kDpadDown = 13;

}  // namespace drav_game_product::match_ui
