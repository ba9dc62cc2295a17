/*
 * Holds the rules for changing a binding profile and the text forms of inputs, errors and profile
 * sources. A profile starts from the default table, and each `with_` method copies it, changes the
 * copy and returns it only if `validated` accepts the whole result. Callers therefore replace
 * their profile with the returned one. Conflicts are not part of validation: the two conflict
 * queries report them, and the caller decides what to do.
 */
#include "drav_player_input/binding.h"

#include <cmath>
#include <ostream>

namespace drav_player_input::binding {

namespace {

// Both limits are allowed values; NaN and the infinities are refused whatever the limits.
bool within(float value, float low, float high) noexcept {
    return std::isfinite(value) && value >= low && value <= high;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, ControllerInput input) {
    switch (input.kind()) {
        case ControllerInput::Kind::Button:
            // Widening to `unsigned` makes an 8-bit index print as a number; streamed directly it
            // would print as a character.
            return out << "Button(" << unsigned{input.index()} << ')';
        case ControllerInput::Kind::AxisNegative:
            return out << "AxisNegative(" << unsigned{input.index()} << ')';
        case ControllerInput::Kind::AxisPositive:
            return out << "AxisPositive(" << unsigned{input.index()} << ')';
    }
    return out;
}

std::string debug_string(const InputBindingError& error) {
    switch (error.kind) {
        case InputBindingError::Kind::RequiredActionUnbound:
            return "RequiredActionUnbound(" + std::string(action::debug_name(error.action)) + ")";
        case InputBindingError::Kind::InvalidDeadZone:
            return "InvalidDeadZone";
        case InputBindingError::Kind::InvalidSensitivity:
            return "InvalidSensitivity";
    }
    return "InputBindingError(?)";
}

std::ostream& operator<<(std::ostream& out, const InputBindingError& error) {
    return out << debug_string(error);
}

std::ostream& operator<<(std::ostream& out, InputProfileSource source) {
    switch (source.kind) {
        case InputProfileSource::Kind::Unavailable:
            return out << "Unavailable";
        case InputProfileSource::Kind::Missing:
            return out << "Missing";
        case InputProfileSource::Kind::Invalid:
            return out << "Invalid";
        case InputProfileSource::Kind::Loaded:
            return out << "Loaded(" << unsigned{source.version} << ')';
    }
    return out;
}

InputBindingProfile::InputBindingProfile() noexcept
    : dead_zone_(kDefaultDeadZone), sensitivity_(kDefaultSensitivity) {
    // One index addresses the defaults, the keyboard table and the controller table, so all three
    // must keep the action order of `index_of`.
    for (std::size_t i = 0; i < kActionCount; ++i) {
        keyboard_[i] = {kDefaultBindings[i].primary, kDefaultBindings[i].secondary};
        controller_[i] = kDefaultBindings[i].controller;
    }
}

std::expected<InputBindingProfile, InputBindingError> InputBindingProfile::validated()
    const noexcept {
    // Checks run in a fixed order and stop at the first failure, so a profile with a bad dead zone
    // and an unbound required action reports only the dead zone.
    if (!within(dead_zone_, kMinDeadZone, kMaxDeadZone))
        return std::unexpected(InputBindingError{InputBindingError::Kind::InvalidDeadZone});
    if (!within(sensitivity_, kMinSensitivity, kMaxSensitivity))
        return std::unexpected(InputBindingError{InputBindingError::Kind::InvalidSensitivity});
    for (std::size_t i = 0; i < kActionCount; ++i) {
        const DravAction action = action::action_at(i);
        // One device is enough: a required action may lose its keys while it has a controller
        // binding, and the other way round. It fails when both are empty.
        if (action::is_required(action) && keyboard_[i].empty() && !controller_[i])
            return std::unexpected(
                InputBindingError{InputBindingError::Kind::RequiredActionUnbound, action});
    }
    return *this;
}

std::expected<InputBindingProfile, InputBindingError> InputBindingProfile::with_keyboard(
    DravAction action, const KeyboardBinding& binding) const noexcept {
    // The change is made on a copy, so a refused binding leaves this profile as it was.
    InputBindingProfile next = *this;
    next.keyboard_[action::index_of(action)] = binding;
    return next.validated();
}

std::expected<InputBindingProfile, InputBindingError> InputBindingProfile::with_controller(
    DravAction action, const ControllerBinding& binding) const noexcept {
    InputBindingProfile next = *this;
    next.controller_[action::index_of(action)] = binding;
    return next.validated();
}

std::expected<InputBindingProfile, InputBindingError> InputBindingProfile::with_controller_shaping(
    float dead_zone, float sensitivity) const noexcept {
    InputBindingProfile next = *this;
    // Both values are set before the single validation, so the pair is accepted or refused
    // together.
    next.dead_zone_ = dead_zone;
    next.sensitivity_ = sensitivity;
    return next.validated();
}

// Returns the first action in index order that holds the key. With `except` given, that action and
// those outside its conflict domain are passed over, since actions in different domains may share
// a key. Without it, actions of every domain are searched.
std::optional<DravAction> InputBindingProfile::keyboard_conflict(
    HostKey key, std::optional<DravAction> except) const noexcept {
    for (std::size_t i = 0; i < kActionCount; ++i) {
        const DravAction action = action::action_at(i);
        if (except &&
            (action == *except || action::action_domain(action) != action::action_domain(*except)))
            continue;
        if (keyboard_[i].has(key)) return action;
    }
    return std::nullopt;
}

std::optional<DravAction> InputBindingProfile::controller_conflict(
    ControllerInput input, std::optional<DravAction> except) const noexcept {
    for (std::size_t i = 0; i < kActionCount; ++i) {
        const DravAction action = action::action_at(i);
        if (except &&
            (action == *except || action::action_domain(action) != action::action_domain(*except)))
            continue;
        // An action without a controller binding holds no value here and so cannot match `input`.
        if (controller_[i] == input) return action;
    }
    return std::nullopt;
}

}  // namespace drav_player_input::binding
