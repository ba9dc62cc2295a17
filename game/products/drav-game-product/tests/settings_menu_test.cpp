// The settings menu: arming, navigation and the screen graph, hold-to-repeat, every screen's
// rows with their ranges, the music library, the name editor and the label functions.

#include "settings_fixture.h"

#include "drav_game_product/frontend/settings.h"

#include "drav_core/utf8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace settings_menu_test {

namespace {

using drav_game_product::PlayerSettings;
using drav_game_product::music::GameMusicCommand;
using drav_game_product::settings::PlayerSettingsMenu;
using drav_game_product::settings::RecordingLibraryAction;
using drav_game_product::settings::SettingsEvent;
using drav_game_product::settings::SettingsHorizontalRepeat;
using drav_game_product::settings::SettingsScreen;
using settings_test::Frame;
using settings_test::opened_menu;
using settings_test::step;
using Kind = SettingsEvent::Kind;
using A = drav_player_input::DravAction;
using namespace drav_game_product::settings;

std::vector<std::string> labels_of(const PlayerSettingsMenu& m, const Frame& f = {}) {
    // With the default empty Frame no controller is connected, so the controller screen's first
    // row reads NONE.
    return m.labels(f.input());
}

PlayerSettingsMenu on(SettingsScreen screen, std::size_t row = 0) {
    PlayerSettingsMenu m = opened_menu();
    m.enter(screen);
    // Assigned after enter, so the test starts on the row it asked for whatever row enter itself
    // selects.
    m.selection = row;
    return m;
}

// ---- Opening, arming and navigation.

TEST(SettingsMenu, OpeningStateAndArmingAfterEveryNavigationActionIsReleased) {
    PlayerSettings live;
    live.local_name = "Pilot";
    PlayerSettingsMenu m;
    // Screen, row, page and capture get values other than the opening ones, so the checks below
    // prove that open resets them and does not merely find them untouched.
    m.screen = SettingsScreen::Audio;
    m.selection = 5;
    m.page = 2;
    m.keyboard_capture = A::Boost;
    drav_host_api::HeldKeys keys{};
    // 257 is 4 * 64 + 1, which is bit 1 of word 4 and so the value 2.
    keys[4] = 2;  // key 257, ENTER
    m.open(live, keys);
    EXPECT_EQ(m.screen, SettingsScreen::Main);
    EXPECT_EQ(m.selection, 0u);
    EXPECT_EQ(m.page, 0u);
    EXPECT_EQ(m.group, drav_player_input::ActionGroup::Flight);
    EXPECT_FALSE(m.keyboard_capture);
    EXPECT_EQ(m.name_editor.text, "Pilot");
    EXPECT_EQ(m.name_editor.cursor, 5u);
    EXPECT_EQ(m.notice, "ALL CHANGES SAVE TO THIS PLAYER PROFILE");
    // The keys held at opening become the previous frame's keys, so an ENTER that is still down is
    // not taken for a new key.
    EXPECT_EQ(m.previous_keys, keys);
    EXPECT_FALSE(m.armed);

    // The ACTIVATE that opened the menu is still held and pressed: nothing happens.
    EXPECT_TRUE(step(m, Frame{}.press({A::UiActivate})).is_none());
    EXPECT_FALSE(m.armed);
    EXPECT_EQ(m.screen, SettingsScreen::Main);
    // Any of the seven keeps it unarmed.
    for (const A a : {A::MenuBack, A::UiUp, A::UiDown, A::UiLeft, A::UiRight, A::UiDelete}) {
        // hold sets no pressed flag, so this shows that arming waits for the release of the action
        // and does not just ignore its press.
        EXPECT_TRUE(step(m, Frame{}.hold({a})).is_none());
        EXPECT_FALSE(m.armed) << a;
    }
    // UiCancel is not one of them.
    step(m, Frame{}.hold({A::UiCancel}).key(300));
    EXPECT_TRUE(m.armed);
    // Key 300 is 4 * 64 + 44, hence bit 44 of word 4. The frame that arms the menu already stores
    // its keys.
    EXPECT_TRUE(m.previous_keys[4] >> 44 & 1u);
    EXPECT_EQ(m.screen, SettingsScreen::Main);
    // The first press after arming acts at once: row 0 of the hub opens the name screen.
    step(m, Frame{}.press({A::UiActivate}));
    EXPECT_EQ(m.screen, SettingsScreen::PlayerName);
}

TEST(SettingsMenu, UpAndDownWrapAndGraphicsTogglesBetweenRowsZeroAndTwo) {
    // Audio has eight rows, so up from row 0 lands on row 7 and down from row 7 returns to row 0.
    PlayerSettingsMenu m = on(SettingsScreen::Audio);
    step(m, Frame{}.press({A::UiUp}));
    EXPECT_EQ(m.selection, 7u);
    step(m, Frame{}.press({A::UiDown}));
    EXPECT_EQ(m.selection, 0u);
    // Both in one frame: up then down.
    m.selection = 3;
    step(m, Frame{}.press({A::UiUp, A::UiDown}));
    EXPECT_EQ(m.selection, 3u);

    struct Case {
        std::size_t from;
        A action;
        std::size_t to;
    };
    // Row 1 of Graphics only reports the active tier and is skipped by navigation. Should the
    // selection be there anyway, both directions lead to row 0.
    const Case graphics[] = {{0, A::UiDown, 2}, {0, A::UiUp, 2},   {2, A::UiDown, 0},
                             {2, A::UiUp, 0},   {1, A::UiDown, 0}, {1, A::UiUp, 0}};
    for (const auto& c : graphics) {
        PlayerSettingsMenu g = on(SettingsScreen::Graphics, c.from);
        step(g, Frame{}.press({c.action}));
        EXPECT_EQ(g.selection, c.to) << c.from << " " << c.action;
    }
}

// Back does not remember a row; each screen has a fixed parent and a fixed row on it. The table
// checks that pair along with the parent's notice and the clearing of a running repeat.
TEST(SettingsMenu, BackGraphAndEntryNotices) {
    // Back lands on the row that opened the screen.
    struct Case {
        SettingsScreen from;
        SettingsScreen to;
        std::size_t row;
        const char* notice;
    };
    constexpr const char* kMain = "ALL CHANGES SAVE TO THIS PLAYER PROFILE";
    // PlayerName is not in the table because leaving it saves the profile and sets a notice of its
    // own, which the name editor tests cover. Rows 6 and 7 are the entries on Audio and Recording
    // that open the two libraries.
    const Case cases[] = {
        {SettingsScreen::MusicLibrary, SettingsScreen::Audio, 6,
         "LIVE MIX // CHANGES APPLY IMMEDIATELY"},
        {SettingsScreen::ClipLibrary, SettingsScreen::Recording, 7,
         "CAPTURE PRESSURE DROPS SAMPLES // NEVER GAMEPLAY"},
        {SettingsScreen::Audio, SettingsScreen::Main, 1, kMain},
        {SettingsScreen::Recording, SettingsScreen::Main, 2, kMain},
        {SettingsScreen::Keyboard, SettingsScreen::Main, 3, kMain},
        {SettingsScreen::Controller, SettingsScreen::Main, 4, kMain},
        {SettingsScreen::Graphics, SettingsScreen::Main, 5, kMain},
        {SettingsScreen::CockpitCamera, SettingsScreen::Main, 6, kMain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.from));
        // Starting on row 4 makes a selection that was simply left alone visible in each case
        // except Controller, whose target is row 4 as well.
        PlayerSettingsMenu m = on(c.from, 4);
        // A repeat is left running to the right. If it survived the change of screen, it could go
        // on to adjust a row of the parent.
        m.repeat.direction = 1;
        EXPECT_TRUE(step(m, Frame{}.press({A::UiCancel})).is_none());
        EXPECT_EQ(m.screen, c.to);
        EXPECT_EQ(m.selection, c.row);
        EXPECT_EQ(m.notice, c.notice);
        EXPECT_EQ(m.repeat, SettingsHorizontalRepeat{});
    }
    PlayerSettingsMenu m = on(SettingsScreen::Main, 3);
    // A notice no screen uses shows that back on Main only reports Close and does not enter Main
    // again, which would replace the text.
    m.notice = "KEEP";
    EXPECT_EQ(step(m, Frame{}.press({A::MenuBack})).kind, Kind::Close);
    EXPECT_EQ(m.screen, SettingsScreen::Main);
    EXPECT_EQ(m.selection, 3u);
    EXPECT_EQ(m.notice, "KEEP");
    // Row 7 of Main also closes without changing anything; BACK rows elsewhere leave.
    EXPECT_EQ(on(SettingsScreen::Main, 7).activate_selected({}).kind, Kind::Close);
    // The BACK row takes the same path as the back action: it lands on Main's row 1, the Audio
    // entry, and leaves the settings at their defaults.
    PlayerSettingsMenu audio = on(SettingsScreen::Audio, 7);
    EXPECT_TRUE(audio.activate_selected({}).is_none());
    EXPECT_EQ(audio.screen, SettingsScreen::Main);
    EXPECT_EQ(audio.selection, 1u);
    EXPECT_EQ(audio.settings, PlayerSettings{});
    // Every row of the hub opens its screen, and back comes to that row again.
    for (std::size_t row = 0; row < 7; ++row) {
        SCOPED_TRACE(row);
        PlayerSettingsMenu hub = on(SettingsScreen::Main, row);
        EXPECT_TRUE(hub.activate_selected({}).is_none());
        // Needed before the back step. If the hub had stayed on Main, back would answer Close and
        // leave screen and row as they were, and the two checks after it would pass for the wrong
        // reason.
        ASSERT_NE(hub.screen, SettingsScreen::Main);
        (void)step(hub, Frame{}.press({A::MenuBack}));
        EXPECT_EQ(hub.screen, SettingsScreen::Main);
        EXPECT_EQ(hub.selection, row);
    }

