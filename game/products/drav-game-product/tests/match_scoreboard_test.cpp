// The live and after-action scoreboards.

#include "arena_data/tables.h"
#include "drav_game_product/match_ui/match_ui.h"
#include "drav_game_product/match_ui/scoreboard.h"

#include "drav_presentation/store.h"
#include "hud_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace match_scoreboard_test {

namespace {

using namespace hud_test::names;
namespace sb = mu::scoreboard;

// Starts from the helper's stock ship for the player, overwrites just the four counters and builds
// the ship again from those fields. The net score the tests expect is k minus d minus p, and f
// does not enter it: 5, 2, 1, 5 gives 5 - 2 - 5 = -2.
drav_protocol::ReplicatedShip scored(std::uint8_t player, std::uint32_t k, std::uint32_t d,
                                     std::uint32_t f, std::uint32_t p) {
    auto fields = hud_test::ship(player).fields();
    fields.counter_k = k;
    fields.counter_d = d;
    fields.counter_f = f;
    fields.counter_p = p;
    return hud_test::ship(fields);
}

// Players 0 to 2 on team 1, 3 to 5 on team 2; the viewer is player `viewer`.
MatchUi board(std::uint8_t viewer = 0) {
    // Players 2, 4 and 5 get no ship in the world frame, so their rows have no stats. The lobby
    // timer of 61'000 ms is what the header shows as 01:01, and the scores -1500 and 2999 show as
    // 0 and 2. Many expectations below depend on these numbers.
    MatchUi ui;
    ui.viewer_known = true;
    ui.viewer_player = viewer;
    ui.lobby_state = hud_test::lobby({{1, true, false, "abe"},
                                      {1, true, false, "Zed"},
                                      {1, false, false, "Kay"},
                                      {2},
                                      {2},
                                      {2, false}},
                                     drav_protocol::LobbyPhase::Playing, 61'000);
    ui.world_frame =
        hud_test::world({scored(0, 5, 2, 1, 5), scored(1, 3, 1, 0, 0), scored(3, 0, 0, 0, 0)});
    auto match = hud_test::match_header();
    match.team_a_score = -1500;
    match.team_b_score = 2999;
    ui.strategic_state = hud_test::strategic({}, {}, {}, match);
    return ui;
}

TEST(NetScore, FormatAndWideArithmetic) {
    EXPECT_EQ(mu::formatting::format_net_score(2), "+2");
    EXPECT_EQ(mu::formatting::format_net_score(0), "0");
    EXPECT_EQ(mu::formatting::format_net_score(-3), "-3");
    // Each counter fits in 32 bits, but their sum of 8'000'000'000 does not. Unsigned 32-bit
    // arithmetic would wrap and a signed 32-bit result could not hold it, so the sum has to be
    // done in a wider signed type.
    sb::ScoreRow row;
    row.stats = hud_test::ship(0).fields();
    row.stats->counter_k = 0;
    row.stats->counter_d = 4'000'000'000u;
    row.stats->counter_p = 4'000'000'000u;
    EXPECT_EQ(row.net_score(), -8'000'000'000);
    // Scores are held in thousandths and shown as whole points. A negative score shows as 0, not
    // -1, and the fraction is dropped without rounding, so 1999 is still 1.
    EXPECT_EQ(sb::displayed_score(-1500), 0);
    EXPECT_EQ(sb::displayed_score(2999), 2);
    EXPECT_EQ(sb::displayed_score(1999), 1);
}

TEST(Scoreboard, RowsSortByNetKillsDeathsAndNameBytes) {
    auto ui = board();
    // The last argument says whether the team's rows are shown. With false the result is empty
    // even though the roster has three players on the team, which is how a results board holds
    // rows back.
    const auto rows = sb::visible_team_rows(ui, 1, true);
    ASSERT_EQ(rows.size(), 3u);
    // Zed +2, then Kay (0, no stats), then abe −2.
    EXPECT_EQ(rows[0].slot->player_id, 1);
    // A player without a ship ranks as net 0, so Kay stands above a player with a negative score
    // and is not pushed to the end.
    EXPECT_EQ(rows[1].slot->player_id, 2);
    EXPECT_EQ(rows[2].slot->player_id, 0);
    EXPECT_TRUE(sb::visible_team_rows(ui, 1, false).empty());

    // Equal scores: "Zed" sorts before "abe" by bytes.
    ui.world_frame =
        hud_test::world({scored(0, 1, 1, 0, 0), scored(1, 1, 1, 0, 0), scored(2, 1, 1, 0, 0)});
    ui.lobby_state = hud_test::lobby(
        {{1, true, false, "abe"}, {1, true, false, "Zed"}, {1, true, false, "Zed"}, {2}, {2}, {2}});
    // All three players now have one kill and one death, so only the name is left to decide. 'Z'
    // is 0x5A and 'a' is 0x61, so a comparison that ignored case would put abe first and fail
    // here.
    const auto tied = sb::visible_team_rows(ui, 1, true);
    EXPECT_EQ(tied[0].slot->player_id, 1);
    // Players 1 and 2 are equal on every sort key, so this order holds only while the sort is
    // stable or breaks the tie by roster position.
    EXPECT_EQ(tied[1].slot->player_id, 2);  // same name: roster order kept
    EXPECT_EQ(tied[2].slot->player_id, 0);
}

TEST(Scoreboard, LiveFormForATeamOneViewer) {
    auto ui = board(0);
    auto list = fresh_list();
    // The last argument chooses the form: false is the live board, true the after-action report.
    // Both use the same keys for the parts they share, such as 200003 for the title and 200022 for
    // the score.
    ASSERT_TRUE(sb::publish(ui, list, false).is_accepted());
    EXPECT_EQ(text_of(list, 200003), "LIVE BATTLE TELEMETRY");
    EXPECT_EQ(text_of(list, 200004), "TACTICAL SCOREBOARD");
    EXPECT_EQ(text_of(list, 200021), "01:01");
    EXPECT_EQ(text_of(list, 200022), "0 : 2");
    EXPECT_EQ(text_of(list, 200102), "ALLIED FLEET");
    // The right panel's keys are the left panel's plus 300: 200102 and 200402 are the two titles,
    // 200111 and 200411 the two tags.
    EXPECT_EQ(text_of(list, 200402), "HOSTILE FLEET");
    EXPECT_EQ(text_of(list, 200111), "FRIENDLY");
    EXPECT_EQ(rect_of(list, 200100), (PixelRect{32, 126, 984, 958}));
    EXPECT_EQ(text_of(list, 200801), "RELEASE TAB TO RETURN");
    // The viewer's row: net −2 in red, highlighted in the accent.
    const std::uint64_t r0 = 300000;
    // Row keys are 300000 + 16 * player + part, and the player's rank plays no part in them. abe
    // is ranked third but keeps base 300000 because he is player 0, so a row keeps its keys when
    // the order changes.
    EXPECT_EQ(text_of(list, r0 + 7), "-2");
    EXPECT_EQ(color_of(list, r0 + 7), mu::palette::kRed);
    EXPECT_EQ(text_of(list, r0 + 3), "YOU");
    EXPECT_EQ(color_of(list, r0), 0x5CE88F2Au);
    // The y shows the rank: rows start 111 below the panel top at 126 and are 30 apart, so the
    // third row lies 2 * 30 = 60 further down.
    EXPECT_EQ(rect_of(list, r0), (PixelRect{48, 126 + 111 + 60, 952, 26}));
    EXPECT_EQ(text_of(list, r0 + 1), "03");
    // Part 6 shows counter_f, which is 1 for abe. It has its own column although the net score
    // leaves it out.
    EXPECT_EQ(text_of(list, r0 + 6), "1");
    EXPECT_EQ(color_of(list, r0 + 6), mu::palette::kRed);
    // Zed: +2 in green, first.
    const std::uint64_t r1 = 300000 + 16;
    EXPECT_EQ(text_of(list, r1 + 7), "+2");
    EXPECT_EQ(color_of(list, r1 + 7), mu::palette::kGreen);
    EXPECT_EQ(text_of(list, r1 + 1), "01");
    EXPECT_EQ(text_of(list, r1 + 3), "HUMAN");
    // The base key of a row is its highlight, which is drawn for the viewer alone. For the other
    // rows the key is absent; there is no transparent rectangle in its place.
    EXPECT_EQ(find(list, r1), nullptr);
    EXPECT_EQ(rect_of(list, r1 + 2), (PixelRect{32 + 56, 126 + 111 + 4, 984 - 288, 18}));
    // The bot without a ship in the frame.
    const std::uint64_t r2 = 300000 + 32;
    EXPECT_EQ(text_of(list, r2 + 2), "Kay");
    EXPECT_EQ(text_of(list, r2 + 4), "0");
    EXPECT_EQ(text_of(list, r2 + 3), "AI");
    EXPECT_EQ(text_of(list, r2 + 7), "0");
    EXPECT_EQ(color_of(list, r2 + 7), mu::palette::kMuted);
    // Team 2's rows use their own range.
    EXPECT_EQ(text_of(list, 301000 + 16 * 3 + 2), "Pilot 3");
    EXPECT_EQ(text_of(list, 200426), "NET");
}

TEST(Scoreboard, LiveFormForATeamTwoViewerAndAViewerOffTheRoster) {
    // Player 4 is on team 2, so that team moves to the left panel and the score is turned round to
    // match: the viewer's side is always read first on the live board.
    auto ui = board(4);
    auto list = fresh_list();
    ASSERT_TRUE(sb::publish(ui, list, false).is_accepted());
    EXPECT_EQ(text_of(list, 200102), "ALLIED FLEET");
    EXPECT_EQ(text_of(list, 200103), "2");  // team 2's score in the left panel
    EXPECT_EQ(text_of(list, 200022), "2 : 0");
    // The key range follows the team and not the panel: team 2 is on the left here and its rows
    // still start at 301000. Player 4 has no ship in the frame, and the highlight is drawn all the
    // same.
    EXPECT_NE(find(list, 301000 + 16 * 4), nullptr);  // the viewer's highlight

    // Player 9 is not in the lobby, so there is no own team to put first. Team 1 then takes the
    // left panel, seen by its score of 0 where team 2 would show 2, and no row in either range is
    // highlighted.
    ui = board(9);
    list = fresh_list();
    ASSERT_TRUE(sb::publish(ui, list, false).is_accepted());
    EXPECT_EQ(text_of(list, 200103), "0");
    for (std::uint64_t p = 0; p < 6; ++p) {
        EXPECT_EQ(find(list, 300000 + 16 * p), nullptr);
        EXPECT_EQ(find(list, 301000 + 16 * p), nullptr);
    }
}

// A timeout is decided by the first of six standings the teams differ in (hangar hull, hangar
// defence, power cores, powered sockets, score, active ships), often not the score the header
// shows, so the after-action report names it: 389 : 480 lost on the hangars read as a score
// decision the player lost while ahead. The counts below are worked by hand from the state.
TEST(Scoreboard, ATimeoutNamesTheStandingThatDecidedIt) {
    // Team A's hangar root is socket 0, team B's socket 1. Socket 0 has one edge, to socket 2, a
    // finished relay of team A whose two defence points fortify A's hangar while it stands;
    // team B's root has no edge (exposed). Socket 3 is team B's power core; the arena has a
    // socket for each of the state's.
    arena_data::PreparedArenaData arena;
    // Finding a socket's neighbours takes two steps: first_adjacent_edge and adjacent_edge_count
    // select a run of socket_edge_indices, and the entries there index edges. Socket 0 has the run
    // of one entry at 0, which leads to edge 0 and so to socket 2.
    arena.sockets.resize(4);
    arena.sockets[0].first_adjacent_edge = 0;
    arena.sockets[0].adjacent_edge_count = 1;
    arena.sockets[2].defence_contribution = 2;
    arena.socket_edge_indices = {0};
    arena_data::ArenaPowerEdge edge;
    edge.from_socket_index = 0;
    edge.to_socket_index = 2;
    arena.edges = {edge};
    hud_test::place_hangars(arena, 0, 1);

    // In winner, 0 is a draw and 1 or 2 is the team. In reason, 1 is a hangar capture and 2 a
    // timeout. An empty decided means that no line may be drawn.
    struct Case {
        const char* name;
        std::int32_t hull_a, hull_b;
        bool relay_a;  // socket 2 stands (A fortified: 2 defence points to B's 0)
        bool core_b;   // socket 3 is B's finished power core, else B's relay
        int extra_a;   // more powered relays of team A, away from the hangars
        std::int64_t score_a, score_b;
        int ships_a, ships_b;
        std::uint8_t winner;
        std::uint8_t reason;
        bool with_arena;
        std::optional<std::string> decided;
    };
    // Each of the first six cases ties all the standings before the one it names. For the powered
    // sockets, team A has its root and two extra relays, 3, against team B's root and socket 3, 2.
    // One extra relay makes that 2 : 2 and lets the score decide, or the ships if the scores are
    // equal too.
    const Case cases[] = {
        {"won on the hull with the lower score", 3000, 1800, true, true, 0, 389'000, 480'000, 2, 2,
         1, 2, true, "DECIDED ON HANGAR HULL // 3000 : 1800"},
        {"equal hulls: the defence", 3000, 3000, true, true, 0, 0, 0, 2, 2, 1, 2, true,
         "DECIDED ON HANGAR DEFENCE // 2 : 0"},
        {"then the power cores", 3000, 3000, false, true, 1, 0, 0, 2, 2, 2, 2, true,
         "DECIDED ON POWER CORES // 0 : 1"},
        {"then the powered sockets", 3000, 3000, false, false, 2, 0, 0, 2, 2, 1, 2, true,
         "DECIDED ON POWERED SOCKETS // 3 : 2"},
        {"then the score, in whole points", 3000, 3000, false, false, 1, 5'999, 9'000, 2, 2, 2, 2,
         true, "DECIDED ON SCORE // 5 : 9"},
        {"then the active ships", 3000, 3000, false, false, 1, 0, 0, 3, 2, 1, 2, true,
         "DECIDED ON ACTIVE SHIPS // 3 : 2"},
        {"a count naming another winner is not shown", 3000, 1800, true, true, 0, 0, 0, 2, 2, 2, 2,
         true, std::nullopt},
        {"a draw", 3000, 3000, false, false, 1, 0, 0, 2, 2, 0, 2, true, std::nullopt},
        {"a capture", 3000, 0, true, true, 0, 0, 0, 2, 2, 1, 1, true, std::nullopt},
        {"no arena", 3000, 1800, true, true, 0, 0, 0, 2, 2, 1, 2, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto match = hud_test::match_header();
        match.hangars[0].health = c.hull_a;
        match.hangars[1].health = c.hull_b;
        match.team_a_score = c.score_a;
        match.team_b_score = c.score_b;
        match.winner = c.winner;
        match.victory_reason = c.reason;
        std::vector<drav_protocol::StrategicSocketState> sockets = {
            hud_test::powered_socket(1), hud_test::powered_socket(2), hud_test::powered_socket(1),
            hud_test::powered_socket(2)};
        // With the relay down, A's hangar loses its two defence points and A loses one powered
        // socket. Both standings move together, which is why the later cases make up the count
        // with extra_a.
        if (!c.relay_a) {
            sockets[2].health = 0;
            sockets[2].powered = false;
        }
        if (c.core_b) sockets[3].structure = 2;
        for (int i = 0; i < c.extra_a; ++i)
            sockets.push_back(hud_test::powered_socket(1));
        std::vector<drav_protocol::StrategicShip> ships;
        for (int i = 0; i < c.ships_a; ++i)
            ships.push_back(hud_test::strategic_ship("ship-a-" + std::to_string(i), 1));
        for (int i = 0; i < c.ships_b; ++i)
            ships.push_back(hud_test::strategic_ship("ship-b-" + std::to_string(i), 2));
        const auto state = hud_test::strategic(sockets, ships, {}, match);
        // The arena is reused from case to case and must have as many sockets as the state, here 4
        // to 6. It never goes below four, so the sockets set up above keep their data through each
        // resize.
        arena.sockets.resize(sockets.size());
        for (std::uint32_t i = 0; i < arena.sockets.size(); ++i)
            arena.sockets[i].index = i;
        EXPECT_EQ(sb::timeout_decision(state, c.with_arena ? &arena : nullptr), c.decided);
        // This is checked only where a line is expected, since in the other cases an empty result
        // would prove nothing about the socket count.
        if (c.decided) {
            // Another arena's sockets (one more than the state's) count nothing.
            auto other = arena;
            other.sockets.emplace_back();
            EXPECT_EQ(sb::timeout_decision(state, &other), std::nullopt);
        }

        // The after-action header draws it beside the reason, in the headline's colour.
        auto ui = board(0);
        // The UI holds a plain pointer to the arena declared outside the loop, so the arena has to
        // outlive each ui that is published.
        ui.arena = c.with_arena ? &arena : nullptr;
        ui.frozen_strategic_state = state;
        auto list = fresh_list();
        ASSERT_TRUE(sb::publish(ui, list, true).is_accepted());
        if (c.decided) {
            EXPECT_EQ(text_of(list, 200023), *c.decided);
            EXPECT_EQ(rect_of(list, 200023), (PixelRect{1000, 80, 664, 16}));
            // The viewer is on team 1 and the decided cases include wins for either team, so the
            // colour is compared for a victory headline as well as for a defeat.
            EXPECT_EQ(color_of(list, 200023), color_of(list, 200004));
        } else {
            EXPECT_EQ(find(list, 200023), nullptr);
        }
        // The live scoreboard never does.
        list = fresh_list();
        // The live form reads strategic_state, so the same finished match is put there too. The
        // line's absence then comes from the form and not from missing data.
        ui.strategic_state = state;
        ASSERT_TRUE(sb::publish(ui, list, false).is_accepted());
        EXPECT_EQ(find(list, 200023), nullptr);
    }
}

TEST(Scoreboard, ResultFormRevealStagesAndHeadlines) {
    auto ui = board(0);
    auto match = hud_test::match_header();
    match.winner = 2;
    match.victory_reason = 1;
    match.team_a_score = 5000;
    match.team_b_score = 9000;
    // board() also leaves a strategic state with -1500 and 2999, which would read "0 : 2". The "5
    // : 9" expected below shows that the report takes the frozen state over it.
    ui.frozen_strategic_state = hud_test::strategic({}, {}, {}, match);
    ui.result_reveal_stage = 1;
    auto list = fresh_list();
    ASSERT_TRUE(sb::publish(ui, list, true).is_accepted());
    EXPECT_EQ(text_of(list, 200003), "AFTER ACTION REPORT");
    EXPECT_EQ(text_of(list, 200004), "DEFEAT");
    EXPECT_EQ(color_of(list, 200004), mu::palette::kRed);
    EXPECT_EQ(text_of(list, 200021), "HANGAR CAPTURE // TERRITORY SECURED");
    EXPECT_EQ(text_of(list, 200022), "5 : 9");
    // At stage 1 the header and result are already up, but both panels hold the placeholder in
    // place of rows. Stage 2 reveals team 1's rows and removes its placeholder, while team 2's
    // stays.
    EXPECT_EQ(text_of(list, 200131), "NO OPERATOR TELEMETRY RECEIVED");
    EXPECT_EQ(text_of(list, 200431), "NO OPERATOR TELEMETRY RECEIVED");
    EXPECT_EQ(text_of(list, 200102), "CROWN FLEET");
    EXPECT_EQ(text_of(list, 200111), "FINAL");
    EXPECT_EQ(text_of(list, 200411), "WINNER");
    EXPECT_EQ(find(list, 200400 | mu::kOutlineBit)->outline_width, 2.0f);
    // The panels are 28 shorter than on the live board, 930 against 958.
    EXPECT_EQ(rect_of(list, 200100), (PixelRect{32, 126, 984, 930}));
    EXPECT_EQ(text_of(list, 200811), "TACTICAL RESET");
    EXPECT_EQ(text_of(list, 200812), "01:01");

    ui.result_reveal_stage = 2;
    list = fresh_list();
    ASSERT_TRUE(sb::publish(ui, list, true).is_accepted());
    EXPECT_NE(find(list, 300000 + 16 + 2), nullptr);
    EXPECT_EQ(find(list, 200131), nullptr);
    EXPECT_EQ(text_of(list, 200431), "NO OPERATOR TELEMETRY RECEIVED");

    ui.result_reveal_stage = 3;
    // A viewer who is off the roster neither won nor lost, so the headline is neutral, and the
    // outline of the reset box takes the same colour. Key 300000 is absent because no row is the
    // viewer's.
    ui.viewer_player = 9;
    list = fresh_list();
    ASSERT_TRUE(sb::publish(ui, list, true).is_accepted());
    EXPECT_EQ(text_of(list, 200004), "BATTLE RESULT");
    EXPECT_EQ(color_of(list, 200004), 0x49E7C0FFu);
    EXPECT_EQ(color_of(list, 200810 | mu::kOutlineBit), 0x49E7C0FFu);
    EXPECT_EQ(find(list, 300000), nullptr);

    // Stalemate and victory; no state at all gives the first reason.
    match.winner = 0;
    ui.frozen_strategic_state = hud_test::strategic({}, {}, {}, match);
    ui.viewer_player = 0;
    list = fresh_list();
    ASSERT_TRUE(sb::publish(ui, list, true).is_accepted());
    EXPECT_EQ(text_of(list, 200004), "STALEMATE");
    EXPECT_EQ(text_of(list, 200111), "DRAW");
    match.winner = 1;
    ui.frozen_strategic_state = hud_test::strategic({}, {}, {}, match);
    list = fresh_list();
    ASSERT_TRUE(sb::publish(ui, list, true).is_accepted());
    EXPECT_EQ(text_of(list, 200004), "VICTORY");
    // Both states are cleared so that neither can supply a winner, a reason or a score. The report
    // still has a lobby and must draw with 0 : 0.
    ui.frozen_strategic_state.reset();
    ui.strategic_state.reset();
    auto lobby = hud_test::lobby({{1}, {2}}, drav_protocol::LobbyPhase::Gameover, 0);
    ui.lobby_state = lobby;
    list = fresh_list();
    ASSERT_TRUE(sb::publish(ui, list, true).is_accepted());
    EXPECT_EQ(text_of(list, 200021), "COMBAT RESULT // KILL SCORE");
    EXPECT_EQ(text_of(list, 200022), "0 : 0");
    // With the lobby timer at 0 there is no countdown left to show, and the label changes from
    // "TACTICAL RESET".
    EXPECT_EQ(text_of(list, 200811), "REDEPLOYING");
    // Without a lobby nothing is drawn.
    ui.lobby_state.reset();
    list = fresh_list();
    // A missing lobby is not a refusal: the outcome is still accepted, and the empty list is the
    // only sign that nothing was drawn.
    ASSERT_TRUE(sb::publish(ui, list, true).is_accepted());
    EXPECT_TRUE(list.commands().empty());
}

TEST(Scoreboard, AFullBoardIsCompactBoundedAndItsRowKeysAreDisjoint) {
    // 12 v 12; nine rows in one team and three in the other are compact already.
    std::vector<hud_test::Slot> slots;
    for (int i = 0; i < 12; ++i)
        slots.push_back({1});
    for (int i = 0; i < 12; ++i)
        slots.push_back({2});
    MatchUi ui;
    ui.viewer_known = true;
    ui.viewer_player = 0;
    ui.lobby_state = hud_test::lobby(slots, drav_protocol::LobbyPhase::Playing);
    std::vector<drav_protocol::ReplicatedShip> ships;
    // Player p scores p kills and one death, so the net is p - 1 and the ranking runs against the
    // player order. Player 11 leads team 1 with +10, which is why the first-row check below uses
    // 16 * 11.
    for (std::uint8_t p = 0; p < 24; ++p)
        ships.push_back(scored(p, p, 1, p % 2, 0));
    ui.world_frame = hud_test::world(ships);
    auto list = fresh_list();
    ASSERT_TRUE(sb::publish(ui, list, false).is_accepted());
    std::size_t texts = 0;
    std::set<std::uint64_t> keys;
    for (const auto& c : list.commands()) {
        keys.insert(c.base.key);
        if (c.kind == drav_presentation::UiPaintKind::Text) ++texts;
    }
    // Keys must be unique within a list, because a repeated one is refused and ends the board. The
    // set has the size of the command list only if no key occurs twice.
    EXPECT_EQ(keys.size(), list.commands().size());
    EXPECT_LE(list.commands().size(), 217u);
    EXPECT_LE(texts, 196u);
    EXPECT_EQ(find(list, 200103)->base.rect.height, 48);
    EXPECT_EQ(list.texts()[find(list, 200103)->text_index].style.size, 30.0f);
    // Compact pitch 22, inset 2.
    EXPECT_EQ(rect_of(list, 300000 + 16 * 11 + 2).y, 126 + 111 + 2);

    // Each row has a stride of 16 and uses parts 0 to 7. Player 23 ends at 300000 + 368 + 7 =
    // 300375, far below 301000. The ranges would first meet at player 63, whose base is 300000 +
    // 1008.
    std::set<std::uint64_t> team_one;
    std::set<std::uint64_t> team_two;
    for (std::uint64_t p = 0; p < 24; ++p) {
        for (std::uint64_t k = 0; k < 8; ++k) {
            team_one.insert(300000 + 16 * p + k);
            team_two.insert(301000 + 16 * p + k);
        }
    }
    for (const auto key : team_one)
        EXPECT_EQ(team_two.count(key), 0u);

    // Nine rows against none (a results board revealing team A of a 9 v 9 roster): the longer
    // list makes both panels compact; eight rows do not.
    for (const int per_team : {9, 8}) {
        std::vector<hud_test::Slot> roster;
        for (int i = 0; i < per_team; ++i)
            roster.push_back({1});
        for (int i = 0; i < per_team; ++i)
            roster.push_back({2});
        ui.lobby_state = hud_test::lobby(roster, drav_protocol::LobbyPhase::Gameover);
        ui.result_reveal_stage = 2;
        list = fresh_list();
        ASSERT_TRUE(sb::publish(ui, list, true).is_accepted());
        const float size = per_team == 9 ? 30.0f : 44.0f;
        // Team 2 has no rows at this stage, yet its score uses the small size as well: the layout
        // is chosen once for both panels, from the longer list.
        EXPECT_EQ(list.texts()[find(list, 200403)->text_index].style.size, size) << per_team;
        EXPECT_EQ(list.texts()[find(list, 200103)->text_index].style.size, size) << per_team;
        EXPECT_EQ(rect_of(list, 300000 + 16 * 7 + 2).height, per_team == 9 ? 16 : 18);
    }
}

TEST(Scoreboard, FirstRefusalEndsTheBoard) {
    auto ui = board(0);
    // The list has room for 40 commands, fewer than the board needs. What was pushed before the
    // refusal stays in the list, so the 40 commands are a partial board and the outcome is what
    // tells the caller.
    auto list = UiPaintList(40, 512, 16);
    const auto outcome = sb::publish(ui, list, false);
    EXPECT_FALSE(outcome.is_accepted());
    EXPECT_EQ(list.commands().size(), 40u);
    auto again = fresh_list();
    ASSERT_TRUE(sb::publish(ui, again, false).is_accepted());
    // The keys are the same at each call, so a second board in the same list meets its own first
    // key and is refused as a duplicate. That is why the tests take a fresh list before each
    // publish.
    EXPECT_EQ(sb::publish(ui, again, false), drav_presentation::PushOutcome::duplicate());
}

}  // namespace

}  // namespace match_scoreboard_test
