// The binding screens (paging, keyboard and controller capture, conflicts, clearing, restoring,
// the controller cycle) and what the front end draws of the settings (rows, banner, badge).

#include "settings_fixture.h"

#include "drav_game_product/frontend/settings.h"
#include "drav_player_input/binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace settings_bindings_test {

namespace {

using drav_game_product::PlayerSettings;
using drav_game_product::settings::PlayerSettingsMenu;
using drav_game_product::settings::SettingsEvent;
using drav_game_product::settings::SettingsScreen;
using drav_host_api::GamepadAxis;
using drav_host_api::GamepadButton;
using drav_player_input::ActionGroup;
using drav_player_input::ControllerInput;
using drav_player_input::HostKey;
using drav_player_input::KeyboardBinding;
using settings_test::Frame;
using settings_test::opened_menu;
using settings_test::Pad;
using settings_test::step;
using Kind = SettingsEvent::Kind;
using A = drav_player_input::DravAction;
using namespace drav_game_product::settings;

// The row is set after enter, so the caller's row stands whatever selection enter leaves behind.
PlayerSettingsMenu on(SettingsScreen screen, std::size_t row = 0) {
    PlayerSettingsMenu m = opened_menu();
    m.enter(screen);
    m.selection = row;
    return m;
}

// Every check of the binding operations passes for the profile: rebuilding it action by action
// through the validated operations gives it back.
void expect_valid(const drav_player_input::InputBindingProfile& p) {
    // Rebuilding starts from the default profile. A refused step is skipped, leaving the earlier
    // value in place, so a binding the operations reject shows up as a difference in the final
    // comparison.
    drav_player_input::InputBindingProfile rebuilt;
    // The shaping values are part of the profile's equality, so they have to be carried over as
    // well as the bindings.
    auto shaped = rebuilt.with_controller_shaping(p.dead_zone(), p.sensitivity());
    ASSERT_TRUE(shaped);
    rebuilt = *shaped;
    for (std::size_t i = 0; i < drav_player_input::kActionCount; ++i) {
        const auto a = drav_player_input::action::action_at(i);
        auto k = rebuilt.with_keyboard(a, p.keyboard(a));
        if (k) rebuilt = *k;
        auto c = rebuilt.with_controller(a, p.controller(a));
        if (c) rebuilt = *c;
    }
    EXPECT_EQ(rebuilt, p);
    for (std::size_t i = 0; i < drav_player_input::kActionCount; ++i) {
        const auto a = drav_player_input::action::action_at(i);
        // A required action may lack a key or a controller input, but not both, or the player
        // could no longer trigger it.
        if (drav_player_input::action::is_required(a)) {
            EXPECT_TRUE(!p.keyboard(a).empty() || p.controller(a).has_value()) << a;
        }
    }
}

// ---- Pages.

TEST(ActionPages, GroupsPagesLabelsAndNames) {
    // Pages count from 0 while labels count from 1, so page 1 of Flight reads "FLIGHT 2/2". A
    // group that fits on one page, such as Lobby, shows no page count.
    struct Case {
        ActionGroup group;
        std::uint8_t page;
        const char* label;
        std::vector<A> actions;
    };
    const Case cases[] = {
        {ActionGroup::Flight,
         0,
         "FLIGHT 1/2",
         {A::MoveForward, A::MoveReverse, A::StrafeLeft, A::StrafeRight, A::YawLeft}},
        {ActionGroup::Flight, 1, "FLIGHT 2/2", {A::YawRight, A::VerticalThrust, A::Boost}},
        {ActionGroup::Combat,
         1,
         "COMBAT 2/2",
         {A::AimCannonUp, A::AimCannonDown, A::DecoyFlare, A::TogglePrimaryWeapon}},
        {ActionGroup::Lobby, 0, "LOBBY", {A::LobbyReady, A::ChangeTeam}},
        {ActionGroup::Interface,
         2,
         "INTERFACE 3/3",
         {A::ArchiveOrbitDown, A::ArchiveZoomIn, A::ArchiveZoomOut, A::UiCancel,
          A::ArchiveCycleState}},
        {ActionGroup::Media,
         0,
         "MEDIA",
         {A::MusicPrevious, A::MusicNext, A::MusicReplay, A::MusicNowPlaying, A::ToggleRecording}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(action_set_label(c.page, c.group), c.label);
        const auto v = visible_actions(c.group, c.page);
        // The expected order matters as well as the content: a page holds at most five actions, so
        // Flight's eight split into five and three.
        EXPECT_EQ(std::vector<A>(v.begin(), v.end()), c.actions) << c.label;
    }
    // Indexed by the numeric value of ActionGroup, so reordering that enum means reordering this
    // table. The sizes add up to 47, which must equal kActionCount; a new action therefore has to
    // be placed in a group and counted here.
    const std::size_t sizes[] = {8, 9, 8, 2, 15, 5};
    std::size_t total = 0;
    for (std::size_t g = 0; g < 6; ++g) {
        EXPECT_EQ(action_group_size(static_cast<ActionGroup>(g)), sizes[g]);
        total += sizes[g];
    }
    EXPECT_EQ(total, drav_player_input::kActionCount);
    // With five actions to a page, the six groups need 2 + 2 + 2 + 1 + 3 + 1 = 11 pages.
    EXPECT_EQ(action_pages().size(), 11u);
    EXPECT_EQ(action_display_name(A::MenuBack), "Menu / Back");
    EXPECT_EQ(action_display_name(A::ArchiveCycleState), "Archive Cycle Product State");
    EXPECT_EQ(action_display_name(A::DeployableRequest), "Deployable Request");
}

TEST(ActionPages, CycleWrapsAndSelectsTheActionSetRow) {
    // Starting on row 4 makes the jump to row 0 visible. Going back from the first Flight page
    // wraps to Media, and going forward from there wraps to Flight's first page.
    PlayerSettingsMenu m = on(SettingsScreen::Keyboard, 4);
    m.cycle_action_group(-1);
    EXPECT_EQ(m.group, ActionGroup::Media);
    EXPECT_EQ(m.selection, 0u);
    EXPECT_EQ(m.notice, "ACTION SET // MEDIA");
    m.cycle_action_group(1);
    EXPECT_EQ(m.group, ActionGroup::Flight);
    EXPECT_EQ(m.page, 0u);
    std::vector<std::string> seen;
    // Eleven steps are one full turn through the pages, so the last label recorded is the page the
    // loop started from.
    for (int i = 0; i < 11; ++i) {
        EXPECT_TRUE(m.activate_selected({}).is_none());  // ACTIVATE on ACTION SET: next page
        seen.push_back(action_set_label(m.page, m.group));
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"FLIGHT 2/2", "COMBAT 1/2", "COMBAT 2/2", "TACTICAL 1/2",
                                        "TACTICAL 2/2", "LOBBY", "INTERFACE 1/3", "INTERFACE 2/3",
                                        "INTERFACE 3/3", "MEDIA", "FLIGHT 1/2"}));
    // On the controller screen the ACTION SET row is row 3, because three controller settings come
    // before it. Changing the page there must leave the selection on that row, not on row 0 as on
    // the keyboard screen.
    PlayerSettingsMenu c = on(SettingsScreen::Controller, 3);
    c.adjust(1, {});
    EXPECT_EQ(c.selection, 3u);
    EXPECT_EQ(c.page, 1u);
}