    // The graphics notice follows the lock.
    PlayerSettingsMenu locked = opened_menu();
    // The notice is chosen when the screen is entered, so the flag has to be set first. Changing
    // it later needs another enter before the text follows.
    locked.graphics.locked = true;
    locked.enter(SettingsScreen::Graphics);
    EXPECT_EQ(locked.notice, "LAUNCH OVERRIDE ACTIVE // SETTINGS LOCKED");
    locked.graphics.locked = false;
    locked.enter(SettingsScreen::Graphics);
    EXPECT_EQ(locked.notice, "LEFT/RIGHT SELECT // SAVES FOR NEXT LAUNCH");
}

TEST(SettingsMenu, ScreenWordsAndRowCounts) {
    struct Case {
        SettingsScreen screen;
        const char* word;
        std::size_t rows;
    };
    // Keyboard has three fixed rows (action set, restore, back) plus five actions on the first
    // FLIGHT page, which makes 8. Controller has six fixed rows plus the same five, which makes
    // 11.
    const Case cases[] = {
        {SettingsScreen::Main, "hub", 8},
        {SettingsScreen::PlayerName, "profile", 1},
        {SettingsScreen::Audio, "audio", 8},
        {SettingsScreen::MusicLibrary, "music", 8},
        {SettingsScreen::Recording, "recording", 9},
        {SettingsScreen::ClipLibrary, "clips", 6},
        {SettingsScreen::Keyboard, "keyboard", 8},
        {SettingsScreen::Controller, "controller", 11},
        {SettingsScreen::Graphics, "", 3},
        {SettingsScreen::CockpitCamera, "camera", 3},
    };
    for (const auto& c : cases) {
        PlayerSettingsMenu m = on(c.screen);
        EXPECT_EQ(screen_word(c.screen), c.word);
        // option_count bounds the navigation and labels supplies the text, so the two must agree.
        // Otherwise the selection could reach a row without a label, or never reach one that has
        // it.
        EXPECT_EQ(m.option_count(), c.rows) << c.word;
        EXPECT_EQ(labels_of(m).size(), c.rows) << c.word;
    }
    // The binding screens' counts move with the page: LOBBY shows two actions.
    PlayerSettingsMenu lobby = on(SettingsScreen::Keyboard);
    // With two LOBBY actions the counts become 3 + 2 = 5 here and 6 + 2 = 8 on the controller
    // screen.
    lobby.group = drav_player_input::ActionGroup::Lobby;
    EXPECT_EQ(lobby.option_count(), 5u);
    // Assigned directly, not through enter, so that group and page stay exactly as set above.
    lobby.screen = SettingsScreen::Controller;
    EXPECT_EQ(lobby.option_count(), 8u);
}

TEST(SettingsMenu, RunningCaptureOrNameEditorTakesTheFrameAndKeysAreStoredEveryArmedFrame) {
    PlayerSettingsMenu m = on(SettingsScreen::Keyboard, 2);
    // A capture is started by hand. While it is set, the frame belongs to it and no navigation
    // action gets through, not even back.
    m.keyboard_capture = A::Boost;
    m.repeat.direction = 1;
    // Navigation does nothing while the capture waits for a new key.
    EXPECT_TRUE(step(m, Frame{}.press({A::UiDown, A::MenuBack}).value(A::UiRight, 1.0f)).is_none());
    EXPECT_EQ(m.selection, 2u);
    EXPECT_EQ(m.screen, SettingsScreen::Keyboard);
    // The repeat is cleared although UiRight is fully held in this very frame, so a hold from
    // before the capture does not carry on through it.
    EXPECT_EQ(m.repeat, SettingsHorizontalRepeat{});
    // No key was held in the frame, so there was nothing to bind and the capture goes on waiting.
    EXPECT_TRUE(m.keyboard_capture);

    PlayerSettingsMenu c = on(SettingsScreen::Controller, 5);
    c.controller_capture = A::Boost;
    Frame pad;
    // A default Pad is connected and readable but has centred axes and no buttons, so the
    // controller capture has a device to watch and nothing to take from it.
    pad.pads.push_back({});
    step(c, pad.press({A::UiUp}));
    EXPECT_EQ(c.selection, 5u);

    PlayerSettingsMenu name = on(SettingsScreen::PlayerName);
    // Text entry owns the frame here, so actions that arrive together with a held key neither move
    // the selection nor leave the screen.
    step(name, Frame{}.press({A::UiDown, A::UiActivate}).key(65));
    EXPECT_EQ(name.selection, 0u);
    EXPECT_EQ(name.screen, SettingsScreen::PlayerName);
    EXPECT_TRUE(name.previous_keys[1] >> 1 & 1u);  // key 65 stored
    // An empty frame overwrites the stored keys with none. Without that, pressing the same key
    // again later would still look like one long hold.
    step(name, Frame{});
    EXPECT_EQ(name.previous_keys, drav_host_api::HeldKeys{});
}

// ---- Hold-to-repeat.

TEST(SettingsRepeat, HeldRightFiresOnFramesZeroTwentyTwoAndEveryElevenAfter) {
    SettingsHorizontalRepeat repeat;
    const float dt = 1.0f / 60.0f;
    std::vector<int> fired;
    for (int frame = 0; frame < 60; ++frame) {
        // Only the values of the two sides and the frame time go in. The repeat keeps its own
        // elapsed time, so it sees a hold purely through successive calls.
        const auto f = repeat.step(0.0f, 1.0f, dt);
        if (f.fire) {
            EXPECT_EQ(f.direction, 1);
            fired.push_back(frame);
        }
    }
    // The hold fires at once, then after 0.36 s, then every 0.18 s. At 60 frames a second 21
    // frames are 0.350 s and 22 are 0.367 s, so the second fire is on frame 22; 11 frames are
    // 0.183 s, which gives 33, 44 and 55.
    EXPECT_EQ(fired, (std::vector<int>{0, 22, 33, 44, 55}));
}

