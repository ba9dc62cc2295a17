// The cockpit screens' readings: availability of the combat facts, every line's text, tone and
// meter, and the equality that decides a rebuild.

#include "drav_game_product/match_ui/cockpit_readings.h"
#include "arena_data/tables.h"
#include "drav_game_product/match_ui/match_ui.h"
#include "hud_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace cockpit_readings_test {

namespace {

namespace ck = drav_game_product::match_ui::cockpit;
namespace mu = drav_game_product::match_ui;
using drav_client_network::InterpolatedShipFrame;
using drav_game_product::MatchUi;

// Builds the overlay in which the cockpit has its facts: viewer 0 sits in the first lobby seat, on
// team 1, and the world holds the given ship plus ship 2. Tests start from this and change one
// thing, so the viewer index, the seat order and the ship's player must keep agreeing.
MatchUi overlay(const drav_protocol::ReplicatedShip::Fields& own) {
    MatchUi ui;
    ui.viewer_known = true;
    ui.viewer_player = 0;
    ui.overlay_mode = 3;
    ui.lobby_state = hud_test::lobby({{1}, {1}, {2}, {2}}, drav_protocol::LobbyPhase::Playing);
    ui.world_frame = hud_test::world({hud_test::ship(own), hud_test::ship(2)});
    return ui;
}

// The numbers are picked so that rounding shows: 999 must read 99% and 455 must read 45%, because
// readings truncate thousandths to whole percents.
drav_protocol::ReplicatedShip::Fields own_fields() {
    auto f = hud_test::ship(0).fields();
    f.energy = 999;
    // Three values of ten bits each, lowest first. They come out as "100|100|45%", and since only
    // two are at 1000 the screen says "2/3 READY".
    f.ordnance_state = 1000ull | 1000ull << 10 | 450ull << 20;
    // A 3-4-5 triangle: the speed is 500 in hundredths, which must print as "5 M/S".
    f.velocity = {300, 400, 0};
    f.shield = 870;
    f.armor = 455;
    return f;
}

// The default player matches the viewer set in overlay(); facts are refused for a subject that is
// someone else.
InterpolatedShipFrame subject(std::uint8_t player = 0) {
    InterpolatedShipFrame s;
    s.player = drav_gameplay::PlayerId{player};
    s.visible = true;
    return s;
}

std::string text(const ck::PanelReadings& r, std::size_t row) {
    return std::string(r.lines[row].text.as_str());
}

// Each case breaks one condition of an otherwise valid setup, then checks that the facts are
// refused and that all three screens fall back to the same two lines.
TEST(CockpitReadings, WithoutFactsEveryScreenShowsNoSignal) {
    MatchUi ui = overlay(own_fields());
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each one edits
        // the overlay or the subject through its references.
        void (*spoil)(MatchUi&, InterpolatedShipFrame&);
    };
    const Case cases[] = {
        {"not in the match", [](MatchUi& u, InterpolatedShipFrame&) { u.overlay_mode = 1; }},
        {"viewer unknown", [](MatchUi& u, InterpolatedShipFrame&) { u.viewer_known = false; }},
        {"no lobby", [](MatchUi& u, InterpolatedShipFrame&) { u.lobby_state.reset(); }},
        {"link not confirmed",
         [](MatchUi& u, InterpolatedShipFrame&) {
             u.session_kind = 0;
             u.link_state = 1;
             u.authority_confirmed = false;
         }},
        {"local energy",
         [](MatchUi& u, InterpolatedShipFrame&) { u.local_energy_state = mu::EnergyBlock{}; }},
        {"another subject",
         [](MatchUi&, InterpolatedShipFrame& s) { s.player = drav_gameplay::PlayerId{2}; }},
        {"bot slot",
         [](MatchUi& u, InterpolatedShipFrame&) {
             u.lobby_state =
                 hud_test::lobby({{1, false}, {1}, {2}, {2}}, drav_protocol::LobbyPhase::Playing);
         }},
        {"destroyed",
         [](MatchUi& u, InterpolatedShipFrame&) {
             // Armor at zero is what makes the ship count as destroyed; its shield and energy stay
             // as they were.
             auto f = own_fields();
             f.armor = 0;
             u.world_frame = hud_test::world({hud_test::ship(f)});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh overlay for each case keeps one case's damage from causing the next one's
        // refusal.
        MatchUi u = overlay(own_fields());
        auto s = subject();
        c.spoil(u, s);
        const auto facts = ck::available_facts(u, s);
        EXPECT_FALSE(facts);
        const auto readings = ck::derive_readings(u, s, nullptr, facts);
        // Missing facts still yield readings, since the screens have to show the fallback. The
        // assertion guards the dereference below.
        ASSERT_TRUE(readings);
        for (const auto& screen : *readings) {
            EXPECT_EQ(text(screen, 0), "NO SIGNAL");
            EXPECT_EQ(screen.lines[0].tone, ck::ReadingTone::caution());
            EXPECT_EQ(text(screen, 1), "UNAVAILABLE");
            EXPECT_EQ(screen.lines[1].tone, ck::ReadingTone::muted());
            for (std::size_t row = 2; row < 7; ++row) {
                EXPECT_EQ(text(screen, row), "");
                EXPECT_EQ(screen.lines[row].tone, ck::ReadingTone::muted());
            }
            for (const auto& line : screen.lines)
                EXPECT_FALSE(line.meter);
            EXPECT_FALSE(screen.plot);
        }
    }
    // The control: the untouched overlay does have facts, so the refusals above come from the
    // spoiled condition and not from a broken fixture.
    EXPECT_TRUE(ck::available_facts(ui, subject()));
}

TEST(CockpitReadings, TheThreeScreensWithFacts) {
    MatchUi ui = overlay(own_fields());
    ui.propulsion_command = -1;
    ui.shield_hit_flash = 0.2f;
    auto s = subject();
    s.status_flag_16 = true;
    const auto facts = ck::available_facts(ui, s);
    ASSERT_TRUE(facts);
    const auto r = ck::derive_readings(ui, s, nullptr, facts);
    ASSERT_TRUE(r);
    const auto& p = (*r)[0];
    EXPECT_EQ(text(p, 0), "CAP 99%");
    EXPECT_EQ(p.lines[0].tone, ck::ReadingTone::of(mu::palette::kAmber));
    // The meter keeps the full 999 thousandths while the text beside it is cut to 99%.
    EXPECT_EQ(p.lines[0].meter, 999);
    EXPECT_EQ(text(p, 3), "5 M/S");
    EXPECT_EQ(text(p, 4), "CMD REV");
    EXPECT_EQ(text(p, 5), "BOOST ACTIVE");
    EXPECT_EQ(text(p, 6), "HEAT N/A");

    const auto& ship = (*r)[1];
    EXPECT_EQ(text(ship, 0), "SHIELD 87%");
    EXPECT_EQ(ship.lines[0].tone, ck::ReadingTone::of(mu::palette::kBright));
    EXPECT_EQ(text(ship, 1), "ARMOR 45%");
    EXPECT_EQ(ship.lines[1].tone, ck::ReadingTone::of(mu::palette::kGreen));
    EXPECT_EQ(text(ship, 2), "SHIELD HIT");
    // A shield hit alone changes the text but stays muted; the armor hit further down turns the
    // line critical.
    EXPECT_EQ(ship.lines[2].tone, ck::ReadingTone::muted());
    EXPECT_EQ(text(ship, 3), "NO SELECTED TARGET");
    EXPECT_EQ(text(ship, 4), "CONTACTS UNAVAILABLE");
    EXPECT_EQ(text(ship, 5), "SECTOR UNAVAILABLE");
    // The overlay has no minimap record yet, so there is no plot at all, rather than an empty one.
    EXPECT_FALSE(ship.plot);

    const auto& w = (*r)[2];
    EXPECT_EQ(text(w, 2), "KINETIC RKT");
    EXPECT_EQ(text(w, 3), "100|100|45%");
    EXPECT_EQ(text(w, 4), "2/3 READY");
    EXPECT_EQ(text(w, 5), "NO SERVICE");
    EXPECT_EQ(text(w, 6), "GRID N/A");

    // Armor hit, a minimap record and a long target label.
    ui.armor_hit_flash = 0.5f;
    ui.tracking.minimap.sector_label = "C7";
    ui.tracking.minimap.cockpit_contacts[3] = {100, 50, 0};
    ui.tracking.minimap.target_radar_point = std::pair{112, 6};
    // The single leading byte shifts the pairs off the 240-byte limit. Without it 48 pairs would
    // fill exactly 240 bytes and no character would straddle the cut. With it, 1 + 47 * 5 + 2 =
    // 238, and the next three-byte character would reach 241.
    std::string label = "a";
    for (int i = 0; i < 100; ++i)
        label += "\u00e9\u20ac";  // 5 bytes a pair
    ui.tracking.target.label = label;
    // The earlier facts are reused on purpose: hit flashes, minimap and target label are read from
    // the overlay, so they change the result without new facts.
    const auto again = ck::derive_readings(ui, s, nullptr, facts);
    ASSERT_TRUE(again);
    const auto& ship2 = (*again)[1];
    EXPECT_EQ(text(ship2, 2), "SHIELD + ARMOR HIT");
    EXPECT_EQ(ship2.lines[2].tone, ck::ReadingTone::critical());
    EXPECT_EQ(ship2.lines[1].tone, ck::ReadingTone::of(mu::palette::kAmber));
    EXPECT_EQ(text(ship2, 3).size(), 238u);  // "a", 47 pairs and one "é"
    EXPECT_EQ(text(ship2, 4), "CONTACTS HEAD UP 500M");
    EXPECT_EQ(text(ship2, 5), "SECTOR C7");
    ASSERT_TRUE(ship2.plot);
    EXPECT_EQ(ship2.plot->target, (std::pair{112, 6}));
    EXPECT_EQ(ship2.plot->contacts[3].kind, 0);
}

TEST(CockpitReadings, FreeEnergyAtZeroIsCriticalWithAnEmptyMeter) {
    auto f = own_fields();
    f.energy = 100;
    // The held energy sits just above the three ten-bit values, at bit 30. Holding 200 against a
    // charge of 100 would leave -100, which has to clamp to 0.
    f.ordnance_state |= 200ull << 30;  // held above the capacitor
    MatchUi ui = overlay(f);
    const auto facts = ck::available_facts(ui, subject());
    ASSERT_TRUE(facts);
    const auto r = ck::derive_readings(ui, subject(), nullptr, facts);
    ASSERT_TRUE(r);
    EXPECT_EQ(text((*r)[0], 1), "FREE 0%");
    EXPECT_EQ((*r)[0].lines[1].tone, ck::ReadingTone::critical());
    // Zero is a present meter drawn empty, which differs from a line that has no meter.
    EXPECT_EQ((*r)[0].lines[1].meter, 0);
}

// The weapons screen's last line names the power field at the ship and its rate per second: a
// friendly relay 240 away supplies 250 a tick, a hostile tower 50 away drains, and beyond every
// field the ship is off the grid.
TEST(CockpitReadings, TheGridLineNamesTheFieldAtTheShip) {
    arena_data::PreparedArenaData arena;
    for (std::uint32_t i = 0; i < 2; ++i) {
        arena_data::ArenaSocket socket;
        socket.index = i;
        // Socket 0 stands at x = 0 and socket 1 at x = 300, so x = 250 is 250 from the first and
        // 50 from the second.
        socket.world_x = 300 * static_cast<std::int32_t>(i);
        arena.sockets.push_back(socket);
    }
    // The viewer's seat is on team 1, which makes owner 1 friendly and owner 2 hostile.
    const auto friendly = hud_test::powered_socket(1);
    const auto hostile = hud_test::powered_socket(2);
    const drav_protocol::StrategicSocketState unpowered{};
    struct Case {
        const char* name;
        // Matched to the arena by position: entry 0 is the state of socket 0, entry 1 that of
        // socket 1.
        std::vector<drav_protocol::StrategicSocketState> sockets;
        std::int32_t x_units;
        const char* line;
    };
    const Case cases[] = {
        {"a friendly relay in range", {friendly, unpowered}, 240, "SUPPLY\n+7.50/S"},
        {"both fields", {friendly, hostile}, 250, "CONTESTED\n-1.50/S"},
        {"only the hostile field", {unpowered, hostile}, 300, "DRAIN\n-11.25/S"},
        {"beyond every field", {friendly, unpowered}, 900, "OFF GRID\n0.00/S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = own_fields();
        // Ship positions are in hundredths of the units the sockets use, so 240 becomes 24000.
        f.position = {c.x_units * 100, 0, 0};
        MatchUi ui = overlay(f);
        ui.strategic_state = hud_test::strategic(c.sockets);
        const auto facts = ck::available_facts(ui, subject());
        ASSERT_TRUE(facts);
        // The arena supplies the socket positions; the tests that pass null here get "GRID N/A"
        // instead.
        const auto r = ck::derive_readings(ui, subject(), &arena, facts);
        ASSERT_TRUE(r);
        EXPECT_EQ(text((*r)[2], 6), c.line);
    }
}

TEST(CockpitReadings, CutAtACharacterBoundary) {
    // The three-byte character starts at the last byte allowed, so a plain cut at 240 would keep
    // only its first byte. The whole character must go, leaving 239.
    std::string text(239, 'a');
    text += "\u20ac";  // bytes 239 to 241
    EXPECT_EQ(ck::cut_at_boundary(text, 240).size(), 239u);
    EXPECT_EQ(ck::cut_at_boundary("short", 240), "short");
    // Text that ends exactly on the limit loses nothing but the excess.
    std::string exact(240, 'b');
    EXPECT_EQ(ck::cut_at_boundary(exact + "c", 240), exact);
}

TEST(CockpitReadings, EqualityIgnoresTheCoordinatesOfEmptySlots) {
    ck::PanelReadings a;
    a.plot = ck::ContactPlotReadings{};
    ck::PanelReadings b = a;
    // Kind 2 marks an empty slot, so its coordinates must not trigger a rebuild. With kind 1 the
    // same coordinates count, down to a difference of one.
    b.plot->contacts[4] = {77, 88, 2};
    EXPECT_EQ(a, b);
    b.plot->contacts[4] = {77, 88, 1};
    EXPECT_NE(a, b);
    a.plot->contacts[4] = {77, 89, 1};
    EXPECT_NE(a, b);
    a.plot->contacts[4] = {77, 88, 1};
    EXPECT_EQ(a, b);
    b.plot->target = std::pair{1, 2};
    EXPECT_NE(a, b);
    // A missing plot differs from a present one, even if that one has no contacts.
    b.plot.reset();
    EXPECT_NE(a, b);
    // A custom tone compares its colour; the other tones ignore the carried value.
    ck::ReadingTone muted = ck::ReadingTone::muted();
    muted.custom = 5;
    EXPECT_EQ(muted, ck::ReadingTone::muted());
    EXPECT_NE(ck::ReadingTone::of(1), ck::ReadingTone::of(2));
    ck::PanelReadings c;
    // A meter at 0 must not equal an absent meter, or a bar that runs empty would not be redrawn.
    c.lines[2].meter = 0;
    EXPECT_NE(c, ck::PanelReadings{});
}

}  // namespace

}  // namespace cockpit_readings_test
