#include "drav_player_input/runtime.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace drav_player_input::runtime {

namespace {

using drav_host_api::ControllerInputSnapshot;
using drav_host_api::GamepadButton;

constexpr std::uint16_t bit(GamepadButton button) noexcept {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(button));
}

constexpr std::uint16_t kDpadDown = bit(GamepadButton::DpadDown);
constexpr std::uint16_t kDpadLeft = bit(GamepadButton::DpadLeft);
constexpr std::uint16_t kDpadOthers =
    bit(GamepadButton::DpadUp) | bit(GamepadButton::DpadRight) | bit(GamepadButton::DpadLeft);

constexpr char lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool contains_ascii_folded(std::string_view text, std::string_view needle) noexcept {
    if (needle.size() > text.size()) return false;
    for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
        bool match = true;
        for (std::size_t i = 0; i < needle.size() && match; ++i)
            match = lower(text[at + i]) == needle[i];
        if (match) return true;
    }
    return false;
}

const ControllerInputSnapshot* active_controller(
    std::span<const ControllerInputSnapshot> controllers,
    const std::optional<drav_host_api::ControllerGuid>& selected) noexcept {
    if (controllers.empty()) return nullptr;
    if (selected) {
        const std::string_view wanted = selected->as_str();
        for (const auto& c : controllers)
            if (c.guid.as_str() == wanted) return &c;
    }
    for (const auto& c : controllers)
        if (c.standard_mapping) return &c;
    return &controllers.front();
}

// The shaped deflection of one axis direction, 0 to 1.
float axis_part(float raw, bool negative, float dead_zone, float sensitivity) noexcept {
    float shaped = 0.0f;
    const float magnitude = std::fabs(raw);
    if (magnitude > dead_zone) {
        shaped = std::clamp((magnitude - dead_zone) / (1.0f - dead_zone) * sensitivity, 0.0f, 1.0f);
        if (raw < 0.0f) shaped = -shaped;
    }
    if (negative) shaped = -shaped;
    return std::clamp(shaped, 0.0f, 1.0f);
}

}  // namespace

ControllerFamily controller_family(std::string_view name) noexcept {
    static constexpr std::array<std::string_view, 5> kPlayStation{"dualsense", "dualshock",
                                                                  "playstation", "ps5", "ps4"};
    static constexpr std::array<std::string_view, 2> kXbox{"xbox", "xinput"};
    static constexpr std::array<std::string_view, 3> kNintendo{"nintendo", "switch", "joy-con"};
    for (const auto needle : kPlayStation)
        if (contains_ascii_folded(name, needle)) return ControllerFamily::PlayStation;
    for (const auto needle : kXbox)
        if (contains_ascii_folded(name, needle)) return ControllerFamily::Xbox;
    for (const auto needle : kNintendo)
        if (contains_ascii_folded(name, needle)) return ControllerFamily::Nintendo;
    return ControllerFamily::Generic;
}

void InputRuntime::select_controller(std::optional<std::string_view> guid) noexcept {
    selected_controller_.reset();
    if (guid) selected_controller_ = drav_host_api::ControllerGuid::try_new(*guid);
    reset_running_state();
}

void InputRuntime::replace_bindings(const InputBindingProfile& bindings,
                                    std::optional<std::string_view> guid) noexcept {
    bindings_ = bindings;
    select_controller(guid);
}

void InputRuntime::reset_running_state() noexcept {
    snapshot_ = ActionSnapshot{};
    dpad_latch_ = false;
    dpad_latch_frames_ = 0;
    fire_armed_ = false;
    controller_state_ = 0;
    pending_count_ = 0;
    held_from_last_input_ = true;
}

std::uint16_t InputRuntime::guard_dpad(std::uint16_t buttons) noexcept {
    bool guard = false;
    if ((buttons & kDpadDown) != 0) {
        dpad_latch_ = true;
        dpad_latch_frames_ = 0;
        guard = true;
    } else if (dpad_latch_) {
        if ((buttons & kDpadOthers) != 0) {
            dpad_latch_frames_ = 0;
            guard = true;
        } else {
            if (dpad_latch_frames_ != 255) ++dpad_latch_frames_;
            guard = dpad_latch_frames_ <= 1;
            if (!guard) dpad_latch_ = false;
        }
    }
    return guard ? static_cast<std::uint16_t>(buttons & ~kDpadLeft) : buttons;
}