// ---- Keyboard capture.

TEST(KeyboardCapture, TheStartingEnterWaitsForItsReleaseThenEnterBinds) {
    PlayerSettingsMenu m = on(SettingsScreen::Keyboard, 1);  // Move Forward
    // The Enter press that activates the row is also a held key in the same frame. It goes into
    // the capture's baseline; otherwise Enter would bind itself the moment listening began.
    EXPECT_TRUE(step(m, Frame{}.press({A::UiActivate}).key(257)).is_none());
    EXPECT_EQ(m.keyboard_capture, A::MoveForward);
    EXPECT_EQ(m.notice, "LISTENING // MOVE FORWARD // ESC CANCELS");
    // Enter is still down, so nothing binds. The empty frame after it is the release that takes
    // 257 out of the baseline, and only the press after that counts as new.
    EXPECT_TRUE(step(m, Frame{}.key(257)).is_none());
    EXPECT_TRUE(step(m, Frame{}).is_none());
    EXPECT_TRUE(m.keyboard_capture);
    const auto e = step(m, Frame{}.key(257));
    EXPECT_EQ(e.kind, Kind::SaveProfile);
    EXPECT_FALSE(m.keyboard_capture);
    EXPECT_EQ(m.settings.bindings.keyboard(A::MoveForward),
              (KeyboardBinding{HostKey::known(257), std::nullopt}));
    EXPECT_EQ(m.notice, "BOUND MOVE FORWARD // ENTER");
    // The event carries the settings to be saved, and they must equal the menu's own, already
    // updated with the new key.
    ASSERT_TRUE(e.settings);
    EXPECT_EQ(*e.settings, m.settings);
}

// A key pressed and let go inside one frame binds as one held for that frame would; a tapped
// Escape cancels.
TEST(KeyboardCapture, AKeyTappedInsideOneFrameBinds) {
    PlayerSettingsMenu m = on(SettingsScreen::Keyboard, 1);  // Move Forward
    // The baseline comes from an empty frame, so no key has to be released before it can bind.
    m.begin_keyboard_capture(A::MoveForward, Frame{}.input().held_keys());
    // The key is not held when the frame ends, so a capture that looked only at held keys would
    // miss it.
    const auto e = step(m, Frame{}.tap(71));
    EXPECT_EQ(e.kind, Kind::SaveProfile);
    EXPECT_EQ(m.settings.bindings.keyboard(A::MoveForward),
              (KeyboardBinding{HostKey::known(71), std::nullopt}));
    // The second capture runs on the same menu, which also shows that a finished capture leaves it
    // ready for another.
    m.begin_keyboard_capture(A::MoveForward, Frame{}.input().held_keys());
    EXPECT_TRUE(step(m, Frame{}.tap(256)).is_none());
    EXPECT_FALSE(m.keyboard_capture);
    EXPECT_EQ(m.notice, "KEYBOARD REMAP CANCELLED");
}

TEST(KeyboardCapture, BaselineKeysHeldAtTheStartAreIgnoredUntilReleased) {
    PlayerSettingsMenu m = on(SettingsScreen::Keyboard, 2);  // Reverse
    // Keys 70 and 71 are held when listening starts, so both are in the baseline and stay ignored
    // while they remain down.
    m.begin_keyboard_capture(A::MoveReverse, Frame{}.key(70).key(71).input().held_keys());
    // 71 was held at the start; 72 is new. Key code order decides among new keys.
    m.previous_keys = Frame{}.key(70).key(71).input().held_keys();
    // Keys 80 and 72 are both new. The lower code wins, so 72 binds even though 80 was added to
    // the frame first.
    EXPECT_EQ(step(m, Frame{}.key(70).key(71).key(80).key(72)).kind, Kind::SaveProfile);
    EXPECT_EQ(m.settings.bindings.keyboard(A::MoveReverse).primary, HostKey::known(72));
    // Not bindable (key 1) is skipped.
    PlayerSettingsMenu n = on(SettingsScreen::Keyboard, 2);
    n.begin_keyboard_capture(A::MoveReverse, {});
    // The key is new but cannot be bound, so the capture neither ends nor reports an error; it
    // goes on listening.
    EXPECT_TRUE(step(n, Frame{}.key(1)).is_none());
    EXPECT_TRUE(n.keyboard_capture);
}

