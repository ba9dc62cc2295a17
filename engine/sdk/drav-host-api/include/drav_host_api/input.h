#pragma once
// The input snapshot of one frame: keys, gamepads, pointer and typed text, checked whole when it
// is read from the host. Every type here is a fixed-size value; reading one allocates nothing.

#include "drav_host_api/pointer.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drav_host_api {

enum class GamepadAxis : std::uint8_t { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger };
inline constexpr std::size_t kGamepadAxisCount = 6;

enum class GamepadButton : std::uint8_t {
    South,
    East,
    West,
    North,
    LeftBumper,
    RightBumper,
    Back,
    Start,
    Guide,
    LeftStick,
    RightStick,
    DpadUp,
    DpadRight,
    DpadDown,
    DpadLeft,
};
inline constexpr std::size_t kGamepadButtonCount = 15;

// Why StandardGamepadState::try_new refused: the first bad axis, or the button bits.
struct GamepadStateError {
    enum class Kind : std::uint8_t { Axis, Buttons };
    Kind kind = Kind::Axis;
    GamepadAxis axis = GamepadAxis::LeftX;  // Axis only
    std::uint16_t buttons = 0;              // Buttons only
    friend bool operator==(const GamepadStateError&, const GamepadStateError&) = default;
};

class StandardGamepadState {
  public:
    // Axes in GamepadAxis order, each finite and within -1 to 1; bit 15 of the buttons clear.
    // Axes are checked before the buttons.
    static std::expected<StandardGamepadState, GamepadStateError> try_new(
        const std::array<float, kGamepadAxisCount>& axes, std::uint16_t buttons) noexcept;

    float axis(GamepadAxis axis) const noexcept { return axes_[static_cast<std::size_t>(axis)]; }
    const std::array<float, kGamepadAxisCount>& axes() const noexcept { return axes_; }
    bool pressed(GamepadButton button) const noexcept {
        return (buttons_ >> static_cast<unsigned>(button) & 1u) != 0;
    }
    std::uint16_t buttons() const noexcept { return buttons_; }

    friend bool operator==(const StandardGamepadState&, const StandardGamepadState&) = default;

  private:
    StandardGamepadState(const std::array<float, kGamepadAxisCount>& axes, std::uint16_t buttons)
        : axes_(axes), buttons_(buttons) {}
    std::array<float, kGamepadAxisCount> axes_;
    std::uint16_t buttons_;
};

// Text of 1 to N bytes stored inline with a one-byte length.
template <std::size_t N>
class InlineControllerText {
  public:
    static constexpr std::size_t kMaxBytes = N;
    // Refused when empty or longer than N bytes.
    static std::optional<InlineControllerText> try_new(std::string_view bytes) noexcept {
        if (bytes.empty() || bytes.size() > N) return std::nullopt;
        InlineControllerText text;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            text.bytes_[i] = bytes[i];
        text.length_ = static_cast<std::uint8_t>(bytes.size());
        return text;
    }
    // The text, or the empty text when the stored bytes are not UTF-8.
    std::string_view as_str() const noexcept;
    std::string_view bytes() const noexcept { return {bytes_.data(), length_}; }

    friend bool operator==(const InlineControllerText& a, const InlineControllerText& b) {
        return a.bytes() == b.bytes();
    }

  private:
    friend struct ControllerInputSnapshot;
    InlineControllerText() = default;
    std::array<char, N> bytes_{};
    std::uint8_t length_ = 0;
};

using ControllerName = InlineControllerText<96>;
using ControllerGuid = InlineControllerText<64>;

extern template class InlineControllerText<96>;
extern template class InlineControllerText<64>;

struct ControllerInputSnapshot {
    // A placeholder with empty texts, as in the unused slots of a snapshot's fixed storage; read
    // snapshots never expose one.
    ControllerInputSnapshot() = default;

    std::optional<StandardGamepadState> gamepad;  // only with a standard mapping
    bool standard_mapping = false;
    std::uint8_t joystick_slot = 0;  // 0 to 15, distinct within one snapshot
    ControllerName name;
    ControllerGuid guid;

    ControllerInputSnapshot(std::optional<StandardGamepadState> gamepad, bool standard_mapping,
                            std::uint8_t joystick_slot, const ControllerName& name,
                            const ControllerGuid& guid)
        : gamepad(gamepad),
          standard_mapping(standard_mapping),
          joystick_slot(joystick_slot),
          name(name),
          guid(guid) {}

    friend bool operator==(const ControllerInputSnapshot&,
                           const ControllerInputSnapshot&) = default;
};

class TextInputSnapshot {
  public:
    static constexpr std::size_t kMaxCodepoints = 32;
    TextInputSnapshot() = default;
    // Refused for more than 32 code points or one that is not a Unicode scalar value.
    static std::optional<TextInputSnapshot> try_new(std::span<const char32_t> codepoints) noexcept;
    std::span<const char32_t> codepoints() const noexcept { return {codepoints_.data(), count_}; }

