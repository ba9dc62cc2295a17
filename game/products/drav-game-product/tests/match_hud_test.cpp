// The combat HUD: combat facts, the objective copy, the energy flow and its rate, the meters,
// the weapon and ordnance sections, input prompt labels and the deployable-operator panel.

#include "drav_game_product/match_ui/combat.h"
#include "drav_game_product/match_ui/live_inputs.h"
#include "drav_game_product/match_ui/match_ui.h"
#include "drav_game_product/match_ui/meter.h"

#include "arena_data/tables.h"
#include "drav_game_product/game_controls/deployable_operator.h"
#include "drav_presentation/store.h"
#include "hud_test_support.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace match_hud_test {

namespace {

using namespace hud_test::names;

// The viewer is player 0 on team 1 of a 2 v 2 roster; every ship is in the frame.
MatchUi match_ui_with(const drav_protocol::ReplicatedShip& own) {
    // Player ids index the roster, so seats 0 and 1 are on team 1 and seats 2 and 3 on team 2.
    // Tests change viewer_player to read the same match from another seat, or to an id past the
    // roster to leave the viewer without a team.
    MatchUi ui;
    ui.viewer_known = true;
    ui.viewer_player = 0;
    ui.overlay_mode = 3;
    ui.lobby_state = hud_test::lobby({{1}, {1}, {2}, {2}}, drav_protocol::LobbyPhase::Playing);
    // Players 0, 1 and 2 get a ship while player 3 has a seat but no ship. The head count of 1/2
    // in MatchStripAndClockPill and the missing viewer in AbsentWithoutTheViewersShip both rest on
    // that gap.
    ui.world_frame = hud_test::world({own, hud_test::ship(1), hud_test::ship(2)});
    return ui;
}

// A replicated ship is changed by editing its plain field set and building a new ship from it. A
// MatchUi made earlier keeps the old ship, so a test that edits the fields again has to rebuild
// the frame before it reads new facts.
drav_protocol::ReplicatedShip::Fields own_fields() {
    return hud_test::ship(0).fields();
}

// Checks what combat_facts packs into the weapon word for the beam and the cannon. The table pins
// the order in which the conditions win as well as their thresholds, so a change to one branch can
// show up in a row that seems unrelated.
TEST(CombatFacts, WeaponWordCases) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::optional<std::uint16_t> charge;
        bool charge_flag;
        std::uint16_t beam_use;
        std::uint16_t energy;  // capacitor; the default packed word holds nothing
        std::uint8_t status;
        std::uint16_t level;
        bool active;
        bool alarm;
    };
    constexpr std::uint32_t beam = mu::facts::kBeamSelected;
    constexpr std::uint32_t firing = mu::facts::kBeamFiring;
    constexpr std::uint32_t starved = mu::facts::kPowerStarved;
    // The beam's level is what is left of its load, so 200 used gives 800 and 1000 used gives 0,
    // while the cannon's level is its charge or 0. Beam rows alarm when starved, at a load of
    // 1000, or at energy 24 but not 25. Cannon rows alarm when the charge flag is set, or at
    // energy 9 but not 10. Starvation wins over firing for the status, yet the firing flag still
    // makes the weapon active.
    const Case cases[] = {
        {"beam starved", beam | starved, std::nullopt, false, 200, 900, 0, 800, false, true},
        {"beam starved firing", beam | starved | firing, std::nullopt, false, 200, 900, 0, 800,
         true, true},
        {"beam burst limit", beam, std::nullopt, false, 1000, 900, 1, 0, false, true},
        {"beam firing", beam | firing, std::nullopt, false, 400, 24, 2, 600, true, true},
        {"beam firing with energy", beam | firing, std::nullopt, false, 400, 25, 2, 600, true,
         false},
        {"beam idle low", beam, std::nullopt, false, 0, 24, 3, 1000, false, true},
        {"beam idle ready", beam, std::nullopt, false, 0, 25, 4, 1000, false, false},
        {"cannon charging", 0, std::uint16_t{420}, false, 0, 900, 6, 420, true, false},
        {"cannon capped", 0, std::uint16_t{1000}, true, 0, 900, 5, 1000, true, true},
        {"cannon idle low", 0, std::nullopt, false, 0, 9, 3, 0, false, true},
        {"cannon idle", 0, std::nullopt, false, 0, 10, 7, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = own_fields();
        f.mechanical_state = c.flags;
        f.primary_charge = c.charge;
        f.primary_charge_flag = c.charge_flag;
        f.beam_load = c.beam_use;
        f.energy = c.energy;
        // A zero word puts nothing in the held field, so free energy equals the capacitor and
        // c.energy by itself places each row on one side of its threshold.
        f.ordnance_state = 0;
        const auto ui = match_ui_with(hud_test::ship(f));
        const auto facts = mu::facts::combat_facts(ui);
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->weapon_status(), c.status);
        EXPECT_EQ(facts->weapon_level(), c.level);
        EXPECT_EQ(facts->weapon_active(), c.active);
        EXPECT_EQ(facts->weapon_alarm(), c.alarm);
        // Bit 24 of the packed word records which weapon the other fields describe. It follows the
        // beam-selected flag, even when the beam is starved or at its limit.
        EXPECT_EQ((facts->weapon_word >> 24) & 1, (c.flags & beam) != 0 ? 1u : 0u);
    }
}

TEST(CombatFacts, EnergyBlockFromTheReplicatedWordOrTheLocalState) {
    auto f = own_fields();
    f.energy = 900;
    f.ordnance_state = drav_protocol::snapshot::kDefaultOrdnanceState;  // 0x3E8FA3E8
    auto ui = match_ui_with(hud_test::ship(f));
    // The warhead selection comes from the overlay's own state rather than from the replicated
    // word, which is why it is set on ui and not among the ship's fields.
    ui.emp_warhead_selected = true;
    auto facts = mu::facts::combat_facts(ui);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->energy.cells, (std::array<std::uint16_t, 3>{1000, 1000, 1000}));
    EXPECT_EQ(facts->energy.held, 0);
    EXPECT_FALSE(facts->energy.launch_committed);
    EXPECT_EQ(facts->energy.capacitor, 900);
    EXPECT_TRUE(facts->energy.emp_selected);
    EXPECT_EQ(facts->free_energy, 900);

    // Every field of the packed word in its place.
    const std::uint64_t word =
        17u | 300u << 10 | 999ull << 20 | 250ull << 30 | 2ull << 40 | 45ull << 42 | 3ull << 48;
    // Cells take ten bits each at 0, 10 and 20, and the held energy ten bits at 30. The two bits
    // at 40 are the committed cell plus one, with 0 for none, so 2 decodes to committed and index
    // 1. The recovery ticks start at bit 42 and the charge state at bit 48. Distinct values in all
    // the fields make a wrong shift or mask visible.
    const auto e = mu::facts::unpack_energy(word, 100, false);
    EXPECT_EQ(e, (mu::EnergyBlock{true, 1, 100, {17, 300, 999}, 45, 250, false, 3}));
    f.ordnance_state = word;
    f.energy = 100;
    // The overlay still holds the ship built from the earlier fields, so the frame is replaced
    // before the new word and capacitor can be seen.
    ui.world_frame = hud_test::world({hud_test::ship(f)});
    // With 250 held out of 100 the plain difference would be negative; free energy stops at 0
    // instead.
    EXPECT_EQ(mu::facts::combat_facts(ui)->free_energy, 0);  // held above the capacitor

    // A local energy state wins over the replicated word.
    ui.local_energy_state = mu::EnergyBlock{false, 0, 700, {1, 2, 3}, 0, 100, false, 1};
    // The local block replaces the capacitor along with the cells: free energy is 700 − 100 = 600,
    // although the replicated ship still reports an energy of 100.
    facts = mu::facts::combat_facts(ui);
    EXPECT_EQ(facts->energy.cells, (std::array<std::uint16_t, 3>{1, 2, 3}));
    EXPECT_EQ(facts->free_energy, 600);
}

