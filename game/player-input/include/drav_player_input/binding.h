/*
 * Turns raw key codes and gamepad numbers into small checked values, and builds an editable set of
 * bindings from them. Numbers from outside enter through the try_ functions, which give none when
 * out of range, while tables in code use the compile-time constructors. The default table is
 * written from these values and checked during compilation. An edit of a profile is const and
 * hands back a new profile or an error, so the caller has to store the result for it to count. The
 * outermost struct joins the bindings with the chosen controller and a note of how they were
 * obtained.
 */
#pragma once
// Bindings: two keyboard keys and one gamepad input per action with the analog shaping, the
// default table, the validated operations that edit a profile and the conflict searches the
// settings screens use, and the input profile as it is loaded at start. Plain values, copied
// whole; nothing allocates.

#include "drav_core/bits.h"
#include "drav_host_api/input.h"
#include "drav_player_input/action.h"

#include <array>
#include <bit>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace drav_player_input::binding {

// The host key codes (GLFW's named keys) that a binding may hold; all below 349, so inside the
// 384 bits of the host's held-key set.
constexpr bool is_valid_host_key(std::int64_t code) noexcept {
    // Accepts whole ranges of codes and refuses the gaps between them: 93 passes, 94 and 95 fail,
    // 96 passes. A negative code matches no range, so it needs no test of its own.
    return code == 32 || code == 39 || (code >= 44 && code <= 57) || code == 59 || code == 61 ||
           (code >= 65 && code <= 93) || code == 96 || code == 161 || code == 162 ||
           (code >= 256 && code <= 269) || (code >= 280 && code <= 284) ||
           (code >= 290 && code <= 314) || (code >= 320 && code <= 336) ||
           (code >= 340 && code <= 348);
}

// A valid host key code.
class HostKey {
  public:
    // Takes a 64-bit code so that the check sees the full number before it is narrowed. Narrowed
    // first, 65601 would wrap to 65 and pass as a valid key; checked first, it gives none.
    static constexpr std::optional<HostKey> try_new(std::int64_t code) noexcept {
        if (!is_valid_host_key(code)) return std::nullopt;
        return HostKey(static_cast<std::uint16_t>(code));
    }
    // For tables written in code: an invalid code does not compile.
    static consteval HostKey known(std::int64_t code) {
        // Never runs in the program: a consteval function that reaches a throw is not a constant
        // expression, so the compiler stops there. A mistyped code in a table, such as 94,
        // therefore breaks the build.
        if (!is_valid_host_key(code)) throw "not a host key code";
        return HostKey(static_cast<std::uint16_t>(code));
    }
    constexpr std::uint16_t code() const noexcept { return code_; }
    friend constexpr bool operator==(HostKey, HostKey) = default;

  private:
    // Private, because it does not check the code: try_new and known test it first. There is no
    // default constructor either, so a missing key is written as an empty optional and not as a
    // special code.
    constexpr explicit HostKey(std::uint16_t code) noexcept : code_(code) {}
    // Sixteen bits are needed, since the highest valid code, 348, does not fit a byte.
    std::uint16_t code_;
};

// Two independent slots, either of which may be empty. Equality compares them slot by slot, so the
// same two keys in swapped order make a different binding, although has() answers the same for
// both.
struct KeyboardBinding {
    std::optional<HostKey> primary;
    std::optional<HostKey> secondary;

    constexpr bool empty() const noexcept { return !primary && !secondary; }
    // An empty optional compares unequal to any key, so the slots need no test for a value first.
    constexpr bool has(HostKey key) const noexcept { return primary == key || secondary == key; }
    friend constexpr bool operator==(const KeyboardBinding&, const KeyboardBinding&) = default;
};

// One gamepad input: a button, or one direction of an axis. The index is a GamepadButton or a
// GamepadAxis by construction.
class ControllerInput {
  public:
    // The direction is part of the kind, so one axis gives two separate inputs that can serve
    // opposite actions: in the default table LeftY negative is MoveForward and LeftY positive is
    // MoveReverse.
    enum class Kind : std::uint8_t { Button, AxisNegative, AxisPositive };

