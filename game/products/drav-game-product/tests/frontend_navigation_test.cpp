/*
 * Feeds synthetic input frames to a GameFrontend and compares the screen, selected row, status
 * line and returned action with expected values. Most navigation cases are table entries: a setup
 * callback prepares a new front end, then each step passes one frame to update() and is checked
 * before the next runs, so later steps build on the state left by earlier ones. The remaining
 * tests also call the front end's own methods, covering LAN labels, endpoint typing, recording
 * notices, status colours, arena choice, settings events and map transitions. Screens, rows and
 * texts are compared literally, so a layout or wording change has to be made here as well.
 */
#include "frontend_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace frontend_navigation_test {

namespace {

using drav_game_product::frontend::FrontendAction;
using drav_game_product::frontend::FrontendActionKind;
using drav_game_product::frontend::FrontendArenaEntry;
using drav_game_product::frontend::FrontendScreen;
using drav_game_product::frontend::GameFrontend;
using drav_game_product::frontend::OfficialRequestKind;
using namespace frontend_test;

// One frame of input and what must hold once update() has handled it. Screen and selection have no
// default and are compared on each step.
struct Step {
    FrameInput input;
    FrontendScreen screen;
    std::size_t selection;
    std::optional<std::string> status = std::nullopt;  // none: not checked
    // Compared even when a step omits it, so a step without a kind asserts that its frame returned
    // no action.
    FrontendActionKind kind = FrontendActionKind::None;
    // Extra checks on the action's fields, run after the kind has been compared.
    std::function<void(const FrontendAction&)> payload = {};
};

// One independent scenario. The setup runs once on a new front end, and all steps then share that
// object, so the order of the steps matters.
struct Row {
    std::string name;
    std::function<void(GameFrontend&)> setup;
    std::vector<Step> steps;
};

// Builds distinguishable entries: arenas(3) gives arena-0 to arena-2 with first digest bytes 1, 2
// and 3. The navigation cases use just the count, while the arena selection test looks an entry up
// by that byte.
std::vector<FrontendArenaEntry> arenas(std::size_t count) {
    std::vector<FrontendArenaEntry> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i].arena_id = "arena-" + std::to_string(i);
        // The offset of one keeps the first byte non-zero for small counts. The cast wraps, so
        // index 255 would get 0 and index 256 would repeat the byte of index 0.
        out[i].artifact_sha256[0] = static_cast<std::uint8_t>(i + 1);
    }
    return out;
}

// Takes the input by value and returns the changed copy, so a key press and a server list can
// arrive in the same frame.
FrameInput with_lan(FrameInput in, std::size_t servers) {
    in.lan = lan_servers(servers);
    return in;
}