TEST(KeyboardCapture, EscapeCancelsExceptForMenuBack) {
    PlayerSettingsMenu m = on(SettingsScreen::Keyboard, 1);
    m.begin_keyboard_capture(A::MoveForward, {});
    // A copy for comparison: cancelling must leave the whole settings object as it was, not just
    // this one binding.
    const auto before = m.settings;
    EXPECT_TRUE(step(m, Frame{}.key(256)).is_none());
    EXPECT_FALSE(m.keyboard_capture);
    EXPECT_EQ(m.notice, "KEYBOARD REMAP CANCELLED");
    EXPECT_EQ(m.settings, before);
    // A lower new key decides before ESC.
    PlayerSettingsMenu low = on(SettingsScreen::Keyboard, 1);
    low.begin_keyboard_capture(A::MoveForward, {});
    // New keys are examined in code order, so 77 is reached before Escape at 256 and binds. Escape
    // cancels only when no lower bindable key arrives in the same frame.
    EXPECT_EQ(step(low, Frame{}.key(256).key(77)).kind, Kind::SaveProfile);
    EXPECT_EQ(low.settings.bindings.keyboard(A::MoveForward).primary, HostKey::known(77));

    PlayerSettingsMenu back = opened_menu();
    back.enter(SettingsScreen::Keyboard);
    // Menu / Back may itself be bound to Escape, so for this action 256 is taken as a key and does
    // not cancel.
    back.begin_keyboard_capture(A::MenuBack, {});
    EXPECT_EQ(step(back, Frame{}.key(256)).kind, Kind::SaveProfile);
    EXPECT_EQ(back.settings.bindings.keyboard(A::MenuBack).primary, HostKey::known(256));
    EXPECT_EQ(back.notice, "BOUND MENU / BACK // ESC");
}

TEST(KeyboardCapture, ConflictsInTheDomainMoveAndOtherDomainsKeepTheirKeys) {
    // Each row binds one key to `action` through a capture, then compares both actions' keys and
    // the notice. Where `other` is the same as `action`, its expected value is not checked.
    struct Case {
        const char* name;
        A action;
        std::uint16_t key;
        A other;
        // An empty binding here means the other action lost its only key. A nullopt primary with a
        // secondary means that just the primary was taken.
        KeyboardBinding other_after;
        KeyboardBinding action_after;
        const char* notice;
    };
    // Boost starts with B (66) and Shift (340). Binding C (67) replaces the primary and keeps 340
    // as secondary, while binding 340 itself makes it the primary and drops the duplicate
    // secondary. Archive Zoom In loses 61 but keeps 334 in the secondary slot; it does not move up
    // to primary.
    const Case cases[] = {
        {"Q from Acquire Target",
         A::MoveForward,
         81,
         A::AcquireTarget,
         {},
         {HostKey::known(81), std::nullopt},
         "BOUND Q // REMOVED CONFLICT FROM ACQUIRE TARGET"},
        // R is Guided Ordnance (gameplay), Ready (lobby) and Archive Cycle (interface).
        {"R inside the lobby",
         A::ChangeTeam,
         82,
         A::LobbyReady,
         {},
         {HostKey::known(82), std::nullopt},
         "BOUND R // REMOVED CONFLICT FROM READY / UNREADY"},
        {"E only in another domain",
         A::ChangeTeam,
         69,
         A::CycleWarhead,
         {HostKey::known(69), std::nullopt},
         {HostKey::known(69), std::nullopt},
         "BOUND CHANGE TEAM // E"},
        {"secondary kept",
         A::Boost,
         67,
         A::DecoyFlare,
         {},
         {HostKey::known(67), HostKey::known(340)},
         "BOUND C // REMOVED CONFLICT FROM DECOY FLARE"},
        {"secondary equal to the key drops",
         A::Boost,
         340,
         A::Boost,
         {HostKey::known(340), std::nullopt},
         {HostKey::known(340), std::nullopt},
         "BOUND BOOST // SHIFT"},
        {"own primary again keeps the secondary",
         A::UiActivate,
         257,
         A::UiActivate,
         {},
         {HostKey::known(257), HostKey::known(335)},
         "BOUND ACTIVATE // ENTER"},
        {"other keeps its secondary in place",
         A::ArchiveZoomOut,
         61,
         A::ArchiveZoomIn,
         {std::nullopt, HostKey::known(334)},
         {HostKey::known(61), HostKey::known(333)},
         "BOUND KEY 61 // REMOVED CONFLICT FROM ARCHIVE ZOOM IN"},
    };
    for (const auto& c : cases) {
        PlayerSettingsMenu m = on(SettingsScreen::Keyboard);
        // An empty baseline makes the key in the next frame count as newly pressed, so one step is
        // enough to bind it.
        m.begin_keyboard_capture(c.action, {});
        const auto e = step(m, Frame{}.key(c.key));
        EXPECT_EQ(e.kind, Kind::SaveProfile) << c.name;
        EXPECT_EQ(m.settings.bindings.keyboard(c.action), c.action_after) << c.name;
        // When a row names the same action twice, action_after has already covered it.
        if (c.other != c.action) {
            EXPECT_EQ(m.settings.bindings.keyboard(c.other), c.other_after) << c.name;
        }
        EXPECT_EQ(m.notice, c.notice) << c.name;
        // Taking a key from another action must not leave a profile that the validated operations
        // would refuse.
        expect_valid(m.settings.bindings);
    }
    // Other domains keep R when the lobby takes it.
    PlayerSettingsMenu r = on(SettingsScreen::Keyboard);
    r.begin_keyboard_capture(A::ChangeTeam, {});
    step(r, Frame{}.key(82));
    // A key is taken only from actions in the same domain, so after Change Team takes R from
    // Ready, key 82 still serves gameplay and the interface.
    EXPECT_EQ(r.settings.bindings.keyboard(A::GuidedOrdnance).primary, HostKey::known(82));
    EXPECT_EQ(r.settings.bindings.keyboard(A::ArchiveCycleState).primary, HostKey::known(82));
}

