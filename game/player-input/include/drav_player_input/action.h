#pragma once
// The player's actions: the 47 things a player can command, their groups and conflict domains,
// and the action snapshot, one frame of evaluated input. The index of an action is its stored
// identity in the profile line and in every per-action array, so the order never changes.

#include "drav_core/bits.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace drav_player_input::action {

enum class DravAction : std::uint8_t {
    MoveForward,
    MoveReverse,
    StrafeLeft,
    StrafeRight,
    YawLeft,
    YawRight,
    VerticalThrust,
    Boost,
    PrimaryFire,
    GuidedOrdnance,
    CycleWarhead,
    AcquireTarget,
    PlaceRelay,
    CaptureHangar,
    CycleCamera,
    PreviousTarget,
    NextTarget,
    LobbyReady,
    ChangeTeam,
    MenuBack,
    UiUp,
    UiDown,
    UiLeft,
    UiRight,
    UiActivate,
    UiDelete,
    MusicPrevious,
    MusicNext,
    MusicReplay,
    MusicNowPlaying,
    ToggleRecording,
    ViewScoreboard,
    AimZoom,
    DesignateTower,
    AimCannonUp,
    AimCannonDown,
    DecoyFlare,
    ArchiveOrbitLeft,
    ArchiveOrbitRight,
    ArchiveOrbitUp,
    ArchiveOrbitDown,
    ArchiveZoomIn,
    ArchiveZoomOut,
    UiCancel,
    ArchiveCycleState,
    TogglePrimaryWeapon,
    DeployableRequest,
};
inline constexpr std::size_t kActionCount = 47;

constexpr std::size_t index_of(DravAction action) noexcept {
    return static_cast<std::size_t>(action);
}
// Every index below kActionCount names an action.
constexpr DravAction action_at(std::size_t index) noexcept {
    return static_cast<DravAction>(index);
}

enum class ActionGroup : std::uint8_t { Flight, Combat, Tactical, Lobby, Interface, Media };

// Bindings conflict only inside one domain: 0 the gameplay actions (flight, combat, tactical),
// 1 the lobby, 2 the interface, 3 the media keys.
using ConflictDomain = std::uint8_t;
inline constexpr ConflictDomain kGameplayDomain = 0;

constexpr ConflictDomain conflict_domain(ActionGroup group) noexcept {
    switch (group) {
        case ActionGroup::Flight:
        case ActionGroup::Combat:
        case ActionGroup::Tactical:
            return 0;
        case ActionGroup::Lobby:
            return 1;
        case ActionGroup::Interface:
            return 2;
        case ActionGroup::Media:
            return 3;
    }
    return 0;
}

// The action's name exactly as the enumerator is spelled.
std::string_view debug_name(DravAction action) noexcept;
std::ostream& operator<<(std::ostream& out, DravAction action);
std::string_view debug_name(ActionGroup group) noexcept;

ActionGroup action_group(DravAction action) noexcept;
ConflictDomain action_domain(DravAction action) noexcept;
// MenuBack, UiUp, UiDown, UiLeft, UiRight and UiActivate must always keep a binding.
constexpr bool is_required(DravAction action) noexcept {
    return index_of(action) >= index_of(DravAction::MenuBack) &&
           index_of(action) <= index_of(DravAction::UiActivate);
}

enum class ControllerFamily : std::uint8_t { PlayStation, Xbox, Nintendo, Generic };

std::string_view debug_name(ControllerFamily family) noexcept;

// An action is held from this value up.
inline constexpr float kHeldThreshold = 0.42f;
static_assert(drav_core::bit_cast<std::uint32_t>(kHeldThreshold) == 0x3ed70a3du);

struct ActionState {
    float value = 0.0f;  // 0 to 1
    bool held = false;
    bool pressed = false;   // held now, not in the previous snapshot
    bool released = false;  // held in the previous snapshot, not now

    friend bool operator==(const ActionState&, const ActionState&) = default;
};

// One frame of evaluated player input.
struct ActionSnapshot {
    std::array<ActionState, kActionCount> actions{};
    bool gamepad_state = false;          // a standard state of the active controller was read
    float right_trigger = 0.0f;          // its raw RightTrigger axis, with a gamepad state only
    float fire_controller_value = 0.0f;  // PrimaryFire's controller part, before the fire guard
    bool fire_armed = false;
    bool fire_suppressed = false;   // PrimaryFire was forced off this frame
    std::uint8_t fire_sources = 0;  // bit 0 a PrimaryFire key, bit 1 the controller part held
    std::uint16_t buttons = 0;      // the active controller's buttons after the d-pad guard
    std::uint8_t controller_presence = 2;  // 2 none active, 1 standard mapping, 0 without
    ControllerFamily controller_family = ControllerFamily::PlayStation;  // only with a controller
    std::uint8_t controller_slot = 0;

    const ActionState& operator[](DravAction action) const noexcept {
        return actions[index_of(action)];
    }
    ActionState& operator[](DravAction action) noexcept { return actions[index_of(action)]; }

    // The positive action's value minus the negative one's, clamped to -1 to 1.
    float continuous_signed_axis(DravAction negative, DravAction positive) const noexcept;

    friend bool operator==(const ActionSnapshot&, const ActionSnapshot&) = default;
};

}  // namespace drav_player_input::action

namespace drav_player_input {
using action::ActionGroup;
using action::ActionSnapshot;
using action::ActionState;
using action::ControllerFamily;
using action::DravAction;
using action::kActionCount;
}  // namespace drav_player_input
