/*
 * Builds and checks the input state of one frame: pointer, text, gamepads and the list of input
 * edges. Each part is checked when it is built, and PhysicalInputSnapshot then copies the parts
 * into fixed arrays with one-byte counts. Edges are added afterwards with set_edges, and the press
 * queries read only those edges, not the held keys.
 */
#include "drav_host_api/input.h"

#include "drav_core/utf8.h"

#include <cmath>

namespace drav_host_api {

// Packs presence and the three button states into flag bits. Without a position the presence bit
// stays clear, so position() returns nothing rather than the default point. Held, pressed and
// released are independent and may be set together.
std::optional<PointerInputSnapshot> PointerInputSnapshot::try_new(
    std::optional<PointerPosition> position, bool held, bool pressed, bool released, float scroll_x,
    float scroll_y) noexcept {
    if (!std::isfinite(scroll_x) || !std::isfinite(scroll_y)) return std::nullopt;
    PointerInputSnapshot pointer;
    if (position) {
        pointer.position_ = *position;
        pointer.flags_ |= kPositionPresent;
    }
    if (held) pointer.flags_ |= kPrimaryHeld;
    if (pressed) pointer.flags_ |= kPrimaryPressed;
    if (released) pointer.flags_ |= kPrimaryReleased;
    pointer.scroll_x_ = scroll_x;
    pointer.scroll_y_ = scroll_y;
    return pointer;
}

std::optional<PointerPosition> PointerInputSnapshot::position() const noexcept {
    if ((flags_ & kPositionPresent) == 0) return std::nullopt;
    return position_;
}

// Reports the first axis outside -1 to 1, both ends allowed. The index is cast to GamepadAxis, so
// the enum must keep the order of the array.
std::expected<StandardGamepadState, GamepadStateError> StandardGamepadState::try_new(
    const std::array<float, kGamepadAxisCount>& axes, std::uint16_t buttons) noexcept {
    for (std::size_t i = 0; i < kGamepadAxisCount; ++i) {
        // NaN fails the comparison, so it is refused with the infinities.
        if (!(std::fabs(axes[i]) <= 1.0f)) {
            return std::unexpected(
                GamepadStateError{GamepadStateError::Kind::Axis, static_cast<GamepadAxis>(i), 0});
        }
    }
    // Bit 15 must be clear, so 0x7fff is the largest accepted value. LeftX in this error only
    // fills the field; the kind says that the buttons were at fault.
    if ((buttons & 0x8000u) != 0) {
        return std::unexpected(
            GamepadStateError{GamepadStateError::Kind::Buttons, GamepadAxis::LeftX, buttons});
    }
    return StandardGamepadState(axes, buttons);
}

// Invalid UTF-8 gives an empty view, which a caller cannot tell apart from empty text; bytes()
// still gives the raw content.
template <std::size_t N>
std::string_view InlineControllerText<N>::as_str() const noexcept {
    const std::string_view text = bytes();
    return drav_core::utf8::is_valid(text) ? text : std::string_view();
}

// The body of as_str is visible only in this file, so each size in use has to be instantiated here
// or it will not link.
template class InlineControllerText<96>;
template class InlineControllerText<64>;

std::optional<TextInputSnapshot> TextInputSnapshot::try_new(
    std::span<const char32_t> codepoints) noexcept {
    if (codepoints.size() > kMaxCodepoints) return std::nullopt;
    TextInputSnapshot text;
    for (std::size_t i = 0; i < codepoints.size(); ++i) {
        const char32_t c = codepoints[i];
        // Surrogates and values above 0x10ffff are not Unicode scalar values; one of them refuses
        // the whole text.
        if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return std::nullopt;
        text.codepoints_[i] = c;
    }
    text.count_ = static_cast<std::uint8_t>(codepoints.size());
    return text;
}

std::optional<PhysicalInputSnapshot> PhysicalInputSnapshot::try_new_with_interaction(
    bool interaction, const HeldKeys& held_keys, std::optional<SurfaceSize> surface,
    const PointerInputSnapshot& pointer, const TextInputSnapshot& text,
    std::span<const ControllerInputSnapshot> controllers) noexcept {
    // Too many controllers refuse the snapshot rather than being cut off, which also keeps the
    // copy below inside the array.
    if (controllers.size() > kMaxControllers) return std::nullopt;
    PhysicalInputSnapshot snapshot;
    for (std::size_t i = 0; i < controllers.size(); ++i)
        snapshot.controllers_[i] = controllers[i];
    snapshot.controller_count_ = static_cast<std::uint8_t>(controllers.size());
    snapshot.held_keys_ = held_keys;
    snapshot.surface_ = surface;
    snapshot.pointer_ = pointer;
    snapshot.text_ = text;
    snapshot.interaction_ = interaction;
    return snapshot;
}

bool InputEdge::is_valid() const noexcept {
    // An enum read from outside can hold any number, so the kind is range checked before the
    // device rules use it.
    if (static_cast<unsigned>(kind) > static_cast<unsigned>(InputEdgeKind::Repeat)) return false;
    switch (device) {
        case InputDevice::Keyboard:
            return code < 64 * kHeldKeyWordCount;
        case InputDevice::Mouse:
            return kind != InputEdgeKind::Repeat && code < 8;
        case InputDevice::Gamepad:
            // The code packs two numbers, slot * 16 + button: code 18 is slot 1, button 2. Repeat
            // is accepted for the keyboard only.
            return kind != InputEdgeKind::Repeat &&
                   code / 16 < PhysicalInputSnapshot::kMaxControllers &&
                   code % 16 < kGamepadButtonCount;
    }
    return false;
}

bool PhysicalInputSnapshot::set_edges(std::span<const InputEdge> edges) noexcept {
    if (edges.size() > kMaxInputEdges) return false;
    // All edges are checked before the first is stored, so a refused call leaves the earlier edges
    // unchanged.
    for (const InputEdge& edge : edges)
        if (!edge.is_valid()) return false;
    for (std::size_t i = 0; i < edges.size(); ++i)
        edges_[i] = edges[i];
    edge_count_ = static_cast<std::uint8_t>(edges.size());
    // Set for an empty list too, so "reported, none happened" differs from "not reported".
    edges_reported_ = true;
    return true;
}

bool PhysicalInputSnapshot::pressed_edge(InputDevice device, std::uint16_t code) const noexcept {
    return press_count(device, code) != 0;
}

// Counts presses within this snapshot, so a key tapped twice gives 2. Repeat edges do not count.
std::size_t PhysicalInputSnapshot::press_count(InputDevice device,
                                               std::uint16_t code) const noexcept {
    std::size_t count = 0;
    for (const InputEdge& edge : edges())
        if (edge.device == device && edge.code == code && edge.kind == InputEdgeKind::Press)
            ++count;
    return count;
}

}  // namespace drav_host_api