TEST(KeyboardCapture, ARequiredActionsLastKeyIsSharedNotTaken) {
    PlayerSettingsMenu m = on(SettingsScreen::Keyboard);
    // A reference into the live settings, so the assignments below change the menu's own bindings
    // before the capture starts.
    auto& b = m.settings.bindings;
    // The controller input goes first and then the keys are cut to one, which leaves key 265 as
    // the sole input of a required action. Taking it away would leave UiUp unreachable.
    b = *b.with_controller(A::UiUp, std::nullopt);
    b = *b.with_keyboard(A::UiUp, {HostKey::known(265), std::nullopt});
    m.begin_keyboard_capture(A::ArchiveOrbitUp, {});
    const auto e = step(m, Frame{}.key(265));
    EXPECT_EQ(e.kind, Kind::SaveProfile);
    // Both actions are expected to hold 265 afterwards: the new binding is granted, and the
    // required action keeps its key although the two would otherwise conflict.
    EXPECT_EQ(m.settings.bindings.keyboard(A::UiUp),
              (KeyboardBinding{HostKey::known(265), std::nullopt}));
    EXPECT_EQ(m.settings.bindings.keyboard(A::ArchiveOrbitUp),
              (KeyboardBinding{HostKey::known(265), std::nullopt}));
    // The notice has the plain form without "REMOVED CONFLICT", because nothing was taken from
    // UiUp.
    EXPECT_EQ(m.notice, "BOUND ARCHIVE ORBIT UP // UP");
    ASSERT_TRUE(e.settings);
    expect_valid(e.settings->bindings);
    // The saved line reads back with both actions on the key.
    const auto read = PlayerSettings::decode(e.settings->encode());
    ASSERT_TRUE(read);
    // Decoding must accept the shared key too. A reader that resolved duplicates by itself would
    // lose one of the two bindings on the next load.
    EXPECT_EQ(read->bindings.keyboard(A::UiUp), e.settings->bindings.keyboard(A::UiUp));
    EXPECT_EQ(read->bindings.keyboard(A::ArchiveOrbitUp),
              e.settings->bindings.keyboard(A::ArchiveOrbitUp));
}

// ---- Controller capture.

Pad pad(std::string name, std::string guid, bool mapping) {
    // Only the name, the GUID and the mapping flag are set; the remaining fields keep the
    // fixture's defaults.
    Pad p;
    p.name = std::move(name);
    p.guid = std::move(guid);
    p.mapping = mapping;
    return p;
}

// Without an argument this gives one connected pad that has a standard mapping and nothing
// pressed, so tests need state only what differs from that.
Frame with_pad(Pad pad = {}) {
    Frame f;
    f.pads.push_back(std::move(pad));
    return f;
}

TEST(ControllerCapture, ButtonsBindAndConflictsMove) {
    // The action rows begin at 4 on this screen, after three controller settings and the ACTION
    // SET row.
    PlayerSettingsMenu m = on(SettingsScreen::Controller, 4);  // Move Forward
    // Activating through step also records what the pad holds at that moment. Nothing is held
    // here, so the North press in the next frame counts as new.
    EXPECT_TRUE(step(m, with_pad().press({A::UiActivate})).is_none());
    EXPECT_EQ(m.controller_capture, A::MoveForward);
    EXPECT_EQ(m.notice, "LISTENING // MOVE FORWARD // PRESS A BUTTON OR MOVE AN AXIS");
    Pad north;
    north.buttons = 1u << 3;  // North: Deployable Request's default
    const auto e = step(m, with_pad(north));
    EXPECT_EQ(e.kind, Kind::SaveProfile);
    EXPECT_FALSE(m.controller_capture);
    EXPECT_EQ(m.settings.bindings.controller(A::MoveForward),
              ControllerInput::button(GamepadButton::North));
    // A conflicting controller input moves like a key does: the former owner ends up with no
    // controller input at all.
    EXPECT_EQ(m.settings.bindings.controller(A::DeployableRequest), std::nullopt);
    EXPECT_EQ(m.notice, "BOUND ACTION // REMOVED CONFLICT FROM DEPLOYABLE REQUEST");

    // Without a conflict the notice names the input.
    PlayerSettingsMenu n = on(SettingsScreen::Controller);
    // Calling the commit step directly skips the capture and tests the binding and its notice
    // alone. The input's name appears in capitals with its direction, hence "LEFTTRIGGER -".
    EXPECT_EQ(n.commit_controller_binding(A::CaptureHangar,
                                          ControllerInput::axis_negative(GamepadAxis::LeftTrigger))
                  .kind,
              Kind::SaveProfile);
    EXPECT_EQ(n.notice, "BOUND CAPTURE HANGAR // LEFTTRIGGER -");
}

TEST(ControllerCapture, AStickHeldAtTheStartMustReturnBeforeItCounts) {
    // The threshold is 0.35 in either direction. The stick starts at -0.9, so it is ignored there,
    // at -0.5 and at -0.9 again. At -0.2 it is back inside the threshold and counts once more, so
    // the next -0.9 binds the negative LeftY direction.
    PlayerSettingsMenu m = on(SettingsScreen::Controller, 4);
    Pad held;
    held.axes[1] = -0.9f;
    held.buttons = 1u << 0;
    m.begin_controller_capture(A::CaptureHangar, with_pad(held).input());
    // Buttons have a baseline of their own, kept as a bit mask. South is bit 0, so holding it
    // gives 1.
    EXPECT_EQ(m.button_baseline, 1u);
    EXPECT_TRUE(step(m, with_pad(held)).is_none());
    Pad half = held;
    half.axes[1] = -0.5f;  // still beyond 0.35
    EXPECT_TRUE(step(m, with_pad(half)).is_none());
    // Easing off to -0.5 and pushing out again is not a return to rest. Without this step, a check
    // that only looked for movement would still pass.
    EXPECT_TRUE(step(m, with_pad(held)).is_none());
    Pad rest = held;
    rest.axes[1] = -0.2f;  // back inside 0.35
    EXPECT_TRUE(step(m, with_pad(rest)).is_none());
    EXPECT_TRUE(m.controller_capture);
    const auto e = step(m, with_pad(held));
    EXPECT_EQ(e.kind, Kind::SaveProfile);
    EXPECT_EQ(m.settings.bindings.controller(A::CaptureHangar),
              ControllerInput::axis_negative(GamepadAxis::LeftY));
    // Negative LeftY was bound to Move Forward, so binding it to Capture Hangar clears it there.
    EXPECT_EQ(m.settings.bindings.controller(A::MoveForward), std::nullopt);
    // The held South button never bound: the axis won once it came back.
    EXPECT_EQ(m.notice, "BOUND ACTION // REMOVED CONFLICT FROM MOVE FORWARD");
}

