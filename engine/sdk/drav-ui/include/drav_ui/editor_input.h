#pragma once
// The editor keys a screen watches and the edit command each key gives under the modifier keys.

#include "drav_ui/text_edit.h"
#include "drav_ui/types.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace drav_ui {

enum class UiEditorKey : std::uint8_t {
    Tab,
    Enter,
    Escape,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    Backspace,
    Delete,
    A,
    C,
    O,
    S,
    V,
    X,
    Z,
    Y,
    Shift,
    Control,
    Super,
    Alt,
};
inline constexpr std::size_t kEditorKeyCount = 23;
std::string debug_string(UiEditorKey key);

// Editor modifier flags, as the screen composes them from the four modifier keys.
namespace editor_modifier {
inline constexpr std::uint8_t kShift = 1;
inline constexpr std::uint8_t kControl = 2;
inline constexpr std::uint8_t kSuper = 4;
inline constexpr std::uint8_t kAlt = 8;
}  // namespace editor_modifier

struct UiTextEditCommand {
    bool extend = false;
    UiTextEditAction action = UiTextEditAction::MovePrevious;
    friend bool operator==(const UiTextEditCommand&, const UiTextEditCommand&) = default;
};

// The edit a key gives under the modifier flags; none for keys that edit nothing.
std::optional<UiTextEditCommand> text_edit_command(UiEditorKey key,
                                                   std::uint8_t modifiers) noexcept;

// The host key codes (GLFW numbering) of a key: one or two.
std::span<const std::uint32_t> host_key_codes(UiEditorKey key) noexcept;

// One held flag per editor key, kept by the screen to turn held keys into presses.
struct UiEditorKeyboardRouter {
    std::array<bool, kEditorKeyCount> held{};
    void cancel() noexcept { held.fill(false); }
};

}  // namespace drav_ui

DRAV_UI_DEBUG_FORMATTER(drav_ui::UiEditorKey);
DRAV_UI_DEBUG_FORMATTER(drav_ui::UiTextEditAction);