namespace {

using PadButtons = std::array<std::int8_t, kActionCount>;

// What the frame's sampling found of primary fire: its controller value and its keys.
struct FireSample {
    float controller_value = 0.0f;
    bool key = false;
};

// Each action's value from its keys and, on a read gamepad, its bound button or axis part; the
// pad button each action is bound to goes to `pad_button`, for the pad's edges.
FireSample sample_actions(const drav_host_api::PhysicalInputSnapshot& input,
                          const InputBindingProfile& bindings,
                          const drav_host_api::StandardGamepadState* pad, std::uint16_t buttons,
                          ActionSnapshot& next, PadButtons& pad_button) noexcept {
    FireSample fire;
    for (std::size_t i = 0; i < kActionCount; ++i) {
        const DravAction action = action::action_at(i);
        const KeyboardBinding& keys = bindings.keyboard(action);
        const bool key_down = (keys.primary && input.key_held(keys.primary->code())) ||
                              (keys.secondary && input.key_held(keys.secondary->code()));
        float controller = 0.0f;
        if (pad) {
            if (const ControllerBinding& bound = bindings.controller(action)) {
                if (bound->kind() == ControllerInput::Kind::Button) {
                    controller = (buttons >> bound->index() & 1u) != 0 ? 1.0f : 0.0f;
                    // The d-pad guard's ignored button has no edge either.
                    const bool guarded = ((pad->buttons() & ~buttons) >> bound->index() & 1u) != 0;
                    if (!guarded) pad_button[i] = static_cast<std::int8_t>(bound->index());
                } else {
                    controller = axis_part(pad->axes()[bound->index()],
                                           bound->kind() == ControllerInput::Kind::AxisNegative,
                                           bindings.dead_zone(), bindings.sensitivity());
                }
            }
        }
        ActionState& out = next.actions[i];
        out.value = std::max(key_down ? 1.0f : 0.0f, controller);
        out.held = out.value >= action::kHeldThreshold;
        if (action == DravAction::PrimaryFire) {
            fire.controller_value = controller;
            fire.key = key_down;
        }
    }
    return fire;
}

// The fire guard: a controller state change to or from a read gamepad disarms it, so that a
// trigger already down when a pad appears does not open fire; disarmed, a held fire is withheld
// and its release arms the guard. True when fire was disarmed this frame.
bool guard_fire(bool& armed, std::uint8_t& controller_state, std::uint8_t state,
                ActionSnapshot& next) noexcept {
    if (state != controller_state && (state == 3 || controller_state == 3)) armed = false;
    controller_state = state;
    const bool disarmed = !armed;
    if (disarmed) {
        // A tap while disarmed only arms: its press came before the release that arms.
        ActionState& fire = next[DravAction::PrimaryFire];
        if (fire.held) {
            fire = ActionState{};
            next.fire_suppressed = true;
        } else {
            armed = true;
        }
    }
    next.fire_armed = armed;
    return disarmed;
}

// The gamepad's part of the snapshot: its trigger and buttons, fire's sources and the active
// controller's presence, slot and family.
void describe_controller(ActionSnapshot& next, const ControllerInputSnapshot* active,
                         const drav_host_api::StandardGamepadState* pad, std::uint16_t buttons,
                         const FireSample& fire) noexcept {
    next.gamepad_state = pad != nullptr;
    next.right_trigger = pad ? pad->axis(drav_host_api::GamepadAxis::RightTrigger) : 0.0f;
    next.fire_controller_value = fire.controller_value;
    next.fire_sources = static_cast<std::uint8_t>(
        (fire.key ? 1 : 0) | (fire.controller_value >= action::kHeldThreshold ? 2 : 0));
    next.buttons = buttons;
    if (active) {
        next.controller_presence = active->standard_mapping ? 1 : 0;
        next.controller_slot = active->joystick_slot;
        next.controller_family = controller_family(active->name.as_str());
    }
}

}  // namespace