    // This factory and the two axis ones do no range check; they rely on the enum argument being
    // one of its named values. A raw number belongs in try_button or try_axis.
    static constexpr ControllerInput button(drav_host_api::GamepadButton b) noexcept {
        return {Kind::Button, static_cast<std::uint8_t>(b)};
    }
    static constexpr ControllerInput axis_negative(drav_host_api::GamepadAxis a) noexcept {
        return {Kind::AxisNegative, static_cast<std::uint8_t>(a)};
    }
    static constexpr ControllerInput axis_positive(drav_host_api::GamepadAxis a) noexcept {
        return {Kind::AxisPositive, static_cast<std::uint8_t>(a)};
    }
    // Button 0 to 14.
    static constexpr std::optional<ControllerInput> try_button(std::uint64_t index) noexcept {
        // Tested at full width, before the cast to a byte: an index of 256 would otherwise become
        // button 0.
        if (index >= drav_host_api::kGamepadButtonCount) return std::nullopt;
        return ControllerInput{Kind::Button, static_cast<std::uint8_t>(index)};
    }
    // Axis 0 to 5 with direction -1 or 1.
    static constexpr std::optional<ControllerInput> try_axis(std::uint64_t index,
                                                             std::int64_t direction) noexcept {
        // Direction 0 is refused along with every value other than -1 and 1, so the choice of kind
        // below can test the sign alone.
        if (index >= drav_host_api::kGamepadAxisCount || (direction != -1 && direction != 1))
            return std::nullopt;
        // Index 1 with direction -1 becomes AxisNegative with index 1; direction 1 gives
        // AxisPositive with the same index.
        return ControllerInput{direction < 0 ? Kind::AxisNegative : Kind::AxisPositive,
                               static_cast<std::uint8_t>(index)};
    }

    constexpr Kind kind() const noexcept { return kind_; }
    constexpr std::uint8_t index() const noexcept { return index_; }
    constexpr bool is_axis() const noexcept { return kind_ != Kind::Button; }

    // Same kind and index: an axis matches only in the same direction.
    friend constexpr bool operator==(ControllerInput, ControllerInput) = default;

  private:
    // Private and unchecked: each factory that calls it pairs the kind with an index from the
    // matching enum or range, which is what lets a reader take the index as a button or an axis
    // from the kind alone.
    constexpr ControllerInput(Kind kind, std::uint8_t index) noexcept
        : kind_(kind), index_(index) {}
    Kind kind_;
    std::uint8_t index_;
};

std::ostream& operator<<(std::ostream& out, ControllerInput input);

// An action's gamepad binding; none leaves the action to the keyboard.
using ControllerBinding = std::optional<ControllerInput>;

// One row of the default table.
struct ActionDefaults {
    // Also fixes the row's place in the table: the row must stand at this action's index.
    DravAction action;
    ActionGroup group;
    // Bindings may repeat across domains. Key 82 serves GuidedOrdnance in domain 0, LobbyReady in
    // 1 and ArchiveCycleState in 2. Flight, Combat and Tactical rows share domain 0, so those
    // three groups compete for the same keys.
    action::ConflictDomain domain;
    bool required;
    std::optional<HostKey> primary;
    std::optional<HostKey> secondary;
    ControllerBinding controller;
};

