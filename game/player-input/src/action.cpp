/*
 * Gives actions, action groups and controller families fixed strings, and tells which group and
 * conflict domain an action belongs to. Action names come from a table indexed by `index_of`, the
 * other names from switches. Group and domain are read from the default binding table, so a
 * player's rebinding does not change them. The snapshot method joins two opposing analog values
 * into one signed axis.
 */
#include "drav_player_input/action.h"

#include "drav_player_input/binding.h"

#include <algorithm>
#include <ostream>

namespace drav_player_input::action {

namespace {

// `debug_name` reads the entry at `index_of(action)`, so a new name must stand at its action's
// index. Too few names would still compile and leave empty strings at the end.
constexpr std::array<std::string_view, kActionCount> kNames{
    "MoveForward",
    "MoveReverse",
    "StrafeLeft",
    "StrafeRight",
    "YawLeft",
    "YawRight",
    "VerticalThrust",
    "Boost",
    "PrimaryFire",
    "GuidedOrdnance",
    "CycleWarhead",
    "AcquireTarget",
    "PlaceRelay",
    "CaptureHangar",
    "CycleCamera",
    "PreviousTarget",
    "NextTarget",
    "LobbyReady",
    "ChangeTeam",
    "MenuBack",
    "UiUp",
    "UiDown",
    "UiLeft",
    "UiRight",
    "UiActivate",
    "UiDelete",
    "MusicPrevious",
    "MusicNext",
    "MusicReplay",
    "MusicNowPlaying",
    "ToggleRecording",
    "ViewScoreboard",
    "AimZoom",
    "DesignateTower",
    "AimCannonUp",
    "AimCannonDown",
    "DecoyFlare",
    "ArchiveOrbitLeft",
    "ArchiveOrbitRight",
    "ArchiveOrbitUp",
    "ArchiveOrbitDown",
    "ArchiveZoomIn",
    "ArchiveZoomOut",
    "UiCancel",
    "ArchiveCycleState",
    "TogglePrimaryWeapon",
    "DeployableRequest",
};

}  // namespace

std::string_view debug_name(DravAction action) noexcept {
    const std::size_t index = index_of(action);
    // The bound is tested before the lookup, so an out-of-range value gives the placeholder
    // instead of a read past the table.
    return index < kActionCount ? kNames[index] : std::string_view("DravAction(?)");
}

std::ostream& operator<<(std::ostream& out, DravAction action) {
    return out << debug_name(action);
}

std::string_view debug_name(ActionGroup group) noexcept {
    switch (group) {
        case ActionGroup::Flight:
            return "Flight";
        case ActionGroup::Combat:
            return "Combat";
        case ActionGroup::Tactical:
            return "Tactical";
        case ActionGroup::Lobby:
            return "Lobby";
        case ActionGroup::Interface:
            return "Interface";
        case ActionGroup::Media:
            return "Media";
    }
    return "ActionGroup(?)";
}

std::string_view debug_name(ControllerFamily family) noexcept {
    switch (family) {
        case ControllerFamily::PlayStation:
            return "PlayStation";
        case ControllerFamily::Xbox:
            return "Xbox";
        case ControllerFamily::Nintendo:
            return "Nintendo";
        case ControllerFamily::Generic:
            return "Generic";
    }
    return "ControllerFamily(?)";
}

ActionGroup action_group(DravAction action) noexcept {
    // The index is not checked here, unlike in `debug_name`: the action must have an index below
    // `kActionCount`.
    return binding::kDefaultBindings[index_of(action)].group;
}

ConflictDomain action_domain(DravAction action) noexcept {
    return conflict_domain(action_group(action));
}

float ActionSnapshot::continuous_signed_axis(DravAction negative,
                                             DravAction positive) const noexcept {
    // Opposed inputs cancel: positive 0.75 with negative 0.25 gives 0.5, and two full inputs give
    // 0.
    return std::clamp((*this)[positive].value - (*this)[negative].value, -1.0f, 1.0f);
}

}  // namespace drav_player_input::action