TEST(SettingsRepeat, SwitchingSidesBothSidesNanAndTheStepClamp) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SettingsHorizontalRepeat r;
    // A frame time of zero keeps the clock still, so these steps depend on the side values alone.
    EXPECT_EQ(r.step(0.0f, 1.0f, 0.0f), (SettingsRepeatFire{true, 1}));
    // Starting needs a higher value than staying: 0.35 would not begin a repeat, but it keeps one
    // alive because it is above the release level of 0.30. A stick that trembles near one
    // threshold therefore does not restart the repeat.
    EXPECT_EQ(r.step(0.0f, 0.35f, 0.0f).fire, false);  // held below engage, above 0.30
    EXPECT_EQ(r.direction, 1);
    // LEFT fully while RIGHT rests at 0.35: cleared, no fire; LEFT starts the next frame.
    EXPECT_FALSE(r.step(1.0f, 0.35f, 0.0f).fire);
    // Changing sides costs one frame that only clears the state. The following call then starts
    // LEFT as a fresh hold, even though RIGHT still rests at 0.35.
    EXPECT_EQ(r, SettingsHorizontalRepeat{});
    EXPECT_EQ(r.step(1.0f, 0.35f, 0.0f), (SettingsRepeatFire{true, -1}));

    struct Case {
        float left;
        float right;
        bool cleared;
    };
    // Equal values on both sides cancel each other, 0.29 is just under the release level, and NaN
    // counts as 0. Each row therefore has to stop the repeat.
    const Case cases[] = {{0.42f, 0.42f, true},
                          {1.0f, 1.0f, true},
                          {nan, nan, true},
                          {0.2f, 0.29f, true},
                          {nan, 0.0f, true}};
    for (const auto& c : cases) {
        // This repeat is 0.1 s into a hold to the right with its next fire due at 0.36 s. Adding
        // 0.016 s would not make it fire in any case, so the comparison with a default repeat is
        // what proves the clearing.
        SettingsHorizontalRepeat s{0.1f, 0.36f, 1};
        EXPECT_FALSE(s.step(c.left, c.right, 0.016f).fire);
        EXPECT_EQ(s == SettingsHorizontalRepeat{}, c.cleared) << c.left << " " << c.right;
    }
    // NaN on one side counts as 0: the other side still starts.
    SettingsHorizontalRepeat n;
    EXPECT_EQ(n.step(nan, 0.9f, 0.0f), (SettingsRepeatFire{true, 1}));
    // Values above 1 are clamped; a frame time of 1 s adds only 0.25 s.
    SettingsHorizontalRepeat big;
    big.step(0.0f, 7.0f, 0.0f);
    // The one-second frame counts as 0.25 s, which is short of 0.36 s. The second one brings the
    // total to 0.5 s and fires.
    EXPECT_FALSE(big.step(0.0f, 1.0f, 1.0f).fire);
    EXPECT_EQ(big.elapsed, 0.25f);
    EXPECT_TRUE(big.step(0.0f, 1.0f, 1.0f).fire);
    // Exact comparison works because 0.25 and 0.5 have exact float values.
    EXPECT_EQ(big.elapsed, 0.5f);
    // The next fire is counted from the time of this one, 0.5 + 0.18, and not from the missed due
    // time, 0.36 + 0.18. A slow frame thus gives one step and no burst of late ones.
    EXPECT_EQ(big.next_fire, 0.5f + 0.18f);
}

TEST(SettingsRepeat, TheMenuAdjustsOnFireOnly) {
    PlayerSettingsMenu m = on(SettingsScreen::Audio);
    // Only the value is set, with no press, so it is the repeat that drives the change. Its
    // immediate first fire takes the volume from 75 to 80.
    EXPECT_EQ(step(m, Frame{}.value(A::UiRight, 1.0f)).kind, Kind::SaveProfile);
    EXPECT_EQ(m.settings.music_volume, 80);
    // One frame later only 1/60 s has passed, so nothing fires and no second save is requested.
    EXPECT_TRUE(step(m, Frame{}.value(A::UiRight, 1.0f)).is_none());
    EXPECT_EQ(m.settings.music_volume, 80);
}

// ---- Golden rows of every screen.

TEST(SettingsRows, EveryScreenOnTheDefaultProfile) {
    PlayerSettingsMenu m = opened_menu();
    m.graphics.preference = drav_host_api::GraphicsQuality::Auto;
    // Tier 1 reads BALANCED in the Graphics rows below.
    m.graphics.active_tier = 1;
    // 0x203 sets bits 0 and 1, which have names, and bit 9, which has none and is printed as
    // UNKNOWN 0X200.
    m.graphics.fallback_mask = 0x203;
    using V = std::vector<std::string>;
    // Works on the one shared menu, so the graphics values above and any page change below carry
    // over from screen to screen.
    const auto at = [&](SettingsScreen s) {
        m.enter(s);
        return labels_of(m);
    };
    EXPECT_EQ(at(SettingsScreen::Main),
              (V{"LOCAL PLAYER NAME // OPERATOR", "AUDIO // MIX + MUSIC",
                 "RECORDING // H.264 + AAC", "KEYBOARD // 47 ACTIONS", "CONTROLLER // HOT PLUG",
                 "GRAPHICS // DISPLAY", "COCKPIT CAMERA // VIEW + MOTION", "BACK // ESC"}));
    // The name screen adds an underscore after the text, while the hub shows the same name without
    // it.
    EXPECT_EQ(at(SettingsScreen::PlayerName), (V{"LOCAL PLAYER NAME // OPERATOR_"}));
    EXPECT_EQ(at(SettingsScreen::Audio),
              (V{"MUSIC VOLUME // 75%", "EFFECTS VOLUME // 100%", "DOPPLER FLY-BYS // 75%",
                 "PLAYBACK MODE // ADAPTIVE SCORE", "GAMEPLAY MUSIC // ADAPTIVE THROUGHOUT",
                 "NOW PLAYING NOTICES // ON", "MUSIC LIBRARY // OPEN", "BACK // ESC"}));
    // The first track lasts 157.76 s. The fraction is dropped and 157 is 2 * 60 + 37, hence 2:37.
    EXPECT_EQ(at(SettingsScreen::MusicLibrary),
              (V{"TRACK 1/15 // DRAVMARK DUB // TEST ARTIST // 2:37", "PLAY NOW // ENTER",
                 "FAVOURITE // NO", "TRACK ENABLED // YES", "PREVIOUS TRACK // PAGE UP",
                 "NEXT TRACK // PAGE DOWN", "REPLAY TRACK // HOME", "BACK // ESC"}));
    EXPECT_EQ(at(SettingsScreen::Recording),
              (V{"START RECORDING // UNAVAILABLE", "RESOLUTION // 1080P", "FRAME RATE // 60 FPS",
                 "QUALITY // HIGH", "GAME AUDIO // ON", "RECORDING INDICATOR // ON",
                 "MAXIMUM DURATION // 60 MIN", "CLIP LIBRARY // OPEN", "BACK // ESC"}));
    EXPECT_EQ(at(SettingsScreen::ClipLibrary),
              (V{"LATEST CLIP // NONE", "REVEAL LATEST // FINDER", "OPEN RECORDINGS FOLDER // OPEN",
                 "SHARE LATEST // SHARE", "SCREEN RECORDING PRIVACY // SYSTEM", "BACK // ESC"}));
    // FLIGHT holds eight actions, so the first page shows five of them and the second page the
    // other three.
    EXPECT_EQ(at(SettingsScreen::Keyboard),
              (V{"ACTION SET // FLIGHT 1/2", "MOVE FORWARD // W", "REVERSE // S",
                 "STRAFE LEFT // A", "STRAFE RIGHT // D", "YAW LEFT // LEFT",
                 "RESTORE KEYBOARD DEFAULTS // RESET", "BACK // ESC"}));
    // One step moves to the next page of the same group before any other group is reached. The
    // shorter page brings RESTORE and BACK up with it, so their row numbers depend on the page.
    m.cycle_action_group(1);
    EXPECT_EQ(labels_of(m),
              (V{"ACTION SET // FLIGHT 2/2", "YAW RIGHT // RIGHT", "VERTICAL THRUST // UP",
                 "BOOST // B / SHIFT", "RESTORE KEYBOARD DEFAULTS // RESET", "BACK // ESC"}));
    // Goes back to page 1/2 for the controller rows checked next, so the test does not rely on
    // enter to reset the page.
    m.cycle_action_group(-1);
    EXPECT_EQ(at(SettingsScreen::Controller),
              (V{"ACTIVE CONTROLLER // NONE", "STICK DEAD ZONE // 22%", "LOOK SENSITIVITY // 100%",
                 "ACTION SET // FLIGHT 1/2", "MOVE FORWARD // LEFTY -", "REVERSE // LEFTY +",
                 "STRAFE LEFT // LEFTX -", "STRAFE RIGHT // LEFTX +", "YAW LEFT // RIGHTX -",
                 "RESTORE CONTROLLER DEFAULTS // RESET", "BACK // ESC"}));
    EXPECT_EQ(at(SettingsScreen::Graphics),
              (V{"QUALITY PROFILE // ADAPTIVE",
                 "ACTIVE THIS LAUNCH // BALANCED // FALLBACK: HDR COLOR, SHADOW DEPTH, UNKNOWN "
                 "0X200",
                 "BACK // ESC"}));
    EXPECT_EQ(at(SettingsScreen::CockpitCamera),
              (V{"VERTICAL FIELD OF VIEW // 72\u00b0", "IMPACT MOTION // 50%", "BACK // ESC"}));
    // Without fallbacks and without an answer from the host.
    m.graphics = GraphicsSettingsSnapshot::from_host(std::nullopt);
    EXPECT_EQ(at(SettingsScreen::Graphics)[1], "ACTIVE THIS LAUNCH // UNKNOWN");
    EXPECT_EQ(at(SettingsScreen::Graphics)[0], "QUALITY PROFILE // ADAPTIVE");
}