// Runs the whole table. A failure is reported with the row's name and the frame number, because
// both are scoped traces around the checks.
TEST(FrontendNavigation, FramesOfInputMoveBetweenScreensAndAnswerActions) {
    using enum DravAction;
    // Returns a setup callback that captures screen and row by copy, since the callback is called
    // after these parameters are gone. The row is assigned after set_screen so that it overrides
    // whatever selection the screen change leaves.
    const auto on = [](FrontendScreen screen, std::size_t selection) {
        return [=](GameFrontend& f) {
            f.set_screen(screen);
            f.selected_option = selection;
        };
    };
    // Indices used below: the title has rows 0 to 7. The LAN list has two rows before the servers
    // and BACK after them, so server i sits on row i + 2. Seven servers are cut to six, on rows 2
    // to 7, and up from row 0 wraps to BACK on row 8. With no server BACK is row 2, which is where
    // a stale selection of 5 is pulled back to. The title click at y = 184 + 52 * 7 + 10 = 558 has
    // to land on row 7.
    const std::vector<Row> rows{
        {"up on the first title row selects the last",
         on(FrontendScreen::Title, 0),
         {{press({UiUp}), FrontendScreen::Title, 7, "SELECT A DEPLOYMENT MODE"}}},
        {"down on the last title row selects the first",
         on(FrontendScreen::Title, 7),
         {{press({UiDown}), FrontendScreen::Title, 0}}},
        {"team size wraps from 12 to 1",
         [](GameFrontend& f) {
             // Left and right change the team size while row 1 is selected.
             f.selected_option = 1;
             // Starting at 11 lets two presses cover both the top value and the wrap: 11 becomes
             // 12, then 12 becomes 1. The combatant count in the text is twice the team size,
             // hence 24 and 2.
             f.team_size = 11;
         },
         {{press({UiRight}), FrontendScreen::Title, 1, "MATCH SIZE 12V12 // 24 COMBATANTS"},
          {press({UiRight}), FrontendScreen::Title, 1, "MATCH SIZE 1V1 // 2 COMBATANTS"}}},
        {"team size wraps from 1 to 12",
         [](GameFrontend& f) {
             f.selected_option = 1;
             // The lowest size, so a single left press has to wrap upwards to 12 instead of
             // reaching 0.
             f.team_size = 1;
         },
         {{press({UiLeft}), FrontendScreen::Title, 1, "MATCH SIZE 12V12 // 24 COMBATANTS"}}},
        {"seven discovered servers give six rows",
         on(FrontendScreen::LanServers, 0),
         {{with_lan(press({UiUp}), 7), FrontendScreen::LanServers, 8, "6 LAN SERVER(S) FOUND"},
          {with_lan(press({UiActivate}), 7), FrontendScreen::Title, 2,
           "SELECT A DEPLOYMENT MODE"}}},
        {"no discovered server keeps searching",
         on(FrontendScreen::LanServers, 5),
         {{FrameInput{}, FrontendScreen::LanServers, 2, "SEARCHING FOR TRUSTED LAN SERVERS"}}},
        {"enter on a LAN row connects to its host and port",
         on(FrontendScreen::LanServers, 3),
         {{with_lan(press({UiActivate}), 3), FrontendScreen::LanServers, 3, std::nullopt,
           FrontendActionKind::ConnectDirect,
           [](const FrontendAction& a) {
               EXPECT_EQ(a.text, "10.0.0.1");
               EXPECT_EQ(a.port, 47001);
           }}}},
        {"cancel in a match does nothing, back opens the system menu",
         on(FrontendScreen::InMatch, 0),
         {{press({UiCancel}), FrontendScreen::InMatch, 0},
          {press({MenuBack}), FrontendScreen::SystemMenu, 0},
          {press({UiCancel}), FrontendScreen::InMatch, 0}}},
        {"back on the title does nothing else that frame",
         on(FrontendScreen::Title, 3),
         {{press({MenuBack, UiActivate, UiDown}), FrontendScreen::Title, 3}}},
        {"LAN WAR discovers and opens the list",
         on(FrontendScreen::Title, 2),
         {{press({UiActivate}), FrontendScreen::LanServers, 0, "SEARCHING FOR TRUSTED LAN SERVERS",
           FrontendActionKind::DiscoverLan}}},
        {"OFFICIAL SERVERS opens official play",
         on(FrontendScreen::Title, 4),
         {{press({UiActivate}), FrontendScreen::Official, 0, "OPENING OFFICIAL ONLINE PLAY",
           FrontendActionKind::OfficialRequest,
           [](const FrontendAction& a) {
               // Opening and cancelling share the OfficialRequest kind, so the kind alone would
               // not tell them apart. This request is returned in the same frame that switches to
               // the official screen.
               EXPECT_EQ(a.official_kind, OfficialRequestKind::Open);
               EXPECT_EQ(a.text, "");
           }}}},
        {"back on the official screen cancels official play",
         on(FrontendScreen::Official, 0),
         {{press({MenuBack}), FrontendScreen::Official, 0, std::nullopt,
           FrontendActionKind::OfficialRequest,
           [](const FrontendAction& a) {
               // Back is answered with a request while the expected screen stays Official: the
               // front end does not leave this screen by itself in that frame.
               EXPECT_EQ(a.official_kind, OfficialRequestKind::Cancel);
               EXPECT_TRUE(a.flag);
           }}}},
        {"left on QUICK WAR with three arenas asks for the previous map",
         [](GameFrontend& f) { f.arenas = arenas(3); },
         {{press({UiLeft}), FrontendScreen::Title, 0, std::nullopt, FrontendActionKind::MapRequest,
           [](const FrontendAction& a) { EXPECT_EQ(a.direction, -1); }}}},
        {"left on QUICK WAR with one arena does nothing",
         [](GameFrontend& f) { f.arenas = arenas(1); },
         {{press({UiLeft}), FrontendScreen::Title, 0, "SELECT A DEPLOYMENT MODE"}}},
        {"a click on the previous-map arrow of a half-size window",
         [](GameFrontend& f) { f.arenas = arenas(3); },
         {{click({50, 75, 1024, 576}), FrontendScreen::Title, 0, std::nullopt,
           FrontendActionKind::MapRequest,
           [](const FrontendAction& a) { EXPECT_EQ(a.direction, -1); }}}},
        {"the map arrows do not react with one arena",
         [](GameFrontend& f) { f.arenas = arenas(1); },
         {{click({50, 75, 1024, 576}), FrontendScreen::Title, 0, "SELECT A DEPLOYMENT MODE"}}},
        {"a click on a title row selects and activates it",
         on(FrontendScreen::Title, 0),
         {{click({100, 184 + 52 * 7 + 10}), FrontendScreen::Title, 7, std::nullopt,
           FrontendActionKind::Quit}}},
        {"quick war without an admitted arena",
         on(FrontendScreen::Title, 0),
         {{press({UiActivate}), FrontendScreen::Title, 0,
           "QUICK WAR UNAVAILABLE // NO ADMITTED ARENA"}}},
        {"quick war with an admitted arena",
         [](GameFrontend& f) { f.local_play_ready = true; },
         {{press({UiActivate}), FrontendScreen::Title, 0, "PREPARING LOCAL AUTHORITY",
           FrontendActionKind::LocalMatch,
           [](const FrontendAction& a) { EXPECT_EQ(a.players_per_team, 6); }}}},
        {"the system menu's rows",
         on(FrontendScreen::SystemMenu, 1),
         {{press({UiActivate}), FrontendScreen::SystemMenu, 1, std::nullopt,
           FrontendActionKind::OpenSettings, [](const FrontendAction& a) { EXPECT_TRUE(a.flag); }},
          {press({UiDown, UiActivate}), FrontendScreen::SystemMenu, 2, std::nullopt,
           FrontendActionKind::ReturnToTitle},
          {click({800, 521 + 10}), FrontendScreen::InMatch, 0}}},
        {"the direct endpoint validates on enter",
         on(FrontendScreen::DirectConnect, 0),
         {{press({UiActivate}), FrontendScreen::DirectConnect, 0, std::nullopt,
           FrontendActionKind::ConnectDirect,
           [](const FrontendAction& a) {
               // The setup never writes direct_endpoint, so these two values come from the text a
               // new front end starts with, split into host and port by the validation on enter.
               EXPECT_EQ(a.text, "127.0.0.1");
               EXPECT_EQ(a.port, 47070);
           }}}},
        {"an invalid direct endpoint shows the validator's message",
         [](GameFrontend& f) {
             // The screen is entered before the text is written, so nothing that entering it does
             // to the field can replace the bad input.
             f.set_screen(FrontendScreen::DirectConnect);
             // The bracket is never closed, so validation fails. The step names no action kind,
             // which means that no connect request may come out. The message goes to the status
             // line and the player stays on the screen.
             f.direct_endpoint = "[::1";
         },
         {{press({UiActivate}), FrontendScreen::DirectConnect, 0, "INVALID BRACKETED ADDRESS"}}},
        {"back from direct connect returns to the title's DIRECT CONNECT row",
         on(FrontendScreen::DirectConnect, 0),
         {{press({UiCancel}), FrontendScreen::Title, 3, "SELECT A DEPLOYMENT MODE"}}},
    };
    // A new front end is built for each row, so rows cannot influence each other and may be
    // reordered freely.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        GameFrontend f;
        row.setup(f);
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const Step& step = row.steps[i];
            // Each step is exactly one update() call. The checks below read the front end after
            // the call, so they describe the result of this frame, not the state it started from.
            const FrontendAction action = f.update(step.input.frame(), 0.016f, std::nullopt);
            EXPECT_EQ(f.current_screen(), step.screen);
            EXPECT_EQ(f.selected_option, step.selection);
            if (step.status) {
                EXPECT_EQ(f.status_line, *step.status);
            }
            EXPECT_EQ(action.kind, step.kind);
            // Calling an empty std::function throws std::bad_function_call, so steps without
            // payload checks have to skip the call.
            if (step.payload) {
                step.payload(action);
            }
        }
    }
}