namespace detail {
using A = DravAction;
using G = ActionGroup;
using Axis = drav_host_api::GamepadAxis;
using Button = drav_host_api::GamepadButton;
using Input = ControllerInput;
// clang-format off
inline constexpr std::array<ActionDefaults, kActionCount> kDefaultTable{{
    {A::MoveForward, G::Flight, 0, false, HostKey::known(87), std::nullopt, Input::axis_negative(Axis::LeftY)},
    {A::MoveReverse, G::Flight, 0, false, HostKey::known(83), std::nullopt, Input::axis_positive(Axis::LeftY)},
    {A::StrafeLeft, G::Flight, 0, false, HostKey::known(65), std::nullopt, Input::axis_negative(Axis::LeftX)},
    {A::StrafeRight, G::Flight, 0, false, HostKey::known(68), std::nullopt, Input::axis_positive(Axis::LeftX)},
    {A::YawLeft, G::Flight, 0, false, HostKey::known(263), std::nullopt, Input::axis_negative(Axis::RightX)},
    {A::YawRight, G::Flight, 0, false, HostKey::known(262), std::nullopt, Input::axis_positive(Axis::RightX)},
    {A::VerticalThrust, G::Flight, 0, false, HostKey::known(265), std::nullopt, Input::axis_positive(Axis::LeftTrigger)},
    {A::Boost, G::Flight, 0, false, HostKey::known(66), HostKey::known(340), Input::button(Button::South)},
    {A::PrimaryFire, G::Combat, 0, false, HostKey::known(32), std::nullopt, Input::axis_positive(Axis::RightTrigger)},
    {A::GuidedOrdnance, G::Combat, 0, false, HostKey::known(82), std::nullopt, Input::button(Button::RightBumper)},
    {A::CycleWarhead, G::Combat, 0, false, HostKey::known(69), std::nullopt, Input::button(Button::DpadRight)},
    {A::AcquireTarget, G::Combat, 0, false, HostKey::known(81), std::nullopt, Input::button(Button::LeftBumper)},
    {A::PlaceRelay, G::Tactical, 0, false, HostKey::known(80), std::nullopt, Input::button(Button::West)},
    {A::CaptureHangar, G::Tactical, 0, false, std::nullopt, std::nullopt, std::nullopt},
    {A::CycleCamera, G::Tactical, 0, false, HostKey::known(86), std::nullopt, Input::button(Button::RightStick)},
    {A::PreviousTarget, G::Tactical, 0, false, HostKey::known(91), std::nullopt, std::nullopt},
    {A::NextTarget, G::Tactical, 0, false, HostKey::known(93), std::nullopt, std::nullopt},
    {A::LobbyReady, G::Lobby, 1, false, HostKey::known(82), std::nullopt, Input::button(Button::South)},
    {A::ChangeTeam, G::Lobby, 1, false, HostKey::known(84), std::nullopt, Input::button(Button::West)},
    {A::MenuBack, G::Interface, 2, true, HostKey::known(256), std::nullopt, Input::button(Button::Start)},
    {A::UiUp, G::Interface, 2, true, HostKey::known(265), HostKey::known(87), Input::button(Button::DpadUp)},
    {A::UiDown, G::Interface, 2, true, HostKey::known(264), HostKey::known(83), Input::button(Button::DpadDown)},
    {A::UiLeft, G::Interface, 2, true, HostKey::known(263), HostKey::known(65), Input::button(Button::DpadLeft)},
    {A::UiRight, G::Interface, 2, true, HostKey::known(262), HostKey::known(68), Input::button(Button::DpadRight)},
    {A::UiActivate, G::Interface, 2, true, HostKey::known(257), HostKey::known(335), Input::button(Button::South)},
    {A::UiDelete, G::Interface, 2, false, HostKey::known(259), HostKey::known(261), Input::button(Button::West)},
    {A::MusicPrevious, G::Media, 3, false, HostKey::known(266), std::nullopt, std::nullopt},
    {A::MusicNext, G::Media, 3, false, HostKey::known(267), std::nullopt, std::nullopt},
    {A::MusicReplay, G::Media, 3, false, HostKey::known(268), std::nullopt, std::nullopt},
    {A::MusicNowPlaying, G::Media, 3, false, HostKey::known(77), std::nullopt, std::nullopt},
    {A::ToggleRecording, G::Media, 3, false, HostKey::known(299), std::nullopt, std::nullopt},
    {A::ViewScoreboard, G::Tactical, 0, false, HostKey::known(258), std::nullopt, Input::button(Button::DpadUp)},
    {A::AimZoom, G::Combat, 0, false, HostKey::known(90), std::nullopt, Input::button(Button::LeftStick)},
    {A::DesignateTower, G::Tactical, 0, false, HostKey::known(70), std::nullopt, Input::button(Button::DpadDown)},
    {A::AimCannonUp, G::Combat, 0, false, HostKey::known(73), std::nullopt, Input::axis_negative(Axis::RightY)},
    {A::AimCannonDown, G::Combat, 0, false, HostKey::known(75), std::nullopt, Input::axis_positive(Axis::RightY)},
    {A::DecoyFlare, G::Combat, 0, false, HostKey::known(67), std::nullopt, Input::button(Button::East)},
    {A::ArchiveOrbitLeft, G::Interface, 2, false, HostKey::known(74), std::nullopt, Input::axis_negative(Axis::RightX)},
    {A::ArchiveOrbitRight, G::Interface, 2, false, HostKey::known(76), std::nullopt, Input::axis_positive(Axis::RightX)},
    {A::ArchiveOrbitUp, G::Interface, 2, false, HostKey::known(73), std::nullopt, Input::axis_negative(Axis::RightY)},
    {A::ArchiveOrbitDown, G::Interface, 2, false, HostKey::known(75), std::nullopt, Input::axis_positive(Axis::RightY)},
    {A::ArchiveZoomIn, G::Interface, 2, false, HostKey::known(61), HostKey::known(334), Input::axis_positive(Axis::RightTrigger)},
    {A::ArchiveZoomOut, G::Interface, 2, false, HostKey::known(45), HostKey::known(333), Input::axis_positive(Axis::LeftTrigger)},
    {A::UiCancel, G::Interface, 2, false, std::nullopt, std::nullopt, Input::button(Button::East)},
    {A::ArchiveCycleState, G::Interface, 2, false, HostKey::known(82), std::nullopt, Input::button(Button::LeftStick)},
    {A::TogglePrimaryWeapon, G::Combat, 0, false, HostKey::known(88), std::nullopt, Input::button(Button::DpadLeft)},
    {A::DeployableRequest, G::Tactical, 0, false, HostKey::known(71), std::nullopt, Input::button(Button::North)},
}};
// clang-format on

constexpr bool default_table_is_consistent() {
    // Walks the rows in order and stops at the first one that disagrees with the action rules. It
    // compares rows with those rules and not with each other, so whoever edits the table has to
    // watch for a key used twice in one domain.
    for (std::size_t i = 0; i < kActionCount; ++i) {
        const ActionDefaults& row = kDefaultTable[i];
        // Position and action must agree, so that a row can be looked up by action index without a
        // search. Swapping two rows fails here even when their contents are right.
        if (action::index_of(row.action) != i) return false;
        // The domain and the required flag are written out in the row but decided in the action
        // rules; this test and the next keep the two copies from drifting apart.
        if (row.domain != action::conflict_domain(row.group)) return false;
        if (row.required != action::is_required(row.action)) return false;
        // One binding of any sort is enough: a required row with both keys empty passes if it has
        // a gamepad input.
        if (row.required && !row.primary && !row.secondary && !row.controller) return false;
    }
    return true;
}
}  // namespace detail