// The two causes are tested apart. Player 3 is known but has no ship, then player 0 has a ship but
// the viewer is not known; viewer_player is put back first so that the second check fails for its
// own reason.
TEST(CombatFacts, AbsentWithoutTheViewersShip) {
    auto ui = match_ui_with(hud_test::ship(0));
    ui.viewer_player = 3;  // not in the frame
    EXPECT_FALSE(mu::facts::combat_facts(ui));
    ui.viewer_player = 0;
    ui.viewer_known = false;
    EXPECT_FALSE(mu::facts::combat_facts(ui));
}

TEST(EnergyRate, SignedTextAndStarvedThrust) {
    // Rates are in thousandths and cut, not rounded, to hundredths. The sign is taken before the
    // cut, so 9 reads +0.00 while an exact 0 has no sign.
    EXPECT_EQ(mu::power::signed_energy_rate(0), "0.00");
    EXPECT_EQ(mu::power::signed_energy_rate(7500), "+7.50");
    EXPECT_EQ(mu::power::signed_energy_rate(-50), "-0.05");
    EXPECT_EQ(mu::power::signed_energy_rate(-1500), "-1.50");
    EXPECT_EQ(mu::power::signed_energy_rate(9), "+0.00");
    // The smallest 64-bit value has no positive counterpart, so its magnitude cannot be formed by
    // negating it as a signed number. Its last three digits, 808, are cut to .80.
    EXPECT_EQ(mu::power::signed_energy_rate(std::numeric_limits<std::int64_t>::min()),
              "-9223372036854775.80");
    // Thrust runs from 15% at no energy to 100% at 200 and stays there. The 18% shown for energy 9
    // in EnergyLineStarvedAndSupplied agrees with a straight ramp: 15 + 9 × 85 / 200 = 18.8, cut
    // to 18.
    EXPECT_EQ(mu::power::starved_thrust(0), 15u);
    EXPECT_EQ(mu::power::starved_thrust(200), 100u);
    EXPECT_EQ(mu::power::starved_thrust(999), 100u);
}

// Socket positions are in whole world units while the flow and objective functions take
// centimetres, so a socket at 300 lies at 30000 in a query. The tests keep index equal to the
// socket's place in the arena's list, because the strategic socket states are matched to the arena
// by that order.
arena_data::ArenaSocket arena_socket(std::uint32_t index, std::int32_t x, std::int32_t z) {
    arena_data::ArenaSocket s;
    s.index = index;
    s.world_x = x;
    s.world_z = z;
    return s;
}

// The arena starts with no sockets and the overlay with no strategic state. Each test supplies
// both lists in the same order, and the viewer's team 1 decides which powered sockets are friendly
// and which hostile.
struct EnergyFlow : ::testing::Test {
    arena_data::PreparedArenaData arena;
    MatchUi ui = match_ui_with(hud_test::ship(0));

    std::int32_t flow_at(std::int32_t x_units, std::int32_t z_units, std::uint64_t* bits = nullptr,
                         std::int32_t extra_cm = 0) {
        // One 64-bit word carries two results: the signed rate in the low half and the kinds of
        // source in the high half, which these tests see as 1 for a friendly source, 0x100 for a
        // hostile one and 0x101 for both.
        const auto word =
            mu::power::local_energy_flow(ui, &arena, x_units * 100 + extra_cm, z_units * 100);
        if (bits != nullptr) *bits = word >> 32;
        // The first cast drops the source half, and the second reads the remaining 32 bits as
        // signed. Without the narrowing through 32 bits, a drain would come back as a large
        // positive number.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(word));
    }
};

TEST_F(EnergyFlow, FriendlyFlowFallsWithSquaredDistance) {
    arena.sockets = {arena_socket(0, 0, 0)};
    ui.strategic_state = hud_test::strategic({hud_test::powered_socket(1)});
    std::uint64_t bits = 0;
    // The flow is (480² − d²) × 1000 / 691200. At 240 units that is 172800 × 1000 / 691200 = 250
    // exactly, and one more unit of squared distance gives 249.99, which is cut to 249.
    EXPECT_EQ(flow_at(240, 0, &bits), 250);  // d² 57600
    EXPECT_EQ(bits, 1u);
    EXPECT_EQ(flow_at(240, 1), 249);       // d² 57601
    EXPECT_EQ(flow_at(479, 0), 1);         // (230400 − 229441) × 1000 / 691200 rounds to 1
    EXPECT_EQ(flow_at(480, 0, &bits), 0);  // out of range: no source
    EXPECT_EQ(bits, 0u);
    // Without a strategic state or a team nothing flows.
    ui.viewer_player = 9;
    // Player 9 has no seat and so no team to call a source friendly for. Standing right on the
    // powered socket makes sure that distance is not what brings the flow to 0.
    EXPECT_EQ(flow_at(0, 0), 0);
    ui.viewer_player = 0;
    ui.strategic_state.reset();
    EXPECT_EQ(mu::power::local_energy_flow(ui, &arena, 0, 0), 0u);
}

TEST_F(EnergyFlow, HostileFieldsDrainAndContest) {
    // Friendly relay at 0, hostile tower at 300 on the x axis.
    arena.sockets = {arena_socket(0, 0, 0), arena_socket(1, 300, 0)};
    ui.strategic_state =
        hud_test::strategic({hud_test::powered_socket(1), hud_test::powered_socket(2)});
    std::uint64_t bits = 0;
    // 50 units from the hostile tower, 250 from the friendly one: the nearer hostile clamps.
    EXPECT_EQ(flow_at(250, 0, &bits), -50);
    EXPECT_EQ(bits, 0x101u);
    // Next to the friendly relay: half the friendly flow at least.
    EXPECT_EQ(flow_at(0, 0), 125);
    // Only the hostile field: the whole drain.
    ui.strategic_state =
        hud_test::strategic({drav_protocol::StrategicSocketState{}, hud_test::powered_socket(2)});
    // The first socket is present but unpowered, so it gives nothing and merely keeps the hostile
    // state at index 1, beside the tower at 300. With no friendly flow to contest, the drain is
    // neither clamped to −50 nor softened.
    EXPECT_EQ(flow_at(300, 0, &bits), -375);
    EXPECT_EQ(bits, 0x100u);
}

TEST_F(EnergyFlow, TheFriendlyHalfIsFlooredAtOne) {
    // Friendly flow 2 far out; the hostile tower is farther still.
    arena.sockets = {arena_socket(0, 0, 0), arena_socket(1, 1078, 0)};
    ui.strategic_state =
        hud_test::strategic({hud_test::powered_socket(1), hud_test::powered_socket(2)});
    // At 478 units d² is 228484, and (230400 − 228484) × 1000 / 691200 = 2.77 is cut to 2. The
    // tower 600 units away still has an effect, since without it the answer would be 2; half of 2
    // leaves the 1 expected here.
    EXPECT_EQ(flow_at(478, 0), 1);
}

TEST_F(EnergyFlow, TheHomeHangarBoostsWithin180) {
    // The team's hangar root at 0 (also a source), a hostile tower 20 units past the point.
    arena.sockets = {arena_socket(0, 0, 0), arena_socket(1, 200, 0)};
    // The slot name ties the hangar to the viewer's team 1, and the root index to the socket at
    // the origin, so the distance for the boost is measured from there.
    arena_data::ArenaHangar hangar;
    hangar.team_slot = "team-a";
    hangar.root_socket_index = 0;
    arena.hangars = {hangar};
    ui.strategic_state =
        hud_test::strategic({hud_test::powered_socket(1), hud_test::powered_socket(2)});
    // The hostile tower is only 20 units away and would force −50, as it does one unit farther
    // out. Inside the hangar's radius the result is kept at half the friendly flow, 250 / 2 = 125.
    // The limit is inclusive: 180² = 32400 still counts.
    EXPECT_EQ(flow_at(180, 0), 125);  // d² 32400
    EXPECT_EQ(flow_at(181, 0), -50);  // d² 32761
    // Hangar entry 0 of the match header belongs to team A. The header used just above has a
    // standing core there, so zeroing its health is the one thing that differs from the earlier
    // check at 180 units.
    auto match = hud_test::match_header();
    match.hangars[0].health = 0;  // a destroyed core gives no boost
    ui.strategic_state = hud_test::strategic(
        {hud_test::powered_socket(1), hud_test::powered_socket(2)}, {}, {}, match);
    EXPECT_EQ(flow_at(180, 0), -50);
}