TEST(SettingsRows, OpeningListsTheCompiledSoundtrack) {
    // Built without opened_menu, because that helper replaces the track list and this test is
    // about the list that open itself supplies.
    PlayerSettingsMenu m;
    m.open(PlayerSettings{}, {});
    // Stops the test if the count differs, since index 14 is read below.
    ASSERT_EQ(m.tracks.size(), 15u);
    m.enter(SettingsScreen::MusicLibrary);
    EXPECT_EQ(labels_of(m)[0], "TRACK 1/15 // DRAVMARK DUB // DRAVMARK SOUND UNIT // 2:37");
    m.cycle_library_track(-1);
    EXPECT_EQ(m.tracks[14].id, "battle-steady");
    // The 14 characters compared cover the position and the separator only, so the title of the
    // last track is left open.
    EXPECT_EQ(m.notice.substr(0, 14), "TRACK 15/15 //");
    m.selection = 1;
    m.cycle_library_track(1);
    // Stepping forward from the last track wraps to the first. PLAY NOW on row 1 then sends the
    // track's id, not the title shown in the row.
    EXPECT_EQ(m.activate_selected({}).music, GameMusicCommand::play("dravmark-dub"));
}

TEST(SettingsRows, NamesAreUpperCasedWithTheFullMapping) {
    PlayerSettingsMenu m = opened_menu();
    // The sharp s becomes two letters, so the upper-case text can have more characters than the
    // stored name. A mapping that works one character at a time would fail here.
    m.settings.local_name = "stra\u00dfe \u00e9";
    EXPECT_EQ(labels_of(m)[0], "LOCAL PLAYER NAME // STRASSE \u00c9");
    // Entering the screen copies the changed name into the editor, and the row is then drawn from
    // the editor's text.
    m.enter(SettingsScreen::PlayerName);
    EXPECT_EQ(labels_of(m)[0], "LOCAL PLAYER NAME // STRASSE \u00c9_");
}

// ---- ACTIVATE and LEFT/RIGHT on the rows.

struct RowCase {
    const char* name;
    SettingsScreen screen;
    std::size_t row;
    // A plain function pointer, which is why the lambdas in the table capture nothing.
    void (*prepare)(PlayerSettings&);
    int direction;  // 0: ACTIVATE
    Kind kind;
    std::size_t label;     // row whose text is checked
    const char* expected;  // its text afterwards
};

// For rows that start from the default profile.
void none(PlayerSettings&) {}

