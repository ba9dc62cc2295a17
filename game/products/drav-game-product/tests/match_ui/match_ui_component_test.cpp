// The match UI component as the application drives it: the context it reads each frame, the
// steps of its update (the mode and what its change resets, the canvas, the hit flashes, the
// lobby's controls and the request they leave for the next command), the overlay it feeds, and
// the "[lobby]" and "[match-presence]" lines it writes.

#include "drav_game_product/match_ui_component.h"

#include "../hud_test_support.h"
#include "drav_game_product/match_ui/cockpit_presentation.h"
#include "drav_game_product/relay_view.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/log.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace match_ui_component_test {

namespace {

using drav_game_product::kNoTeamChoice;
using drav_game_product::LiveClientInputs;
using drav_game_product::LiveMatchUiState;
using drav_game_product::MatchUiComponent;
using drav_game_product::MatchUiContext;
using drav_game_product::RelayReceivedView;
using drav_game_product::WorldPresentationResult;
using drav_protocol::LobbyPhase;
using hud_test::Slot;
using DravAction = drav_player_input::DravAction;

class LinesLog final : public drav_host_api::LogSink {
  public:
    std::expected<void, drav_host_api::HostLogError> write_log(
        const drav_host_api::HostLogRecord& record) noexcept override {
        lines.emplace_back(std::string(record.category.as_str()) + " " +
                           std::string(record.message.as_str()));
        return {};
    }
    // The lines since the last call.
    std::vector<std::string> take() { return std::exchange(lines, {}); }
    std::vector<std::string> lines;
};

// A match as the component sees it: the received view, the replicated lobby behind it and a
// 2048 × 1152 display (the lobby canvas itself, so pointer positions are canvas positions).
struct Match {
    RelayReceivedView received;
    std::optional<drav_protocol::LobbyState> lobby;
    MatchUiContext context;

    // The local player 0 seated on team A, not ready, and a bot on team B, in lobby phase
    // `phase` (0 lobby, 1 playing, 2 game over, 3 deploying).
    explicit Match(std::uint8_t phase = 0) { seat(phase); }

    void seat(std::uint8_t phase,
              std::vector<Slot> slots = {Slot{1, true, false}, Slot{2, false, false}}) {
        static constexpr LobbyPhase kPhases[] = {LobbyPhase::Lobby, LobbyPhase::Playing,
                                                 LobbyPhase::Gameover, LobbyPhase::Deploying};
        lobby = hud_test::lobby(slots, kPhases[phase]);
        received.lobby = true;
        received.lobby_phase = phase;
        received.local_player_known = true;
        received.local_player = 0;
        received.roster.clear();
        for (std::size_t i = 0; i < slots.size(); ++i) {
            received.roster.push_back({static_cast<std::uint8_t>(i), slots[i].team, false});
        }
    }
    void leave() {
        lobby.reset();
        received.lobby = false;
    }