TEST(ControllerCapture, EndsOnEscapeAndDisconnectAndWaitsWithoutAState) {
    PlayerSettingsMenu m = on(SettingsScreen::Controller, 4);
    m.begin_controller_capture(A::MoveForward, with_pad().input());
    // The pad is connected but delivers no state this frame. That is not a disconnect, so the
    // capture has to stay open.
    Pad stateless;
    stateless.state = false;
    EXPECT_TRUE(step(m, with_pad(stateless)).is_none());
    EXPECT_TRUE(m.controller_capture);
    // ESC held (not newly pressed) ends the capture.
    m.previous_keys = Frame{}.key(256).input().held_keys();
    // The keyboard capture reacts to newly pressed keys, but here a held Escape is enough. It is
    // already in previous_keys, so a check for new presses would miss it.
    EXPECT_TRUE(step(m, with_pad().key(256)).is_none());
    EXPECT_FALSE(m.controller_capture);
    EXPECT_EQ(m.notice, "CONTROLLER REMAP CANCELLED");

    PlayerSettingsMenu d = on(SettingsScreen::Controller, 4);
    d.begin_controller_capture(A::MoveForward, with_pad().input());
    // A frame with no pads at all is a disconnect. It ends the capture with a notice of its own
    // and leaves the settings at their defaults.
    EXPECT_TRUE(step(d, Frame{}).is_none());
    EXPECT_FALSE(d.controller_capture);
    EXPECT_EQ(d.notice, "CONTROLLER DISCONNECTED");
    EXPECT_EQ(d.settings, PlayerSettings{});
}

TEST(ControllerCapture, StartRefusals) {
    PlayerSettingsMenu none = on(SettingsScreen::Controller, 4);
    // Row 4 is an action row, so activating it would normally start listening. With no pad there
    // is nothing to listen to, and the refusal is told through the notice.
    none.activate_selected(Frame{}.input());
    EXPECT_FALSE(none.controller_capture);
    EXPECT_EQ(none.notice, "NO CONTROLLER DETECTED // PAIR A STANDARD GAMEPAD");
    Pad unmapped;
    unmapped.mapping = false;
    unmapped.state = false;
    PlayerSettingsMenu u = on(SettingsScreen::Controller, 4);
    // Here a pad is connected, so the notice differs from the one for no controller: what is
    // lacking is the standard mapping.
    u.activate_selected(with_pad(unmapped).input());
    EXPECT_FALSE(u.controller_capture);
    EXPECT_EQ(u.notice, "CONTROLLER HAS NO STANDARD GAMEPAD MAP");
}

TEST(ControllerCapture, ARequiredActionsOnlyInputIsShared) {
    PlayerSettingsMenu m = on(SettingsScreen::Controller);
    auto& b = m.settings.bindings;
    // Removing the keys of UiUp leaves DpadUp as the only input of this required action, the
    // mirror image of the keyboard case.
    b = *b.with_keyboard(A::UiUp, {});
    // Archive Orbit Up gets DpadUp and UiUp keeps it. The notice names the input, the form used
    // when no conflict was removed.
    const auto e = m.commit_controller_binding(A::ArchiveOrbitUp,
                                               ControllerInput::button(GamepadButton::DpadUp));
    EXPECT_EQ(e.kind, Kind::SaveProfile);
    EXPECT_EQ(m.settings.bindings.controller(A::UiUp),
              ControllerInput::button(GamepadButton::DpadUp));
    EXPECT_EQ(m.settings.bindings.controller(A::ArchiveOrbitUp),
              ControllerInput::button(GamepadButton::DpadUp));
    EXPECT_EQ(m.notice, "BOUND ARCHIVE ORBIT UP // DPADUP");
    expect_valid(m.settings.bindings);
}

// ---- Clearing, restoring and the controller cycle.

TEST(Bindings, DeleteClearsOnlyActionRowsAndKeepsRequiredActions) {
    // Row 1 is the first action row, below ACTION SET, so the delete press applies to Move
    // Forward.
    PlayerSettingsMenu m = on(SettingsScreen::Keyboard, 1);
    EXPECT_EQ(step(m, Frame{}.press({A::UiDelete})).kind, Kind::SaveProfile);
    EXPECT_EQ(m.settings.bindings.keyboard(A::MoveForward), KeyboardBinding{});
    EXPECT_EQ(m.notice, "CLEARED BINDING // MOVE FORWARD");
    // Labels are indexed by row, so entry 1 is the same row that was cleared.
    EXPECT_EQ(m.labels({})[1], "MOVE FORWARD // UNBOUND");

    PlayerSettingsMenu back = on(SettingsScreen::Keyboard, 1);
    // Only the group changes; page 0 and row 1 stay, which now select Menu / Back. Clearing it is
    // refused with a notice, without an event and without touching the settings.
    back.group = ActionGroup::Interface;
    const auto before = back.settings;
    EXPECT_TRUE(back.clear_selected_binding().is_none());
    EXPECT_EQ(back.notice, "MENU / BACK IS REQUIRED");
    EXPECT_EQ(back.settings, before);

    PlayerSettingsMenu pad = on(SettingsScreen::Controller, 4);
    EXPECT_EQ(pad.clear_selected_binding().kind, Kind::SaveProfile);
    EXPECT_EQ(pad.settings.bindings.controller(A::MoveForward), std::nullopt);
    // Clearing on the controller screen removes only the controller half, so Move Forward can
    // still be used with W (87).
    EXPECT_EQ(pad.settings.bindings.keyboard(A::MoveForward).primary, HostKey::known(87));

    // Not on other rows or screens.
    const std::pair<SettingsScreen, std::size_t> others[] = {{SettingsScreen::Keyboard, 0},
                                                             {SettingsScreen::Keyboard, 6},
                                                             {SettingsScreen::Controller, 3},
                                                             {SettingsScreen::Controller, 9},
                                                             {SettingsScreen::Audio, 1}};
    // Rows 0 and 3 are the ACTION SET rows of their screens. Rows 6 and 9 restore the defaults,
    // following the five actions of the first Flight page. The Audio screen has no bindings.
    // Delete does nothing on these, not even changing the notice.
    for (const auto& [screen, row] : others) {
        PlayerSettingsMenu o = on(screen, row);
        const std::string notice = o.notice;
        EXPECT_TRUE(o.clear_selected_binding().is_none());
        EXPECT_EQ(o.notice, notice);
        EXPECT_EQ(o.settings, PlayerSettings{});
    }
}