TEST(SettingsRows, RangesStepsAndWraps) {
    // Volumes move by 5 and are clamped: 97 goes to 100, 3 goes to 0, and at 100 the step still
    // asks for a save. Lists wrap at both ends. Left and right on a switch set off and on, so
    // right on an enabled notice keeps it on, while ACTIVATE toggles it. A stored duration of 45
    // minutes is not one of the choices, and a step to the right from it gives 30.
    const RowCase cases[] = {
        {"music up to cap", SettingsScreen::Audio, 0,
         [](PlayerSettings& s) { s.music_volume = 97; }, 1, Kind::SaveProfile, 0,
         "MUSIC VOLUME // 100%"},
        {"music stays capped", SettingsScreen::Audio, 0,
         [](PlayerSettings& s) { s.music_volume = 100; }, 1, Kind::SaveProfile, 0,
         "MUSIC VOLUME // 100%"},
        {"music floor", SettingsScreen::Audio, 0, [](PlayerSettings& s) { s.music_volume = 3; }, -1,
         Kind::SaveProfile, 0, "MUSIC VOLUME // 0%"},
        {"effects down", SettingsScreen::Audio, 1, none, -1, Kind::SaveProfile, 1,
         "EFFECTS VOLUME // 95%"},
        {"doppler off", SettingsScreen::Audio, 2, [](PlayerSettings& s) { s.doppler_volume = 5; },
         -1, Kind::SaveProfile, 2, "DOPPLER FLY-BYS // OFF"},
        {"doppler activate", SettingsScreen::Audio, 2,
         [](PlayerSettings& s) { s.doppler_volume = 0; }, 0, Kind::SaveProfile, 2,
         "DOPPLER FLY-BYS // 5%"},
        {"doppler activate capped", SettingsScreen::Audio, 2,
         [](PlayerSettings& s) { s.doppler_volume = 100; }, 0, Kind::SaveProfile, 2,
         "DOPPLER FLY-BYS // 100%"},
        {"mode left wraps", SettingsScreen::Audio, 3, none, -1, Kind::SaveProfile, 3,
         "PLAYBACK MODE // OFF"},
        {"mode right wraps", SettingsScreen::Audio, 3,
         [](PlayerSettings& s) { s.music_play_mode = drav_game_product::MusicPlayMode::Off; }, 1,
         Kind::SaveProfile, 3, "PLAYBACK MODE // ADAPTIVE SCORE"},
        {"mode activate", SettingsScreen::Audio, 3, none, 0, Kind::SaveProfile, 3,
         "PLAYBACK MODE // SHUFFLE ALL"},
        {"policy left wraps", SettingsScreen::Audio, 4, none, -1, Kind::SaveProfile, 4,
         "GAMEPLAY MUSIC // MENUS ONLY"},
        {"policy activate", SettingsScreen::Audio, 4, none, 0, Kind::SaveProfile, 4,
         "GAMEPLAY MUSIC // CONTINUOUS THROUGHOUT"},
        {"notices left", SettingsScreen::Audio, 5, none, -1, Kind::SaveProfile, 5,
         "NOW PLAYING NOTICES // OFF"},
        {"notices right keeps on", SettingsScreen::Audio, 5, none, 1, Kind::SaveProfile, 5,
         "NOW PLAYING NOTICES // ON"},
        {"notices toggle", SettingsScreen::Audio, 5, none, 0, Kind::SaveProfile, 5,
         "NOW PLAYING NOTICES // OFF"},
        {"library row no adjust", SettingsScreen::Audio, 6, none, 1, Kind::None, 0,
         "MUSIC VOLUME // 75%"},
        {"resolution left", SettingsScreen::Recording, 1, none, -1, Kind::SaveProfile, 1,
         "RESOLUTION // 720P"},
        {"resolution wraps", SettingsScreen::Recording, 1,
         [](PlayerSettings& s) {
             // Native is the last resolution, so ACTIVATE goes round to 720P, the first one.
             s.recording_resolution = drav_game_product::RecordingResolution::Native;
         },
         0, Kind::SaveProfile, 1, "RESOLUTION // 720P"},
        {"frame rate either way", SettingsScreen::Recording, 2, none, 1, Kind::SaveProfile, 2,
         "FRAME RATE // 30 FPS"},
        {"quality either way", SettingsScreen::Recording, 3, none, -1, Kind::SaveProfile, 3,
         "QUALITY // STANDARD"},
        {"game audio left", SettingsScreen::Recording, 4, none, -1, Kind::SaveProfile, 4,
         "GAME AUDIO // OFF"},
        {"indicator activate", SettingsScreen::Recording, 5, none, 0, Kind::SaveProfile, 5,
         "RECORDING INDICATOR // OFF"},
        {"duration 120 right", SettingsScreen::Recording, 6,
         [](PlayerSettings& s) { s.recording_max_minutes = 120; }, 1, Kind::SaveProfile, 6,
         "MAXIMUM DURATION // 15 MIN"},
        {"duration 15 left", SettingsScreen::Recording, 6,
         [](PlayerSettings& s) { s.recording_max_minutes = 15; }, -1, Kind::SaveProfile, 6,
         "MAXIMUM DURATION // 120 MIN"},
        {"duration 45 right", SettingsScreen::Recording, 6,
         [](PlayerSettings& s) { s.recording_max_minutes = 45; }, 1, Kind::SaveProfile, 6,
         "MAXIMUM DURATION // 30 MIN"},
        {"duration activate", SettingsScreen::Recording, 6, none, 0, Kind::SaveProfile, 6,
         "MAXIMUM DURATION // 120 MIN"},
        {"fov up to cap", SettingsScreen::CockpitCamera, 0,
         [](PlayerSettings& s) { s.cockpit_vertical_fov = 99; }, 1, Kind::SaveProfile, 0,
         "VERTICAL FIELD OF VIEW // 100\u00b0"},
        {"fov floor", SettingsScreen::CockpitCamera, 0,
         [](PlayerSettings& s) { s.cockpit_vertical_fov = 61; }, -1, Kind::SaveProfile, 0,
         "VERTICAL FIELD OF VIEW // 60\u00b0"},
        {"fov activate at cap", SettingsScreen::CockpitCamera, 0,
         [](PlayerSettings& s) { s.cockpit_vertical_fov = 100; }, 0, Kind::SaveProfile, 0,
         "VERTICAL FIELD OF VIEW // 100\u00b0"},
        {"impact activate", SettingsScreen::CockpitCamera, 1,
         [](PlayerSettings& s) { s.impact_motion = 98; }, 0, Kind::SaveProfile, 1,
         "IMPACT MOTION // 100%"},
        {"impact down", SettingsScreen::CockpitCamera, 1, none, -1, Kind::SaveProfile, 1,
         "IMPACT MOTION // 45%"},
        {"dead zone floor", SettingsScreen::Controller, 1,
         [](PlayerSettings& s) { s.bindings = *s.bindings.with_controller_shaping(0.06f, 1.0f); },
         -1, Kind::SaveProfile, 1, "STICK DEAD ZONE // 5%"},
        {"sensitivity cap", SettingsScreen::Controller, 2,
         [](PlayerSettings& s) { s.bindings = *s.bindings.with_controller_shaping(0.22f, 1.98f); },
         1, Kind::SaveProfile, 2, "LOOK SENSITIVITY // 200%"},
        {"sensitivity down", SettingsScreen::Controller, 2, none, -1, Kind::SaveProfile, 2,
         "LOOK SENSITIVITY // 95%"},
    };
    for (const auto& c : cases) {
        PlayerSettingsMenu m = opened_menu();
        c.prepare(m.settings);
        // The profile is prepared before the screen is entered, and the row is set last so that
        // enter cannot move it.
        m.enter(c.screen);
        m.selection = c.row;
        // Direction 0 stands for ACTIVATE. The other two values go through adjust, the path that a
        // held LEFT or RIGHT takes as well.
        const SettingsEvent e = c.direction == 0
                                    ? m.activate_selected({})
                                    : m.adjust(static_cast<std::int8_t>(c.direction), {});
        EXPECT_EQ(e.kind, c.kind) << c.name;
        EXPECT_EQ(labels_of(m)[c.label], c.expected) << c.name;
        // A save event carries a full copy of the profile. It has to equal the menu's own
        // settings, or the stored profile and the one on screen would drift apart.
        if (e.kind == Kind::SaveProfile) {
            ASSERT_TRUE(e.settings) << c.name;
            EXPECT_EQ(*e.settings, m.settings) << c.name;
        }
    }
}

TEST(SettingsRows, DeadZoneStepsAndActivateLeavesLikeBack) {
    PlayerSettingsMenu m = on(SettingsScreen::Controller, 1);
    // Each step is two points, so two of them take the dead zone from 22% to 26%. That is also why
    // 6% in the table above stops at the 5% floor and does not reach 4%.
    m.adjust(1, {});
    m.adjust(1, {});
    EXPECT_EQ(labels_of(m)[1], "STICK DEAD ZONE // 26%");
    const PlayerSettings before = m.settings;
    // On these two slider rows ACTIVATE means back, unlike the volume and camera rows, where it
    // raises the value. The adjusted dead zone is kept.
    EXPECT_TRUE(m.activate_selected({}).is_none());
    EXPECT_EQ(m.screen, SettingsScreen::Main);
    EXPECT_EQ(m.settings, before);
    PlayerSettingsMenu s = on(SettingsScreen::Controller, 2);
    s.activate_selected({});
    EXPECT_EQ(s.screen, SettingsScreen::Main);
}

TEST(SettingsRows, MainEntersScreensAndOtherScreensAnswerTheirEvents) {
    // The index is the hub row, so the order here has to follow the labels of Main.
    const SettingsScreen targets[] = {SettingsScreen::PlayerName,   SettingsScreen::Audio,
                                      SettingsScreen::Recording,    SettingsScreen::Keyboard,
                                      SettingsScreen::Controller,   SettingsScreen::Graphics,
                                      SettingsScreen::CockpitCamera};
    for (std::size_t row = 0; row < 7; ++row) {
        PlayerSettingsMenu m = on(SettingsScreen::Main, row);
        // LEFT and RIGHT do nothing on the hub. Checking this first on the same menu shows that
        // the screen change comes from ACTIVATE.
        EXPECT_TRUE(m.adjust(1, {}).is_none());
        EXPECT_EQ(m.screen, SettingsScreen::Main);
        EXPECT_TRUE(m.activate_selected({}).is_none());
        EXPECT_EQ(m.screen, targets[row]);
        EXPECT_EQ(m.selection, 0u);
    }
    PlayerSettingsMenu audio = on(SettingsScreen::Audio, 6);
    audio.activate_selected({});
    EXPECT_EQ(audio.screen, SettingsScreen::MusicLibrary);
    EXPECT_EQ(audio.notice, "CURATE THE SCORE // CHANGES APPLY IMMEDIATELY");
    PlayerSettingsMenu recording = on(SettingsScreen::Recording, 7);
    recording.activate_selected({});
    EXPECT_EQ(recording.screen, SettingsScreen::ClipLibrary);
    // Recording is still UNAVAILABLE in this menu, yet the request goes out. The menu reports the
    // wish and leaves the decision to its owner.
    EXPECT_EQ(on(SettingsScreen::Recording, 0).activate_selected({}).kind, Kind::ToggleRecording);

    // Rows 0 and 1, LATEST CLIP and REVEAL LATEST, ask for the same action. Both send it even
    // though no clip exists here. Row 5 is BACK and is checked separately.
    const RecordingLibraryAction clips[] = {
        RecordingLibraryAction::RevealLatest, RecordingLibraryAction::RevealLatest,
        RecordingLibraryAction::OpenFolder, RecordingLibraryAction::ShareLatest,
        RecordingLibraryAction::PrivacySettings};
    for (std::size_t row = 0; row < 5; ++row) {
        const auto e = on(SettingsScreen::ClipLibrary, row).activate_selected({});
        EXPECT_EQ(e.kind, Kind::RecordingLibrary);
        EXPECT_EQ(e.recording, clips[row]);
    }
    PlayerSettingsMenu clip_back = on(SettingsScreen::ClipLibrary, 5);
    EXPECT_TRUE(clip_back.activate_selected({}).is_none());
    EXPECT_EQ(clip_back.screen, SettingsScreen::Recording);

    // Graphics asks the owner, locked or not.
    PlayerSettingsMenu g = on(SettingsScreen::Graphics, 0);
    g.graphics.locked = true;
    // The request carries only a direction and the menu changes nothing itself, so asking twice
    // gives the same answer. ACTIVATE counts as a step to the right.
    EXPECT_EQ(g.adjust(-1, {}).direction, -1);
    EXPECT_EQ(g.adjust(-1, {}).kind, Kind::GraphicsQualityStep);
    EXPECT_EQ(g.adjust(1, {}).direction, 1);
    EXPECT_EQ(g.activate_selected({}).direction, 1);
    // Row 1 reports the active tier, so neither ACTIVATE nor LEFT/RIGHT produces an event there.
    g.selection = 1;
    EXPECT_TRUE(g.activate_selected({}).is_none());
    EXPECT_TRUE(g.adjust(1, {}).is_none());
}