// What a screen left behind in the status line (its own prompt, a join's progress, a match's
// start) never shows on the title the player comes back to.
TEST(FrontendNavigation, TheTitleAsksForAModeAfterEveryOtherScreen) {
    using enum DravAction;
    // A trip away from the title and back, played frame by frame on a new front end. The checks
    // run once, after the last frame.
    struct Visit {
        std::string name;
        std::vector<FrameInput> frames;  // from the title, the last one back on it
        std::size_t row;                 // the title row the player lands on: the one they left by
    };
    // Three downs from row 0 reach DIRECT CONNECT on row 3, and two reach the LAN row 2. In the
    // LAN visit that uses BACK, up from row 0 wraps to the last row, which is BACK. In the last
    // visit a server is found first, so the status line holds the found count, not the searching
    // text, when the player leaves.
    const std::vector<Visit> visits{
        {"direct connect, then back",
         {press({UiDown}), press({UiDown}), press({UiDown}), press({UiActivate}),
          press({UiCancel})},
         3},
        {"direct connect, then escape",
         {press({UiDown}), press({UiDown}), press({UiDown}), press({UiActivate}),
          press({MenuBack})},
         3},
        {"the LAN list, then its BACK row",
         {press({UiDown}), press({UiDown}), press({UiActivate}), press({UiUp}),
          press({UiActivate})},
         2},
        {"the LAN list with a found server, then escape",
         {press({UiDown}), press({UiDown}), press({UiActivate}), with_lan(FrameInput{}, 1),
          press({MenuBack})},
         2},
    };
    for (const auto& visit : visits) {
        SCOPED_TRACE(visit.name);
        // Starts on the title with row 0 selected, which the counted downs in the frames rely on.
        GameFrontend f;
        for (const auto& frame : visit.frames)
            (void)f.update(frame.frame(), 0.016f, std::nullopt);
        EXPECT_EQ(f.current_screen(), FrontendScreen::Title);
        EXPECT_EQ(f.selected_option, visit.row);
        EXPECT_EQ(f.status_line, "SELECT A DEPLOYMENT MODE");
    }
    // A Quick War's start, then the match and its system menu: the application's return to
    // the title puts the title back.
    GameFrontend f;
    // Without this flag the same key press answers no action and shows the text for a missing
    // arena, so the start below would not happen.
    f.local_play_ready = true;
    // An ASSERT, because the rest of the test describes what follows a started match and would
    // mean nothing without one.
    ASSERT_EQ(f.update(press({UiActivate}).frame(), 0.016f, std::nullopt).kind,
              FrontendActionKind::LocalMatch);
    EXPECT_EQ(f.status_line, "PREPARING LOCAL AUTHORITY");
    // The LocalMatch action does not change the screen itself, so the test plays the application's
    // part and moves through the screens with set_screen.
    f.set_screen(FrontendScreen::InMatch);
    f.set_screen(FrontendScreen::SystemMenu);
    // The status line still holds the start text until this call. Entering the title from another
    // screen is what restores the prompt.
    f.set_screen(FrontendScreen::Title);
    EXPECT_EQ(f.status_line, "SELECT A DEPLOYMENT MODE");
    // A message set on the title itself stays.
    f.status_line = "MAP CHANGE FAILED // CURRENT MAP RETAINED";
    // Here the title is already the current screen, so the call is no change of screen and must
    // not overwrite the message with the prompt.
    f.set_screen(FrontendScreen::Title);
    EXPECT_EQ(f.status_line, "MAP CHANGE FAILED // CURRENT MAP RETAINED");
}

