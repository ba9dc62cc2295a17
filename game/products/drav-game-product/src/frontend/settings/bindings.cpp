// The binding screens: action groups and pages, keyboard and controller capture with conflict
// removal, clearing and restoring bindings, and the active controller.

#include "drav_game_product/frontend/settings.h"

#include "drav_core/bits.h"
#include "drav_core/utf8_case.h"
#include "drav_player_input/binding.h"

#include <fmt/format.h>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>

namespace drav_game_product::settings {
namespace {

using drav_player_input::HostKey;
using drav_player_input::InputBindingProfile;
using drav_player_input::action::action_at;
using drav_player_input::action::action_domain;
using drav_player_input::action::action_group;
using drav_player_input::action::index_of;
using drav_player_input::action::is_required;
using drav_player_input::binding::kDefaultBindings;

// An axis must reach 0.72 to count as a deliberate move, but an axis already deflected when
// capture starts is treated as let go only below 0.35. The gap stops a stick hovering around a
// single threshold from being taken as released and pressed again.
constexpr float kAxisCapture = 0.72f;
constexpr float kAxisRelease = 0.35f;
// These checks pin the exact float bit patterns, so changing either threshold also means changing
// its assertion.
static_assert(drav_core::bit_cast<std::uint32_t>(kAxisCapture) == 0x3f3851ecu);
static_assert(drav_core::bit_cast<std::uint32_t>(kAxisRelease) == 0x3eb33333u);

// Indexed by index_of(action), so the order must follow the action table. The compiler rejects too
// many entries, but too few would compile and leave empty names at the end.
constexpr std::array<std::string_view, drav_player_input::kActionCount> kDisplayNames{
    "Move Forward",
    "Reverse",
    "Strafe Left",
    "Strafe Right",
    "Yaw Left",
    "Yaw Right",
    "Vertical Thrust",
    "Boost",
    "Primary Fire",
    "Guided Ordnance",
    "Cycle Warhead",
    "Acquire Target",
    "Place Relay",
    "Capture Hangar",
    "Cycle Camera",
    "Previous Target",
    "Next Target",
    "Ready / Unready",
    "Change Team",
    "Menu / Back",
    "Navigate Up",
    "Navigate Down",
    "Navigate Left",
    "Navigate Right",
    "Activate",
    "Delete / Clear",
    "Previous Music Track",
    "Next Music Track",
    "Replay Music Track",
    "Show Now Playing",
    "Start / Stop Recording",
    "View Scoreboard",
    "Aim Zoom",
    "Designate Tower",
    "Aim Cannon Up",
    "Aim Cannon Down",
    "Decoy Flare",
    "Archive Orbit Left",
    "Archive Orbit Right",
    "Archive Orbit Up",
    "Archive Orbit Down",
    "Archive Zoom In",
    "Archive Zoom Out",
    "Cancel / Back",
    "Archive Cycle Product State",
    "Switch Plasma / Beam",
    "Deployable Request",
};

// The order in which cycle_action_group steps through the pages. A group's rows here should agree
// with action_group_page_count: an action that falls on an unlisted page cannot be reached by
// cycling.
constexpr std::array<ActionPage, kActionPageCount> kPages{{
    {ActionGroup::Flight, 0},
    {ActionGroup::Flight, 1},
    {ActionGroup::Combat, 0},
    {ActionGroup::Combat, 1},
    {ActionGroup::Tactical, 0},
    {ActionGroup::Tactical, 1},
    {ActionGroup::Lobby, 0},
    {ActionGroup::Interface, 0},
    {ActionGroup::Interface, 1},
    {ActionGroup::Interface, 2},
    {ActionGroup::Media, 0},
}};

std::string upper_name(DravAction action) {
    return drav_core::utf8::to_upper(action_display_name(action));
}

// Bit test in an array of 64-bit words: code 70 is bit 6 of word 1. The range test comes first, so
// a code past the end reads as not held instead of indexing outside the array.
bool key_in(const drav_host_api::HeldKeys& keys, std::uint32_t code) noexcept {
    return code < 64 * keys.size() && (keys[code / 64] >> (code % 64) & 1u) != 0;
}

// Unlike key_in, this does no range check, so the caller must pass a code below 64 * keys.size().
void set_key(drav_host_api::HeldKeys& keys, std::uint32_t code, bool on) noexcept {
    const std::uint64_t bit = std::uint64_t{1} << (code % 64);
    keys[code / 64] = on ? keys[code / 64] | bit : keys[code / 64] & ~bit;
}

// Each axis owns two neighbouring bits, negative then positive: axis 2 uses bit 4 for negative and
// bit 5 for positive. Sixteen bits therefore have room for eight axes.
std::uint16_t axis_bit(std::size_t axis, bool positive) noexcept {
    return static_cast<std::uint16_t>(1u << (axis * 2 + (positive ? 1 : 0)));
}

// The row's action on a binding screen, or none for the other rows.
std::optional<DravAction> row_action(const VisibleActions& visible, std::size_t row,
                                     std::size_t first) noexcept {
    // Testing row < first before subtracting keeps the unsigned difference from wrapping. With
    // first = 4, row 6 gives visible[2].
    if (row < first || row >= first + visible.size()) return std::nullopt;
    return visible[row - first];
}

}  // namespace

std::string_view action_display_name(DravAction action) noexcept {
    // An index beyond the table yields an empty view. The other views point at string literals, so
    // callers may keep them.
    const std::size_t index = index_of(action);
    return index < kDisplayNames.size() ? kDisplayNames[index] : std::string_view{};
}

std::string_view action_group_word(ActionGroup group) noexcept {
    switch (group) {
        case ActionGroup::Flight:
            return "FLIGHT";
        case ActionGroup::Combat:
            return "COMBAT";
        case ActionGroup::Tactical:
            return "TACTICAL";
        case ActionGroup::Lobby:
            return "LOBBY";
        case ActionGroup::Interface:
            return "INTERFACE";
        case ActionGroup::Media:
            return "MEDIA";
    }
    // Reached only by a value that matches none of the cases above.
    return "FLIGHT";
}

// Counted from the action table on each call, so adding an action to a group updates its size and
// page count without further edits here.
std::size_t action_group_size(ActionGroup group) noexcept {
    std::size_t count = 0;
    for (std::size_t i = 0; i < drav_player_input::kActionCount; ++i) {
        if (action_group(action_at(i)) == group) ++count;
    }
    return count;
}

// Rounds up to whole pages of five: 5 actions give 1 page, 6 give 2, and an empty group gives 0.
// The five must match the page size used in visible_actions.
std::size_t action_group_page_count(ActionGroup group) noexcept {
    return (action_group_size(group) + 4) / 5;
}

const std::array<ActionPage, kActionPageCount>& action_pages() noexcept {
    return kPages;
}

// The page is zero-based but shown from one, so page 1 of a two-page flight group reads "FLIGHT
// 2/2". A group that fits on one page shows just its word.
std::string action_set_label(std::uint8_t page, ActionGroup group) {
    const std::size_t pages = action_group_page_count(group);
    if (pages <= 1) return std::string(action_group_word(group));
    return fmt::format("{} {}/{}", action_group_word(group), page + 1, pages);
}

// Walks the actions in table order, passes over the first page * 5 members of the group and
// collects up to five more. With 7 members, page 1 skips five and returns two; a page past the end
// returns none.
VisibleActions visible_actions(ActionGroup group, std::uint8_t page) noexcept {
    VisibleActions visible;
    std::size_t skip = std::size_t{page} * 5;
    for (std::size_t i = 0; i < drav_player_input::kActionCount && visible.count < 5; ++i) {
        const DravAction action = action_at(i);
        if (action_group(action) != group) continue;
        if (skip > 0) {
            --skip;
            continue;
        }
        visible.actions[visible.count++] = action;
    }
    return visible;
}

bool is_bindable_key(std::uint32_t code) noexcept {
    return drav_player_input::binding::is_valid_host_key(code);
}

// Picks in three steps: the controller whose GUID was selected, then the first with a standard
// mapping, then simply the first. An unplugged selection therefore falls through to another pad,
// and null means that no controller is connected at all. Use the pointer only together with the
// snapshot it came from.
const drav_host_api::ControllerInputSnapshot* active_controller(
    const drav_host_api::PhysicalInputSnapshot& input,
    const std::optional<std::string>& selected) noexcept {
    const auto controllers = input.controllers();
    if (controllers.empty()) return nullptr;
    // An explicit choice wins even when that pad has no standard mapping; begin_controller_capture
    // is what turns such a pad down.
    if (selected) {
        for (const auto& c : controllers) {
            if (c.guid.as_str() == *selected) return &c;
        }
    }
    for (const auto& c : controllers) {
        if (c.standard_mapping) return &c;
    }
    return &controllers.front();
}

// ---- The menu's binding operations.

std::size_t PlayerSettingsMenu::visible_count() const noexcept {
    return visible_actions(group, page).size();
}

void PlayerSettingsMenu::cycle_action_group(std::int8_t direction) {
    // If the current group and page are not in the table, the step starts from entry 0.
    std::size_t at = 0;
    for (std::size_t i = 0; i < kPages.size(); ++i) {
        if (kPages[i] == ActionPage{group, page}) at = i;
    }
    // Adding the size before subtracting one keeps the unsigned index from wrapping below zero:
    // with 11 pages, stepping back from 0 gives 10. A direction of zero steps forward.
    at = direction < 0 ? (at + kPages.size() - 1) % kPages.size() : (at + 1) % kPages.size();
    group = kPages[at].group;
    page = kPages[at].page;
    // Lands on the row just above the first action, since actions start at row 4 on the controller
    // screen and row 1 on the keyboard screen, as clear_selected_binding expects.
    selection = screen == SettingsScreen::Controller ? 3 : 0;
    notice = "ACTION SET // " + action_set_label(page, group);
}

void PlayerSettingsMenu::begin_keyboard_capture(DravAction action,
                                                const drav_host_api::HeldKeys& keys) {
    keyboard_capture = action;
    // Only one capture may run at a time, so starting one ends the other.
    controller_capture.reset();
    // Records the keys already down, so the key press that opened the capture is not bound at
    // once. It has to be released and pressed again to count.
    keyboard_baseline = {};
    for (std::uint32_t code = 0; code <= kLastKeyCode; ++code) {
        if (is_bindable_key(code) && key_in(keys, code)) set_key(keyboard_baseline, code, true);
    }
    notice = fmt::format("LISTENING // {} // ESC CANCELS", upper_name(action));
}

SettingsEvent PlayerSettingsMenu::update_keyboard_capture(const drav_host_api::HeldKeys& keys) {
    if (!keyboard_capture) return {};
    // A key leaves the baseline at the first update that sees it up and never re-enters, so its
    // next press can be captured.
    for (std::size_t w = 0; w < keyboard_baseline.size(); ++w)
        keyboard_baseline[w] &= keys[w];
    std::optional<std::uint16_t> captured;
    // Takes a key that is down now, was up in previous_keys and is not in the baseline.
    // previous_keys must therefore still hold the preceding update's state when this runs. If
    // several keys go down together, the lowest code wins.
    for (std::uint32_t code = 0; code <= kLastKeyCode; ++code) {
        if (is_bindable_key(code) && !key_in(keyboard_baseline, code) && key_in(keys, code) &&
            !key_in(previous_keys, code)) {
            captured = static_cast<std::uint16_t>(code);
            break;
        }
    }
    if (!captured) return {};
    const DravAction action = *keyboard_capture;
    // Escape cancels the capture, except when the menu action itself is being rebound; there it is
    // bound like any other key.
    if (*captured == kEscapeKey && action != DravAction::MenuBack) {
        keyboard_capture.reset();
        notice = "KEYBOARD REMAP CANCELLED";
        return {};
    }
    // The dereference relies on is_bindable_key accepting only codes that HostKey::try_new also
    // accepts.
    const HostKey key = *HostKey::try_new(*captured);
    InputBindingProfile& bindings = settings.bindings;
    std::optional<DravAction> removed_from;
    if (const auto conflict = bindings.keyboard_conflict(key, action)) {
        const KeyboardBinding old = bindings.keyboard(*conflict);
        // Rebuilds the other action's pair without the captured key, so its remaining key
        // survives. If it held F and G and F was captured, only G stays, still as the secondary.
        KeyboardBinding rest;
        if (old.primary && *old.primary != key) rest.primary = old.primary;
        if (old.secondary && *old.secondary != key &&
            (!rest.primary || *old.secondary != *rest.primary)) {
            rest.secondary = old.secondary;
        }
        // A required action whose last binding is this key keeps it; both then hold the key.
        if (auto without = bindings.with_keyboard(*conflict, rest)) {
            bindings = *without;
            removed_from = *conflict;
        }
    }
    KeyboardBinding bound{key, std::nullopt};
    const auto& former = bindings.keyboard(action).secondary;
    if (former && *former != key) bound.secondary = former;
    auto with_key = bindings.with_keyboard(action, bound);
    assert(with_key && "captured primary key keeps the action bound");
    if (with_key) bindings = *with_key;
    keyboard_capture.reset();
    // removed_from is set only when the other action really lost the key, so a required action
    // that kept it is not reported as changed.
    notice = removed_from
                 ? fmt::format("BOUND {} // REMOVED CONFLICT FROM {}", key_label(key.code()),
                               upper_name(*removed_from))
                 : fmt::format("BOUND {} // {}", upper_name(action), key_label(key.code()));
    return SettingsEvent::save_profile(settings);
}

void PlayerSettingsMenu::begin_controller_capture(
    DravAction action, const drav_host_api::PhysicalInputSnapshot& input) {
    // Both refusals below return before any capture state is touched, so a keyboard capture in
    // progress carries on.
    const auto* controller = active_controller(input, settings.selected_controller);
    if (controller == nullptr) {
        notice = "NO CONTROLLER DETECTED // PAIR A STANDARD GAMEPAD";
        return;
    }
    if (!controller->gamepad || !controller->standard_mapping) {
        notice = "CONTROLLER HAS NO STANDARD GAMEPAD MAP";
        return;
    }
    controller_capture = action;
    keyboard_capture.reset();
    // Keeps the low 15 bits of the buttons already down, so a button held from opening the row
    // must be released before it can be captured.
    button_baseline = static_cast<std::uint16_t>(controller->gamepad->buttons() & 0x7FFFu);
    axis_baseline = 0;
    const auto& axes = controller->gamepad->axes();
    for (std::size_t a = 0; a < axes.size(); ++a) {
        // Remembers the direction as well as the axis: a stick held at -0.9 blocks only its
        // negative side, and pushing it the other way can still be captured.
        if (std::fabs(axes[a]) > kAxisCapture) axis_baseline |= axis_bit(a, axes[a] > 0.0f);
    }
    notice = fmt::format("LISTENING // {} // PRESS A BUTTON OR MOVE AN AXIS", upper_name(action));
}

SettingsEvent PlayerSettingsMenu::update_controller_capture(
    const drav_host_api::PhysicalInputSnapshot& input) {
    if (!controller_capture) return {};
    // Escape cancels here whichever action is being rebound, since a keyboard key can never be the
    // result of a controller capture.
    if (input.key_held(kEscapeKey)) {
        controller_capture.reset();
        notice = "CONTROLLER REMAP CANCELLED";
        return {};
    }
    const auto* controller = active_controller(input, settings.selected_controller);
    if (controller == nullptr) {
        controller_capture.reset();
        notice = "CONTROLLER DISCONNECTED";
        return {};
    }
    // A pad without gamepad state leaves the capture waiting instead of ending it.
    if (!controller->gamepad) return {};
    const auto& pad = *controller->gamepad;
    button_baseline &= pad.buttons();
    const auto& axes = pad.axes();
    for (std::size_t a = 0; a < axes.size(); ++a) {
        // An axis at 0.9 when capture began stays blocked at 0.5, is freed at 0.2 and can then be
        // captured at 0.75. Writing the test as a negated comparison means a NaN reading also
        // frees the direction.
        if ((axis_baseline & axis_bit(a, true)) != 0 && !(axes[a] >= kAxisRelease)) {
            axis_baseline &= static_cast<std::uint16_t>(~axis_bit(a, true));
        }
        if ((axis_baseline & axis_bit(a, false)) != 0 && !(axes[a] <= -kAxisRelease)) {
            axis_baseline &= static_cast<std::uint16_t>(~axis_bit(a, false));
        }
    }
    std::optional<ControllerInput> captured;
    // Buttons are searched before axes and the first match ends both loops, so a button wins over
    // a stick moved in the same update.
    for (std::size_t b = 0; b < drav_host_api::kGamepadButtonCount && !captured; ++b) {
        if ((pad.buttons() >> b & 1u) != 0 && (button_baseline >> b & 1u) == 0) {
            captured = ControllerInput::try_button(b);
        }
    }
    for (std::size_t a = 0; a < axes.size() && !captured; ++a) {
        // The sign chooses which half of the axis is bound: axis 1 at -0.8 becomes axis 1 with
        // direction -1.
        const bool positive = axes[a] > 0.0f;
        if (std::fabs(axes[a]) >= kAxisCapture && (axis_baseline & axis_bit(a, positive)) == 0) {
            captured = ControllerInput::try_axis(a, positive ? 1 : -1);
        }
    }
    if (!captured) return {};
    return commit_controller_binding(*controller_capture, *captured);
}

// An action holds a single controller input, so the new one replaces the old outright, with no
// secondary to carry over as on the keyboard. The action is passed by value, which keeps it usable
// after controller_capture is reset.
SettingsEvent PlayerSettingsMenu::commit_controller_binding(DravAction action,
                                                            ControllerInput input) {
    InputBindingProfile& bindings = settings.bindings;
    std::optional<DravAction> removed_from;
    if (const auto conflict = bindings.controller_conflict(input, action)) {
        // A required action whose last binding is this input keeps it; both then hold it.
        if (auto without = bindings.with_controller(*conflict, std::nullopt)) {
            bindings = *without;
            removed_from = *conflict;
        }
    }
    auto with_input = bindings.with_controller(action, input);
    assert(with_input && "captured controller input keeps the action bound");
    if (with_input) bindings = *with_input;
    controller_capture.reset();
    notice = removed_from ? fmt::format("BOUND ACTION // REMOVED CONFLICT FROM {}",
                                        upper_name(*removed_from))
                          : fmt::format("BOUND {} // {}", upper_name(action),
                                        controller_binding_label(ControllerBinding{input}));
    return SettingsEvent::save_profile(settings);
}

SettingsEvent PlayerSettingsMenu::clear_selected_binding() {
    const VisibleActions visible = visible_actions(group, page);
    std::optional<DravAction> action;
    const bool keyboard = screen == SettingsScreen::Keyboard;
    if (keyboard) {
        // The last argument is the row of the first action: 1 on the keyboard screen, 4 on the
        // controller screen. Rows above or below the actions, and other screens, give no action
        // and nothing happens.
        action = row_action(visible, selection, 1);
    } else if (screen == SettingsScreen::Controller) {
        action = row_action(visible, selection, 4);
    }
    if (!action) return {};
    // Refused up front with a notice, so the profile is neither changed nor saved.
    if (is_required(*action)) {
        notice = fmt::format("{} IS REQUIRED", upper_name(*action));
        return {};
    }
    // On the keyboard, the empty pair removes the primary and secondary keys together.
    auto cleared = keyboard ? settings.bindings.with_keyboard(*action, KeyboardBinding{})
                            : settings.bindings.with_controller(*action, std::nullopt);
    assert(cleared && "an optional action may lose its binding");
    if (!cleared) return {};
    settings.bindings = *cleared;
    notice = fmt::format("CLEARED BINDING // {}", upper_name(*action));
    return SettingsEvent::save_profile(settings);
}

// Applies the defaults row by row to the live profile. A custom key may be shared by two actions
// until the loop reaches the later row. Nothing is returned, so the caller has to request the
// save.
void PlayerSettingsMenu::reset_keyboard() {
    InputBindingProfile& bindings = settings.bindings;
    for (const auto& row : kDefaultBindings) {
        auto next = bindings.with_keyboard(row.action, {row.primary, row.secondary});
        assert(next && "the compiled keyboard defaults pass every binding check");
        if (next) bindings = *next;
    }
    notice = "KEYBOARD CONTROLS RESTORED TO DEFAULTS";
}

void PlayerSettingsMenu::reset_controller() {
    InputBindingProfile& bindings = settings.bindings;
    for (const auto& row : kDefaultBindings) {
        auto next = bindings.with_controller(row.action, row.controller);
        assert(next && "the compiled controller defaults pass every binding check");
        if (next) bindings = *next;
    }
    // Dead zone and sensitivity are reset along with the buttons and axes; the selected controller
    // stays as it is. As with reset_keyboard, saving is left to the caller.
    auto shaped = bindings.with_controller_shaping(drav_player_input::binding::kDefaultDeadZone,
                                                   drav_player_input::binding::kDefaultSensitivity);
    assert(shaped && "the default shaping passes the checks");
    if (shaped) bindings = *shaped;
    notice = "CONTROLLER CONTROLS RESTORED TO DEFAULTS";
}

SettingsEvent PlayerSettingsMenu::cycle_controller(
    std::int8_t direction, const drav_host_api::PhysicalInputSnapshot& input) {
    const auto controllers = input.controllers();
    if (controllers.empty()) {
        notice = "NO CONTROLLER DETECTED // PAIR A STANDARD GAMEPAD";
        return {};
    }
    // With no selection, or one that is not connected, counting starts at index 0, so a forward
    // step picks the second controller when there is one.
    std::size_t current = 0;
    if (settings.selected_controller) {
        for (std::size_t i = 0; i < controllers.size(); ++i) {
            if (controllers[i].guid.as_str() == *settings.selected_controller) {
                current = i;
                break;
            }
        }
    }
    const std::size_t n = controllers.size();
    // Wraps at both ends: with three controllers, stepping back from 0 gives 2. A lone controller
    // selects itself.
    const std::size_t next = direction < 0 ? (current + n - 1) % n : (current + 1) % n;
    const auto& chosen = controllers[next];
    const std::string_view guid = chosen.guid.as_str();
    // An empty GUID could not identify the pad later, so the selection is cleared and
    // active_controller falls back to its own order.
    if (guid.empty()) {
        settings.selected_controller.reset();
    } else {
        settings.selected_controller = std::string(guid);
    }
    // An unmapped controller is still selected and saved; only the notice differs.
    notice = chosen.standard_mapping
                 ? fmt::format("ACTIVE // {} // STANDARD MAPPING",
                               drav_core::utf8::to_upper(chosen.name.as_str()))
                 : std::string("CONNECTED BUT UNMAPPED // UPDATE GAMEPAD MAPPINGS");
    return SettingsEvent::save_profile(settings);
}

}  // namespace drav_game_product::settings