TEST(SettingsRows, RecordingStateWordsAndElapsedTime) {
    using State = drav_host_api::GameplayRecordingState;
    struct Case {
        State state;
        double seconds;
        const char* row0;
    };
    // The time appears only in the Recording state; Finalizing shows its word in spite of its 10
    // seconds. 3725.9 s is 62 * 60 + 5 with the fraction dropped, and minutes never turn into
    // hours, so 360000 s reads 6000:00. NaN, negative and far too large times read 00:00.
    const Case cases[] = {
        {State::Unavailable, 0.0, "START RECORDING // UNAVAILABLE"},
        {State::Ready, 0.0, "START RECORDING // READY"},
        {State::Preparing, 0.0, "STOP RECORDING // PREPARING"},
        {State::Recording, 3725.9, "STOP RECORDING // 62:05"},
        {State::Recording, 5.0, "STOP RECORDING // 00:05"},
        {State::Recording, std::numeric_limits<double>::quiet_NaN(), "STOP RECORDING // 00:00"},
        {State::Recording, 1e20, "STOP RECORDING // 00:00"},
        {State::Recording, -3.0, "STOP RECORDING // 00:00"},
        {State::Recording, 360000.0, "STOP RECORDING // 6000:00"},
        {State::Finalizing, 10.0, "START RECORDING // FINALIZING"},
        {State::Failed, 0.0, "START RECORDING // FAILED"},
    };
    for (const auto& c : cases) {
        PlayerSettingsMenu m = on(SettingsScreen::Recording);
        m.recording.state = c.state;
        m.recording.duration_seconds = c.seconds;
        EXPECT_EQ(labels_of(m)[0], c.row0);
    }
    PlayerSettingsMenu m = on(SettingsScreen::Recording);
    // One field drives two screens: the row on Recording that leads to the clips and the first row
    // of the clip library.
    m.recording.latest_clip = "clips/a.mp4";
    EXPECT_EQ(labels_of(m)[7], "CLIP LIBRARY // LATEST READY");
    m.enter(SettingsScreen::ClipLibrary);
    EXPECT_EQ(labels_of(m)[0], "LATEST CLIP // REVEAL");
}

// ---- Music library.

TEST(MusicLibrary, TracksWrapAndNameTheTitle) {
    PlayerSettingsMenu m = on(SettingsScreen::MusicLibrary);
    // Browsing from track 0 to the left wraps to index 14. It returns no event because the track
    // shown is not part of the profile and needs no save.
    EXPECT_TRUE(m.adjust(-1, {}).is_none());
    EXPECT_EQ(m.library_track, 14u);
    EXPECT_EQ(m.notice, "TRACK 15/15 // TRACK 14");
    // 213.173 s is 3 * 60 + 33. The position counts from one and the fixture's titles from zero,
    // so 15/15 goes with TRACK 14.
    EXPECT_EQ(labels_of(m)[0], "TRACK 15/15 // TRACK 14 // TEST ARTIST // 3:33");
    // ACTIVATE on the track row steps forward, which wraps from index 14 to 0.
    EXPECT_TRUE(m.activate_selected({}).is_none());
    EXPECT_EQ(m.library_track, 0u);
    EXPECT_EQ(m.notice, "TRACK 1/15 // DRAVMARK DUB");
    m.selection = 1;
    const auto play = m.activate_selected({});
    EXPECT_EQ(play.kind, Kind::Music);
    EXPECT_EQ(play.music, GameMusicCommand::play("dravmark-dub"));
    const GameMusicCommand::Kind commands[] = {GameMusicCommand::Kind::Previous,
                                               GameMusicCommand::Kind::Next,
                                               GameMusicCommand::Kind::Replay};
    // Rows 4 to 6 send their command whatever track is on display, and LEFT/RIGHT on them does
    // nothing.
    for (std::size_t row = 4; row <= 6; ++row) {
        m.selection = row;
        const auto e = m.activate_selected({});
        EXPECT_EQ(e.kind, Kind::Music);
        EXPECT_EQ(e.music.kind, commands[row - 4]);
        EXPECT_TRUE(m.adjust(1, {}).is_none());
    }
}

TEST(MusicLibrary, FavouritesAndTheLastEnabledTrack) {
    PlayerSettingsMenu m = on(SettingsScreen::MusicLibrary, 2);
    // Set directly, so the favourite row acts on this track without any browsing.
    m.library_track = 1;
    EXPECT_EQ(m.activate_selected({}).kind, Kind::SaveProfile);
    EXPECT_EQ(m.notice, "FAVOURITE ADDED // TRACK 1");
    EXPECT_EQ(m.settings.favourite_tracks, std::vector<std::string>{"starfall"});
    EXPECT_EQ(labels_of(m)[2], "FAVOURITE // \u2605 YES");
    m.library_track = 0;
    m.activate_selected({});
    // The second favourite added comes first in the list, so the order is not the order of adding.
    EXPECT_EQ(m.settings.favourite_tracks,
              (std::vector<std::string>{"dravmark-dub", "starfall"}));  // kept in order
    m.library_track = 1;
    EXPECT_EQ(m.activate_selected({}).kind, Kind::SaveProfile);
    EXPECT_EQ(m.notice, "FAVOURITE REMOVED // TRACK 1");
    EXPECT_EQ(m.settings.favourite_tracks, std::vector<std::string>{"dravmark-dub"});

    // Disable all but the last track, then the last one is refused.
    m.selection = 3;
    // Disables indices 0 to 13. Each of them still leaves another track enabled, so all fourteen
    // changes are accepted and saved.
    for (std::size_t i = 0; i < 14; ++i) {
        m.library_track = i;
        EXPECT_EQ(m.activate_selected({}).kind, Kind::SaveProfile) << i;
    }
    EXPECT_EQ(m.notice, "TRACK DISABLED // TRACK 13");
    EXPECT_EQ(labels_of(m)[3], "TRACK ENABLED // NO");
    m.library_track = 14;
    const auto before = m.settings;
    // Index 14 is now the only enabled track. Refusing to disable it returns no event and leaves
    // the profile as it was; only the notice changes.
    EXPECT_TRUE(m.activate_selected({}).is_none());
    EXPECT_EQ(m.notice, "AT LEAST ONE TRACK MUST REMAIN ENABLED");
    EXPECT_EQ(m.settings, before);
    // With track 0 enabled again, index 14 is no longer the last one, and the same row that
    // refused it a moment ago now accepts.
    m.library_track = 0;
    EXPECT_EQ(m.activate_selected({}).kind, Kind::SaveProfile);
    EXPECT_EQ(m.notice, "TRACK ENABLED // DRAVMARK DUB");
    m.library_track = 14;
    EXPECT_EQ(m.activate_selected({}).kind, Kind::SaveProfile);
}