// Visits the screens by number, 0 to 7. A screen with a higher number would go unchecked until the
// loop bound is raised.
TEST(FrontendNavigation, AFrameWithoutInputAnswersNoActionOnEveryScreen) {
    for (std::uint8_t screen = 0; screen < 8; ++screen) {
        // A std::uint8_t would be streamed as a character, so the cast keeps the number readable
        // in a failure message.
        SCOPED_TRACE(static_cast<int>(screen));
        GameFrontend f;
        f.set_screen(static_cast<FrontendScreen>(screen));
        const FrameInput idle;
        const FrontendAction action = f.update(idle.frame(), 0.016f, std::nullopt);
        // Compares the raw number, so renumbering the no-action kind fails here even though
        // comparisons by name would still pass. The idle LAN step in the table above expects None
        // on one of these same screens, so None has to be 255.
        EXPECT_EQ(static_cast<int>(action.kind), 255);
        EXPECT_EQ(f.current_screen(), static_cast<FrontendScreen>(screen));
    }
}

// The rows are built from the frame's server list during update(), so one idle frame on the LAN
// screen is enough to fill them.
TEST(FrontendNavigation, LanRowsCarryTheServersLabels) {
    GameFrontend f;
    f.set_screen(FrontendScreen::LanServers);
    (void)f.update(with_lan(FrameInput{}, 2).frame(), 0.016f, std::nullopt);
    // Stops the test before the two lookups below could read past the end of a shorter list.
    ASSERT_EQ(f.lan_servers.size(), 2u);
    // The fields are joined with " // ", and the last one differs between the two servers, so both
    // the LOBBY and the PLAYING wording are covered.
    EXPECT_EQ(f.lan_servers[0].label, "Host 0 // 2/12 // arena-0 // 10.0.0.0:47000 // LOBBY");
    EXPECT_EQ(f.lan_servers[1].label, "Host 1 // 2/12 // arena-1 // 10.0.0.1:47001 // PLAYING");
    // Two servers plus three fixed rows: two before the list and BACK after it.
    EXPECT_EQ(f.option_count(), 5u);
}