// Every action in index order with its group, domain, required flag and default bindings.
inline constexpr const std::array<ActionDefaults, kActionCount>& kDefaultBindings =
    detail::kDefaultTable;
// Runs the check during compilation, so a bad row stops the build and costs nothing at start.
static_assert(detail::default_table_is_consistent());

inline constexpr float kDefaultDeadZone = 0.22f;
inline constexpr float kMinDeadZone = 0.05f;
inline constexpr float kMaxDeadZone = 0.6f;
inline constexpr float kDefaultSensitivity = 1.0f;
inline constexpr float kMinSensitivity = 0.5f;
inline constexpr float kMaxSensitivity = 2.0f;
// Pins the exact bits, so a changed constant fails to compile until its pattern is changed too.
// 0.22 has no exact binary form: the stored exponent is 124 and the fraction about 0.76, giving
// 1.76 times 2 to the power -3, about 0.22.
static_assert(drav_core::bit_cast<std::uint32_t>(kDefaultDeadZone) == 0x3e6147aeu);
static_assert(drav_core::bit_cast<std::uint32_t>(kMinDeadZone) == 0x3d4ccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(kMaxDeadZone) == 0x3f19999au);
// One, one half and two are powers of two, so these three patterns are exact and have an empty
// fraction.
static_assert(drav_core::bit_cast<std::uint32_t>(kDefaultSensitivity) == 0x3f800000u);
static_assert(drav_core::bit_cast<std::uint32_t>(kMinSensitivity) == 0x3f000000u);
static_assert(drav_core::bit_cast<std::uint32_t>(kMaxSensitivity) == 0x40000000u);

struct InputBindingError {
    enum class Kind : std::uint8_t { RequiredActionUnbound, InvalidDeadZone, InvalidSensitivity };
    Kind kind = Kind::InvalidDeadZone;
    DravAction action = DravAction::MenuBack;  // RequiredActionUnbound only

    // Compares the action for every kind, including those where it means nothing. Leave it at its
    // default in the two range errors, or two equal errors will compare unequal.
    friend bool operator==(const InputBindingError&, const InputBindingError&) = default;
};

// "InvalidDeadZone", "InvalidSensitivity" or "RequiredActionUnbound(MenuBack)".
std::string debug_string(const InputBindingError& error);
std::ostream& operator<<(std::ostream& out, const InputBindingError& error);

// Every profile the operations return has a finite dead zone of 0.05 to 0.6, a finite
// sensitivity of 0.5 to 2 and a binding on every required action. The operations never repair a
// profile and never remove a binding elsewhere: resolving a conflict is the caller's work.
class InputBindingProfile {
  public:
    // The default table, dead zone 0.22, sensitivity 1.
    InputBindingProfile() noexcept;