// ---- Objective copy.

// Team B's hangar root (socket 1) at (500, 500) with two defence branches (sockets 2 and 3);
// socket 4 is a power core of team B.
struct Objective : ::testing::Test {
    arena_data::PreparedArenaData arena;
    MatchUi ui = match_ui_with(hud_test::ship(0));
    // Tests edit sockets and match directly, and copy() builds the strategic state from them at
    // each call. An edit therefore takes effect at the next copy(), with no other step in between.
    std::vector<drav_protocol::StrategicSocketState> sockets;
    drav_protocol::StrategicState::Match match = hud_test::match_header();

    void SetUp() override {
        arena.sockets = {arena_socket(0, 0, 0), arena_socket(1, 500, 500),
                         arena_socket(2, 600, 500), arena_socket(3, 500, 600),
                         arena_socket(4, 700, 700)};
        // The root finds its branches through this range: two entries from position 0 of
        // socket_edge_indices, which lead to edges 0 and 1. Range, index list and edges have to
        // agree, or the branch count is wrong.
        arena.sockets[1].first_adjacent_edge = 0;
        arena.sockets[1].adjacent_edge_count = 2;
        // The contribution marks the sockets that count as defence branches. Socket 4 has none and
        // no edge to the root, so its fall leaves the hangar as fortified as before.
        arena.sockets[2].defence_contribution = 1;
        arena.sockets[3].defence_contribution = 1;
        arena.socket_edge_indices = {0, 1};
        arena_data::ArenaPowerEdge a;
        a.from_socket_index = 1;
        a.to_socket_index = 2;
        // This edge is stored from the branch to the root, the reverse of the other one, so the
        // search has to take whichever end is not the root.
        arena_data::ArenaPowerEdge b;
        b.index = 1;
        b.from_socket_index = 3;
        b.to_socket_index = 1;
        arena.edges = {a, b};
        hud_test::place_hangars(arena, 0, 1);
        // The states are listed in the order of the arena's sockets: socket 0 is the viewer's and
        // the other four belong to team 2. Running SetUp again restores their health, which the
        // table test below depends on.
        sockets = {hud_test::powered_socket(1), hud_test::powered_socket(2),
                   hud_test::powered_socket(2), hud_test::powered_socket(2),
                   hud_test::powered_socket(2)};
        // The structure value separates a power core from a relay; it is what turns the team
        // order's wording from DESIGNATED RELAY into DESIGNATED POWER CORE.
        sockets[4].structure = 2;
    }
    // x and z are centimetres. With the default of 0, 0 the viewer stands far from the enemy
    // hangar at 50000, 50000, so the wording for a nearby viewer cannot apply by accident.
    std::optional<std::string> copy(bool compact, std::int32_t x = 0, std::int32_t z = 0) {
        ui.strategic_state = hud_test::strategic(sockets, {}, {}, match);
        return mu::objective::objective_copy_with_style(ui, &arena, x, z, compact);
    }
};

