// The live match's rules that need no running match: the designation ranking, search and upkeep,
// the placement point and yaw, the operator record names, the lobby boxes, the logical canvas,
// the match UI's mode, the hit flashes, the short codes, the quick-play confirmation, the network
// error names and the hosted world presentation's failures.

#include "drav_core/bits.h"
#include "drav_game_product/application_rules.h"
#include "drav_game_product/community/documents.h"
#include "drav_game_product/live_controls.h"
#include "drav_game_product/match_ui_component.h"
#include "drav_game_product/network_support.h"
#include "drav_game_product/quick_play_control.h"
#include "drav_game_product/tactical_designation.h"
#include "drav_game_product/tooling/frame_steps.h"
#include "drav_server/rendered/error.h"
#include "fake_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace drav_game_product {
namespace live_rules_test {

namespace {

namespace td = tactical_designation;
namespace lc = live_controls;
using drav_game_product_test::FakeHost;
using drav_server::rendered::RenderedServerAuthorityError;

// ---- Designation ranking and serials.

const float kNaN = drav_core::bit_cast<float>(0x7FC0'0000u);
const float kNegativeNaN = drav_core::bit_cast<float>(0xFFC0'0000u);
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(TacticalDesignation, CandidatesRankByDotThenDistanceThenIndex) {
    struct Case {
        td::Candidate a, b;
        bool precedes;
    };
    const std::vector<Case> cases = {
        {{0.99f, 900.0f, 4}, {0.98f, 100.0f, 1}, true},  // the higher dot wins
        {{0.98f, 100.0f, 1}, {0.99f, 900.0f, 4}, false},
        {{0.97f, 100.0f, 9}, {0.97f, 400.0f, 2}, true},  // then the nearer
        {{0.97f, 400.0f, 2}, {0.97f, 100.0f, 9}, false},
        {{0.97f, 100.0f, 2}, {0.97f, 100.0f, 9}, true},  // then the lower index
        {{0.97f, 100.0f, 9}, {0.97f, 100.0f, 2}, false},
        {{0.97f, 100.0f, 3}, {0.97f, 100.0f, 3}, false},  // never before itself
        // Signed zeros are distinct: +0 is the higher dot and -0 the smaller distance, whatever
        // the indices say.
        {{0.0f, 100.0f, 9}, {-0.0f, 100.0f, 1}, true},
        {{-0.0f, 100.0f, 1}, {0.0f, 100.0f, 9}, false},
        {{0.97f, -0.0f, 9}, {0.97f, 0.0f, 1}, true},
        {{0.97f, 0.0f, 1}, {0.97f, -0.0f, 9}, false},
        // A positive NaN sits above +inf, a negative one below -inf.
        {{kNaN, 100.0f, 9}, {kInf, 100.0f, 1}, true},
        {{kInf, 100.0f, 1}, {kNaN, 100.0f, 9}, false},
        {{-kInf, 100.0f, 9}, {kNegativeNaN, 100.0f, 1}, true},
        {{kNegativeNaN, 100.0f, 1}, {-kInf, 100.0f, 9}, false},
        {{0.97f, 1e30f, 9}, {0.97f, kNaN, 1}, true},
        {{0.97f, kNaN, 1}, {0.97f, 1e30f, 9}, false},
        // Equal NaNs tie, and the index decides.
        {{kNaN, kNaN, 2}, {kNaN, kNaN, 9}, true},
        {{kNaN, kNaN, 9}, {kNaN, kNaN, 2}, false},
        {{kNaN, kNaN, 4}, {kNaN, kNaN, 4}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(td::candidate_precedes(c.a, c.b), c.precedes)
            << c.a.dot << " " << c.a.squared_distance << " " << c.a.node << " vs " << c.b.dot << " "
            << c.b.squared_distance << " " << c.b.node;
    }
}

TEST(TacticalDesignation, TheRankingIsAStrictTotalOrderOverEveryFloat) {
    // Of two different candidates exactly one precedes, and ranking is transitive, so the best
    // of a search never depends on the order its nodes are visited in.
    const std::vector<float> values = {kNegativeNaN, -kInf, -1.0f, -0.0f, 0.0f,
                                       0.94f,        1.0f,  kInf,  kNaN};
    std::vector<td::Candidate> all;
    for (const float dot : values)
        for (const float distance : values)
            for (const std::uint32_t node : {0u, 7u})
                all.push_back({dot, distance, node});
    const auto same = [](const td::Candidate& a, const td::Candidate& b) {
        return drav_core::bit_cast<std::uint32_t>(a.dot) ==
                   drav_core::bit_cast<std::uint32_t>(b.dot) &&
               drav_core::bit_cast<std::uint32_t>(a.squared_distance) ==
                   drav_core::bit_cast<std::uint32_t>(b.squared_distance) &&
               a.node == b.node;
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (std::size_t j = 0; j < all.size(); ++j) {
            const bool forward = td::candidate_precedes(all[i], all[j]);
            const bool backward = td::candidate_precedes(all[j], all[i]);
            ASSERT_EQ(forward || backward, !same(all[i], all[j])) << i << " " << j;
            ASSERT_FALSE(forward && backward) << i << " " << j;
        }
    }
    // Sorted once, every neighbour precedes the next: the order is also transitive.
    auto sorted = all;
    std::sort(sorted.begin(), sorted.end(), td::candidate_precedes);
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        for (std::size_t j = i + 1; j < sorted.size(); ++j) {
            ASSERT_TRUE(td::candidate_precedes(sorted[i], sorted[j])) << i << " " << j;
        }
    }
    // First the positive NaN dot at the negative NaN distance, last the reverse at index 7.
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(sorted.front().dot), 0x7FC0'0000u);
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(sorted.front().squared_distance), 0xFFC0'0000u);
    EXPECT_EQ(sorted.front().node, 0u);
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(sorted.back().dot), 0xFFC0'0000u);
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(sorted.back().squared_distance), 0x7FC0'0000u);
    EXPECT_EQ(sorted.back().node, 7u);
}

TEST(TacticalDesignation, SequencesAreThirtyOneBitSerials) {
    EXPECT_TRUE(td::acknowledges(5, 5));
    EXPECT_TRUE(td::acknowledges(6, 5));
    EXPECT_TRUE(td::acknowledges(5 + 1073741824u, 5));
    EXPECT_FALSE(td::acknowledges(5 + 1073741825u, 5));
    EXPECT_FALSE(td::acknowledges(4, 5));
    // Across the wrap: 2 is 4 ahead of 2147483646.
    EXPECT_TRUE(td::acknowledges(2, 2147483646u));
    EXPECT_FALSE(td::acknowledges(2147483646u, 2));

    EXPECT_EQ(td::next_sequence(0), std::optional<std::uint32_t>(1));
    EXPECT_EQ(td::next_sequence(41), std::optional<std::uint32_t>(42));
    EXPECT_EQ(td::next_sequence(2147483646), std::optional<std::uint32_t>(2147483647));
    EXPECT_EQ(td::next_sequence(2147483647), std::optional<std::uint32_t>(1));
    EXPECT_EQ(td::next_sequence(-1), std::nullopt);
}

// A search from an eye above the origin looking along +x, with the ship at the origin.
td::Search search_along_x(const std::vector<td::Node>& nodes) {
    td::Search search;
    search.nodes = nodes;
    search.local_team = 1;
    search.eye = {0.0f, 0.0f, 0.0f};
    search.target = {10.0f, 0.0f, 0.0f};
    search.cell_size = 0.0f;  // aim points at height 0
    return search;
}

TEST(TacticalDesignation, TheDistanceLimitIncludes1200) {
    const std::vector<td::Node> at_limit = {{1200.0f, 0.0f, 0, 2, true}};
    EXPECT_EQ(td::find_candidate(search_along_x(at_limit)).best, std::optional<std::uint32_t>(0));
    const std::vector<td::Node> beyond = {{1200.01f, 0.0f, 0, 2, true}};
    const auto result = td::find_candidate(search_along_x(beyond));
    EXPECT_TRUE(result.searched);
    EXPECT_EQ(result.best, std::nullopt);
}

TEST(TacticalDesignation, NodesThatAreNotEnemyLiveNodesAreNoCandidates) {
    const std::vector<td::Node> nodes = {
        {100.0f, 0.0f, 3, 2, true},   // kind 3
        {110.0f, 0.0f, 0, 0, true},   // no owner
        {120.0f, 0.0f, 0, 1, true},   // own team
        {130.0f, 0.0f, 0, 2, false},  // destroyed
        {0.0f, 0.0f, 0, 2, true},     // on the ship: distance 0
    };
    EXPECT_EQ(td::find_candidate(search_along_x(nodes)).best, std::nullopt);
}

TEST(TacticalDesignation, TheDotLimitIsInclusiveAtPointNineFour) {
    // Just inside and just outside the cone of cos 0.94 around +x at a distance of 500.
    const auto node_at = [](double cosine) {
        const double angle = std::acos(cosine);
        return td::Node{static_cast<float>(500.0 * std::cos(angle)),
                        static_cast<float>(500.0 * std::sin(angle)), 0, 2, true};
    };
    const std::vector<td::Node> inside = {node_at(0.9401)};
    EXPECT_EQ(td::find_candidate(search_along_x(inside)).best, std::optional<std::uint32_t>(0));
    const std::vector<td::Node> outside = {node_at(0.9399)};
    EXPECT_EQ(td::find_candidate(search_along_x(outside)).best, std::nullopt);
}

TEST(TacticalDesignation, TheBestOfSeveralAndTheLineOfSight) {
    const std::vector<td::Node> nodes = {
        {400.0f, 60.0f, 0, 2, true},  // off the axis
        {800.0f, 0.0f, 0, 2, true},   // on the axis, far
        {300.0f, 0.0f, 0, 2, true},   // on the axis, near: best
    };
    auto search = search_along_x(nodes);
    EXPECT_EQ(td::find_candidate(search).best, std::optional<std::uint32_t>(2));
    // A wall that hides every aim point nearer than 500 leaves the far node.
    search.sight.clear = [](void*, td::Point3, td::Point3 aim) { return aim.x > 500.0f; };
    EXPECT_EQ(td::find_candidate(search).best, std::optional<std::uint32_t>(1));
    // Only 32 nodes are looked at.
    std::vector<td::Node> many(33, td::Node{0.0f, 5.0f, 0, 2, false});
    many[32] = {300.0f, 0.0f, 0, 2, true};
    EXPECT_EQ(td::find_candidate(search_along_x(many)).best, std::nullopt);
}

TEST(TacticalDesignation, AnAimWithoutDirectionSearchesNothing) {
    const std::vector<td::Node> nodes = {{300.0f, 0.0f, 0, 2, true}};
    auto search = search_along_x(nodes);
    search.target = {0.00005f, 0.0f, 0.0f};
    EXPECT_FALSE(td::find_candidate(search).searched);
    search.target = {NAN, 0.0f, 0.0f};
    EXPECT_FALSE(td::find_candidate(search).searched);
    td::State state{0.0f, td::kNone, -1, 7};
    const td::State before = state;
    td::apply_search(state, {true, 3, 7}, td::find_candidate(search));
    EXPECT_EQ(state, before);
}

TEST(TacticalDesignation, UpkeepGatesPressesUntilAcknowledgedOrThreeSeconds) {
    td::State state;
    const td::TeamDesignation team{false, -1, 0};
    // None: the gate follows the camera.
    EXPECT_TRUE(td::upkeep(state, true, true, team, 0.016f));
    EXPECT_FALSE(td::upkeep(state, true, false, team, 0.016f));
    // Without live piloting the designation is none and nothing may search.
    state = {1.0f, td::kDesignate, 4, 3};
    EXPECT_FALSE(td::upkeep(state, false, true, team, 0.016f));
    EXPECT_EQ(state.state, td::kNone);
    EXPECT_EQ(state.hold_timer, 0.0f);

    // A designation sent and not yet acknowledged gates presses until 3.0 s.
    state = {0.0f, td::kDesignate, 4, 3};
    EXPECT_FALSE(td::upkeep(state, true, true, team, 2.5f));
    EXPECT_EQ(state.state, td::kDesignate);
    EXPECT_FALSE(td::upkeep(state, true, true, team, -5.0f));  // negative deltas count as 0
    EXPECT_EQ(state.hold_timer, 2.5f);
    EXPECT_FALSE(td::upkeep(state, true, true, team, 0.5f));
    EXPECT_EQ(state.state, td::kNone);
    EXPECT_EQ(state.hold_timer, 0.0f);
    EXPECT_TRUE(td::upkeep(state, true, true, team, 0.016f));

    // The team's designation with the local sequence acknowledges it at once.
    state = {0.4f, td::kDesignate, 4, 3};
    EXPECT_TRUE(td::upkeep(state, true, true, {true, 4, 3}, 0.016f));
    EXPECT_EQ(state.state, td::kNone);
    state = {0.4f, td::kDesignate, 4, 3};
    EXPECT_FALSE(td::upkeep(state, true, true, {true, 4, 2}, 0.016f));  // behind: not yet
    EXPECT_EQ(state.state, td::kDesignate);
}

TEST(TacticalDesignation, APressDesignatesOrClearsTheTeamsNode) {
    td::State state;
    // No team designation: the best candidate is designated with the team sequence plus one.
    td::apply_search(state, {false, -1, 9}, {true, 5});
    EXPECT_EQ(state, (td::State{0.0f, td::kDesignate, 5, 10}));
    // Aiming at the team's designated node clears it.
    state = {};
    td::apply_search(state, {true, 5, 10}, {true, 5});
    EXPECT_EQ(state, (td::State{0.0f, td::kClear, -1, 11}));
    // No candidate while one is designated clears it too.
    state = {};
    td::apply_search(state, {true, 5, 2147483647}, {true, std::nullopt});
    EXPECT_EQ(state, (td::State{0.0f, td::kClear, -1, 1}));
    // No candidate and nothing designated: nothing happens.
    state = {};
    td::apply_search(state, {false, -1, 4}, {true, std::nullopt});
    EXPECT_EQ(state, td::State{});
    // A negative team sequence leaves everything.
    td::apply_search(state, {false, -1, -3}, {true, 5});
    EXPECT_EQ(state, td::State{});
}

// ---- Placement.

TEST(LiveControls, KeyboardMovesStayWithinTheCircleAroundTheShip) {
    const lc::PlacementPoint anchor{1000, -2000};
    lc::PlacementPoint point = anchor;
    // Ten seconds forward along +z: far beyond the 180 m circle, pulled back onto it.
    point = lc::move_placement(point, anchor, 0.0f, 1.0f, 1.0f, 0.0f, 10.0f);
    EXPECT_EQ(point, (lc::PlacementPoint{1000, 178000}));
    // Diagonal moves keep the distance at most 180000 (rounding included).
    for (int i = 0; i < 50; ++i) {
        point = lc::move_placement(point, anchor, 0.6f, 0.8f, 1.0f, 1.0f, 0.25f);
        const double dx = point.x - anchor.x;
        const double dz = point.z - anchor.z;
        EXPECT_LE(std::hypot(dx, dz), 180000.0);
    }
    // One frame of 1/60 s forward moves 3000 mm; strafing goes to the right of forward.
    EXPECT_EQ(lc::move_placement(anchor, anchor, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f / 60.0f),
              (lc::PlacementPoint{1000, 1000}));
    EXPECT_EQ(lc::move_placement(anchor, anchor, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f / 60.0f),
              (lc::PlacementPoint{-2000, -2000}));
    // A negative delta moves nothing.
    EXPECT_EQ(lc::move_placement(anchor, anchor, 0.0f, 1.0f, 1.0f, 1.0f, -1.0f), anchor);
    // Millimetres saturate.
    EXPECT_EQ(lc::millimetres(3.0e7f), INT32_MAX);
    EXPECT_EQ(lc::millimetres(-3.0e7f), INT32_MIN);
}

TEST(LiveControls, TheYawWrapsIntoTheHalfOpenTurn) {
    EXPECT_EQ(lc::wrap_yaw(179000 + 1500), -179500);
    EXPECT_EQ(lc::wrap_yaw(-180000 - 1500), 178500);
    EXPECT_EQ(lc::wrap_yaw(180000), -180000);
    EXPECT_EQ(lc::wrap_yaw(179999), 179999);
    EXPECT_EQ(lc::yaw_turn(0.5f), 1500);
    EXPECT_EQ(lc::yaw_turn(-0.5f), -1500);
    EXPECT_EQ(lc::yaw_turn(0.1f), 0);
    EXPECT_EQ(lc::yaw_turn(-0.1f), 0);
}

TEST(LiveControls, OperatorRecordNames) {
    struct Case {
        const char* name;
        std::uint8_t player;
        bool matches;
    };
    for (const Case& c : std::vector<Case>{{"player-7", 7, true},
                                           {"player-07", 7, true},
                                           {"player-+7", 7, true},
                                           {"player-007", 7, true},
                                           {"player-0007", 7, false},
                                           {"player-", 0, false},
                                           {"player-+", 0, false},
                                           {"player--7", 7, false},
                                           {"player-7a", 7, false},
                                           {"Player-7", 7, false},
                                           {"player-8", 7, false},
                                           {"player-255", 255, true},
                                           {"player-256", 0, false}}) {
        EXPECT_EQ(lc::operator_name_matches(c.name, c.player), c.matches) << c.name;
    }
}

// ---- Match UI.

TEST(LiveControls, LobbyBoxesAreHalfOpen) {
    struct Case {
        float x, y;
        std::optional<std::uint8_t> control;
    };
    for (const Case& c : std::vector<Case>{{28.0f, 110.0f, 0},
                                           {2019.9f, 177.9f, 0},
                                           {2020.0f, 120.0f, std::nullopt},
                                           {27.9f, 120.0f, std::nullopt},
                                           {100.0f, 178.0f, std::nullopt},
                                           {950.0f, 1086.0f, 1},
                                           {1097.9f, 1129.9f, 1},
                                           {1098.0f, 1100.0f, std::nullopt},
                                           {1000.0f, 1130.0f, std::nullopt}}) {
        EXPECT_EQ(lc::lobby_control_at(c.x, c.y), c.control) << c.x << "," << c.y;
    }
    // A 4096 × 2304 viewport is the canvas doubled; a wider one is centred.
    EXPECT_EQ(lc::lobby_canvas_point(56, 220, 4096, 2304), (std::array<float, 2>{28.0f, 110.0f}));
    EXPECT_EQ(lc::lobby_canvas_point(228, 110, 2448, 1152), (std::array<float, 2>{28.0f, 110.0f}));
    EXPECT_EQ(lc::lobby_canvas_point(0, 0, 0, 1152), std::nullopt);
}

TEST(LiveControls, TheLogicalCanvasRoundsHalfUpAndIsAtLeastOne) {
    EXPECT_EQ(lc::logical_canvas(3840, 2160, 2.0f), (std::array<std::uint32_t, 2>{1920, 1080}));
    EXPECT_EQ(lc::logical_canvas(1001, 3, 2.0f), (std::array<std::uint32_t, 2>{501, 2}));
    EXPECT_EQ(lc::logical_canvas(1, 0, 4.0f), (std::array<std::uint32_t, 2>{1, 1}));
    EXPECT_EQ(lc::logical_canvas(1920, 1080, 1.0f), (std::array<std::uint32_t, 2>{1920, 1080}));
}

TEST(LiveControls, AWindowlessHostGetsANominalOverlayWindowAndAMinimisedOneKeepsItsLast) {
    using drav_host_api::DisplayMetrics;
    const DisplayMetrics window{2560, 1440, 1280, 720};
    EXPECT_EQ(lc::overlay_display_metrics(window), window);
    EXPECT_EQ(lc::overlay_display_metrics(std::nullopt), (DisplayMetrics{1280, 720, 1280, 720}));
    EXPECT_EQ(lc::overlay_display_metrics(DisplayMetrics{0, 0, 1280, 720}), std::nullopt);
    EXPECT_EQ(lc::overlay_display_metrics(DisplayMetrics{}), std::nullopt);
}

TEST(LiveControls, TheUiModeFollowsTheLobbyPhase) {
    EXPECT_EQ(lc::ui_mode(false, 2, 4, true), 0);
    EXPECT_EQ(lc::ui_mode(true, 0, 3, false), 1);
    EXPECT_EQ(lc::ui_mode(true, 2, 1, false), 4);
    EXPECT_EQ(lc::ui_mode(true, 3, 4, true), 2);
    EXPECT_EQ(lc::ui_mode(true, 1, 1, false), 3);
    EXPECT_EQ(lc::ui_mode(true, 1, 4, false), 4);
    EXPECT_EQ(lc::ui_mode(true, 1, 3, true), 4);
}

TEST(LiveMatchUi, HitFlashesFollowTheVitalityDrops) {
    LiveMatchUiState state;
    advance_hit_flash(state, 3, {100.0f, 50.0f}, 0.016f);
    EXPECT_EQ(state.hit_flash, (std::array<float, 2>{0.0f, 0.0f}));
    // The second value dropping sets the 0.24 s flash, even when the first drops too.
    advance_hit_flash(state, 3, {90.0f, 40.0f}, 0.016f);
    EXPECT_EQ(state.hit_flash, (std::array<float, 2>{0.0f, 0.24f}));
    // The first value dropping alone sets the 0.18 s flash; the other timer runs down.
    advance_hit_flash(state, 3, {80.0f, 40.0f}, 0.04f);
    EXPECT_FLOAT_EQ(state.hit_flash[0], 0.18f);
    EXPECT_FLOAT_EQ(state.hit_flash[1], 0.2f);
    // Timers never go below 0, and a negative delta holds them.
    advance_hit_flash(state, 3, {80.0f, 40.0f}, -1.0f);
    EXPECT_FLOAT_EQ(state.hit_flash[0], 0.18f);
    advance_hit_flash(state, 3, {80.0f, 40.0f}, 5.0f);
    EXPECT_EQ(state.hit_flash, (std::array<float, 2>{0.0f, 0.0f}));
    // Another player's values are tracked without a flash.
    advance_hit_flash(state, 4, {10.0f, 10.0f}, 0.0f);
    EXPECT_EQ(state.hit_flash, (std::array<float, 2>{0.0f, 0.0f}));
    // A matching pending check adopts the values and resets the timers.
    state.hit_flash = {0.1f, 0.1f};
    state.pending_vitality_check = std::array<float, 2>{5.0f, 5.0f};
    advance_hit_flash(state, 4, {5.0f, 5.0f}, 0.0f);
    EXPECT_EQ(state.hit_flash, (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_FALSE(state.pending_vitality_check.has_value());
}

// ---- Short codes.

TEST(ShortCode, TrimsUpperCasesAndAcceptsEightCodeCharacters) {
    struct Case {
        const char* typed;
        std::optional<std::string> code;
    };
    for (const Case& c : std::vector<Case>{{"ABCD2345", "ABCD2345"},
                                           {"  abcd2345 ", "ABCD2345"},
                                           {"\tzZ99yY22\n", "ZZ99YY22"},
                                           {"ab cd2345", std::nullopt},
                                           {"abcd2301", std::nullopt},
                                           {"ABCD234", std::nullopt},
                                           {"ABCD23456", std::nullopt},
                                           {"ABCD234\xc3\xa9", std::nullopt},
                                           {"", std::nullopt},
                                           {"ABCD-345", std::nullopt}}) {
        EXPECT_EQ(community::normalize_short_code(c.typed), c.code) << c.typed;
    }
}

// ---- Quick-play confirmation.

TEST(QuickPlayControl, ConfirmsThePendingGenerationOnceAndReportsARefusedLine) {
    FakeHost host;
    QuickPlayControl control;
    control.pending_state = 1;
    control.pending_generation = 7;
    control.acknowledgement_token = 99;
    control.expected_player = 3;
    // Wrong generation, wrong player, not confirmed: nothing.
    EXPECT_FALSE(control.confirm_pending_control(*host, 6, true, 3));
    EXPECT_FALSE(control.confirm_pending_control(*host, 7, true, 4));
    EXPECT_FALSE(control.confirm_pending_control(*host, 7, false, 3));
    EXPECT_EQ(control.confirmed_state, 0u);
    EXPECT_TRUE(host.fake.log.records.empty());

    EXPECT_FALSE(control.confirm_pending_control(*host, 7, true, 3));
    EXPECT_EQ(control.confirmed_state, 1u);
    EXPECT_EQ(control.confirmed_generation, 7u);
    EXPECT_EQ(control.acknowledgement_token, 0u);
    EXPECT_EQ(control.stage, QuickPlayStage::Control);
    ASSERT_EQ(host.fake.log.records.size(), 1u);
    EXPECT_EQ(host.fake.log.records[0].message,
              "[quick-play] authoritative control confirmed generation=7 player=3 ack=99");
    EXPECT_EQ(host.fake.log.records[0].category, "quick-play");
    EXPECT_EQ(host.fake.log.records[0].level, 1u);
    // Once per generation: a new token for the same generation changes nothing.
    control.acknowledgement_token = 5;
    EXPECT_FALSE(control.confirm_pending_control(*host, 7, true, 3));
    EXPECT_EQ(host.fake.log.records.size(), 1u);
    // A later generation is confirmed again; a refused line answers true.
    control.pending_generation = 8;
    host.fake.log.status = -1;
    EXPECT_TRUE(control.confirm_pending_control(*host, 8, true, 3));
    EXPECT_EQ(control.confirmed_generation, 8u);
}

// ---- Network errors and hosted presentation.

TEST(NetworkSupport, ErrorNamesAndTheAuthorityFailureReport) {
    EXPECT_EQ(game_network_error_name(GameNetworkError::Configuration), "Configuration");
    EXPECT_EQ(game_network_error_name(GameNetworkError::Client), "Client");
    EXPECT_EQ(game_network_error_name(GameNetworkError::Authority), "Authority");
    EXPECT_EQ(game_network_error_name(GameNetworkError::Presentation), "Presentation");

    FakeHost host;
    const auto error =
        RenderedServerAuthorityError::of(RenderedServerAuthorityError::Kind::Trusted);
    network_support::report_authority_failure(*host, "update", error);
    ASSERT_EQ(host.fake.log.records.size(), 1u);
    EXPECT_EQ(host.fake.log.records[0].message, "[network] rendered authority update failed: " +
                                                    drav_server::rendered::to_string(error));
    EXPECT_EQ(host.fake.log.records[0].category, "network");
    EXPECT_EQ(host.fake.log.records[0].level, 3u);
    // An invalid text writes nothing; a refused write is ignored.
    network_support::report_authority_failure(*host, "bad\nphase", error);
    EXPECT_EQ(host.fake.log.records.size(), 1u);
    EXPECT_EQ(host.fake.log.calls, 1);
    host.fake.log.status = -1;
    network_support::report_authority_failure(*host, "update", error);
}

TEST(WorldPresentationStep, HostedFailuresAndTheLocalRecord) {
    FakeHost host;
    WorldPresentationResult record;
    record.tag = 4;
    record.value = 9;
    // The hosted state's error: its line, then 60.
    const auto error =
        RenderedServerAuthorityError::of(RenderedServerAuthorityError::Kind::Trusted);
    EXPECT_EQ(hosted_presentation_result(*host, &error, true, record).error(), 60u);
    ASSERT_EQ(host.fake.log.records.size(), 1u);
    EXPECT_EQ(host.fake.log.records[0].message,
              "[rendered-authority] phase=world-presentation error=" +
                  drav_server::rendered::debug_string(error));
    EXPECT_EQ(host.fake.log.records[0].category, "rendered-authority");
    EXPECT_EQ(host.fake.log.records[0].level, 3u);
    // No relay state: the relay-construction line, then 60.
    EXPECT_EQ(hosted_presentation_result(*host, nullptr, false, record).error(), 60u);
    ASSERT_EQ(host.fake.log.records.size(), 2u);
    EXPECT_TRUE(host.fake.log.records[1].message.starts_with(
        "[rendered-authority] phase=relay-construction error="));
    // A failed local record fails with its own code; otherwise the record is the result.
    WorldPresentationResult failed;
    failed.tag = kPresentationFailed;
    failed.code = 1234;
    EXPECT_EQ(hosted_presentation_result(*host, nullptr, true, failed).error(), 1234u);
    EXPECT_EQ(hosted_presentation_result(*host, nullptr, true, record).value(), record);
    EXPECT_EQ(host.fake.log.records.size(), 2u);
}

// ---- Tooling frame steps.

namespace tf = tooling_frame;

TEST(ToolingFrame, TheThrusterOrbitSamplesEveryFifteenDegreesFromFrame45) {
    std::uint32_t counter = 0;
    for (std::uint32_t frame = 1; frame <= 44; ++frame) {
        const auto step = tf::advance_thruster_orbit(counter);
        EXPECT_EQ(step.yaw, -90.0f);
        EXPECT_FALSE(step.sample_line.has_value()) << frame;
        EXPECT_FALSE(step.passed_line.has_value());
    }
    auto step = tf::advance_thruster_orbit(counter);
    EXPECT_EQ(counter, 45u);
    EXPECT_EQ(step.sample_line, std::optional<std::string>("[thruster-orbit] sample index=00 "
                                                           "frame=45 azimuth=-90 "
                                                           "completedDegrees=0 "
                                                           "rendererOwned=true"));
    std::size_t samples = 1;
    while (counter < 405) {
        step = tf::advance_thruster_orbit(counter);
        if (step.sample_line) ++samples;
        if (counter < 405) {
            EXPECT_FALSE(step.passed_line.has_value());
        }
    }
    EXPECT_EQ(samples, 25u);
    EXPECT_EQ(step.yaw, 270.0f);
    EXPECT_EQ(step.sample_line, std::optional<std::string>("[thruster-orbit] sample index=24 "
                                                           "frame=405 azimuth=270 "
                                                           "completedDegrees=360 "
                                                           "rendererOwned=true"));
    const std::string passed =
        "[thruster-orbit] passed fixture=asset-preview-actuator-orbit-v1 samples=25 degrees=360 "
        "view=beauty control=boost-forward rendererOwned=true";
    EXPECT_EQ(step.passed_line, std::optional<std::string>(passed));
    // Later frames keep 360 degrees and write both lines again.
    step = tf::advance_thruster_orbit(counter);
    EXPECT_EQ(step.degrees, 360u);
    EXPECT_TRUE(step.sample_line->starts_with("[thruster-orbit] sample index=24 frame=406 "));
    EXPECT_EQ(step.passed_line, std::optional<std::string>(passed));
    // The counter saturates.
    counter = UINT32_MAX;
    step = tf::advance_thruster_orbit(counter);
    EXPECT_EQ(counter, UINT32_MAX);
    EXPECT_EQ(step.degrees, 360u);
}

TEST(ToolingFrame, TheKeyOrbitAppliesBothYawStepsAndStaysInItsRanges) {
    const tooling::OrbitPreset start{10.0f, 30.0f, 40.0f};
    tf::OrbitKeys keys;
    keys.left = true;
    keys.right = true;
    auto orbit = tf::key_orbit(start, keys, 0.5f);
    EXPECT_EQ(orbit.yaw_degrees, 10.0f - 29.0f + 29.0f);
    keys = {};
    keys.right = true;
    keys.up = true;
    keys.closer = true;
    orbit = tf::key_orbit(start, keys, 0.5f);
    EXPECT_EQ(orbit.yaw_degrees, 39.0f);
    EXPECT_EQ(orbit.pitch_degrees, 59.0f);
    EXPECT_EQ(orbit.distance, 28.0f);
    // A ten-second frame never leaves 5 to 82 and 8 to 160.
    orbit = tf::key_orbit(start, keys, 10.0f);
    EXPECT_EQ(orbit.pitch_degrees, 82.0f);
    EXPECT_EQ(orbit.distance, 8.0f);
    keys = {};
    keys.down = true;
    keys.farther = true;
    orbit = tf::key_orbit(start, keys, 10.0f);
    EXPECT_EQ(orbit.pitch_degrees, 5.0f);
    EXPECT_EQ(orbit.distance, 160.0f);
}

}  // namespace
}  // namespace live_rules_test
}  // namespace drav_game_product