TEST(Bindings, EachResetKeepsTheOtherHalfAndTheController) {
    PlayerSettingsMenu m = on(SettingsScreen::Keyboard, 6);
    // This reference is read after both resets, so the checks see the menu's current bindings and
    // not a copy taken earlier.
    auto& b = m.settings.bindings;
    b = *b.with_keyboard(A::Boost, {HostKey::known(70), std::nullopt});
    b = *b.with_controller(A::Boost, ControllerInput::button(GamepadButton::Guide));
    b = *b.with_controller_shaping(0.3f, 1.5f);
    m.settings.selected_controller = "pad-7";
    // On the first Flight page row 6 is the restore row: ACTION SET is row 0 and the five actions
    // take rows 1 to 5.
    EXPECT_EQ(m.activate_selected({}).kind, Kind::SaveProfile);
    EXPECT_EQ(m.notice, "KEYBOARD CONTROLS RESTORED TO DEFAULTS");
    EXPECT_EQ(b.keyboard(A::Boost), (KeyboardBinding{HostKey::known(66), HostKey::known(340)}));
    EXPECT_EQ(b.controller(A::Boost), ControllerInput::button(GamepadButton::Guide));
    // Dead zone and sensitivity belong to the controller half, so restoring the keyboard leaves
    // 0.3 in place.
    EXPECT_EQ(b.dead_zone(), 0.3f);
    EXPECT_EQ(m.settings.selected_controller, "pad-7");

    // The keyboard is changed again so that the controller reset has something it could wrongly
    // overwrite.
    b = *b.with_keyboard(A::Boost, {HostKey::known(70), std::nullopt});
    m.enter(SettingsScreen::Controller);
    // Four rows come before the five actions here, so the restore row is 9 and not 6. It is set
    // after enter, which may move the selection.
    m.selection = 9;
    EXPECT_EQ(m.activate_selected({}).kind, Kind::SaveProfile);
    EXPECT_EQ(m.notice, "CONTROLLER CONTROLS RESTORED TO DEFAULTS");
    EXPECT_EQ(b.controller(A::Boost), ControllerInput::button(GamepadButton::South));
    // Restoring the controller also brings back its shaping, from 0.3 to 0.22 and from 1.5 to 1.0,
    // but the chosen controller stays, since it is not part of the bindings.
    EXPECT_EQ(b.dead_zone(), 0.22f);
    EXPECT_EQ(b.sensitivity(), 1.0f);
    EXPECT_EQ(b.keyboard(A::Boost), (KeyboardBinding{HostKey::known(70), std::nullopt}));
    EXPECT_EQ(m.settings.selected_controller, "pad-7");
    // Both resets together give the default bindings.
    m.reset_keyboard();
    EXPECT_EQ(b, drav_player_input::InputBindingProfile{});
}

TEST(Bindings, ControllerCycleAndActiveController) {
    // The third pad is unmapped on purpose: it can still be chosen in the cycle, and only the
    // notice changes.
    Frame three;
    three.pads = {pad("Pad A", "guid-a", true), pad("Pad B", "guid-b", true),
                  pad("Pad C", "guid-c", false)};
    PlayerSettingsMenu m = on(SettingsScreen::Controller, 0);
    EXPECT_EQ(m.labels(three.input())[0], "ACTIVE CONTROLLER // Pad A");
    // No controller is saved yet, so the step starts from the active one, Pad A, and lands on Pad
    // B. The choice is stored by GUID, not by position in the list.
    EXPECT_EQ(step(m, three.value(A::UiRight, 1.0f)).kind, Kind::SaveProfile);
    EXPECT_EQ(m.settings.selected_controller, "guid-b");
    EXPECT_EQ(m.notice, "ACTIVE // PAD B // STANDARD MAPPING");
    EXPECT_EQ(m.labels(three.input())[0], "ACTIVE CONTROLLER // Pad B");
    EXPECT_EQ(m.adjust(1, three.input()).kind, Kind::SaveProfile);
    EXPECT_EQ(m.notice, "CONNECTED BUT UNMAPPED // UPDATE GAMEPAD MAPPINGS");
    EXPECT_EQ(m.activate_selected(three.input()).kind, Kind::SaveProfile);  // wraps
    EXPECT_EQ(m.settings.selected_controller, "guid-a");
    // Stepping back from the first pad wraps to the last, guid-c, just as stepping forward from
    // the last wrapped to guid-a.
    m.adjust(-1, three.input());
    EXPECT_EQ(m.settings.selected_controller, "guid-c");

    PlayerSettingsMenu none = on(SettingsScreen::Controller, 0);
    // With no pads there is nothing to step through, so the call returns no event and explains
    // itself in the notice.
    EXPECT_TRUE(none.adjust(1, {}).is_none());
    EXPECT_EQ(none.notice, "NO CONTROLLER DETECTED // PAIR A STANDARD GAMEPAD");

    // Without a saved GUID the first mapped controller is active, else the first.
    Frame unmapped_first;
    unmapped_first.pads = {pad("Raw", "raw", false), pad("Mapped", "mapped", true)};
    std::optional<std::string> no_guid;
    EXPECT_EQ(active_controller(unmapped_first.input(), no_guid)->name.as_str(), "Mapped");
    // A saved GUID that is connected wins even over a mapped pad. A saved GUID that is not
    // connected, such as "gone", is passed over and the choice falls back to the first mapped pad.
    EXPECT_EQ(active_controller(unmapped_first.input(), std::string("raw"))->name.as_str(), "Raw");
    EXPECT_EQ(active_controller(unmapped_first.input(), std::string("gone"))->name.as_str(),
              "Mapped");
    Frame raw_only;
    raw_only.pads = {pad("Raw", "raw", false)};
    EXPECT_EQ(active_controller(raw_only.input(), no_guid)->name.as_str(), "Raw");
    // With no pads the result is null, so callers have to check it before reading a name.
    EXPECT_EQ(active_controller(Frame{}.input(), no_guid), nullptr);
}