TEST_F(Objective, DefenceTableInBannerAndCompactForm) {
    struct Row {
        const char* name;
        std::int32_t branches_down;  // of sockets 2 and 3
        std::int32_t core;
        std::uint8_t capture_team;
        std::uint16_t progress;
        std::int32_t x_cm;
        const char* banner;
        const char* compact;
    };
    // The rows follow the order of an attack: branches, core, capture. Progress is in thousandths,
    // so 475 reads 47%. The capturing row stands at x 0, far from the hangar, so the own team's
    // capture is decided before distance. Progress made by team 2 is not shown to the viewer. In
    // the last two rows 59000 is exactly 90 units from the root and 59001 is just outside.
    const Row rows[] = {
        {"fortified", 0, 3000, 0, 0, 0, "OBJECTIVE // CUT ENEMY POWER BRANCHES // BASE FORTIFIED",
         "CUT ENEMY\nPOWER BRANCHES"},
        {"vulnerable", 1, 3000, 0, 0, 0,
         "OBJECTIVE // BREAK THE LAST DEFENCE BRANCH // BASE VULNERABLE",
         "BREAK LAST\nPOWER BRANCH"},
        {"exposed core", 2, 2750, 0, 0, 0,
         "TOWERS SECURED // DESTROY EXPOSED HANGAR CORE // CORE 2750", "DESTROY CORE\nHEALTH 2750"},
        {"capturing", 2, 0, 1, 475, 0, "CAPTURING ENEMY HANGAR // HOLD POSITION // 47%",
         "HOLD POSITION\nCAPTURING 47%"},
        {"within 90", 2, 0, 0, 0, 59000,
         "HANGAR DISABLED // CAPTURE STARTS AUTOMATICALLY // HOLD POSITION TO WIN",
         "HOLD POSITION\nTO CAPTURE"},
        {"the enemy capturing", 2, 0, 2, 475, 59001,
         "OBJECTIVE // ENTER THE DISABLED ENEMY HANGAR // CAPTURE STARTS AUTOMATICALLY",
         "ENTER ENEMY\nHANGAR TO WIN"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // This restores the socket healths that an earlier row set to 0. It does not reset match,
        // so each row writes all three hangar fields that the rows vary.
        SetUp();
        if (r.branches_down >= 1) sockets[3].health = 0;
        if (r.branches_down >= 2) sockets[2].health = 0;
        match.hangars[1].health = r.core;
        match.hangars[1].capture_team = r.capture_team;
        match.hangars[1].capture_progress = r.progress;
        EXPECT_EQ(copy(false, r.x_cm, 50000), r.banner);
        EXPECT_EQ(copy(true, r.x_cm, 50000), r.compact);
    }
}

TEST_F(Objective, Within90IsAFusedTest) {
    // Both branches and the core have to be down before the wording depends on distance; with any
    // of them standing, the three positions would read the same.
    sockets[2].health = 0;
    sockets[3].health = 0;
    match.hangars[1].health = 0;
    // Exactly 90 units east is within; 90.01 is not.
    EXPECT_EQ(copy(true, 59000, 50000), "HOLD POSITION\nTO CAPTURE");
    EXPECT_EQ(copy(true, 59001, 50000), "ENTER ENEMY\nHANGAR TO WIN");
    // 54 and 72 units make 8100 exactly on both axes.
    EXPECT_EQ(copy(true, 55400, 57200), "HOLD POSITION\nTO CAPTURE");
}

TEST_F(Objective, TeamOrderAndMissingInputs) {
    // Entry 0 holds the order of the viewer's team. It takes the place of the hangar objective,
    // which would otherwise read CUT ENEMY POWER BRANCHES with both branches standing.
    match.designations[0].socket = 2;
    match.designations[0].request_revision = 4;
    EXPECT_EQ(copy(false),
              "TEAM ORDER // DESTROY DESIGNATED RELAY // STRIKE WING ASSIGNED // F CLEAR");
    EXPECT_EQ(copy(true), "TEAM ORDER\nDESTROY RELAY");
    match.designations[0].socket = 4;
    // The prompt carries both a key and a gamepad button, and no gamepad family is named, so the
    // banner spells the key, 340, as L SHIFT. The first order used the prompt the overlay starts
    // with, F.
    ui.clear_action_prompt = mu::ActionPrompt::of(340, 2, 13);
    EXPECT_EQ(copy(false),
              "TEAM ORDER // DESTROY DESIGNATED POWER CORE // STRIKE WING ASSIGNED // L SHIFT "
              "CLEAR");
    // A fallen designated socket gives the hangar objective again.
    sockets[4].health = 0;
    EXPECT_EQ(copy(true), "CUT ENEMY\nPOWER BRANCHES");
    // A hangar socket outside the table gives none.
    arena.hangars[1].root_socket_index = 99;
    EXPECT_EQ(copy(true), std::nullopt);
    // The valid root is put back so that the two checks below fail for want of a team, once
    // through the seat and once through the lobby, and not because of the socket.
    arena.hangars[1].root_socket_index = 1;
    ui.viewer_player = 7;  // not on the roster
    EXPECT_EQ(copy(true), std::nullopt);
    ui.viewer_player = 0;
    ui.lobby_state.reset();
    EXPECT_EQ(copy(true), std::nullopt);
}

// ---- Drawing.

TEST(CombatDrawing, MeterAndOrdnanceFillThresholds) {
    auto list = fresh_list();
    // The element keys are offsets from the meter's base: +2 is the fill and +3 the percentage.
    // The track is 296 pixels wide and the fill is cut to whole pixels, so 3 thousandths give
    // 0.89, which draws no fill at all, and 4 give 1.18, which draws one pixel.
    ASSERT_TRUE(mu::combat::publish_meter(list, 300110, 100, "SHIELD", 3, 1).is_accepted());
    EXPECT_EQ(find(list, 300112), nullptr);
    EXPECT_EQ(text_of(list, 300113), "0%");
    list = fresh_list();
    ASSERT_TRUE(mu::combat::publish_meter(list, 300110, 100, "SHIELD", 4, 1).is_accepted());
    EXPECT_EQ(rect_of(list, 300112), (PixelRect{36, 117, 1, 7}));
    list = fresh_list();
    ASSERT_TRUE(mu::combat::publish_meter(list, 300110, 100, "SHIELD", 1200, 1).is_accepted());
    // Above 1000 the bar stops at the width of its track while the text goes on, so an overcharged
    // shield shows a full bar and 120%.
    EXPECT_EQ(rect_of(list, 300112).width, 296);
    EXPECT_EQ(text_of(list, 300113), "120%");

    auto f = own_fields();
    f.ordnance_state = 10u | 11u << 10 | 1000u << 20 | 3ull << 40;  // cell 2 committed
    const auto ui = match_ui_with(hud_test::ship(f));
    const auto facts = mu::facts::combat_facts(ui);
    list = fresh_list();
    ASSERT_TRUE(mu::ordnance::publish_ordnance(list, 0, *facts).is_accepted());
    // Ten thousandths of a cell's width fall short of one pixel and leave the fill out, while
    // eleven reach one pixel in the second cell.
    EXPECT_EQ(find(list, 300151), nullptr);
    EXPECT_EQ(rect_of(list, 300153), (PixelRect{136, 173, 1, 7}));
    EXPECT_EQ(color_of(list, 300153), mu::palette::kAmber);
    // The third cell is full and still counts as the one ready cell, but being committed it is
    // drawn red. Its index of 2 is shown to the player as cell 3.
    EXPECT_EQ(color_of(list, 300155), mu::palette::kRed);
    EXPECT_EQ(text_of(list, 300162), "1/3 READY");
    EXPECT_EQ(text_of(list, 300161), "CELL 3 COMMITTED");
    EXPECT_EQ(text_of(list, 300160), "ORDNANCE // KINETIC");
}

TEST(CombatDrawing, OrdnanceStatusLine) {
    struct Case {
        std::uint64_t word;
        const char* status;
    };
    const std::uint64_t full = 1000u | 1000u << 10 | 1000ull << 20;
    // The value at bit 48 selects the charging text and the ticks at bit 42 put a recovery notice
    // before it. With 0 at bit 48 the wording depends on the cells: full ones read CELLS READY,
    // while 500 in the first cell and none in the others reads SERVICE INTERRUPTED.
    const Case cases[] = {
        {full, "CELLS READY"},
        {full | 1ull << 48, "CELLS READY // SHIP CHARGE"},
        {500u | 2ull << 48, "SHARED CHARGE"},
        {500u | 3ull << 48 | 12ull << 42, "LAUNCH RECOVERY 12T // ORDNANCE CHARGE"},
        {500u, "SERVICE INTERRUPTED"},
    };
    for (const auto& c : cases) {
        auto f = own_fields();
        f.ordnance_state = c.word;
        const auto ui = match_ui_with(hud_test::ship(f));
        auto list = fresh_list();
        ASSERT_TRUE(
            mu::ordnance::publish_ordnance(list, 0, *mu::facts::combat_facts(ui)).is_accepted());
        EXPECT_EQ(text_of(list, 300161), c.status);
    }
}

TEST(CombatDrawing, WeaponSection) {
    auto f = own_fields();
    f.mechanical_state = mu::facts::kBeamSelected;
    // A load of 1000 leaves a level of 0, so the warning is shown and the bar has no fill element.
    f.beam_load = 1000;
    auto ui = match_ui_with(hud_test::ship(f));
    auto list = fresh_list();
    ASSERT_TRUE(mu::combat::publish_weapon(list, 0, *mu::facts::combat_facts(ui)).is_accepted());
    EXPECT_EQ(text_of(list, 300201), "SHIELD BEAM");
    EXPECT_EQ(text_of(list, 300205), "BURST LIMIT // RELEASE FIRE");
    EXPECT_EQ(color_of(list, 300205), mu::palette::kRed);
    EXPECT_EQ(find(list, 300204), nullptr);

    f.mechanical_state = mu::facts::kBeamSelected | mu::facts::kBeamFiring;
    f.beam_load = 400;  // level 600: 600 × 3 + 50 = 1850 ms
    ui = match_ui_with(hud_test::ship(f));
    list = fresh_list();
    ASSERT_TRUE(mu::combat::publish_weapon(list, 0, *mu::facts::combat_facts(ui)).is_accepted());
    // The 1850 ms are cut to 1.8 rather than rounded to 1.9. The bar is cut in the same way: 296 ×
    // 600 / 1000 = 177.6 gives 177 pixels.
    EXPECT_EQ(text_of(list, 300205), "ACTIVE // 1.8S REMAINING");
    EXPECT_EQ(text_of(list, 300202), "ACTIVE");
    EXPECT_EQ(rect_of(list, 300204), (PixelRect{36, 122, 177, 7}));
    EXPECT_EQ(color_of(list, 300204), mu::palette::kTeal);

    // Starting again from fresh fields clears the beam flags and the load, which leaves the cannon
    // selected with no charge.
    f = own_fields();
    ui = match_ui_with(hud_test::ship(f));
    list = fresh_list();
    ASSERT_TRUE(mu::combat::publish_weapon(list, 0, *mu::facts::combat_facts(ui)).is_accepted());
    EXPECT_EQ(text_of(list, 300201), "PLASMA CANNON");
    EXPECT_EQ(text_of(list, 300205), "TAP FIRE // HOLD TO CHARGE");
    EXPECT_EQ(color_of(list, 300201), mu::palette::kAmber);
    EXPECT_EQ(text_of(list, 300202), "READY");
}

TEST(CombatDrawing, MatchStripAndClockPill) {
    auto ui = match_ui_with(hud_test::ship(0));
    // The clock value is in milliseconds and cut to seconds, so 1999 still reads 00:01.
    ui.lobby_state =
        hud_test::lobby({{1}, {1}, {2}, {2}}, drav_protocol::LobbyPhase::Playing, 1999);
    auto match = hud_test::match_header();
    // Scores are kept in thousandths and shown as whole points, cut downwards: 4999 is 4 and 12000
    // is 12.
    match.team_a_score = 4999;
    match.team_b_score = 12000;
    ui.strategic_state = hud_test::strategic({}, {}, {}, match);
    auto list = fresh_list();
    ASSERT_TRUE(mu::combat::publish_match_strip(list, ui).is_accepted());
    EXPECT_EQ(text_of(list, 300003), "00:01");
    EXPECT_EQ(text_of(list, 300005), "CROWN 2/2");
    // Team 2 has two seats but only player 2 has a ship in the frame, so it shows 1/2 in red.
    // CROWN has both of its ships.
    EXPECT_EQ(text_of(list, 300006), "ROOTS 1/2");
    EXPECT_EQ(color_of(list, 300006), mu::palette::kRed);
    EXPECT_EQ(text_of(list, 300002), "4");
    EXPECT_EQ(text_of(list, 300008), "12");
    // The strip is centred on a canvas 2048 wide: (2048 − 320) / 2 = 864.
    EXPECT_EQ(rect_of(list, 300001), (PixelRect{864, 24, 320, 42}));
    EXPECT_EQ(mu::combat::clock_text(61999), "01:01");
    // A viewer on team 2 reads their own team first.
    ui.viewer_player = 2;
    list = fresh_list();
    ASSERT_TRUE(mu::combat::publish_match_strip(list, ui).is_accepted());
    EXPECT_EQ(text_of(list, 300005), "ROOTS 1/2");
    EXPECT_EQ(text_of(list, 300002), "12");
}

TEST(CombatDrawing, EnergyLineStarvedAndSupplied) {
    auto f = own_fields();
    f.energy = 9;
    f.ordnance_state = 0;
    auto ui = match_ui_with(hud_test::ship(f));
    auto list = fresh_list();
    auto facts = mu::facts::combat_facts(ui);
    // Without an arena there are no sockets to draw from, which gives OFF GRID and a rate of 0.
    // The energy of 9 takes the weapons offline and cuts the thrust to 18%.
    ASSERT_TRUE(mu::combat::publish_energy_line(list, ui, nullptr, *facts).is_accepted());
    EXPECT_EQ(text_of(list, 302000),
              "POWER STARVED // THRUST 18% // WEAPONS OFFLINE // OFF GRID // 0/S");
    EXPECT_EQ(color_of(list, 302000), mu::palette::kRed);
    EXPECT_EQ(rect_of(list, 302000), (PixelRect{36, 1102, 296, 16}));

    arena_data::PreparedArenaData arena;
    arena.sockets = {arena_socket(0, 0, 0)};
    ui.strategic_state = hud_test::strategic({hud_test::powered_socket(1)});
    f.energy = 900;
    // The facts are computed from the frame at the time of the call, so the frame is replaced
    // first and the facts are taken again; the old ones would still describe a starved ship.
    ui.world_frame = hud_test::world({hud_test::ship(f)});
    facts = mu::facts::combat_facts(ui);
    list = fresh_list();
    ASSERT_TRUE(mu::combat::publish_energy_line(list, ui, &arena, *facts).is_accepted());
    EXPECT_EQ(text_of(list, 302000), "FRIENDLY GRID // +7.50 ENERGY/S");
    EXPECT_EQ(color_of(list, 302000), mu::palette::kTeal);
}

// WCAG relative luminance and contrast ratio of 0xRRGGBB colours.
double luminance(std::uint32_t rgb) {
    // Each channel is scaled to 0..1 and turned from sRGB to linear light before weighting, with
    // the straight segment for dark values and the power curve above it. The shift picks the
    // channel: 16 for red, 8 for green and 0 for blue.
    const auto channel = [&](int shift) {
        const double c = ((rgb >> shift) & 0xFFu) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(16) + 0.7152 * channel(8) + 0.0722 * channel(0);
}

double contrast(std::uint32_t a, std::uint32_t b) {
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give 1.05 / 0.05 = 21, and two equal colours give 1.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// 0xRRGGBBAA painted over an opaque 0xRRGGBB.
std::uint32_t over(std::uint32_t rgba, std::uint32_t under) {
    const double a = (rgba & 0xFFu) / 255.0;
    std::uint32_t out = 0;
    // The alpha byte pushes each channel of the upper colour 8 bits higher than in the lower one,
    // hence shift + 8 for one and shift for the other. Red of 0x19232FCC over 0xD2D4D6: alpha is
    // 204 / 255 = 0.8, so 25 × 0.8 + 210 × 0.2 = 62.
    for (const int shift : {16, 8, 0}) {
        const double top = (rgba >> (shift + 8)) & 0xFFu;
        const double bottom = (under >> shift) & 0xFFu;
        out |= static_cast<std::uint32_t>(std::lround(top * a + bottom * (1.0 - a))) << shift;
    }
    return out;
}

bool holds(const PixelRect& outer, const PixelRect& inner) {
    // Shared edges count as inside, so a rectangle holds itself and a text flush with the border
    // of its card is accepted.
    return inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// Every text of the live combat HUD reads at 4.5:1 or better against what is painted under it,
// over pale terrain and over the night sky alike, and no filled shape is painted over it.
TEST(MatchLayer, EveryCombatTextReadsOverItsBacking) {
    auto f = own_fields();
    f.energy = 900;
    auto ui = match_ui_with(hud_test::ship(f));
    arena_data::PreparedArenaData arena;
    arena.sockets = {arena_socket(0, 0, 0)};
    ui.strategic_state = hud_test::strategic({hud_test::powered_socket(1)});
    ui.world_frame = hud_test::world({hud_test::ship(f)});
    drav_presentation::PresentationStore store({64, 2048, 512, 16});
    auto draft = store.begin(2048, 1152, 1.0f);
    ASSERT_TRUE(ui.publish(*draft, &arena).is_accepted());
    const auto& list = draft->ui();
    ASSERT_EQ(text_of(list, 302000), "FRIENDLY GRID // +7.50 ENERGY/S");
    const auto commands = list.commands();
    // The vitals card's rectangle selects the texts to check; text lying partly or wholly outside
    // it is skipped.
    const PixelRect vitals = rect_of(list, 300100);
    std::size_t checked = 0;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const auto& text = commands[i];
        if (text.kind != drav_presentation::UiPaintKind::Text || !holds(vitals, text.base.rect))
            continue;
        const std::string words(list.texts()[text.text_index].text.as_str());
        SCOPED_TRACE(words);
        ++checked;
        // One light and one dark backdrop stand in for the world, because a half-transparent card
        // may be readable over one and not over the other.
        for (const std::uint32_t world : {0xD2D4D6u, 0x0B1016u}) {
            std::uint32_t backing = world;
            // Commands are painted in list order, so blending the filled shapes before the text,
            // from first to last, gives the colour under it. Outlines are skipped, and so are
            // shapes that cover just part of the text.
            for (std::size_t j = 0; j < i; ++j) {
                const auto& shape = commands[j];
                if (shape.kind == drav_presentation::UiPaintKind::Rectangle &&
                    shape.outline_width == 0.0f && holds(shape.base.rect, text.base.rect))
                    backing = over(shape.base.color, backing);
            }
            // The shift drops the text's alpha byte, so its colour is compared as if it were
            // opaque.
            EXPECT_GE(contrast(text.base.color >> 8, backing), 4.5)
                << std::hex << "world " << world << " backing " << backing;
        }
        // Here any overlap counts, not full cover as above, since a later shape may hide part of a
        // word. Touching edges do not overlap, and a fully transparent shape passes because it
        // hides nothing.
        for (std::size_t j = i + 1; j < commands.size(); ++j) {
            const auto& shape = commands[j];
            const auto& a = shape.base.rect;
            const auto& b = text.base.rect;
            const bool overlaps = a.x < b.x + b.width && b.x < a.x + a.width &&
                                  a.y < b.y + b.height && b.y < a.y + a.height;
            EXPECT_FALSE(shape.kind == drav_presentation::UiPaintKind::Rectangle &&
                         shape.outline_width == 0.0f && overlaps && (shape.base.color & 0xFFu))
                << "painted over by " << shape.base.key;
        }
    }
    // Without this floor the test would pass having checked nothing if the card moved or its texts
    // were dropped.
    EXPECT_GE(checked, 5u);
}

TEST(ActionPromptLabel, KeysAndGamepadBindings) {
    // A gamepad kind of 0xFF means that no gamepad input is bound, and leaving out the family
    // selects the keyboard label. Codes without a name fall back to KEY and the number, as 64 does
    // just below the letters that start at 65.
    const auto key = [](std::uint16_t code) { return mu::ActionPrompt::of(code, 0xFF, 0).label(); };
    EXPECT_EQ(key(300), "KEY 300");
    EXPECT_EQ(key(335), "ENTER");
    EXPECT_EQ(key(340), "L SHIFT");
    EXPECT_EQ(key(65), "A");
    EXPECT_EQ(key(90), "Z");
    EXPECT_EQ(key(64), "KEY 64");
    // This word is written out by hand instead of through of(). It holds 258, the library's code
    // for Tab, yet reads UNBOUND, so a code in the word is not enough to name a key.
    EXPECT_EQ(mu::ActionPrompt{std::uint64_t{0xFF} << 48 | 258u << 16}.label(), "UNBOUND");
    // The arguments are given family first, while of() takes the family last. Kind 0 is an axis
    // pushed negative, 1 an axis pushed positive and 2 a button. The same button is named by
    // family: button 0 is B in family 2 and CROSS in family 0. Button 14 is the last with a name.
    const auto pad = [](std::uint8_t family, std::uint8_t kind, std::uint8_t index) {
        return mu::ActionPrompt::of(0, kind, index, family).label();
    };
    EXPECT_EQ(pad(2, 2, 0), "B");
    EXPECT_EQ(pad(0, 2, 0), "CROSS");
    EXPECT_EQ(pad(3, 2, 7), "START");
    EXPECT_EQ(pad(1, 2, 6), "VIEW");
    EXPECT_EQ(pad(1, 2, 8), "GUIDE");
    EXPECT_EQ(pad(0, 2, 14), "D-PAD LEFT");
    EXPECT_EQ(pad(0, 2, 15), "UNBOUND");
    EXPECT_EQ(pad(1, 0, 4), "LEFT TRIGGER \u2212");
    EXPECT_EQ(pad(1, 1, 3), "RIGHT Y +");
    EXPECT_EQ(pad(1, 0xFF, 0), "UNBOUND");

    // Every named key code is the desktop library's.
    namespace k = mu::key_code;
    // Checked while compiling, so a key constant that drifts from the library's value stops the
    // build before a wrong prompt can be shown.
    static_assert(k::kSpace == GLFW_KEY_SPACE && k::kMinus == GLFW_KEY_MINUS &&
                  k::kEqual == GLFW_KEY_EQUAL && k::kA == GLFW_KEY_A && k::kF == GLFW_KEY_F &&
                  k::kZ == GLFW_KEY_Z && k::kLeftBracket == GLFW_KEY_LEFT_BRACKET &&
                  k::kRightBracket == GLFW_KEY_RIGHT_BRACKET && k::kEscape == GLFW_KEY_ESCAPE &&
                  k::kEnter == GLFW_KEY_ENTER && k::kTab == GLFW_KEY_TAB &&
                  k::kBackspace == GLFW_KEY_BACKSPACE && k::kDelete == GLFW_KEY_DELETE &&
                  k::kRight == GLFW_KEY_RIGHT && k::kLeft == GLFW_KEY_LEFT &&
                  k::kDown == GLFW_KEY_DOWN && k::kUp == GLFW_KEY_UP &&
                  k::kPageUp == GLFW_KEY_PAGE_UP && k::kPageDown == GLFW_KEY_PAGE_DOWN &&
                  k::kHome == GLFW_KEY_HOME && k::kF10 == GLFW_KEY_F10 &&
                  k::kKpSubtract == GLFW_KEY_KP_SUBTRACT && k::kKpAdd == GLFW_KEY_KP_ADD &&
                  k::kKpEnter == GLFW_KEY_KP_ENTER && k::kLeftShift == GLFW_KEY_LEFT_SHIFT);
}

TEST(ActionPromptOfBinding, TheFirstBoundKeyAndTheGamepadInputOfAnAction) {
    using drav_player_input::DravAction;
    const drav_player_input::InputBindingProfile defaults;
    // The overlay's reset prompts are the default bindings of their actions.
    EXPECT_EQ(mu::ActionPrompt::of_binding(defaults, DravAction::ViewScoreboard),
              mu::ActionPrompt::of(mu::key_code::kTab, 2, mu::kDpadUp));
    EXPECT_EQ(mu::ActionPrompt::of_binding(defaults, DravAction::DesignateTower),
              mu::ActionPrompt::of(mu::key_code::kF, 2, mu::kDpadDown));
    struct Case {
        DravAction action;
        std::uint8_t family;
        const char* label;
    };
    // A family of 0xFF asks for the keyboard and any other value here for that family's gamepad
    // label. There is no crossing over: UiCancel has a button but no key, and reads UNBOUND for
    // the keyboard instead of showing the button.
    const Case cases[] = {
        {DravAction::Boost, 0xFF, "B"},  // the primary of two keys
        {DravAction::Boost, 0, "CROSS"},
        {DravAction::PrimaryFire, 0xFF, "SPACE"},
        {DravAction::PrimaryFire, 1, "RIGHT TRIGGER +"},
        {DravAction::MoveForward, 3, "LEFT Y \u2212"},
        {DravAction::CaptureHangar, 0xFF, "UNBOUND"},
        {DravAction::CaptureHangar, 1, "UNBOUND"},
        {DravAction::UiCancel, 0xFF, "UNBOUND"},  // a gamepad input only
        {DravAction::UiCancel, 2, "A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mu::ActionPrompt::of_binding(defaults, c.action, c.family).label(), c.label)
            << drav_player_input::action::debug_name(c.action) << " family "
            << static_cast<int>(c.family);
    }
    // Only the secondary key bound: that key.
    const auto secondary = defaults.with_keyboard(
        DravAction::UiActivate, {std::nullopt, drav_player_input::HostKey::known(335)});
    ASSERT_TRUE(secondary.has_value());
    // The first slot is empty, so the prompt moves on to the second, where 335 is the code that
    // the label test reads as ENTER.
    EXPECT_EQ(mu::ActionPrompt::of_binding(*secondary, DravAction::UiActivate).label(), "ENTER");
}

// ---- Deployable operator.

drav_protocol::StrategicDeployable turret(std::int64_t id, std::string_view owner,
                                          std::uint8_t team, std::uint8_t config,
                                          std::uint8_t lifecycle, std::uint8_t pause,
                                          std::int32_t charge, std::int32_t capacity) {
    // Starts from a deployable at 0, 0 and overrides what the list shows. The values must be ones
    // that try_new accepts, because its result is dereferenced at once.
    auto f = hud_test::deployable(id, owner, team, 0, 0).fields();
    f.configuration = config;
    f.lifecycle = lifecycle;
    f.pause = pause;
    f.charge = charge;
    f.capacity = capacity;
    return *drav_protocol::StrategicDeployable::try_new(f);
}

TEST(FriendlyTurrets, CopyListsSixOnThreeLines) {
    // The digits after "player-" become the P number, with a bare P when there are none, and other
    // owners read TEAM. A nonzero pause hides the lifecycle, so turrets 2 and 3 read PAUSE
    // although both have lifecycle 0, which turret 5 shows as FAB. The charge is a percentage of
    // capacity, cut down: 1 of 3 is 33%.
    const std::vector<drav_protocol::StrategicDeployable> turrets{
        turret(1, "player-7", 1, 0, 2, 0, 1, 1),
        turret(2, "player-", 1, 1, 0, 1, 40, 100),
        turret(3, "bot-crown-2", 1, 2, 0, 2, 0, 1),
        turret(4, "player-12", 2, 3, 2, 0, 1, 1),  // the other team
        turret(5, "player-3", 1, 3, 0, 0, 5, 10),
        turret(6, "player-4", 1, 0, 1, 0, 1, 3),
        turret(7, "player-5", 1, 1, 3, 0, 0, 1),
        turret(8, "player-6", 1, 2, 4, 0, 1, 1),  // the seventh of team 1: not listed
    };
    EXPECT_EQ(mu::deployable_operator::friendly_turret_copy(turrets, 1),
              "P7 CAN LIVE 100%  |  P LAS PAUSE 40%\n"
              "TEAM BAL PAUSE 0%  |  P3 EMP FAB 50%\n"
              "P4 CAN COMM 33%  |  P5 LAS DOWN 0%");
    EXPECT_EQ(mu::deployable_operator::friendly_turret_copy(turrets, 2), "P12 EMP LIVE 100%");
    EXPECT_EQ(mu::deployable_operator::friendly_turret_copy(turrets, 0), "NONE DEPLOYED");
    EXPECT_EQ(mu::deployable_operator::friendly_turret_copy(turrets, std::nullopt),
              "NONE DEPLOYED");
    EXPECT_EQ(mu::deployable_operator::friendly_turret_copy({}, 1), "NONE DEPLOYED");
    // The cap's product saturates before the division.
    const std::vector<drav_protocol::StrategicDeployable> big{
        turret(1, "player-1", 1, 0, 2, 0, 2'000'000'000, 2'000'000'000)};
    // 2,000,000,000 × 100 does not fit in 32 bits and stops at 4,294,967,295. Divided by the
    // capacity that gives 2.1, shown as 2% although the turret is full.
    EXPECT_EQ(mu::deployable_operator::friendly_turret_copy(big, 1), "P1 CAN LIVE 2%");
}

TEST(OperatorPanel, StatusColoursAndTexts) {
    auto ui = match_ui_with(hud_test::ship(0));
    mu::OperatorRecord r;
    r.panel_open = true;
    r.kind = 2;
    r.status = 4;
    r.node_present = 1;
    r.node = 7;
    // Service, yaw and position are in thousandths and lose their fraction towards zero: 583
    // becomes 58%, a yaw of −1500 becomes −1, y −2500 becomes −2 and z 12 becomes 0. Rounding down
    // would give −2 and −3 for the negative ones.
    r.service = 583;
    r.build_ticks = 171;
    r.range = 900;
    r.recharge_ticks = 165;
    r.yaw = -1500;
    r.x = 400'999;
    r.y = -2500;
    r.z = 12;
    r.personal_used = 2;
    r.team_used = 5;
    ui.operator_record = r;
    auto list = fresh_list();
    ASSERT_TRUE(mu::deployable_operator::publish_panel(list, ui).is_accepted());
    EXPECT_EQ(text_of(list, 500003), "BALLISTIC // NO VISIBLE POWER-GRID SERVICE");
    EXPECT_EQ(text_of(list, 500004), "GRID NODE 07 // SERVICE 58%");
    EXPECT_EQ(text_of(list, 500005), "BUILD 171 TICKS // RANGE 900 // RECHARGE 165 TICKS");
    EXPECT_EQ(text_of(list, 500006), "PERSONAL 2/3 // TEAM 5/18 // YAW -1 DEG");
    EXPECT_EQ(text_of(list, 500010), "X 400 // Y -2 // Z 0");
    EXPECT_EQ(text_of(list, 500012), "NONE DEPLOYED");
    EXPECT_EQ(color_of(list, 500001 | mu::kOutlineBit), mu::palette::kRed);
    EXPECT_EQ(rect_of(list, 500001), (PixelRect{1590, 371, 430, 410}));
    EXPECT_EQ(rect_of(list, 500007), (PixelRect{1608, 557, 394, 50}));

    struct Case {
        std::uint8_t status;
        std::uint32_t pending;
        std::uint32_t color;
    };
    // Statuses 0 and 6 are red, 7 and 9 amber and 10 green, which sets the borders between the
    // colours. The last row repeats status 10 with a request pending, and the pending colour
    // replaces the green.
    const Case cases[] = {{0, 0, mu::palette::kRed},    {6, 0, mu::palette::kRed},
                          {7, 0, mu::palette::kAmber},  {9, 0, mu::palette::kAmber},
                          {10, 0, mu::palette::kGreen}, {10, 1, 0x63B8FFFFu}};
    for (const auto& c : cases) {
        ui.operator_record->status = c.status;
        ui.operator_record->request_pending = c.pending;
        ui.operator_record->request_number = 42;
        list = fresh_list();
        ASSERT_TRUE(mu::deployable_operator::publish_panel(list, ui).is_accepted());
        EXPECT_EQ(color_of(list, 500008), c.color) << int(c.status);
        if (c.pending != 0) {
            EXPECT_EQ(text_of(list, 500003), "BALLISTIC // REQUEST 42 PENDING");
        }
    }
    EXPECT_EQ(text_of(list, 500008), "PLACEMENT CLEAR // READY TO CONFIRM");
}

// ---- The match layer through the overlay.

TEST(MatchLayer, DrawsTheCombatHudInOrderAndOnlyTheBannerInTheCockpit) {
    auto ui = match_ui_with(hud_test::ship(0));
    ui.session_kind = 1;
    // Link state 2 is what brings up the connection banner, whose text is checked below. The
    // banner has to be there for both the order test and the cockpit test to mean anything.
    ui.link_state = 2;
    drav_presentation::PresentationStore store({64, 2048, 512, 16});
    auto draft = store.begin(2048, 1152, 1.0f);
    ASSERT_TRUE(ui.publish(*draft, nullptr).is_accepted());
    const auto& list = draft->ui();
    std::vector<std::uint64_t> order;
    for (const auto& c : list.commands())
        order.push_back(c.base.key);
    // A key that was not drawn gives the length of the list rather than an error.
    const auto at = [&](std::uint64_t key) {
        return std::find(order.begin(), order.end(), key) - order.begin();
    };
    EXPECT_LT(at(300004), at(300350));
    EXPECT_LT(at(300350), at(300100));
    EXPECT_LT(at(300100), at(302000));  // the energy line over its card
    // This closes the chain of comparisons: if the last key is inside the list, the three before
    // it are too. Without it a missing energy line would pass as being painted last.
    EXPECT_LT(at(302000), static_cast<std::ptrdiff_t>(order.size()));
    EXPECT_EQ(text_of(list, 300352), "GAME SERVER NOT RESPONDING");

    // The cockpit camera leaves out the match strip and the vitals card but keeps the banner, so a
    // lost server is still announced there.
    ui.tracking.camera = mu::MatchUiSceneControl::Cockpit;
    auto cockpit = store.begin(2048, 1152, 1.0f);
    ASSERT_TRUE(ui.publish(*cockpit, nullptr).is_accepted());
    EXPECT_NE(find(cockpit->ui(), 300350), nullptr);
    EXPECT_EQ(find(cockpit->ui(), 300004), nullptr);
    EXPECT_EQ(find(cockpit->ui(), 300100), nullptr);
}

}  // namespace

namespace {

TEST(LiveInputs, CopiesTheFrameAndKeepsTheResultsCopy) {
    namespace gc = drav_game_product::game_controls;
    MatchUi ui;
    const auto lobby = hud_test::lobby({{1}, {2}}, drav_protocol::LobbyPhase::Gameover);
    const auto world = hud_test::world({hud_test::ship(0)});
    auto match = hud_test::match_header();
    match.winner = 1;
    const auto final_state = hud_test::strategic({}, {}, {}, match);
    // The inputs hold pointers to the lobby, world, strategic state and preview, so those objects
    // have to stay alive across each apply call. Changing one in place, or pointing to another, is
    // seen at the next call.
    mu::LiveOverlayInputs in;
    in.session_kind = 1;
    in.link_state = 1;
    in.lobby = &lobby;
    in.world = &world;
    in.strategic = &final_state;
    in.viewer_known = true;
    // In mode 4 the first strategic state applied is kept as the results copy. The live state goes
    // on updating beside it, which is why the winner later reads 1 in one and 2 in the other.
    in.overlay_mode = 4;
    in.reveal_stage = 1;
    mu::apply_live_inputs(ui, in);
    EXPECT_TRUE(ui.authority_confirmed);
    EXPECT_EQ(ui.viewer_team(), 1);
    ASSERT_TRUE(ui.frozen_strategic_state);
    EXPECT_EQ(ui.frozen_strategic_state->match().winner, 1);
    EXPECT_FALSE(ui.operator_record);
    // A later state does not replace the results copy while the mode lasts.
    match.winner = 2;
    const auto later = hud_test::strategic({}, {}, {}, match);
    in.strategic = &later;
    in.rejection_code = "FULL";
    mu::apply_live_inputs(ui, in);
    EXPECT_EQ(ui.frozen_strategic_state->match().winner, 1);
    EXPECT_EQ(ui.strategic_state->match().winner, 2);
    EXPECT_EQ(ui.rejection_code, "FULL");
    // Leaving mode 4 drops the kept copy, so a following match cannot open its results with the
    // old winner.
    in.overlay_mode = 3;
    mu::apply_live_inputs(ui, in);
    EXPECT_FALSE(ui.frozen_strategic_state);
    // Only local play can host a LAN War: a joined session's flag is dropped.
    in.lan_host = true;
    mu::apply_live_inputs(ui, in);
    EXPECT_FALSE(ui.lan_host);
    in.session_kind = 2;
    mu::apply_live_inputs(ui, in);
    EXPECT_TRUE(ui.lan_host);
    in.session_kind = 1;

    // The open preview becomes the operator record; closed, the feedback's notice while shown.
    gc::PreviewSurface surface;
    // An active surface fills the operator record under other names: configuration becomes kind
    // and team_count becomes team_used.
    surface.active = 1;
    surface.status = 8;
    surface.configuration = 3;
    surface.team_count = 18;
    in.preview = &surface;
    mu::apply_live_inputs(ui, in);
    ASSERT_TRUE(ui.operator_record);
    EXPECT_TRUE(ui.operator_record->panel_open);
    EXPECT_EQ(ui.operator_record->status, 8);
    EXPECT_EQ(ui.operator_record->kind, 3);
    EXPECT_EQ(ui.operator_record->team_used, 18);
    // The inputs still point to this object, so clearing it also closes the preview they describe.
    // The feedback is added afterwards because the reset would wipe it.
    surface = {};
    surface.feedback = drav_protocol::StrategicDeployableControlResult{4, 11, {}, {}};
    in.feedback_timer = 2.0f;
    mu::apply_live_inputs(ui, in);
    ASSERT_TRUE(ui.operator_record);
    EXPECT_FALSE(ui.operator_record->panel_open);
    EXPECT_EQ(ui.operator_record->notice, 11);
    // The surface still carries its feedback; the timer reaching 0 is enough to remove the record.
    in.feedback_timer = 0.0f;
    mu::apply_live_inputs(ui, in);
    EXPECT_FALSE(ui.operator_record);
}

TEST(LiveInputs, TheOpenPreviewIsDrawnInTheWorldAndTheClosedOneIsNot) {
    namespace gc = drav_game_product::game_controls;
    MatchUi ui;
    mu::LiveOverlayInputs in;
    gc::PreviewSurface surface;
    surface.active = 1;
    surface.status = 10;
    surface.configuration = 2;
    surface.grid_node_present = 1;
    surface.grid_node = 7;
    surface.x = 56000;
    surface.y = 653;
    surface.z = -224000;
    surface.yaw = -180000;
    in.preview = &surface;
    mu::apply_live_inputs(ui, in);
    // Tag 0 marks a preview to be drawn and another value marks none. Position and yaw pass
    // through unscaled, and the surface's configuration and status arrive as mount_kind and
    // verdict.
    EXPECT_EQ(ui.preview.tag, 0u);
    EXPECT_TRUE(ui.preview.active);
    EXPECT_TRUE(ui.preview.has_supporting_node);
    EXPECT_EQ(ui.preview.supporting_node, 7);
    EXPECT_EQ(ui.preview.x, 56000);
    EXPECT_EQ(ui.preview.y, 653);
    EXPECT_EQ(ui.preview.z, -224000);
    EXPECT_EQ(ui.preview.yaw, -180000);
    EXPECT_EQ(ui.preview.mount_kind, 2);
    EXPECT_EQ(ui.preview.verdict, 10);
    // Closed, or without a surface, nothing is drawn.
    surface.active = 0;
    mu::apply_live_inputs(ui, in);
    EXPECT_NE(ui.preview.tag, 0u);
    EXPECT_FALSE(ui.preview.active);
    // The preview is opened again first, so that the next check shows a missing surface clearing
    // it. Left closed, the preview would already be inactive and the check would prove nothing.
    surface.active = 1;
    mu::apply_live_inputs(ui, in);
    in.preview = nullptr;
    mu::apply_live_inputs(ui, in);
    EXPECT_FALSE(ui.preview.active);
}

}  // namespace

namespace {

TEST(MeterTrack, OneBoxWithItsModifierOrTheToolkitsErrors) {
    // The first number is the node limit that the last error reports back as its maximum.
    drav_ui::UiScope<int> scope(3, 4);
    ASSERT_TRUE(mu::MeterTrack::rectangle(scope, 2.0f, {10, 20, 296, 7}, 0x19232FCCu));
    ASSERT_EQ(scope.children().size(), 1u);
    const auto& node = scope.children()[0];
    EXPECT_EQ(node.kind, drav_ui::UiNodeKind::Box);
    EXPECT_TRUE(node.children.empty());
    const auto resolved = node.modifier.resolve(1.0f);
    // The rectangle becomes a size and an offset at scale 1, and the radius of 2.0 ends up as the
    // clip value.
    EXPECT_EQ(resolved.width, 296);
    EXPECT_EQ(resolved.height, 7);
    EXPECT_EQ(resolved.offset_x, 10);
    EXPECT_EQ(resolved.offset_y, 20);
    EXPECT_EQ(resolved.background, 0x19232FCCu);
    EXPECT_EQ(resolved.clip, 2);

    // A radius that is not a number is refused, and the cause stays nested through all three
    // levels: the build error holds the modifier error, which holds the value error.
    const auto nan = mu::MeterTrack::rectangle(scope, std::numeric_limits<float>::quiet_NaN(),
                                               {0, 0, 10, 10}, 0u);
    ASSERT_FALSE(nan);
    EXPECT_EQ(nan.error().kind, drav_ui::UiBuildError::Kind::Modifier);
    EXPECT_EQ(nan.error().modifier.kind, drav_ui::UiModifierError::Kind::Value);
    EXPECT_EQ(nan.error().modifier.value.kind, drav_ui::UiValueError::Kind::NonFinite);
    ASSERT_TRUE(mu::MeterTrack::rectangle(scope, 0.0f, {0, 0, 10, 10}, 0u));
    // Two boxes have been accepted by now and this one is refused at a maximum of 3, so the limit
    // counts more than the accepted boxes.
    const auto full = mu::MeterTrack::rectangle(scope, 0.0f, {0, 0, 10, 10}, 0u);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind, drav_ui::UiBuildError::Kind::NodeCapacity);
    EXPECT_EQ(full.error().maximum, 3u);
}

}  // namespace

}  // namespace match_hud_test