    const MatchUiContext& frame() {
        context.received = &received;
        context.lobby = lobby ? &*lobby : nullptr;
        context.display = drav_host_api::DisplayMetrics{2048, 1152, 2048, 1152};
        return context;
    }
};

LiveClientInputs press(std::initializer_list<DravAction> actions) {
    LiveClientInputs inputs;
    for (const auto action : actions)
        inputs.actions[action].pressed = true;
    return inputs;
}

LiveClientInputs pointer_at(std::int32_t x, std::int32_t y) {
    LiveClientInputs inputs;
    inputs.pointer_present = true;
    inputs.pointer_pressed = true;
    inputs.pointer_x = x;
    inputs.pointer_y = y;
    return inputs;
}

std::string record_text(const LiveMatchUiState& ui) {
    return std::string(reinterpret_cast<const char*>(ui.lobby_record.data()), ui.lobby_record_byte);
}

// The lobby's controls: which inputs select and activate a control, which sessions take them,
// and the request an activation leaves in the state for the next command (a ready choice or a
// team record), the overlay keeping none of its own.
TEST(MatchUiComponent, TheLobbyControlsLeaveTheirRequestForTheNextCommand) {
    // Only whether there is an arena counts here; the overlay keeps the pointer it is given.
    const arena_data::PreparedArenaData* const no_arena = nullptr;
    const int arena_stand_in = 0;
    const auto* some_arena =
        reinterpret_cast<const arena_data::PreparedArenaData*>(&arena_stand_in);
    struct Case {
        const char* name;
        std::uint8_t network_kind;
        std::uint8_t network_state;
        bool with_arena;
        LiveClientInputs inputs;
        bool map_ready;
        std::optional<std::uint8_t> selection;
        std::uint8_t team_choice;
        std::string record;  // empty: no pending record
    };
    const Case cases[] = {
        {"own authority, ready key", 2, 0, false, press({DravAction::LobbyReady}), true, 0, 1, ""},
        {"own authority, team key", 2, 0, false, press({DravAction::ChangeTeam}), true, 1,
         kNoTeamChoice, "team-b"},
        {"own authority, down only moves", 2, 0, false, press({DravAction::UiDown}), true, 1,
         kNoTeamChoice, ""},
        {"own authority, activate the first", 2, 0, false, press({DravAction::UiActivate}), true,
         std::nullopt, 1, ""},
        {"own authority, back holds the keys", 2, 0, false,
         press({DravAction::MenuBack, DravAction::LobbyReady}), true, std::nullopt, kNoTeamChoice,
         ""},
        {"map not ready", 2, 0, false, press({DravAction::LobbyReady}), false, std::nullopt,
         kNoTeamChoice, ""},
        {"pointer on the ready bar", 2, 0, false, pointer_at(28, 110), true, 0, 1, ""},
        {"pointer on the team control", 2, 0, false, pointer_at(1000, 1100), true, 1, kNoTeamChoice,
         "team-b"},
        {"pointer elsewhere", 2, 0, false, pointer_at(2020, 120), true, std::nullopt, kNoTeamChoice,
         ""},
        {"official without its arena", 1, 1, false, press({DravAction::LobbyReady}), true,
         std::nullopt, kNoTeamChoice, ""},
        {"official connected with its arena", 1, 1, true, press({DravAction::LobbyReady}), true, 0,
         1, ""},
        {"LAN still connecting: the overlay refuses", 0, 0, false, press({DravAction::LobbyReady}),
         true, 0, kNoTeamChoice, ""},
        {"LAN live", 0, 1, false, press({DravAction::ChangeTeam}), true, 1, kNoTeamChoice,
         "team-b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinesLog log;
        MatchUiComponent ui;
        Match match;
        match.context.network_kind = c.network_kind;
        match.context.network_state = c.network_state;
        match.context.arena = c.with_arena ? some_arena : no_arena;
        ui.state().mode = 1;
        ui.state().map_ready = c.map_ready;
        EXPECT_EQ(ui.update(log, match.frame(), c.inputs, 0.016f), c.map_ready);
        EXPECT_EQ(ui.state().selection, c.selection);
        EXPECT_EQ(ui.state().pending_team_choice, c.team_choice);
        EXPECT_EQ(ui.state().pending_lobby_record, !c.record.empty());
        if (!c.record.empty()) {
            EXPECT_EQ(record_text(ui.state()), c.record);
        }
        EXPECT_TRUE(ui.overlay().pending_team_request.empty());
        EXPECT_EQ(ui.overlay().pending_ready_request, kNoTeamChoice);
        // The overlay was fed the frame: the lobby it draws and the selection it shows.
        EXPECT_TRUE(ui.overlay().lobby_state.has_value());
        EXPECT_EQ(ui.overlay().selected_lobby_control, c.selection.value_or(0));
    }
}

// Once the match is under way, the ready key the held slot's prompt names asks for the ship back
// when the autopilot holds the player's slot (a forced start), and only then: a slot its player
// flies leaves the key to the flight controls (it is the rocket's), and the lobby's rules for who
// takes input still hold.
TEST(MatchUiComponent, TheReadyKeyAsksForASlotTheAutopilotHolds) {
    const int arena_stand_in = 0;
    const auto* some_arena =
        reinterpret_cast<const arena_data::PreparedArenaData*>(&arena_stand_in);
    struct Case {
        const char* name;
        std::uint8_t phase;  // 1 playing, 2 game over, 3 deploying
        bool held;           // the viewer's slot is the autopilot's
        LiveClientInputs inputs;
        bool map_ready = true;
        std::uint8_t network_kind = 2;
        std::uint8_t network_state = 1;
        bool with_arena = false;
        bool viewer_known = true;
        std::uint8_t team_choice = kNoTeamChoice;
    };
    const auto ready = [] { return press({DravAction::LobbyReady}); };
    const Case cases[] = {
        {"playing, held: ready", 1, true, ready(), true, 2, 1, false, true, 1},
        {"deploying, held: ready", 3, true, ready(), true, 2, 1, false, true, 1},
        {"LAN live, held: ready", 1, true, ready(), true, 0, 1, false, true, 1},
        {"official connected with its arena, held: ready", 1, true, ready(), true, 1, 1, true, true,
         1},
        {"playing, flown by the player: the rocket's key", 1, false, ready()},
        {"playing, held, no press", 1, true, press({DravAction::UiActivate})},
        {"playing, held, map not ready", 1, true, ready(), false},
        {"playing, held, back pressed too", 1, true,
         press({DravAction::MenuBack, DravAction::LobbyReady})},
        {"official without its arena, held", 1, true, ready(), true, 1, 1, false},
        {"game over, held", 2, true, ready()},
        {"viewer unknown", 1, true, ready(), true, 2, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinesLog log;
        MatchUiComponent ui;
        Match match;
        match.seat(c.phase, {Slot{1, !c.held, false}, Slot{2, false, false}});
        match.received.countdown_ms = 240000;
        match.received.local_player_known = c.viewer_known;
        match.context.network_kind = c.network_kind;
        match.context.network_state = c.network_state;
        match.context.arena = c.with_arena ? some_arena : nullptr;
        ui.state().map_ready = c.map_ready;
        (void)ui.update(log, match.frame(), c.inputs, 0.016f);
        EXPECT_EQ(ui.state().pending_team_choice, c.team_choice);
        EXPECT_FALSE(ui.state().pending_lobby_record);
        EXPECT_FALSE(ui.state().selection.has_value());
    }
}

// A player without a seat keeps no selection nor pending request, even one left from before.
TEST(MatchUiComponent, APlayerWithoutASeatKeepsNoRequest) {
    LinesLog log;
    MatchUiComponent ui;
    Match match;
    match.received.local_player = 7;
    ui.state().mode = 1;
    ui.state().map_ready = true;
    ui.state().selection = 1;
    ui.state().pending_team_choice = 1;
    ui.state().pending_lobby_record = true;
    EXPECT_TRUE(ui.update(log, match.frame(), press({DravAction::LobbyReady}), 0.016f));
    EXPECT_FALSE(ui.state().selection.has_value());
    EXPECT_EQ(ui.state().pending_team_choice, kNoTeamChoice);
    EXPECT_FALSE(ui.state().pending_lobby_record);
}

// The mode follows the lobby's phase; each change resets what the mode it leaves held, and the
// match start's reveal runs its three stages.
TEST(MatchUiComponent, EachModeChangeResetsWhatTheModeItLeavesHeld) {
    struct Case {
        const char* name;
        std::optional<std::uint8_t> phase;  // none: no lobby
        std::uint8_t previous;
        std::uint8_t reveal_before;
        bool strategic;
        std::uint8_t mode;
        std::uint8_t reveal;
        bool snapshot_held;
        bool tracking_kept;  // the hit flashes and the tracked vitality
        bool lobby_kept;     // the pending requests
    };
    const Case cases[] = {
        {"tracking to lobby", 0, 3, 0, false, 1, 0, false, false, true},
        {"lobby to tracking", 1, 1, 0, false, 3, 0, false, true, false},
        {"tracking stays", 1, 3, 0, false, 3, 0, false, true, true},
        {"lobby stays", 0, 1, 0, false, 1, 0, false, true, true},
        {"tracking to the match start holds the snapshot", 2, 3, 0, true, 4, 1, true, false, false},
        {"match start without a strategic state", 2, 3, 0, false, 4, 1, false, false, false},
        {"the reveal's second stage", 2, 4, 1, false, 4, 2, false, true, true},
        {"the reveal's last stage holds", 2, 4, 3, false, 4, 3, false, true, true},
        {"match start to results", 3, 4, 3, false, 2, 0, false, true, false},
        {"no lobby", std::nullopt, 3, 0, false, 0, 0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinesLog log;
        MatchUiComponent ui;
        Match match;
        if (c.phase) {
            match.seat(*c.phase);
        } else {
            match.leave();
        }
        match.received.strategic = c.strategic;
        auto& state = ui.state();
        state.mode = c.previous;
        state.reveal_stage = c.reveal_before;
        state.hit_flash = {0.1f, 0.2f};
        state.tracked_vitality = std::array<float, 2>{1.0f, 1.0f};
        state.scoreboard = true;
        state.selection = 1;
        state.pending_team_choice = 0;
        state.pending_lobby_record = true;
        (void)ui.update(log, match.frame(), LiveClientInputs{}, 0.016f);
        EXPECT_EQ(state.previous_mode, c.previous);
        EXPECT_EQ(state.mode, c.mode);
        EXPECT_EQ(state.reveal_stage, c.reveal);
        EXPECT_EQ(state.snapshot_held, c.snapshot_held);
        EXPECT_EQ(state.lobby_present, c.phase.has_value());
        EXPECT_EQ(state.tracked_vitality.has_value(), c.tracking_kept);
        EXPECT_EQ(state.hit_flash[1] > 0.0f, c.tracking_kept);
        EXPECT_EQ(state.pending_lobby_record, c.lobby_kept);
        EXPECT_EQ(state.pending_team_choice != kNoTeamChoice, c.lobby_kept);
        EXPECT_EQ(ui.overlay().overlay_mode, c.mode);
    }
}

// The match layer's canvas is the window's in design units, and never smaller than 960 x 540: a
// smaller window draws that canvas smaller rather than cutting its panels off at the edges.
TEST(MatchUiComponent, TheCanvasIsAtLeast960By540) {
    struct Case {
        drav_host_api::DisplayMetrics display;
        std::array<std::uint32_t, 2> canvas;
    };
    const Case cases[] = {
        {{1280, 720, 1280, 720}, {1280, 720}}, {{960, 540, 960, 540}, {960, 540}},
        {{800, 450, 800, 450}, {960, 540}},    {{1600, 900, 800, 450}, {960, 540}},
        {{640, 1080, 640, 1080}, {960, 1620}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.display.drawable_width << " x " << c.display.drawable_height);
        LinesLog log;
        MatchUiComponent ui;
        Match match(1);
        auto context = match.frame();
        context.display = c.display;
        (void)ui.update(log, context, LiveClientInputs{}, 0.016f);
        EXPECT_EQ(ui.state().canvas, c.canvas);
    }
}

// The world's view and result, the canvas of the display (kept while the display is unknown) and
// the local ship's hit flashes while tracking.
TEST(MatchUiComponent, TheWorldTheCanvasAndTheHitFlashesFollowTheContext) {
    LinesLog log;
    MatchUiComponent ui;
    Match match(1);
    match.received.ships = {{0, {}, true, false, 0, 0, {100.0f, 100.0f}}};
    match.context.camera_view_mode = 2;
    match.context.world_result = WorldPresentationResult{5, 0, {}, 9, 0};
    auto context = match.frame();
    context.display = drav_host_api::DisplayMetrics{3840, 2160, 1920, 1080};
    (void)ui.update(log, context, LiveClientInputs{}, 0.016f);
    const auto& state = ui.state();
    EXPECT_EQ(state.camera_view_mode, 2);
    EXPECT_EQ(state.world_result, (WorldPresentationResult{5, 0, {}, 9, 0}));
    EXPECT_EQ(state.viewport, (std::array<std::uint32_t, 2>{3840, 2160}));
    EXPECT_EQ(state.canvas, (std::array<std::uint32_t, 2>{1920, 1080}));
    EXPECT_EQ(state.mode, 3);
    EXPECT_EQ(state.tracked_vitality, (std::array<float, 2>{100.0f, 100.0f}));

    // Armour lost flashes; without a display the canvas stays.
    match.received.ships[0].vitality = {100.0f, 70.0f};
    context = match.frame();
    context.display.reset();
    (void)ui.update(log, context, LiveClientInputs{}, 0.016f);
    EXPECT_EQ(state.hit_flash, (std::array<float, 2>{0.0f, 0.24f}));
    EXPECT_EQ(state.canvas, (std::array<std::uint32_t, 2>{1920, 1080}));
    EXPECT_FLOAT_EQ(ui.overlay().armor_hit_flash, 0.24f);
    EXPECT_EQ(ui.overlay().canvas_width, 1920);

    // Without its ship the flash only runs down.
    match.received.ships.clear();
    (void)ui.update(log, match.frame(), LiveClientInputs{}, 0.1f);
    EXPECT_FLOAT_EQ(state.hit_flash[1], 0.14f);
    EXPECT_EQ(state.viewport, (std::array<std::uint32_t, 2>{2048, 1152}));
    EXPECT_TRUE(log.lines.empty());
}

// Through the countdown the answer is the held scoreboard key, and only then.
TEST(MatchUiComponent, TheCountdownShowsTheHeldScoreboard) {
    LinesLog log;
    MatchUiComponent ui;
    Match match(1);
    match.received.countdown_ms = 3000;
    ui.state().map_ready = true;
    LiveClientInputs held;
    held.actions[DravAction::ViewScoreboard].held = true;
    for (const bool key : {true, false, true}) {
        SCOPED_TRACE(key ? "held" : "released");
        EXPECT_EQ(ui.update(log, match.frame(), key ? held : LiveClientInputs{}, 0.016f), key);
        EXPECT_EQ(ui.state().scoreboard, key);
        EXPECT_EQ(ui.overlay().scoreboard_held, key);
    }
    match.received.countdown_ms = 0;
    EXPECT_TRUE(ui.update(log, match.frame(), held, 0.016f));
    EXPECT_FALSE(ui.state().scoreboard);
}

// One "[lobby]" line per change of the roster or phase, none for the same lobby again; a game
// over is told to the application; without a lobby the last one is forgotten.
TEST(MatchUiComponent, TheLobbyLineIsWrittenOncePerChange) {
    LinesLog log;
    MatchUiComponent ui;
    Match match;
    EXPECT_FALSE(ui.publish_lobby(log, match.frame()));
    const std::vector<std::string> first{
        "lobby [lobby] phase=lobby arena=iron-meridian humans=1 local=0 0:A:human:waiting:\"Pilot "
        "0\" 1:B:bot:waiting:\"Pilot 1\""};
    EXPECT_EQ(log.take(), first);
    EXPECT_FALSE(ui.publish_lobby(log, match.frame()));
    EXPECT_TRUE(log.take().empty());

    match.seat(0, {Slot{1, true, true}, Slot{2, false, false, "Drone"}});
    EXPECT_FALSE(ui.publish_lobby(log, match.frame()));
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"lobby [lobby] phase=lobby arena=iron-meridian humans=1 "
                                        "local=0 0:A:human:ready:\"Pilot 0\" 1:B:bot:waiting:"
                                        "\"Drone\""}));

    match.seat(2);
    match.received.local_player_known = false;
    EXPECT_TRUE(ui.publish_lobby(log, match.frame()));
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"lobby [lobby] phase=gameover arena=iron-meridian "
                                        "humans=1 local=none 0:A:human:waiting:\"Pilot 0\" "
                                        "1:B:bot:waiting:\"Pilot 1\""}));

    match.leave();
    EXPECT_FALSE(ui.publish_lobby(log, match.frame()));
    match.seat(2);
    match.received.local_player_known = false;
    EXPECT_TRUE(ui.publish_lobby(log, match.frame()));
    EXPECT_EQ(log.take().size(), 1u);
}