// ---- Presentation.

TEST(SettingsPresentation, RowsSplitAtTheFirstSeparatorWithHints) {
    PlayerSettingsMenu m = on(SettingsScreen::MusicLibrary);
    // The track index counts from 0 and the row from 1, so index 2 shows as "TRACK 3/15".
    m.library_track = 2;
    m.tracks[2].title = "Title";
    m.tracks[2].artist = "Artist";
    // The duration is cut to whole seconds, not rounded: 185.7 seconds is 3 minutes and 5.7
    // seconds, shown as 3:05.
    m.tracks[2].duration_seconds = 185.7f;
    const auto rows = m.presentation_rows({});
    ASSERT_EQ(rows.size(), 8u);
    // Only the first separator divides label from value. The later ones stay in the value, which
    // is why "TITLE // ARTIST // 3:05" remains whole.
    EXPECT_EQ(rows[0], (SettingsRowPresentation{"TRACK 3/15", "TITLE // ARTIST // 3:05",
                                                "LEFT/RIGHT chooses one soundtrack entry"}));
    EXPECT_EQ(rows[7].hint, "Return to Audio");

    PlayerSettingsMenu lobby = on(SettingsScreen::Keyboard);
    lobby.group = ActionGroup::Lobby;
    const auto k = lobby.presentation_rows({});
    // Lobby has two actions, so the keyboard screen has ACTION SET, two actions, restore and back:
    // five rows. The restore and back rows move with the length of the page, so they cannot be
    // found by a fixed index.
    ASSERT_EQ(k.size(), 5u);
    EXPECT_EQ(k[0].hint, "LEFT/RIGHT changes category or page");
    EXPECT_EQ(k[1], (SettingsRowPresentation{"READY / UNREADY", "R",
                                             "Select, then press a key; conflicts move to the new "
                                             "action"}));
    EXPECT_EQ(k[3], (SettingsRowPresentation{"RESTORE KEYBOARD DEFAULTS", "RESET",
                                             "Reset all keyboard bindings"}));
    EXPECT_EQ(k[4], (SettingsRowPresentation{"BACK", "ESC", "Return to Settings"}));

    // Only the screen field changes, so the Lobby group stays selected. Four leading rows, two
    // actions, restore and back make eight.
    lobby.screen = SettingsScreen::Controller;
    const auto c = lobby.presentation_rows({});
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[2].hint, "Scales mapped analogue input");
    EXPECT_EQ(c[5].hint, "Select, then press a button or move an axis");
    EXPECT_EQ(c[6].hint, "Reset bindings, sensitivity and dead zone");
    EXPECT_EQ(c[7].hint, "Return to Settings");

    PlayerSettingsMenu camera = on(SettingsScreen::CockpitCamera);
    // The expected text contains an en dash and a degree sign, written as escapes so that the test
    // does not depend on the encoding of the source file.
    EXPECT_EQ(camera.presentation_rows({})[0].hint,
              "60\u2013100 degrees; applies to the VU-R2 first-person view");
    EXPECT_EQ(camera.presentation_rows({})[0].value, "72\u00b0");
}

TEST(SettingsPresentation, ControllerBannerAndBadge) {
    // On this screen the badge reports the connection: tone 2 goes with offline and tone 1 with
    // online.
    PlayerSettingsMenu m = on(SettingsScreen::Controller);
    EXPECT_EQ(m.presentation_badge({}), (SettingsBadgePresentation{"CONTROLLER OFFLINE", 2}));
    EXPECT_EQ(m.presentation_banner({}),
              (SettingsBannerPresentation{"NO CONTROLLER DETECTED",
                                          "Pair a controller in operating-system Bluetooth "
                                          "settings; hot-plug discovery needs no restart.",
                                          2}));
    Frame unmapped;
    unmapped.pads = {pad("dualsense \u00df", "u1", false)};
    // A connected pad without a mapping still counts as offline for the badge, while the banner
    // names it and explains why.
    EXPECT_EQ(m.presentation_badge(unmapped.input()),
              (SettingsBadgePresentation{"CONTROLLER OFFLINE", 2}));
    // Capitals follow Unicode rules, so the sharp s becomes "SS" and the title is one letter
    // longer than the name.
    EXPECT_EQ(m.presentation_banner(unmapped.input()),
              (SettingsBannerPresentation{"DUALSENSE SS",
                                          "Connected without a standard mapping. Keyboard remains "
                                          "active and authoritative.",
                                          2}));
    // The row label keeps the name as the pad reports it; only the banner title is put in
    // capitals.
    EXPECT_EQ(m.labels(unmapped.input())[0], "ACTIVE CONTROLLER // dualsense \u00df");
    // A name or GUID whose bytes are not UTF-8 counts as empty text.
    Frame broken;
    // The bytes 0xff and 0xfe never occur in UTF-8, and 0xc3 opens a two-byte sequence whose
    // second byte is absent.
    broken.pads = {pad("\xff\xfe", "\xc3", true)};
    EXPECT_EQ(m.labels(broken.input())[0], "ACTIVE CONTROLLER // ");
    EXPECT_EQ(m.presentation_banner(broken.input())->title, "");
    PlayerSettingsMenu cycle = on(SettingsScreen::Controller);
    cycle.settings.selected_controller = "pad-9";
    // With a single pad the cycle lands on that pad again and still saves. Its GUID counts as
    // empty, so the old "pad-9" is replaced by no selection, not by an empty string.
    EXPECT_EQ(cycle.adjust(1, broken.input()).kind, Kind::SaveProfile);
    EXPECT_EQ(cycle.settings.selected_controller, std::nullopt);
    Frame mapped = with_pad();
    EXPECT_EQ(m.presentation_badge(mapped.input()),
              (SettingsBadgePresentation{"CONTROLLER ONLINE", 1}));
    EXPECT_EQ(m.presentation_banner(mapped.input())->detail,
              "STANDARD GAMEPAD MAPPING READY // KEYBOARD REMAINS ACTIVE");
    EXPECT_EQ(m.presentation_banner(mapped.input())->tone, 1);
    m.enter(SettingsScreen::Audio);
    // Away from the controller screen the badge no longer depends on the pad, and the Audio screen
    // has no banner at all.
    EXPECT_EQ(m.presentation_badge(mapped.input()),
              (SettingsBadgePresentation{"LOCAL PROFILE", 1}));
    EXPECT_FALSE(m.presentation_banner({}));
}