// Runs each case through a single frame on the direct connect screen, so typing and deletion can
// be combined in that frame.
TEST(EndpointEditor, TypedCharactersAreFilteredAndBounded) {
    // The starting text, the characters typed, whether delete is pressed in the same frame, and
    // the text left afterwards.
    struct Case {
        std::string start;
        std::u32string typed;
        bool erase = false;
        std::string expected;
    };
    const Case cases[] = {
        {"", U"[::1]:47070", false, "[::1]:47070"},
        {"", U"a b", false, "ab"},
        {"", U"\u00e9\u0663_", false, "\u00e9\u0663"},
        {std::string(259, 'a'), U"bc", false, std::string(259, 'a') + "b"},
        {"ab\u00e9", U"", true, "ab"},
        {"", U"x", true, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        GameFrontend f;
        f.set_screen(FrontendScreen::DirectConnect);
        // Replaces the text a new front end starts with, which would otherwise be in front of the
        // typed characters.
        f.direct_endpoint = c.start;
        FrameInput in = typed(c.typed);
        // Added to the frame that already carries the typed text, so the front end sees both at
        // once.
        if (c.erase) in.actions[DravAction::UiDelete].pressed = true;
        (void)f.update(in.frame(), 0.016f, std::nullopt);
        EXPECT_EQ(f.direct_endpoint, c.expected);
    }
}

// Uses a two-byte character to separate the two ways of counting. 259 of them take 518 bytes, far
// beyond 260 bytes, yet one more must be accepted and a second one refused: 518 + 2 = 520. A limit
// in bytes would leave the size at 518.
TEST(EndpointEditor, TheLimitCountsScalarValuesNotBytes) {
    GameFrontend f;
    f.set_screen(FrontendScreen::DirectConnect);
    // The field does not start empty, and its initial characters would count towards the limit.
    f.direct_endpoint.clear();
    for (int i = 0; i < 259; ++i)
        f.direct_endpoint += "\u00e9";
    (void)f.update(typed(U"\u00e9\u00e9").frame(), 0.016f, std::nullopt);
    EXPECT_EQ(f.direct_endpoint.size(), 520u);  // 260 two-byte characters
}

// Feeds a run of snapshots to one front end. Each call counts the notice down by its elapsed time
// and compares the clip with the one from the call before, so the calls depend on their order.
TEST(RecordingNotice, OnlyALaterSnapshotWithANewClipRaisesIt) {
    GameFrontend f;
    drav_host_api::GameplayRecordingSnapshot snapshot;
    snapshot.recording_active = true;
    snapshot.latest_clip = "clips/a.mp4";
    f.accept_recording_snapshot(snapshot, 0.016f);
    // The first snapshot already names a clip, but it merely sets the value that later ones are
    // compared with. A clip left from before is not announced.
    EXPECT_EQ(f.recording_notice_seconds, 0.0f);
    f.accept_recording_snapshot(snapshot, 0.016f);
    EXPECT_EQ(f.recording_notice_seconds, 0.0f);  // the same clip
    snapshot.latest_clip = "clips/b.mp4";
    f.accept_recording_snapshot(snapshot, 0.016f);
    // Exactly 5, so the frame that raises the notice does not take its own 0.016 s off it.
    EXPECT_EQ(f.recording_notice_seconds, 5.0f);
    f.accept_recording_snapshot(snapshot, 1.5f);
    // The clip is unchanged, so the notice just runs down: 5.0 - 1.5 = 3.5.
    EXPECT_EQ(f.recording_notice_seconds, 3.5f);
    // Changes the flag and the clip together, to show that a new clip alone is not enough to raise
    // the notice.
    snapshot.recording_active = false;
    snapshot.latest_clip = "clips/c.mp4";
    // Ten seconds exceed the 3.5 left, so this also checks that the countdown stops at 0 and does
    // not go negative.
    f.accept_recording_snapshot(snapshot, 10.0f);
    EXPECT_EQ(f.recording_notice_seconds, 0.0f);  // without the flag nothing is raised
    EXPECT_EQ(f.last_recording_text, "clips/c.mp4");
}

// The colour is computed from the current text on each call, so assigning status_line is enough to
// change it.
TEST(StatusColour, ByScreenAndText) {
    GameFrontend f;
    // The colour of a new front end, and the same value that the loading case at the end must
    // return to.
    EXPECT_EQ(f.status_color(), 0x5ce88fffu);
    f.status_line = "QUICK WAR UNAVAILABLE // NO ADMITTED ARENA";
    EXPECT_EQ(f.status_color(), 0xff5b6cffu);
    f.status_line = "LOBBY NOT OPEN";
    EXPECT_EQ(f.status_color(), 0xffbe4cffu);
    // While this is false on the title, the colour is taken from the loading text and status_line
    // is ignored, so the INVALID text assigned next has no effect on the result.
    f.title_cinematic.title_residency_ready = false;
    f.status_line = "INVALID SERVER ADDRESS";
    EXPECT_EQ(f.status_color(), 0x5ce88fffu);  // "LOADING ENVIRONMENT" is examined
}

// Checks the order of precedence: a pending map request wins, then the entry whose digest matches
// the one shown, then index 0.
TEST(ArenaSelection, PendingRequestThenIdentityThenFirst) {
    GameFrontend f;
    std::array<std::uint8_t, 32> shown{};
    // With no arenas to look in, the name is made from the id passed in: "-" and "_" become spaces
    // and each word gets a capital.
    EXPECT_EQ(f.arena_selection("relay_yard-north", shown).name, "Relay Yard North");
    f.arenas = arenas(3);
    // arenas() gives entry i the first byte i + 1, so 3 identifies entry 2. The name then comes
    // from that entry's id, arena-2, and not from the "x" passed in.
    shown[0] = 3;
    const auto by_identity = f.arena_selection("x", shown);
    EXPECT_EQ(by_identity.index, 2u);
    EXPECT_EQ(by_identity.count, 3u);
    EXPECT_EQ(by_identity.name, "Arena 2");
    // The digest still points to entry 2, so getting index 1 shows that the pending request is
    // looked at first.
    f.map_request = 1;
    EXPECT_EQ(f.arena_selection("x", shown).index, 1u);
    f.map_request.reset();
    // No entry has 9 as its first byte and the request has been cleared, which leaves the fallback
    // to the first entry.
    shown[0] = 9;
    EXPECT_EQ(f.arena_selection("x", shown).index, 0u);
}

// The first half passes events straight to apply_settings_event and looks at the action that comes
// back. The second half opens the settings from the title and then from a match, and checks where
// closing leads.
TEST(SettingsEvents, MapOntoActionsAndClose) {
    using Event = drav_game_product::SettingsEvent;
    using drav_game_product::settings::RecordingLibraryAction;
    GameFrontend f;
    const auto step = f.apply_settings_event(Event::graphics_quality_step(-1));
    EXPECT_EQ(step.kind, FrontendActionKind::GraphicsQuality);
    // The direction is carried in value and has to be read as a signed byte to get -1 back.
    EXPECT_EQ(static_cast<std::int8_t>(step.value), -1);
    EXPECT_EQ(f.apply_settings_event(Event::graphics_quality_step(1)).value, 1);
    const auto command =
        f.apply_settings_event(Event::recording_library(RecordingLibraryAction::ShareLatest));
    EXPECT_EQ(command.kind, FrontendActionKind::RecordingCommand);
    // The library action travels as a plain number, so this fails if ShareLatest is renumbered.
    EXPECT_EQ(command.value, 2);
    EXPECT_EQ(f.apply_settings_event(Event::toggle_recording()).kind,
              FrontendActionKind::RecordingToggle);
    const auto music = f.apply_settings_event(
        Event::music_command(drav_game_product::music::GameMusicCommand::play("starfall")));
    EXPECT_EQ(music.kind, FrontendActionKind::Music);
    EXPECT_EQ(music.music.track_id, "starfall");
    // An event without content must not turn into an action for the application.
    EXPECT_TRUE(f.apply_settings_event(Event::none()).is_none());
    drav_game_product::PlayerSettings settings;
    settings.local_name = "Pilot";
    const auto saved = f.apply_settings_event(Event::save_profile(settings));
    EXPECT_EQ(saved.kind, FrontendActionKind::SaveProfile);
    // The settings are absent from other kinds of action, so their presence is asserted before
    // they are dereferenced.
    ASSERT_TRUE(saved.settings);
    EXPECT_EQ(saved.settings->local_name, "Pilot");

    // The last argument tells where the settings were opened from: false returns to the title on
    // close, true to the system menu.
    f.open_settings(settings, {}, false);
    EXPECT_EQ(f.current_screen(), FrontendScreen::Settings);
    EXPECT_EQ(f.settings_menu.name_editor.text, "Pilot");
    // The cursor starts behind the last character of the name: "Pilot" has five.
    EXPECT_EQ(f.settings_menu.name_editor.cursor, 5u);
    // Closing is handled inside the front end. The screen changes, but the application gets no
    // action. The title comes back on its settings row, 5, with its prompt restored.
    EXPECT_TRUE(f.apply_settings_event(Event::close()).is_none());
    EXPECT_EQ(f.current_screen(), FrontendScreen::Title);
    EXPECT_EQ(f.selected_option, 5u);
    EXPECT_EQ(f.status_line, "SELECT A DEPLOYMENT MODE");
    // From the match: the first frame arms, BACK on the hub closes back into the system menu
    // that opened the settings, on its settings row; BACK there returns to the match.
    f.open_settings(settings, {}, true);
    EXPECT_TRUE(f.update(FrameInput{}.frame(), 0.016f, std::nullopt).is_none());
    // The settings menu handles this press, and the one after it goes to the system menu. Each
    // back press leaves one screen and returns no action.
    EXPECT_TRUE(f.update(press({DravAction::MenuBack}).frame(), 0.016f, std::nullopt).is_none());
    EXPECT_EQ(f.current_screen(), FrontendScreen::SystemMenu);
    EXPECT_EQ(f.selected_option, 1u);
    EXPECT_TRUE(f.update(FrameInput{}.frame(), 0.016f, std::nullopt).is_none());
    EXPECT_TRUE(f.update(press({DravAction::MenuBack}).frame(), 0.016f, std::nullopt).is_none());
    EXPECT_EQ(f.current_screen(), FrontendScreen::InMatch);
}

// Checks that update() passes its elapsed time on to the settings menu, using key repeat as the
// visible effect, and then the log line for several settings screens.
TEST(SettingsEvents, TheFrontEndStepsTheMenuWithTheFrameTime) {
    using drav_game_product::settings::SettingsScreen;
    GameFrontend f;
    f.open_settings({}, {}, false);
    f.settings_menu.enter(SettingsScreen::Audio);
    EXPECT_TRUE(f.update(FrameInput{}.frame(), 0.016f, std::nullopt).is_none());  // arms
    // RIGHT held fires at once, then after 0.36 s: two frames of 0.2 s (each within the
    // 0.25 s step limit) reach it.
    const auto right = values({{DravAction::UiRight, 1.0f}});
    const auto first = f.update(right.frame(), 0.2f, std::nullopt);
    EXPECT_EQ(first.kind, FrontendActionKind::SaveProfile);
    ASSERT_TRUE(first.settings);
    EXPECT_EQ(first.settings->music_volume, 80);
    // Only 0.2 s have passed since the first firing, less than the 0.36 s needed. The next frame
    // brings the total to 0.4 s and fires again, taking the volume from 80 to 85.
    EXPECT_TRUE(f.update(right.frame(), 0.2f, std::nullopt).is_none());
    const auto second = f.update(right.frame(), 0.2f, std::nullopt);
    // An ASSERT, because the settings are dereferenced on the next line and a frame without an
    // action would carry none.
    ASSERT_EQ(second.kind, FrontendActionKind::SaveProfile);
    EXPECT_EQ(second.settings->music_volume, 85);

    f.settings_menu.enter(SettingsScreen::Graphics);
    // No host settings have been accepted yet, so the active tier is printed as unknown and the
    // fallback as none.
    EXPECT_EQ(*f.settings_acceptance_opened_log(),
              "[graphics-settings] opened preference=adaptive active=unknown fallback=none "
              "environmentLocked=false route=title");
    drav_host_api::GraphicsSettings host;
    // 0x203 is 0x200 + 0x2 + 0x1. The two low bits are printed by name, and the remaining 0x200
    // appears as unknown-0x200, so a reason without a name still shows up in the log.
    host.fallback_reasons = 0x203;
    host.requested_quality = drav_host_api::GraphicsQuality::Ultra;
    host.active_tier = 1;
    host.environment_locked = true;
    f.accept_graphics_settings(host);
    EXPECT_EQ(*f.settings_acceptance_opened_log(),
              "[graphics-settings] opened preference=ultra active=balanced "
              "fallback=hdr-color,shadow-depth,unknown-0x200 environmentLocked=true route=title");
    // The input pages use a different line format from the graphics page, and it includes the
    // number of rows on the page.
    f.settings_menu.enter(SettingsScreen::Keyboard);
    EXPECT_EQ(*f.settings_acceptance_opened_log(),
              "[player-settings] opened screen=keyboard route=title rows=8 "
              "sharedTitleAndMatch=true profileOwner=product");
    // The row count follows the selected action group: switching to Lobby on the same page takes
    // it from 8 to 5.
    f.settings_menu.group = drav_player_input::ActionGroup::Lobby;
    EXPECT_EQ(*f.settings_acceptance_opened_log(),
              "[player-settings] opened screen=keyboard route=title rows=5 "
              "sharedTitleAndMatch=true profileOwner=product");
    f.set_screen(FrontendScreen::Title);
    // There is no line to log once the settings screen has been left, so the result is empty and
    // must be tested before it is dereferenced.
    EXPECT_FALSE(f.settings_acceptance_opened_log());
}

// Separates two pieces of state: map_request, the index still pending, and
// map_transition.requested, the arena id last asked for.
TEST(MapTransition, FailureKeepsTheRequestedArena) {
    GameFrontend f;
    f.map_request = 2;
    // Starting a transition uses up the pending index and records the arena id in its place.
    f.reset_arena_transition("arena-2");
    EXPECT_FALSE(f.map_request);
    EXPECT_EQ(f.map_transition.requested, "arena-2");
    // Sets a new pending index, so that the check after the failure shows it being cleared and not
    // merely still empty.
    f.map_request = 1;
    f.fail_arena_transition();
    EXPECT_FALSE(f.map_request);
    // The failure drops the pending index but keeps the id from the reset above.
    EXPECT_EQ(f.map_transition.requested, "arena-2");
    EXPECT_EQ(f.status_line, "MAP CHANGE FAILED // CURRENT MAP RETAINED");
}

}  // namespace

}  // namespace frontend_navigation_test