// Every five seconds of play one "[match-presence]" line per human's present ship; leaving play
// starts the count again.
TEST(MatchUiComponent, PresenceLinesEveryFiveSecondsOfPlay) {
    LinesLog log;
    MatchUiComponent ui;
    Match match(1);
    match.seat(1, {Slot{1, true}, Slot{1, false}, Slot{2, true}, Slot{2, false}});
    match.received.ships = {{0, {1.0f, 2.0f, 3.5f}, true, false, 0, 0, {}},
                            {1, {4.0f, 5.0f, 6.0f}, true, false, 0, 0, {}},
                            {2, {7.0f, 8.0f, 9.0f}, false, false, 0, 0, {}}};
    ui.state().mode = 3;
    for (int i = 0; i < 4; ++i)
        (void)ui.update(log, match.frame(), LiveClientInputs{}, 1.0f);
    EXPECT_TRUE(log.lines.empty());
    (void)ui.update(log, match.frame(), LiveClientInputs{}, 1.0f);
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"match-presence [match-presence] player=0 human=true "
                                        "position=1.00,2.00,3.50"}));
    // A frame outside play resets the count.
    for (int i = 0; i < 4; ++i)
        (void)ui.update(log, match.frame(), LiveClientInputs{}, 1.0f);
    match.seat(0);
    (void)ui.update(log, match.frame(), LiveClientInputs{}, 1.0f);
    match.seat(1);
    for (int i = 0; i < 4; ++i)
        (void)ui.update(log, match.frame(), LiveClientInputs{}, 1.0f);
    EXPECT_TRUE(log.lines.empty());
    (void)ui.update(log, match.frame(), LiveClientInputs{}, 1.0f);
    EXPECT_EQ(log.take().size(), 1u);
}