void InputRuntime::update(const drav_host_api::PhysicalInputSnapshot& input) noexcept {
    std::array<bool, kActionCount> was_held{};
    for (std::size_t i = 0; i < kActionCount; ++i)
        was_held[i] = snapshot_.actions[i].held;
    // The button on the active pad each action is bound to (none: -1), for the pad's edges.
    PadButtons pad_button;
    pad_button.fill(-1);
    std::optional<std::uint8_t> pad_slot;
    bool fire_disarmed = false;
    std::uint16_t buttons = 0;

    ActionSnapshot next;
    if (!input.interaction()) {
        // Nothing is sampled while unfocused; what was held reports its release once.
        dpad_latch_ = false;
        dpad_latch_frames_ = 0;
        fire_armed_ = false;
    } else {
        const ControllerInputSnapshot* active =
            active_controller(input.controllers(), selected_controller_);
        const drav_host_api::StandardGamepadState* pad = nullptr;
        if (active && active->standard_mapping && active->gamepad) pad = &*active->gamepad;
        std::uint8_t state = 0;
        if (active) state = !active->standard_mapping ? 1 : (pad ? 3 : 2);
        buttons = guard_dpad(pad ? pad->buttons() : std::uint16_t{0});
        if (pad) pad_slot = active->joystick_slot;
        const FireSample fire = sample_actions(input, bindings_, pad, buttons, next, pad_button);
        fire_disarmed = guard_fire(fire_armed_, controller_state_, state, next);
        describe_controller(next, active, pad, buttons, fire);
    }
    if (held_from_last_input_) {
        // After a reset (new bindings, another controller) what the player still holds is not a
        // new press: the last frame's keys and buttons, under the bindings now in force.
        held_from_last_input_ = false;
        const auto key_was_down = [&](const std::optional<HostKey>& key) {
            return key && key->code() / 64 < last_keys_.size() &&
                   ((last_keys_[key->code() / 64] >> (key->code() % 64)) & 1u) != 0;
        };
        for (std::size_t i = 0; i < kActionCount; ++i) {
            const KeyboardBinding& keys = bindings_.keyboard(action::action_at(i));
            const bool button_was_down =
                pad_button[i] >= 0 && ((last_buttons_ >> pad_button[i]) & 1u) != 0;
            was_held[i] =
                key_was_down(keys.primary) || key_was_down(keys.secondary) || button_was_down;
        }
    }
    last_keys_ = input.interaction() ? input.held_keys() : drav_host_api::HeldKeys{};
    last_buttons_ = buttons;

    std::uint64_t pressed = 0;
    if (input.interaction()) {
        pressed = take_presses(input, next, was_held, pad_button, pad_slot, fire_disarmed);
    } else {
        pending_count_ = 0;
    }
    for (std::size_t i = 0; i < kActionCount; ++i) {
        ActionState& out = next.actions[i];
        out.pressed = (pressed >> i & 1u) != 0;
        out.released = (was_held[i] && !out.held) || (out.pressed && !out.held);
    }
    snapshot_ = next;
}

// The frame's presses in the host's order, each the set of actions its key or button stands for,
// and (from an older host that reports no edges, or past the edges' room) the actions newly held
// without one, together. One press (one key's set of actions) reaches the game a frame: a press
// and release inside one frame is one press in it, and quick taps inside one slow frame, of one
// key or of several, reach the game in the frames after it in the order they were made, so that
// a menu sees Down, Down, Return as the player typed them. Unfocused, nothing waits.
std::uint64_t InputRuntime::take_presses(const drav_host_api::PhysicalInputSnapshot& input,
                                         const ActionSnapshot& next,
                                         const std::array<bool, kActionCount>& was_held,
                                         const std::array<std::int8_t, kActionCount>& pad_button,
                                         std::optional<std::uint8_t> pad_slot,
                                         bool fire_disarmed) noexcept {
    using drav_host_api::InputDevice;
    static_assert(kActionCount <= 64, "an action set is one 64-bit word");
    const std::uint64_t excluded =
        fire_disarmed ? std::uint64_t{1} << action::index_of(DravAction::PrimaryFire) : 0;
    const auto actions_of = [&](const drav_host_api::InputEdge& edge) {
        std::uint64_t set = 0;
        for (std::size_t i = 0; i < kActionCount; ++i) {
            bool bound = false;
            if (edge.device == InputDevice::Keyboard) {
                const KeyboardBinding& keys = bindings_.keyboard(action::action_at(i));
                bound = (keys.primary && keys.primary->code() == edge.code) ||
                        (keys.secondary && keys.secondary->code() == edge.code);
            } else if (edge.device == InputDevice::Gamepad && pad_slot && pad_button[i] >= 0) {
                bound = edge.code ==
                        drav_host_api::InputEdge::gamepad_code(
                            *pad_slot, static_cast<drav_host_api::GamepadButton>(pad_button[i]));
            }
            if (bound) set |= std::uint64_t{1} << i;
        }
        return set & ~excluded;
    };
    std::array<std::uint64_t, kMaxPendingPresses + 1> queue{};
    std::size_t count = 0;
    const auto push = [&](std::uint64_t set) {
        if (set != 0 && count < queue.size()) queue[count++] = set;
    };
    for (std::size_t k = 0; k < pending_count_; ++k)
        push(pending_[k]);
    std::uint64_t edged = 0;
    for (const auto& edge : input.edges()) {
        if (edge.kind != drav_host_api::InputEdgeKind::Press) continue;
        const std::uint64_t set = actions_of(edge);
        edged |= set;
        push(set);
    }
    std::uint64_t newly_held = 0;
    for (std::size_t i = 0; i < kActionCount; ++i)
        if (next.actions[i].held && !was_held[i]) newly_held |= std::uint64_t{1} << i;
    push(newly_held & ~edged & ~excluded);
    pending_count_ = count == 0 ? 0 : static_cast<std::uint8_t>(count - 1);
    for (std::size_t k = 0; k < pending_count_; ++k)
        pending_[k] = queue[k + 1];
    return count == 0 ? 0 : queue[0];
}

}  // namespace drav_player_input::runtime