    // Returns a reference into this profile, so it must not outlive it. An edit yields another
    // profile, and a reference taken earlier still shows the old binding.
    const KeyboardBinding& keyboard(DravAction action) const noexcept {
        return keyboard_[action::index_of(action)];
    }
    const ControllerBinding& controller(DravAction action) const noexcept {
        return controller_[action::index_of(action)];
    }
    float dead_zone() const noexcept { return dead_zone_; }
    float sensitivity() const noexcept { return sensitivity_; }

    std::expected<InputBindingProfile, InputBindingError> with_keyboard(
        DravAction action, const KeyboardBinding& binding) const noexcept;
    std::expected<InputBindingProfile, InputBindingError> with_controller(
        DravAction action, const ControllerBinding& binding) const noexcept;
    // Both arguments are plain floats, so the compiler cannot catch a swap; the dead zone comes
    // first. They are set together, so to change one, pass the current value of the other.
    std::expected<InputBindingProfile, InputBindingError> with_controller_shaping(
        float dead_zone, float sensitivity) const noexcept;

    // Without `except`: the first action holding the key. With it: the first other action of
    // the same conflict domain as `except` holding the key.
    std::optional<DravAction> keyboard_conflict(HostKey key,
                                                std::optional<DravAction> except) const noexcept;
    // Inputs compare by kind and index, so LeftX negative and LeftX positive are not the same
    // input. In the default table button South belongs to Boost, LobbyReady and UiActivate, which
    // lie in domains 0, 1 and 2 and so do not clash.
    std::optional<DravAction> controller_conflict(ControllerInput input,
                                                  std::optional<DravAction> except) const noexcept;

    // Compares the floats exactly. This works as plain equality because both are finite: a NaN
    // would make a profile unequal to its own copy.
    friend bool operator==(const InputBindingProfile&, const InputBindingProfile&) = default;

  private:
    std::expected<InputBindingProfile, InputBindingError> validated() const noexcept;

    std::array<KeyboardBinding, kActionCount> keyboard_;
    // Neither float has an initial value here, so any constructor must set both.
    float dead_zone_;
    float sensitivity_;
    // Indexed by action like the keyboard array; both must follow the same order.
    std::array<ControllerBinding, kActionCount> controller_;
};

// Where a profile came from: no preference store, nothing saved, a line refused as a whole, or
// a line read with its version (1 to 11).
struct InputProfileSource {
    enum class Kind : std::uint8_t { Unavailable, Missing, Invalid, Loaded };
    Kind kind = Kind::Missing;
    std::uint8_t version = 0;  // Loaded only

    // The three factories without a version set it to 0, which keeps equality simple: two sources
    // of the same kind match because their unused versions match.
    static constexpr InputProfileSource unavailable() noexcept { return {Kind::Unavailable, 0}; }
    static constexpr InputProfileSource missing() noexcept { return {Kind::Missing, 0}; }
    static constexpr InputProfileSource invalid() noexcept { return {Kind::Invalid, 0}; }
    // Stores the version as given, without a range check, so the caller must pass one from 1 to
    // 11.
    static constexpr InputProfileSource loaded(std::uint8_t version) noexcept {
        return {Kind::Loaded, version};
    }
    friend constexpr bool operator==(InputProfileSource, InputProfileSource) = default;
};

std::ostream& operator<<(std::ostream& out, InputProfileSource source);

// The source takes part in equality, so default bindings marked Missing and the same bindings
// marked Loaded are different profiles.
struct PlayerInputProfile {
    InputBindingProfile bindings;
    std::optional<drav_host_api::ControllerGuid> selected_controller;
    InputProfileSource source;

    // The caller passes the reason for falling back, so that it stays visible beside the default
    // bindings. No controller is selected.
    static PlayerInputProfile defaults(InputProfileSource source) noexcept {
        return {InputBindingProfile(), std::nullopt, source};
    }
    // The GUID as text; stored bytes that are not UTF-8 give the empty text.
    std::optional<std::string_view> selected_controller_guid() const noexcept {
        // None means that no controller is selected, which differs from the empty text of a
        // selected one whose bytes cannot be read. Test for a value before looking at the text.
        if (!selected_controller) return std::nullopt;
        return selected_controller->as_str();
    }

    friend bool operator==(const PlayerInputProfile&, const PlayerInputProfile&) = default;
};

}  // namespace drav_player_input::binding

namespace drav_player_input {
using binding::ControllerBinding;
using binding::ControllerInput;
using binding::HostKey;
using binding::InputBindingError;
using binding::InputBindingProfile;
using binding::InputProfileSource;
using binding::KeyboardBinding;
using binding::PlayerInputProfile;
}  // namespace drav_player_input