// The overlay's network view: the player's own authority is always linked; a remote session
// passes its state and refusal. The match layer takes the logical canvas only while the front
// end shows the match.
TEST(MatchUiComponent, TheOverlaySeesTheSessionAsTheContextTellsIt) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        std::uint8_t state;
        std::optional<std::string_view> reason;
        bool shown;
        std::uint8_t session;
        std::uint8_t link;
        std::optional<std::string> refusal;
        std::uint8_t drawable_state;
    };
    const Case cases[] = {
        {"local play", 2, 0, "ignored", true, 2, 1, std::nullopt, 3},
        {"LAN connecting", 0, 0, std::nullopt, true, 0, 0, std::nullopt, 3},
        {"official refused behind a menu", 1, 3, "server-full", false, 1, 3, "server-full", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinesLog log;
        MatchUiComponent ui;
        Match match(1);
        match.context.network_kind = c.kind;
        match.context.network_state = c.state;
        match.context.rejection = c.reason;
        match.context.overlay_shown = c.shown;
        (void)ui.update(log, match.frame(), LiveClientInputs{}, 0.016f);
        EXPECT_EQ(ui.overlay().session_kind, c.session);
        EXPECT_EQ(ui.overlay().link_state, c.link);
        EXPECT_EQ(ui.overlay().rejection_code, c.refusal);
        EXPECT_EQ(ui.overlay().authority_confirmed, c.link == 1);
        EXPECT_EQ(ui.overlay().drawable_state, c.drawable_state);
    }
}

// The cockpit's screens are made once, over the world presentation they are first asked with.
TEST(MatchUiComponent, TheCockpitIsMadeOnFirstUse) {
    MatchUiComponent ui;
    EXPECT_EQ(ui.cockpit_presentation(), nullptr);
    drav_game_product::WorldPresentation world;
    auto& cockpit = ui.cockpit(world);
    EXPECT_EQ(ui.cockpit_presentation(), &cockpit);
    EXPECT_EQ(&ui.cockpit(world), &cockpit);
}

}  // namespace

}  // namespace match_ui_component_test