TEST(MusicLibrary, AnEmptyLibraryDoesNothing) {
    PlayerSettingsMenu m = on(SettingsScreen::MusicLibrary);
    // Cleared after the menu was opened, since opening fills the list.
    m.tracks.clear();
    EXPECT_EQ(labels_of(m)[0], "TRACK 0/0 // UNAVAILABLE");
    EXPECT_EQ(labels_of(m)[2], "FAVOURITE // NO");
    EXPECT_EQ(labels_of(m)[3], "TRACK ENABLED // YES");
    const std::string notice = m.notice;
    // Rows 0 to 3 act on the current track. library_track is still 0 and the list has no element
    // 0, so each of these rows must give up before it looks a track up.
    for (std::size_t row = 0; row <= 3; ++row) {
        m.selection = row;
        EXPECT_TRUE(m.activate_selected({}).is_none()) << row;
        EXPECT_TRUE(m.adjust(1, {}).is_none()) << row;
    }
    // Even the notice stays the same, so no text is built from a track that does not exist.
    EXPECT_EQ(m.notice, notice);
    EXPECT_EQ(m.settings, PlayerSettings{});
}

// ---- Name editor.

Frame typed(std::u32string text) {
    // Carries text alone, with no keys and no actions, so any effect on the editor comes from
    // typing.
    Frame f;
    f.text = std::move(text);
    return f;
}

TEST(NameEditor, GraphemeAndUtf16Limits) {
    PlayerSettingsMenu m = on(SettingsScreen::PlayerName);
    // Entering the screen copied the profile's name into the editor, so it is emptied first to
    // make the limits count from zero.
    m.name_editor = {"", 0};
    // The 25th letter is dropped while the 24 before it stay: text that is too long is cut and not
    // refused as a whole.
    step(m, typed(std::u32string(25, U'a')));
    EXPECT_EQ(m.name_editor.text, std::string(24, 'a'));
    EXPECT_EQ(m.name_editor.cursor, 24u);

    // 24 clusters and 94 UTF-16 units: 23 emoji (2 units each) and one "a" with 47 combining
    // marks... built as 23 astral letters plus "a" and 47 U+0301.
    std::u32string name(23, U'\U0001D400');
    name += U'a';
    name += std::u32string(47, U'\u0301');
    PlayerSettingsMenu e = on(SettingsScreen::PlayerName);
    e.name_editor = {"", 0};
    // The 71 code points go in over three frames as 32, 32 and 7. The second and third pieces
    // consist of combining marks only. They join the cluster of the "a" already in the editor, so
    // the count of clusters stays at 24.
    step(e, typed(name.substr(0, 32)));
    step(e, typed(name.substr(32, 32)));
    step(e, typed(name.substr(64)));
    // In UTF-8 an astral letter takes 4 bytes, the "a" 1 and each mark 2, so 92 + 1 + 94 = 187
    // bytes. In UTF-16 the same text is 46 + 1 + 47 = 94 units, and the limit is counted in those.
    ASSERT_EQ(e.name_editor.text.size(), 23u * 4 + 1 + 47 * 2);
    // An astral extending mark (two units) fits at 94 units and makes 96.
    step(e, typed(U"\U0001F3FB"));
    // Four more bytes but two UTF-16 units, 94 + 2 = 96, which is exactly the limit. The mark
    // extends the last cluster, so the limit of 24 clusters is not touched.
    EXPECT_EQ(e.name_editor.text.size(), 23u * 4 + 1 + 47 * 2 + 4);
    // At 95 units it is dropped.
    PlayerSettingsMenu f = on(SettingsScreen::PlayerName);
    f.name_editor = {"", 0};
    // One more combining mark gives 95 units. Another two would make 97, so the next code point is
    // left out entirely and never split.
    std::u32string ninety_five = name + U'\u0301';
    step(f, typed(ninety_five.substr(0, 32)));
    step(f, typed(ninety_five.substr(32, 32)));
    step(f, typed(ninety_five.substr(64)));
    const std::string at95 = f.name_editor.text;
    step(f, typed(U"\U0001F3FB"));
    EXPECT_EQ(f.name_editor.text, at95);
}

TEST(NameEditor, CursorKeysEraseByGraphemeAndSurrogatesAreSkipped) {
    PlayerSettingsMenu m = on(SettingsScreen::PlayerName);
    m.name_editor = {"", 0};
    step(m, typed(U"ae\u0301b"));
    // The escape takes exactly four hex digits, so the b after it is a letter of its own. The
    // accented cluster is 1 + 2 bytes long, which puts its end at byte 4.
    const std::string text = "ae\u0301b";  // boundaries 0, 1, 4, 5
    ASSERT_EQ(m.name_editor.text, text);
    struct Case {
        std::uint16_t key;
        std::size_t from;
        std::size_t cursor;
        const char* after;
    };
    // Keys 263 and 262 are LEFT and RIGHT, 268 and 269 HOME and END, 259 BACKSPACE and 261 DELETE.
    // BACKSPACE from 4 removes all three bytes of the accented letter and puts the cursor at 1.
    // DELETE from 1 removes the same bytes and leaves the cursor there. At either end of the text
    // the keys change nothing.
    const Case cases[] = {
        {263, 5, 4, "ae\u0301b"}, {263, 4, 1, "ae\u0301b"}, {263, 0, 0, "ae\u0301b"},
        {262, 1, 4, "ae\u0301b"}, {262, 5, 5, "ae\u0301b"}, {268, 4, 0, "ae\u0301b"},
        {269, 1, 5, "ae\u0301b"}, {259, 4, 1, "ab"},        {259, 0, 0, "ae\u0301b"},
        {261, 1, 1, "ab"},        {261, 5, 5, "ae\u0301b"},
    };
    for (const auto& c : cases) {
        // A fresh menu has no stored keys, so the key counts as new in its first frame.
        PlayerSettingsMenu k = on(SettingsScreen::PlayerName);
        k.name_editor = {text, c.from};
        step(k, Frame{}.key(c.key));
        EXPECT_EQ(k.name_editor.cursor, c.cursor) << c.key << " from " << c.from;
        EXPECT_EQ(k.name_editor.text, c.after) << c.key << " from " << c.from;
        // A key still held from the previous frame does nothing more.
        step(k, Frame{}.key(c.key));
        EXPECT_EQ(k.name_editor.cursor, c.cursor);
    }
    // Typing goes in at the cursor.
    PlayerSettingsMenu at = on(SettingsScreen::PlayerName);
    // The cursor stands between the two letters and moves past the inserted one, from 1 to 2.
    at.name_editor = {"ab", 1};
    step(at, typed(U"X"));
    EXPECT_EQ(at.name_editor.text, "aXb");
    EXPECT_EQ(at.name_editor.cursor, 2u);
    // Surrogate code points cannot reach the menu through a checked snapshot; the editor's own
    // check is on the encoding, which refuses them.
    EXPECT_FALSE(drav_core::utf8::encode(0xD800));
}

TEST(NameEditor, BackStoresTheNormalizedNameAndSaves) {
    PlayerSettingsMenu m = on(SettingsScreen::PlayerName);
    // Byte 5 is right behind "Ace", so the typed mark gives "  Ace!   Pilot ". Leaving the screen
    // trims both ends and reduces the inner run of spaces to one.
    m.name_editor = {"  Ace   Pilot ", 5};
    step(m, typed(U"!"));
    const auto e = step(m, Frame{}.press({A::MenuBack}));
    EXPECT_EQ(e.kind, Kind::SaveProfile);
    EXPECT_EQ(m.settings.local_name, "Ace! Pilot");
    ASSERT_TRUE(e.settings);
    // The event must hold the normalized name too, because it is a copy of the profile and would
    // otherwise save the old name.
    EXPECT_EQ(e.settings->local_name, "Ace! Pilot");
    EXPECT_EQ(m.screen, SettingsScreen::Main);
    EXPECT_EQ(m.notice, "LOCAL PLAYER NAME SAVED // OFFICIAL IDENTITY UNCHANGED");
    // The name is stored only when the screen is left; typing alone saves nothing.
    PlayerSettingsMenu t = on(SettingsScreen::PlayerName);
    EXPECT_TRUE(step(t, typed(U"xyz")).is_none());
    EXPECT_EQ(t.settings.local_name, "Operator");
    // An empty name becomes "Operator".
    PlayerSettingsMenu empty = on(SettingsScreen::PlayerName);
    // Leaves through UiCancel where the case above used MenuBack; both store the name.
    empty.name_editor = {"", 0};
    step(empty, Frame{}.press({A::UiCancel}));
    EXPECT_EQ(empty.settings.local_name, "Operator");
    // Entering the screen again copies the stored name with the cursor at its end.
    m.enter(SettingsScreen::PlayerName);
    EXPECT_EQ(m.name_editor.text, "Ace! Pilot");
    // The cursor counts bytes: "Ace! Pilot" has ten.
    EXPECT_EQ(m.name_editor.cursor, 10u);
}