    friend bool operator==(const TextInputSnapshot& a, const TextInputSnapshot& b) {
        if (a.count_ != b.count_) return false;
        for (std::size_t i = 0; i < a.count_; ++i)
            if (a.codepoints_[i] != b.codepoints_[i]) return false;
        return true;
    }

  private:
    std::array<char32_t, kMaxCodepoints> codepoints_{};
    std::uint8_t count_ = 0;
};

struct SurfaceSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const SurfaceSize&, const SurfaceSize&) = default;
};

// One edge of a key, mouse button or gamepad button in the order the host saw it: a press and
// its release inside one frame reach the product although the held state never shows them.
enum class InputDevice : std::uint8_t { Keyboard, Mouse, Gamepad };
enum class InputEdgeKind : std::uint8_t { Press, Release, Repeat };

struct InputEdge {
    InputDevice device = InputDevice::Keyboard;
    InputEdgeKind kind = InputEdgeKind::Press;
    // Keyboard: the key code (below 384); mouse: the button (0 to 7); gamepad: joystick slot · 16
    // + button.
    std::uint16_t code = 0;

    static constexpr std::uint16_t gamepad_code(std::uint8_t slot, GamepadButton button) noexcept {
        return static_cast<std::uint16_t>(slot * 16u + static_cast<unsigned>(button));
    }
    // Whether the fields name a real key or button; repeats are the keyboard's only.
    bool is_valid() const noexcept;
    friend bool operator==(const InputEdge&, const InputEdge&) = default;
};

inline constexpr std::size_t kMaxInputEdges = 128;

inline constexpr std::size_t kHeldKeyWordCount = 6;
using HeldKeys = std::array<std::uint64_t, kHeldKeyWordCount>;

class PhysicalInputSnapshot {
  public:
    static constexpr std::size_t kMaxControllers = 16;

    // The empty snapshot: what a product without input sees.
    PhysicalInputSnapshot() = default;
    // Refused when more than 16 controllers are given.
    static std::optional<PhysicalInputSnapshot> try_new_with_interaction(
        bool interaction, const HeldKeys& held_keys, std::optional<SurfaceSize> surface,
        const PointerInputSnapshot& pointer, const TextInputSnapshot& text,
        std::span<const ControllerInputSnapshot> controllers) noexcept;

    std::span<const ControllerInputSnapshot> controllers() const noexcept {
        return {controllers_.data(), controller_count_};
    }
    const HeldKeys& held_keys() const noexcept { return held_keys_; }
    // Whether the key with GLFW key code `code` is held.
    bool key_held(std::uint32_t code) const noexcept {
        return code < 64 * kHeldKeyWordCount && (held_keys_[code / 64] >> (code % 64) & 1u) != 0;
    }
    std::optional<SurfaceSize> surface() const noexcept { return surface_; }
    const PointerInputSnapshot& pointer() const noexcept { return pointer_; }
    const TextInputSnapshot& text() const noexcept { return text_; }
    bool interaction() const noexcept { return interaction_; }

    // The frame's edges in order. A host that reports none (an older one) leaves edges_reported
    // false: then only the held state tells presses. False for more than 128 or an invalid edge.
    bool set_edges(std::span<const InputEdge> edges) noexcept;
    std::span<const InputEdge> edges() const noexcept { return {edges_.data(), edge_count_}; }
    bool edges_reported() const noexcept { return edges_reported_; }
    // Whether a press of this key or button is among the frame's edges, and how many there are.
    bool pressed_edge(InputDevice device, std::uint16_t code) const noexcept;
    std::size_t press_count(InputDevice device, std::uint16_t code) const noexcept;

  private:
    std::array<ControllerInputSnapshot, kMaxControllers> controllers_{};
    std::uint8_t controller_count_ = 0;
    HeldKeys held_keys_{};
    std::optional<SurfaceSize> surface_;
    PointerInputSnapshot pointer_;
    TextInputSnapshot text_;
    bool interaction_ = false;
    std::array<InputEdge, kMaxInputEdges> edges_{};
    std::uint8_t edge_count_ = 0;
    bool edges_reported_ = false;
};

struct HostInputError {
    enum class Kind : std::uint8_t { HostRejected, InvalidSnapshot };
    Kind kind = Kind::InvalidSnapshot;
    std::int32_t status = 0;  // HostRejected only

    static HostInputError host_rejected(std::int32_t status) {
        return {Kind::HostRejected, status};
    }
    static HostInputError invalid_snapshot() { return {Kind::InvalidSnapshot, 0}; }
    friend bool operator==(const HostInputError&, const HostInputError&) = default;
};

// "HostRejected { status: 3 }" or "InvalidSnapshot".
std::string debug_string(const HostInputError& error);

class InputSource {
  public:
    // This frame's snapshot, none when the host has none, or an error for a record that breaks
    // any rule of the snapshot.
    virtual std::expected<std::optional<PhysicalInputSnapshot>, HostInputError>
    read_input() noexcept = 0;

  protected:
    ~InputSource() = default;
};

}  // namespace drav_host_api