TEST(SettingsPresentation, RecordingBannersByState) {
    using State = drav_host_api::GameplayRecordingState;
    // The detail shown when there is neither a status text nor a clip to report.
    const std::string scope = "Only this game window is captured. Nothing uploads automatically.";
    struct Case {
        State state;
        const char* status;
        const char* clip;
        const char* title;
        std::string detail;
        std::uint8_t tone;
    };
    // A status made only of white space counts as absent, including the ideographic space U+3000.
    // Recording therefore falls back to the scope text and Finalizing to its clip. A status with
    // real text is shown untrimmed, so "  Disk full " keeps its spaces.
    const Case cases[] = {
        {State::Unavailable, "", "", "GAMEPLAY CAPTURE // UNAVAILABLE", scope, 2},
        {State::Ready, "", "clips/a.mp4", "GAMEPLAY CAPTURE // READY",
         "LOCAL CLIP READY // clips/a.mp4", 1},
        {State::Preparing, "Starting", "", "GAMEPLAY CAPTURE // PREPARING", "Starting", 1},
        {State::Recording, "\t\u3000 \n", "", "\u25cf  GAMEPLAY CAPTURE // RECORDING", scope, 0},
        {State::Finalizing, "\t\u3000", "x.mp4", "GAMEPLAY CAPTURE // FINALIZING",
         "LOCAL CLIP READY // x.mp4", 0},
        {State::Failed, "  Disk full ", "", "GAMEPLAY CAPTURE // NEEDS ATTENTION", "  Disk full ",
         2},
    };
    for (const auto& c : cases) {
        PlayerSettingsMenu m = on(SettingsScreen::Recording);
        // The recording fields are written straight into the menu, so no recorder has to run to
        // reach these states.
        m.recording.state = c.state;
        m.recording.status_detail = c.status;
        m.recording.latest_clip = c.clip;
        EXPECT_EQ(m.presentation_banner({}),
                  (SettingsBannerPresentation{c.title, c.detail, c.tone}))
            << c.title;
    }
}

TEST(SettingsPresentation, ClipLibraryMusicAndFixedBanners) {
    PlayerSettingsMenu clips = on(SettingsScreen::ClipLibrary);
    EXPECT_EQ(clips.presentation_banner({}),
              (SettingsBannerPresentation{
                  "NO FINISHED CLIP",
                  "Finish a recording before Reveal or Share becomes available.", 0}));
    // The title is the part after the last slash, in capitals, and the accented letter is
    // converted too.
    clips.recording.latest_clip = "/home/p/Recordings/run\u00e9.mp4";
    EXPECT_EQ(clips.presentation_banner({}),
              (SettingsBannerPresentation{"RUN\u00c9.MP4",
                                          "LOCAL ONLY // REVEAL, OPEN OR SHARE EXPLICITLY", 1}));
    // A path ending in a slash has no file name, so it is treated as if there were no clip. The
    // next case has no slash, so the whole text is the name.
    clips.recording.latest_clip = "clips/";
    EXPECT_EQ(clips.presentation_banner({})->title, "NO FINISHED CLIP");
    clips.recording.latest_clip = "plain.mp4";
    EXPECT_EQ(clips.presentation_banner({})->title, "PLAIN.MP4");

    PlayerSettingsMenu music = on(SettingsScreen::MusicLibrary);
    EXPECT_EQ(music.presentation_banner({}),
              (SettingsBannerPresentation{
                  "SCORE STANDBY",
                  "Choose an enabled track or return to an active music situation.", 2}));
    // Times are cut to whole seconds: 65.5 becomes 1:05 and 157.76 becomes 2:37. The fields hold
    // the track index, the position and the length, in that order.
    music.now_playing = drav_game_product::music::MusicNowPlaying{
        0, 65.5f, 157.76f, drav_game_product::music::MusicSituation::Combat, false};
    EXPECT_EQ(music.presentation_banner({}),
              (SettingsBannerPresentation{
                  "DRAVMARK DUB", "NOW PLAYING // COMBAT // 1:05 / 2:37 // TEST ARTIST", 1}));
    // The library has 15 tracks, indexed 0 to 14, so 15 is the first index out of range. The
    // banner must fall back to standby and not look the track up.
    music.now_playing->track = 15;  // beyond the library
    EXPECT_EQ(music.presentation_banner({})->title, "SCORE STANDBY");

    PlayerSettingsMenu main = on(SettingsScreen::Main);
    // The Main and PlayerName banners are fixed texts, so a default input is enough to read them.
    EXPECT_EQ(main.presentation_banner({})->title, "PLAYER SETTINGS // MODE-SAFE IDENTITY");
    EXPECT_EQ(main.presentation_banner({})->tone, 0);
    main.enter(SettingsScreen::PlayerName);
    EXPECT_EQ(main.presentation_banner({})->title, "LOCAL/LAN NAME // 24 GRAPHEMES MAXIMUM");
}

}  // namespace

}  // namespace settings_bindings_test
