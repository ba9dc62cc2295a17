// The lobby screen, the countdown pane, the activation of the lobby controls and which layers
// the overlay draws together.

#include "drav_game_product/match_ui/lobby.h"
#include "drav_game_product/match_ui/match_ui.h"

#include "drav_presentation/store.h"
#include "hud_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace match_lobby_test {

namespace {

using namespace hud_test::names;

// Six slots: players 0 to 2 on team 1, 3 to 5 on team 2 (a roster is always half and half).
// Players 0 and 3 are ready, 2 and 5 are bots. The viewer is player 1.
MatchUi lobby_ui(std::uint32_t countdown = 12'000) {
    // Session kind, link state, authority and the selected control keep their defaults. The tests
    // below rely on these defaults giving local play with the ready control focused, so a changed
    // default shows up here first.
    MatchUi ui;
    ui.viewer_known = true;
    ui.viewer_player = 1;
    // Each entry gives team, operator flag and ready flag, and its position is the player number.
    // A bot's entry leaves out the ready flag.
    ui.lobby_state = hud_test::lobby({{1, true, true},
                                      {1, true, false},
                                      {1, false},
                                      {2, true, true},
                                      {2, true, false},
                                      {2, false}},
                                     drav_protocol::LobbyPhase::Lobby, countdown);
    return ui;
}

// Pins the whole screen for a settled local lobby, so that later tests need to check only what
// differs. The layout numbers are absolute pixels, and a deliberate layout change has to update
// them here.
TEST(LobbyScreen, LocalPlayWithTheViewerInTheRoster) {
    auto ui = lobby_ui();
    auto list = fresh_list();
    ASSERT_TRUE(mu::lobby::publish_lobby_screen(list, ui).is_accepted());
    EXPECT_EQ(text_of(list, 100007), "LOCAL SKIRMISH");
    EXPECT_EQ(color_of(list, 100007), mu::palette::kTeal);
    EXPECT_EQ(text_of(list, 100005), "IRON MERIDIAN");
    EXPECT_EQ(text_of(list, 100008), "AUTO DEPLOY IN");
    // The countdown of 12'000 ms is shown in whole seconds.
    EXPECT_EQ(text_of(list, 100006), "12");
    EXPECT_EQ(text_of(list, 100009), "6 / 6 COMBATANTS ASSIGNED");
    // Bots count as combatants but not as operators: six slots are assigned, four belong to
    // operators, and players 0 and 3 of those four are ready.
    EXPECT_EQ(text_of(list, 100010), "2 / 4 OPERATORS READY");
    EXPECT_EQ(rect_of(list, 100700), (PixelRect{28, 110, 1992, 68}));
    EXPECT_EQ(color_of(list, 100700), mu::palette::kTeal);
    // The focus outline has exactly the rectangle of the ready strip below it, so the two must
    // move together.
    EXPECT_EQ(rect_of(list, 100705), (PixelRect{28, 110, 1992, 68}));
    EXPECT_EQ(color_of(list, 100705), 0xFFFFFFFFu);  // focused, not ready
    EXPECT_EQ(find(list, 100705)->outline_width, 3.0f);
    EXPECT_EQ(text_of(list, 100701), "READY UP TO START");
    EXPECT_EQ(rect_of(list, 100100), (PixelRect{28, 190, 988, 884}));
    EXPECT_EQ(rect_of(list, 100300), (PixelRect{1032, 190, 988, 884}));
    EXPECT_EQ(color_of(list, 100101), mu::palette::kTeal);  // the viewer's team
    EXPECT_EQ(color_of(list, 100301), mu::palette::kRed);
    EXPECT_EQ(text_of(list, 100103), "YOUR FORMATION");
    // The caption box ends 14 pixels inside the pane: the pane's right edge is 28 + 988 = 1016,
    // the box starts at 682 and is 320 wide, which ends at 1002. The viewer's own pane shows this
    // caption where the other pane shows its count.
    EXPECT_EQ(rect_of(list, 100103), (PixelRect{28 + 988 - 334, 190 + 18, 320, 18}));
    EXPECT_EQ(text_of(list, 100303), "3 / 3");
    EXPECT_EQ(text_of(list, 100105), "FORMATION LINK ACTIVE");
    EXPECT_EQ(text_of(list, 100305), "TACTICAL TELEMETRY LOCKED");
    EXPECT_NE(find(list, 100706), nullptr);
    EXPECT_EQ(find(list, 100702 | mu::kOutlineBit), nullptr);  // no authority pill
    // Rows: the viewer's row is highlighted; statuses by slot.
    EXPECT_EQ(color_of(list, 100114), mu::palette::kRowSelf);
    // Row keys step by four within a team: background, number, name, status. Team 1 starts at
    // 100110 and team 2 at 100310, so 100117 is the status of player 1 and 100317 that of player
    // 4.
    EXPECT_EQ(color_of(list, 100110), mu::palette::kRow);
    EXPECT_EQ(text_of(list, 100113), "READY");
    EXPECT_EQ(color_of(list, 100113), mu::palette::kGreen);
    EXPECT_EQ(text_of(list, 100117), "YOU  \u2022  NOT READY");
    EXPECT_EQ(color_of(list, 100117), mu::palette::kTeal);
    // A bot reads as ready although its slot carries no ready flag, and it is muted so that it
    // does not look like an operator who has confirmed.
    EXPECT_EQ(text_of(list, 100121), "AUTO  \u2022  READY");
    EXPECT_EQ(color_of(list, 100121), mu::palette::kMuted);
    EXPECT_EQ(text_of(list, 100317), "NOT READY");
    EXPECT_EQ(color_of(list, 100317), mu::palette::kAmber);
    EXPECT_EQ(text_of(list, 100313), "READY");
    EXPECT_EQ(text_of(list, 100111), "01");
    EXPECT_EQ(text_of(list, 100116), "Pilot 1");
    // Third row of team 1: the pane top at 190, plus 72 to the first row, plus two steps of 30,
    // gives 322.
    EXPECT_EQ(rect_of(list, 100118), (PixelRect{40, 322, 964, 26}));
}

// A LAN War hosted by the player's own authority is local play that others can join: its header
// says so, and everything else is as in local play. Only local play can be the host.
TEST(LobbyScreen, TheHostOfALanWarIsNotASkirmish) {
    struct Case {
        std::uint8_t session;
        bool lan_host;
        const char* text;
    };
    for (const Case& c : {Case{2, true, "LAN WAR HOST  \u2022  OPEN TO JOIN"},
                          Case{2, false, "LOCAL SKIRMISH"}, Case{0, true, "UPLINK ESTABLISHED"}}) {
        auto ui = lobby_ui();
        ui.session_kind = c.session;
        // A settled link with confirmed authority keeps the networked case from falling into the
        // verifying or connecting screens, so the header depends on the session kind and the host
        // flag alone. The last case shows that the flag is ignored outside local play.
        ui.link_state = 1;
        ui.authority_confirmed = true;
        ui.lan_host = c.lan_host;
        auto list = fresh_list();
        ASSERT_TRUE(mu::lobby::publish_lobby_screen(list, ui).is_accepted());
        EXPECT_EQ(text_of(list, 100007), c.text);
        EXPECT_EQ(text_of(list, 100009), "6 / 6 COMBATANTS ASSIGNED") << c.text;
        EXPECT_EQ(text_of(list, 100010), "2 / 4 OPERATORS READY") << c.text;
    }
}

// Filled rows and open slots use separate key ranges, so a full team must produce none of the open
// slot keys. The second half withdraws the roster to make those keys appear.
TEST(LobbyScreen, AFullTeamListsEveryRowAndNoOpenSlot) {
    auto ui = lobby_ui();
    auto list = fresh_list();
    ASSERT_TRUE(mu::lobby::publish_lobby_screen(list, ui).is_accepted());
    // Numbering restarts for each team: player 3 is shown as 01, not 04.
    EXPECT_EQ(text_of(list, 100311), "01");
    EXPECT_EQ(text_of(list, 100315), "02");
    EXPECT_EQ(text_of(list, 100319), "03");
    EXPECT_EQ(rect_of(list, 100318), (PixelRect{1044, 190 + 72 + 60, 964, 26}));
    // This would be the number of a fourth row, 100310 + 4 × 3 + 1. Each team has three slots
    // here, so the rows must stop before it.
    EXPECT_EQ(find(list, 100323), nullptr);
    for (std::uint64_t n = 0; n < 3; ++n) {
        EXPECT_EQ(find(list, 100220 + n), nullptr);
        EXPECT_EQ(find(list, 100420 + n), nullptr);
    }
    // Open slots count from 0 under the rows: the third is "03" at y + 77 + 60.
    ui.session_kind = 0;
    // An unsettled networked link hides the roster even though the lobby state still holds six
    // players, so each slot is drawn as open. The ready strip goes too, which moves the pane top
    // from 190 up to 110.
    ui.link_state = 0;
    // A new list is needed because commands from the first frame would otherwise still be found by
    // the lookups below.
    list = fresh_list();
    ASSERT_TRUE(mu::lobby::publish_lobby_screen(list, ui).is_accepted());
    EXPECT_EQ(text_of(list, 100422), "03  OPEN OPERATOR SLOT");
    EXPECT_EQ(rect_of(list, 100422), (PixelRect{1054, 110 + 77 + 60, 420, 16}));
}

// The lobby state is still filled in, so these checks prove that the screen withholds data it
// already has until authority is confirmed, in the counts, the rows and the controls alike.
TEST(LobbyScreen, VerifyingAuthorityHidesTheRoster) {
    auto ui = lobby_ui();
    ui.session_kind = 1;
    ui.link_state = 1;
    ui.authority_confirmed = false;
    auto list = fresh_list();
    ASSERT_TRUE(mu::lobby::publish_lobby_screen(list, ui).is_accepted());
    EXPECT_EQ(text_of(list, 100007), "VERIFYING AUTHORITY  \u2022  CONTROLS LOCKED");
    EXPECT_EQ(color_of(list, 100007), mu::palette::kAmber);
    EXPECT_EQ(text_of(list, 100009), "0 / 6 COMBATANTS ASSIGNED");
    EXPECT_EQ(text_of(list, 100010), "WAITING FOR AUTHORITATIVE SLOT AND ROSTER");
    EXPECT_EQ(text_of(list, 100008), "SQUAD STATUS");
    EXPECT_EQ(text_of(list, 100006), "VERIFY");
    EXPECT_EQ(text_of(list, 100703), "AUTHORITY NEGOTIATION ACTIVE");
    EXPECT_EQ(rect_of(list, 100702), (PixelRect{814, 1086, 420, 44}));
    EXPECT_EQ(find(list, 100706), nullptr);
    EXPECT_EQ(find(list, 100700), nullptr);
    // The pane takes over the 80 pixels of the missing ready strip and keeps its bottom edge: 110
    // + 964 and 190 + 884 are both 1074.
    EXPECT_EQ(rect_of(list, 100100), (PixelRect{28, 110, 988, 964}));
    // The viewer's pane shows a plain count here, since the viewer's own slot is not accepted yet
    // either.
    EXPECT_EQ(text_of(list, 100103), "0 / 3");
    EXPECT_EQ(text_of(list, 100303), "0 / 3");
    EXPECT_EQ(find(list, 100110), nullptr);
    for (std::uint64_t n = 0; n < 3; ++n) {
        EXPECT_EQ(text_of(list, 100220 + n), "0" + std::to_string(n + 1) + "  OPEN OPERATOR SLOT");
        EXPECT_EQ(text_of(list, 100420 + n), "0" + std::to_string(n + 1) + "  OPEN OPERATOR SLOT");
    }
    // Confirmed authority settles the link.
    ui.authority_confirmed = true;
    EXPECT_EQ(mu::lobby::link_index(ui), 1);
}

TEST(LobbyScreen, LinkIndexTable) {
    struct Case {
        std::uint8_t session;
        std::uint8_t link;
        std::optional<std::string> code;
        std::uint8_t index;
        const char* pill;
    };
    // Local play yields index 0 whatever the link state or rejection code says. In the last two
    // rows a rejection code outranks link state 1, and FULL has an index of its own.
    const Case cases[] = {
        {2, 3, std::string("BUILD_MISMATCH"), 0, ""},
        {1, 0, std::nullopt, 2, "AUTHORITY NEGOTIATION ACTIVE"},
        {1, 4, std::nullopt, 3, "AUTHORITY NEGOTIATION ACTIVE"},
        {0, 2, std::nullopt, 4, "ESC  NETWORK OPTIONS"},
        {0, 3, std::nullopt, 5, "ESC  NETWORK OPTIONS"},
        {1, 1, std::string("FULL"), 6, "ESC  NETWORK OPTIONS"},
        {1, 1, std::string("PROTOCOL_MISMATCH"), 7, "ESC  NETWORK OPTIONS"},
    };
    for (const auto& c : cases) {
        auto ui = lobby_ui();
        ui.session_kind = c.session;
        ui.link_state = c.link;
        ui.rejection_code = c.code;
        EXPECT_EQ(mu::lobby::link_index(ui), c.index);
        auto list = fresh_list();
        // The pill is drawn from the index alone, without the rest of the screen, so a wrong index
        // and a wrong caption fail separately.
        ASSERT_TRUE(mu::lobby::publish_authority_control(list, c.index).is_accepted());
        EXPECT_EQ(text_of(list, 100703), c.pill);
    }
}

TEST(LobbyCountdown, RoundsUpAndNamesTheIntermission) {
    using mu::lobby::lobby_countdown;
    using Pair = std::pair<std::string, std::string>;
    // One millisecond left still shows 01, so 00 appears only once the time has really run out.
    EXPECT_EQ(lobby_countdown(1, 1, 0), (Pair{"AUTO DEPLOY IN", "01"}));
    EXPECT_EQ(lobby_countdown(0, 1, 0), (Pair{"AUTO DEPLOY IN", "00"}));
    // 100 seconds are capped at 99, which keeps the value at two digits.
    EXPECT_EQ(lobby_countdown(100'000, 1, 1), (Pair{"AUTO DEPLOY IN", "99"}));
    EXPECT_EQ(lobby_countdown(5'000, 2, 0), (Pair{"LOCK IN", "05"}));
    // With 3 as the second argument the remaining time is ignored and the third argument picks the
    // text, so the same 5'000 ms gives words instead of 05.
    EXPECT_EQ(lobby_countdown(5'000, 3, 1), (Pair{"MAP STATUS", "PREPARING"}));
    EXPECT_EQ(lobby_countdown(5'000, 3, 2), (Pair{"SQUAD STATUS", "HOLD"}));
    EXPECT_EQ(lobby_countdown(5'000, 0, 7), (Pair{"SQUAD STATUS", "UPDATE"}));
}

TEST(CountdownPane, FlybyStagesAndPercent) {
    auto ui = lobby_ui(5000);
    ui.flyby_active = true;
    ui.flyby_remaining_ms = 3000.0f;
    // The expected values fit a flyby of 8000 ms: with 3000 left, 5000 / 8000 is 62.5%, cut down
    // to 62.
    auto p = mu::lobby::flyby_progress(ui);
    EXPECT_EQ(p.stage, 1);
    EXPECT_EQ(p.percent, 62u);
    auto list = fresh_list();
    ASSERT_TRUE(mu::lobby::publish_countdown_pane(list, ui).is_accepted());
    EXPECT_EQ(text_of(list, 100604), "FORMATION LINK");
    EXPECT_EQ(text_of(list, 100605), "ALLIED HANGAR");
    EXPECT_EQ(text_of(list, 100607), "62%");
    EXPECT_EQ(text_of(list, 100602), "DEPLOY IN  03");
    EXPECT_EQ(text_of(list, 100601), "IRON MERIDIAN  /  DEPLOYMENT FLYBY");
    // The bar follows the whole percentage, not the exact fraction: 62% of the 684 pixel track is
    // 424, whereas 62.5% would give 427.
    EXPECT_EQ(rect_of(list, 100609), (PixelRect{680, 1085, 424, 5}));

    struct Case {
        std::optional<float> remaining;
        bool active;
        std::uint8_t stage;
        std::uint32_t percent;
    };
    // Time below zero stays at 100%, while a NaN clock or an inactive flyby gives stage 0 and 0%.
    // With no flyby clock the lobby countdown of 5000 ms stands in, and (8000 - 5000) / 8000 is
    // 37.5%, cut to 37.
    const Case cases[] = {{8000.0f, true, 0, 0},       {4000.0f, true, 1, 50},
                          {0.0f, true, 2, 100},        {-5.0f, true, 2, 100},
                          {std::nullopt, true, 1, 37}, {std::nanf(""), true, 0, 0},
                          {1000.0f, false, 0, 0}};
    for (const auto& c : cases) {
        ui.flyby_remaining_ms = c.remaining;
        ui.flyby_active = c.active;
        p = mu::lobby::flyby_progress(ui);
        EXPECT_EQ(p.stage, c.stage);
        EXPECT_EQ(p.percent, c.percent);
    }
    ui.flyby_active = false;
    list = fresh_list();
    ASSERT_TRUE(mu::lobby::publish_countdown_pane(list, ui).is_accepted());
    EXPECT_EQ(text_of(list, 100606), "ACQUIRING OPPOSITION LAUNCH DECK");
}

// A flyby whose clock reached zero before the match began says within a second that it waits,
// counts the wait and sweeps its bar, instead of sitting on a finished 100%.
TEST(CountdownPane, AFinishedFlybyWaitsVisiblyForTheMatch) {
    auto ui = lobby_ui(0);
    ui.flyby_active = true;
    ui.flyby_remaining_ms = 0.0f;
    struct Case {
        float finished;
        bool waiting;
        const char* detail;
        const char* percent;
        const char* pill;
        PixelRect bar;
    };
    // Waiting begins after 0.75 and no later than 0.8 seconds. The bar is then a quarter of the
    // track, 171 of 684, and travels over the other 513 pixels, one second out and one back. At
    // 0.8 s it is at 0.8 × 513 = 410, at 1 s at the far end, at 2 s back at the start, and 17.5 s
    // is halfway back, at 256. Seconds in the text are cut down, so 17.5 reads 17.
    const Case cases[] = {
        {0.0f, false, "FLIGHT CONTROLS HANDOFF", "100%", "DEPLOY IN  00", {680, 1085, 684, 5}},
        {0.75f, false, "FLIGHT CONTROLS HANDOFF", "100%", "DEPLOY IN  00", {680, 1085, 684, 5}},
        {0.8f,
         true,
         "WAITING FOR THE HOST TO START THE MATCH // 0 S",
         "SYNC",
         "WAITING  00",
         {680 + 410, 1085, 171, 5}},
        {1.0f,
         true,
         "WAITING FOR THE HOST TO START THE MATCH // 1 S",
         "SYNC",
         "WAITING  01",
         {680 + 513, 1085, 171, 5}},
        {2.0f,
         true,
         "WAITING FOR THE HOST TO START THE MATCH // 2 S",
         "SYNC",
         "WAITING  02",
         {680, 1085, 171, 5}},
        {17.5f,
         true,
         "WAITING FOR THE HOST TO START THE MATCH // 17 S",
         "SYNC",
         "WAITING  17",
         {680 + 256, 1085, 171, 5}},
        {std::nanf(""),
         false,
         "FLIGHT CONTROLS HANDOFF",
         "100%",
         "DEPLOY IN  00",
         {680, 1085, 684, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finished);
        ui.flyby_finished_seconds = c.finished;
        EXPECT_EQ(mu::lobby::flyby_progress(ui).waiting, c.waiting);
        auto list = fresh_list();
        ASSERT_TRUE(mu::lobby::publish_countdown_pane(list, ui).is_accepted());
        // The last stage stays on display while waiting; the detail line, percentage, pill and bar
        // are what change.
        EXPECT_EQ(text_of(list, 100605), "YOUR SHIP");
        EXPECT_EQ(text_of(list, 100606), c.detail);
        EXPECT_EQ(text_of(list, 100607), c.percent);
        EXPECT_EQ(text_of(list, 100602), c.pill);
        EXPECT_EQ(rect_of(list, 100609), c.bar);
    }
    // Without a running flyby nothing waits.
    ui.flyby_active = false;
    // Five seconds is well past the point where waiting starts, so the inactive flyby alone must
    // hold it back.
    ui.flyby_finished_seconds = 5.0f;
    EXPECT_FALSE(mu::lobby::flyby_progress(ui).waiting);
}

TEST(ActivateSelection, RequestsTeamAndReady) {
    auto ui = lobby_ui();
    ui.viewer_player = 3;  // team 2, ready
    // Control 1 is the team control and control 0 the ready control. The team request names the
    // side the viewer is not on, so a player on team 2 asks for team-a.
    ui.selected_lobby_control = 1;
    ui.activate_selection();
    EXPECT_EQ(ui.pending_team_request, "team-a");
    // The value 2 means that no ready change is requested; 1 asks for ready and 0 for not ready.
    // Using the team control leaves it untouched.
    EXPECT_EQ(ui.pending_ready_request, 2);
    ui.viewer_player = 1;  // team 1, not ready
    ui.activate_selection();
    EXPECT_EQ(ui.pending_team_request, "team-b");
    ui.selected_lobby_control = 0;
    ui.activate_selection();
    // The request is derived from the flag in the roster and not from the pending request, so a
    // second press repeats the 1 instead of toggling back to 0.
    ui.activate_selection();
    EXPECT_EQ(ui.pending_ready_request, 1);  // the slot's flag only changes when confirmed
    EXPECT_EQ(ui.pending_team_request, "team-b");
    ui.viewer_player = 0;  // ready
    ui.activate_selection();
    EXPECT_EQ(ui.pending_ready_request, 0);
    // Unmet preconditions clear both requests.
    ui.session_kind = 1;
    // A networked link without confirmed authority must drop requests made earlier, or they would
    // still be pending from a state in which the controls are locked.
    ui.link_state = 1;
    ui.activate_selection();
    EXPECT_EQ(ui.pending_ready_request, 2);
    EXPECT_EQ(ui.pending_team_request, "");
    ui.authority_confirmed = true;
    ui.activate_selection();
    EXPECT_EQ(ui.pending_ready_request, 0);
    // Without a known viewer there is no slot to act for, so the pending 0 from the step before is
    // cleared as well.
    ui.viewer_known = false;
    ui.activate_selection();
    EXPECT_EQ(ui.pending_ready_request, 2);
}

// Over every overlay mode, held scoreboard and lobby phase: the scoreboard never shares a frame
// with the match layer, nor the authority pill with the team control.
TEST(OverlayExclusivity, ScoreboardAndMatchLayerAndLobbyControls) {
    drav_presentation::PresentationStore store({64, 2048, 512, 16});
    const drav_protocol::LobbyPhase phases[] = {
        drav_protocol::LobbyPhase::Lobby, drav_protocol::LobbyPhase::Playing,
        drav_protocol::LobbyPhase::Gameover, drav_protocol::LobbyPhase::Deploying};
    // These totals guard the exclusivity checks, which would also pass if one of the layers were
    // never drawn in any of the 80 combinations.
    std::size_t scoreboards = 0;
    std::size_t match_layers = 0;
    std::size_t team_controls = 0;
    std::size_t pills = 0;
    for (std::uint8_t mode = 0; mode <= 4; ++mode) {
        for (const bool held : {false, true}) {
            for (const auto phase : phases) {
                for (const bool authority : {false, true}) {
                    // Built anew for each combination, so no state carries over from the frame
                    // before.
                    MatchUi ui;
                    ui.viewer_known = true;
                    ui.viewer_player = 0;
                    ui.session_kind = 1;
                    ui.link_state = 1;
                    ui.authority_confirmed = authority;
                    ui.overlay_mode = mode;
                    ui.scoreboard_held = held;
                    ui.lobby_state = hud_test::lobby({{1}, {2}}, phase, 4000);
                    ui.world_frame = hud_test::world({hud_test::ship(0), hud_test::ship(1)});
                    auto draft = store.begin(2048, 1152, 1.0f);
                    // Publishes the complete overlay instead of a single screen, because the rule
                    // concerns layers that are chosen together.
                    ASSERT_TRUE(ui.publish(*draft, nullptr).is_accepted());
                    const auto& list = draft->ui();
                    bool scoreboard = false;
                    bool match_layer = false;
                    for (const auto& c : list.commands()) {
                        // An outline shares its shape's key apart from this bit, so clearing it
                        // lets either command identify the layer.
                        const std::uint64_t k = c.base.key & ~mu::kOutlineBit;
                        if (k >= 200001 && k <= 200812) scoreboard = true;
                        // Keys of the match layer that no scoreboard row key can take: the
                        // waiting card, the objective banner, the weapon label and the energy
                        // line (row keys are 300000 + 16 × player + 0 to 7).
                        if (k == 300500 || k == 300300 || k == 300201 || k == 302000) {
                            match_layer = true;
                        }
                    }
                    const bool team_control = find(list, 100706) != nullptr;
                    // The pill is recognised by its outline command, the same key the local play
                    // test expects to be absent.
                    const bool pill = find(list, 100702 | mu::kOutlineBit) != nullptr;
                    EXPECT_FALSE(scoreboard && match_layer) << int(mode) << held << int(phase);
                    EXPECT_FALSE(team_control && pill) << int(mode) << held << int(phase);
                    scoreboards += scoreboard;
                    match_layers += match_layer;
                    team_controls += team_control;
                    pills += pill;
                }
            }
        }
    }
    // Every kind of frame occurred.
    EXPECT_GT(scoreboards, 0u);
    EXPECT_GT(match_layers, 0u);
    EXPECT_GT(team_controls, 0u);
    EXPECT_GT(pills, 0u);
}

}  // namespace

}  // namespace match_lobby_test