// ---- Label functions.

TEST(SettingsLabels, KeyLabels) {
    struct Case {
        std::uint16_t code;
        const char* label;
    };
    // Digits and letters use their character codes, and function keys count up from 290, so 314 is
    // F25. Codes next to the known ranges, such as 39 and 91, fall back to KEY and the number.
    // Both ENTER keys and both SHIFT keys share a label, so a label cannot be turned back into a
    // code.
    const Case cases[] = {
        {32, "SPACE"},
        {48, "0"},
        {57, "9"},
        {65, "A"},
        {90, "Z"},
        {256, "ESC"},
        {257, "ENTER"},
        {335, "ENTER"},
        {258, "TAB"},
        {259, "BACKSPACE"},
        {260, "KEY 260"},
        {261, "DELETE"},
        {262, "RIGHT"},
        {263, "LEFT"},
        {264, "DOWN"},
        {265, "UP"},
        {266, "PAGE UP"},
        {267, "PAGE DOWN"},
        {268, "HOME"},
        {269, "END"},
        {290, "F1"},
        {314, "F25"},
        {340, "SHIFT"},
        {344, "SHIFT"},
        {341, "KEY 341"},
        {39, "KEY 39"},
        {91, "KEY 91"},
        {0, "KEY 0"},
        {65535, "KEY 65535"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(key_label(c.code), c.label) << c.code;
}

TEST(SettingsLabels, BindingLabels) {
    using drav_host_api::GamepadAxis;
    using drav_host_api::GamepadButton;
    using drav_player_input::ControllerInput;
    using drav_player_input::HostKey;
    EXPECT_EQ(keyboard_binding_label({HostKey::known(66), HostKey::known(340)}), "B / SHIFT");
    EXPECT_EQ(keyboard_binding_label({HostKey::known(87), std::nullopt}), "W");
    // A binding with only its second key set shows that key alone, without the separator.
    EXPECT_EQ(keyboard_binding_label({std::nullopt, HostKey::known(335)}), "ENTER");
    EXPECT_EQ(keyboard_binding_label({}), "UNBOUND");
    // Button and axis names are upper-cased without spaces between their words, and an axis also
    // gets the sign of its direction.
    EXPECT_EQ(controller_binding_label(ControllerInput::button(GamepadButton::LeftBumper)),
              "LEFTBUMPER");
    EXPECT_EQ(controller_binding_label(ControllerInput::button(GamepadButton::DpadLeft)),
              "DPADLEFT");
    EXPECT_EQ(controller_binding_label(ControllerInput::axis_positive(GamepadAxis::RightTrigger)),
              "RIGHTTRIGGER +");
    EXPECT_EQ(controller_binding_label(ControllerInput::axis_negative(GamepadAxis::LeftY)),
              "LEFTY -");
    EXPECT_EQ(controller_binding_label(std::nullopt), "UNBOUND");
    // The packed form the arena's prompts pass keeps both keys.
    const drav_player_input::KeyboardBinding pair{HostKey::known(299), HostKey::known(82)};
    // 299 is nine above F1 at 290, which makes F10, and 82 is the code of R. A packed value of 0
    // means that neither key is bound.
    EXPECT_EQ(SettingsKeyLabels{}.keyboard_binding_label(pack_keyboard_binding(pair)), "F10 / R");
    EXPECT_EQ(SettingsKeyLabels{}.keyboard_binding_label(0), "UNBOUND");
}

TEST(SettingsLabels, FormatTime) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float seconds;
        const char* text;
    };
    // Fractions are dropped, so 59.99 s stays 0:59, and minutes run past 59 without hours.
    // 1.8446744e19f rounds to 2^64, one more than an unsigned 64-bit integer can hold, and reads
    // 0:00. 1e18f is really 999999984306749440, which is 16666666405112490 minutes and 40 seconds.
    const Case cases[] = {
        {-5.0f, "0:00"},
        {0.0f, "0:00"},
        {59.99f, "0:59"},
        {185.7f, "3:05"},
        {3600.0f, "60:00"},
        {157.76f, "2:37"},
        {inf, "0:00"},
        {-inf, "0:00"},
        {std::numeric_limits<float>::quiet_NaN(), "0:00"},
        {1.8446744e19f, "0:00"},
        {1e18f, "16666666405112490:40"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_time(c.seconds), c.text) << c.seconds;
}

TEST(SettingsLabels, FallbackReasonNames) {
    using V = std::vector<std::string>;
    // Names come in bit order from the lowest bit, and whatever has no name follows last.
    EXPECT_EQ(graphics_fallback_reason_names(0x203),
              (V{"HDR COLOR", "SHADOW DEPTH", "UNKNOWN 0X200"}));
    // Bit 8 is the highest one with a name.
    EXPECT_EQ(graphics_fallback_reason_names(0x100), (V{"DESCRIPTOR CAPACITY"}));
    EXPECT_EQ(graphics_fallback_reason_names(0x80000000u), (V{"UNKNOWN 0X80000000"}));
    EXPECT_EQ(graphics_fallback_reason_names(0), V{});
    // The nine names cover 0x1FF. The remaining bits are not listed one by one but printed
    // together as a single value, 0xFFFFFE00.
    EXPECT_EQ(graphics_fallback_reason_names(0xFFFFFFFFu),
              (V{"HDR COLOR", "SHADOW DEPTH", "BLOOM FILTERING", "IMAGE SIZE", "GPU MEMORY",
                 "DISPLAY SIZE", "FEATURE OVERRIDE", "BLOOM SETUP", "DESCRIPTOR CAPACITY",
                 "UNKNOWN 0XFFFFFE00"}));
}

TEST(SettingsLabels, GraphicsSnapshotFromTheHost) {
    drav_host_api::GraphicsSettings host;
    // The mask is taken over bit for bit; splitting it into names happens only when the labels are
    // made.
    host.fallback_reasons = 5;
    host.requested_quality = drav_host_api::GraphicsQuality::High;
    host.active_tier = 3;
    host.environment_locked = true;
    const auto s = GraphicsSettingsSnapshot::from_host(host);
    EXPECT_EQ(s.fallback_mask, 5u);
    EXPECT_EQ(s.preference, drav_host_api::GraphicsQuality::High);
    EXPECT_EQ(s.active_tier, 3);
    EXPECT_TRUE(s.locked);
    EXPECT_EQ(active_tier_word(s.active_tier), "ULTRA");
    EXPECT_EQ(quality_profile_word(s.preference), "HIGH");
    // Tiers end at 3. A higher one discards the whole answer, so the mask, the preference and the
    // lock fall back to their defaults along with the tier, just as when the host gives no answer.
    host.active_tier = 4;
    EXPECT_EQ(GraphicsSettingsSnapshot::from_host(host), GraphicsSettingsSnapshot{});
    EXPECT_EQ(GraphicsSettingsSnapshot::from_host(std::nullopt), GraphicsSettingsSnapshot{});
    EXPECT_EQ(active_tier_word(std::nullopt), "UNKNOWN");
}

}  // namespace

}  // namespace settings_menu_test
