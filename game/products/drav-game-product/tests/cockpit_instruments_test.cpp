// The cockpit instruments: the refresh decision, change detection, the retained screens and their
// surface functions, their placement on the instrument faces (against the binary32 oracle, with
// the off-unit orientation mended, and as the cockpit motion check sees it) and the world-UI
// budget of a worst-case frame.

#include "drav_game_product/match_ui/cockpit_instruments.h"
#include "cockpit_test_support.h"
#include "drav_core/bits.h"
#include "drav_game_product/match_ui/match_ui.h"
#include "drav_game_product/match_ui/primitives.h"
#include "drav_game_product/world_presentation/cockpit.h"
#include "hud_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cockpit_instruments_test {

namespace {

namespace ck = drav_game_product::match_ui::cockpit;
using drav_client_network::InterpolatedShipFrame;
using drav_game_product::MatchUi;
using drav_game_product_test::cockpit_manifest;
using drav_presentation::PresentationStore;

// The rotation is w first, so {1, 0, 0, 0} is the identity. Tests that don't turn the ship can
// therefore read panel directions straight from the manifest's axes.
InterpolatedShipFrame subject(std::uint8_t player = 0) {
    InterpolatedShipFrame s;
    s.player = drav_gameplay::PlayerId{player};
    s.visible = true;
    s.rotation = {1.0f, 0.0f, 0.0f, 0.0f};
    s.position = {10.0f, 2.0f, -4.0f};
    return s;
}

// One draft of a 1280 by 720 frame with the world UI enabled. The store is declared before the
// draft, so it exists when the constructor calls begin and is destroyed after the draft. If begin
// fails the draft stays empty, which is why the first test asserts it.
struct Frame {
    PresentationStore store =
        PresentationStore::new_with_world_ui(drav_presentation::PresentationCapacities{}, 0);
    std::optional<drav_presentation::PresentationDraft> draft;
    Frame() {
        auto d = store.begin(1280, 720, 1.0f);
        if (!d) return;
        draft.emplace(std::move(*d));
        drav_presentation::Camera camera;
        // The eye looks along +z at (0, 1.5, 2), where the middle instrument's face lies.
        camera.eye = {0.0f, 1.5f, 0.0f};
        camera.target = {0.0f, 1.5f, 2.0f};
        camera.vertical_fov_degrees = 70.0f;
        camera.near_clip = 0.025f;
        camera.far_clip = 100.0f;
        draft->set_camera(camera);
    }
    // Needs a draft, and a store made with the world UI; both optionals are dereferenced without a
    // check.
    const drav_presentation::WorldUiFrame& world() { return *draft->world_ui(); }
};

// A panel's revision goes up when its layout is rebuilt, so comparing two of these arrays tells
// which screens changed between two publishes.
std::array<std::uint64_t, 3> revisions(const ck::CockpitInstruments& c) {
    return {c.panels[0].layout_revision(), c.panels[1].layout_revision(),
            c.panels[2].layout_revision()};
}

TEST(CockpitInstruments, RefreshesFirstThenOnlyOnChange) {
    ck::CockpitInstruments cockpit;
    MatchUi ui;
    const auto ship = cockpit_manifest();
    {
        Frame f;
        ASSERT_TRUE(f.draft);
        // The elapsed 0.016 s is far below the 0.1 s interval, so this refresh comes from there
        // being no readings yet, not from the timer.
        ASSERT_TRUE(cockpit.publish(*f.draft, ui, subject(), ship, 0.016f, nullptr));
        EXPECT_EQ(revisions(cockpit), (std::array<std::uint64_t, 3>{1, 1, 1}));
        ASSERT_TRUE(cockpit.readings);
        EXPECT_EQ(cockpit.refresh_accumulator, 0.0f);
        const auto panels = f.world().panels.span();
        ASSERT_EQ(panels.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(panels[i].id, 310000 + i);
            EXPECT_EQ(panels[i].pixel_width, i == 1 ? 640u : 320u);
            const auto commands = f.world().paint.commands();
            const auto first = panels[i].paints.first_command;
            ASSERT_GT(panels[i].paints.command_count, 0u);
            // The top byte of a paint key names the panel that owns the command: 31, 32 and 33 for
            // the three screens. Checking each panel's command range this way shows that the
            // ranges don't run into one another.
            for (std::uint64_t k = first; k < first + panels[i].paints.command_count; ++k)
                EXPECT_EQ(commands[k].base.key >> 56, 31 + i) << k;
        }
    }
    // Within 0.1 s nothing is read again; the screens are still published.
    for (int frame = 0; frame < 3; ++frame) {
        // Three frames of 0.02 s add up to 0.06, still under 0.1. Each frame has a new draft, so
        // the three panels found in it were published again from the retained screens.
        Frame f;
        ASSERT_TRUE(cockpit.publish(*f.draft, ui, subject(), ship, 0.02f, nullptr));
        EXPECT_EQ(f.world().panels.size(), 3u);
    }
    EXPECT_FLOAT_EQ(cockpit.refresh_accumulator, 0.06f);
    // A long frame caps the accumulator and refreshes; equal readings mark nothing.
    {
        Frame f;
        ASSERT_TRUE(cockpit.publish(*f.draft, ui, subject(), ship, 5.0f, nullptr));
        EXPECT_EQ(cockpit.refresh_accumulator, 0.0f);
        // A refresh reads the values again, but a layout is rebuilt only when they differ. The
        // revisions therefore stay at 1 although the accumulator has gone back to 0.
        EXPECT_EQ(revisions(cockpit), (std::array<std::uint64_t, 3>{1, 1, 1}));
        EXPECT_EQ(f.world().panels.size(), 3u);
    }
    // NaN and negative frame times add nothing.
    {
        Frame f;
        // Leaves 0.02 in the accumulator, so that a bad frame time that cleared or poisoned it
        // would show in the loop below.
        ASSERT_TRUE(cockpit.publish(*f.draft, ui, subject(), ship, 0.02f, nullptr));
    }
    for (const float bad : {NAN, -1.0f, -INFINITY}) {
        SCOPED_TRACE(bad);
        Frame f;
        // A NaN added to the accumulator would stay there, and since comparisons with NaN are
        // false the interval would never be reached again.
        ASSERT_TRUE(cockpit.publish(*f.draft, ui, subject(), ship, bad, nullptr));
        EXPECT_EQ(cockpit.refresh_accumulator, 0.02f);
        EXPECT_EQ(f.world().panels.size(), 3u);
    }
    // Another followed player refreshes at once.
    cockpit.refresh_accumulator = 0.05f;
    {
        Frame f;
        // 0.05 + 0.001 is short of 0.1, so the change from player 0 to player 5 must be what
        // triggers this refresh.
        ASSERT_TRUE(cockpit.publish(*f.draft, ui, subject(5), ship, 0.001f, nullptr));
        EXPECT_EQ(cockpit.refresh_accumulator, 0.0f);
        EXPECT_EQ(cockpit.last_followed_player, 5);
    }
    // Hidden, then shown: refreshes at once.
    cockpit.hide();
    EXPECT_FALSE(cockpit.published);
    // Hiding fills the accumulator up to the interval, which is why a frame time of 0 is enough to
    // refresh on the next publish.
    EXPECT_EQ(cockpit.refresh_accumulator, 0.1f);
    {
        Frame f;
        ASSERT_TRUE(cockpit.publish(*f.draft, ui, subject(5), ship, 0.0f, nullptr));
        EXPECT_EQ(cockpit.refresh_accumulator, 0.0f);
        EXPECT_TRUE(cockpit.published);
    }
}

// Both publishes pass 0.2 s, more than the interval, so the readings are taken each time and a
// revision that stays put means equal values, not a skipped refresh.
TEST(CockpitInstruments, AChangedReadingRebuildsOnlyItsScreen) {
    ck::CockpitInstruments cockpit;
    auto fields = hud_test::ship(0).fields();
    MatchUi ui;
    ui.viewer_known = true;
    ui.overlay_mode = 3;
    ui.lobby_state = hud_test::lobby({{1}, {1}, {2}, {2}}, drav_protocol::LobbyPhase::Playing);
    ui.world_frame = hud_test::world({hud_test::ship(fields)});
    const auto ship = cockpit_manifest();
    Frame a;
    ASSERT_TRUE(cockpit.publish(*a.draft, ui, subject(), ship, 0.2f, nullptr));
    // The facts need the viewer, the lobby and a world frame with the followed ship, all set
    // above; the first test publishes with a bare MatchUi instead.
    EXPECT_TRUE(cockpit.facts_present);
    const auto before = revisions(cockpit);
    ui.propulsion_command = 1;  // the propulsion screen's "CMD" line only
    Frame b;
    ASSERT_TRUE(cockpit.publish(*b.draft, ui, subject(), ship, 0.2f, nullptr));
    const auto after = revisions(cockpit);
    // Screen 0 is the propulsion screen. Its revision rises by exactly one, while the other two
    // keep their layouts.
    EXPECT_EQ(after[0], before[0] + 1);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ((*cockpit.readings)[0].lines[4].text.as_str(), "CMD FWD");
}

// A meter counts thousandths of the track and the fill is cut down to whole pixels. On a track of
// 280, 3 gives 0.84 and so no fill, and 4 gives 1.12 and so one pixel. On the wide track of 592, 1
// gives 0.592 and no fill, 2 gives 1.184 and one pixel, and 500 gives 296. A meter of 4000 is held
// at the full 280.
TEST(CockpitInstruments, MeterFillsAreWholePixels) {
    struct Case {
        std::size_t screen;
        std::uint16_t meter;
        std::int32_t fill;  // 0: no fill node
    };
    const Case cases[] = {{0, 3, 0},      {0, 4, 1},      {1, 1, 0},    {1, 2, 1},
                          {0, 1000, 280}, {0, 4000, 280}, {1, 500, 296}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meter);
        auto panel = ck::InstrumentPanel::create(31);
        ck::PanelReadings r;
        r.lines[0].meter = c.meter;
        r.lines[0].text = *drav_core::InlineText<256>::from("CAP");
        // The result is unwrapped twice below: once for the expected value and once for the
        // laid-out screen it refers to, which publish paints on the given panel.
        auto update = panel.update(c.screen, r);
        ASSERT_TRUE(update);
        Frame f;
        // Position and size don't matter to this test; the panel just needs perpendicular unit
        // axes and a positive size, with the pixel width of the screen under test.
        drav_presentation::WorldUiPanel world;
        world.id = 1;
        world.pixel_width = ck::screen_width(c.screen);
        world.pixel_height = 512;
        world.center = {0, 0, 0};
        world.right = {1, 0, 0};
        world.up = {0, 1, 0};
        world.world_width = 1.0f;
        world.world_height = 1.0f;
        ASSERT_TRUE(panel.publish(**update, world, *f.draft));
        std::vector<std::int32_t> bars;
        // Bars are picked out by their height of 12 pixels. The track is painted before its fill,
        // so it comes first in the list.
        for (const auto& command : f.world().paint.commands())
            if (command.kind == drav_presentation::UiPaintKind::Rectangle &&
                command.base.rect.height == 12)
                bars.push_back(command.base.rect.width);
        const std::int32_t track = c.screen == 1 ? 592 : 280;
        if (c.fill == 0) {
            // A zero fill must leave no rectangle at all, not one of width 0, so the track stands
            // alone.
            EXPECT_EQ(bars, std::vector<std::int32_t>{track});
        } else {
            EXPECT_EQ(bars, (std::vector<std::int32_t>{track, c.fill}));
        }
    }
}

// Plot coordinates run from 0 to 224 and map onto 160 pixels, so 112 lands on 80. A point is kept
// when its squared distance from the middle, in fractions of the plot, is at most 0.25. For (200,
// 200) each axis is 0.393 off centre, and the squares add up to 0.309, so it is dropped although
// it lies within the square.
TEST(CockpitInstruments, PlotPointsAndTheRoundScope) {
    EXPECT_EQ(ck::surface::plot_point(224, 112), (std::pair{160.0f, 80.0f}));
    EXPECT_EQ(ck::surface::plot_point(112, 0), (std::pair{80.0f, 0.0f}));
    EXPECT_FALSE(ck::surface::plot_point(225, 112));
    EXPECT_FALSE(ck::surface::plot_point(200, 200));
    EXPECT_EQ(ck::surface::plot_point(112, 112), (std::pair{80.0f, 80.0f}));
}

// Screens are published in order and a failure does not take back those already in the draft, so a
// caller that gets false may still hold part of a cockpit.
TEST(CockpitInstruments, AManifestWithoutWeaponsFailsAfterTwoScreens) {
    ck::CockpitInstruments cockpit;
    MatchUi ui;
    Frame f;
    EXPECT_FALSE(
        cockpit.publish(*f.draft, ui, subject(), cockpit_manifest(false), 0.016f, nullptr));
    EXPECT_EQ(f.world().panels.size(), 2u);
    auto other = cockpit_manifest();
    other.shipID = "vu-r2-zozerarar";
    Frame g;
    EXPECT_FALSE(cockpit.publish(*g.draft, ui, subject(), other, 0.016f, nullptr));
    // A ship with another shipID is refused before the first screen is pushed, unlike the missing
    // weapons above.
    EXPECT_EQ(g.world().panels.size(), 0u);
    auto none = cockpit_manifest();
    // The instruments' faces live in the cockpit cell, so without it there is nowhere to place a
    // screen.
    none.cockpitCell.reset();
    EXPECT_FALSE(cockpit.publish(*g.draft, ui, subject(), none, 0.016f, nullptr));
}

// The screen sits 0.0015 in front of the face along its forward axis and covers 0.94 of its width.
// With the ship at the origin and unturned, world and ship coordinates agree and the values
// compare exactly.
TEST(CockpitInstruments, PlacementOnTheInstrumentFace) {
    const auto ship = cockpit_manifest();
    const auto panel =
        ck::place_screen(1, ship.cockpitCell->instruments[1], {0, 0, 0}, {1.0f, 0, 0, 0});
    EXPECT_EQ(panel.center, (drav_presentation::Vec3{0.0f, 1.5f, 2.0f + 0.0015f}));
    EXPECT_EQ(panel.right, (drav_presentation::Vec3{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(panel.up, (drav_presentation::Vec3{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(panel.world_width, 0.5f * 0.94f);
    EXPECT_EQ(panel.id, 310001u);
    EXPECT_TRUE(panel.is_valid());
    // A quarter turn about y: forward (0, 0, 1) becomes (1, 0, 0).
    const float h = std::sqrt(0.5f);
    const auto turned =
        ck::place_screen(0, ship.cockpitCell->instruments[0], {1, 0, 0}, {h, 0, h, 0});
    // The turn takes (x, y, z) to (z, y, -x). The face's depth of 2.0015 becomes an x offset,
    // added to the ship's own x of 1; its x of -0.25 becomes z = 0.25, and right goes from (1, 0,
    // 0) to (0, 0, -1). The square root is inexact, hence the tolerances.
    EXPECT_NEAR(turned.center.x, 1.0f + 2.0015f, 1e-5f);
    EXPECT_NEAR(turned.center.z, 0.25f, 1e-5f);
    EXPECT_NEAR(turned.right.z, -1.0f, 1e-6f);
}

// Two cockpits get the same quarter turn, one as a quaternion of length 1 and the other of length
// 2. Rotating with the longer one unnormalised would stretch the axes and move the screens away
// from their faces.
TEST(CockpitInstruments, OffUnitOrientationIsNormalisedAndAZeroOneShowsNothing) {
    const auto ship = cockpit_manifest();
    MatchUi ui;
    ck::CockpitInstruments unit;
    Frame a;
    auto s = subject();
    const float h = std::sqrt(0.5f);
    s.rotation = {h, 0.0f, h, 0.0f};
    ASSERT_TRUE(unit.publish(*a.draft, ui, s, ship, 0.016f, nullptr));

    ck::CockpitInstruments doubled;
    Frame b;
    s.rotation = {2.0f * h, 0.0f, 2.0f * h, 0.0f};
    ASSERT_TRUE(doubled.publish(*b.draft, ui, s, ship, 0.016f, nullptr));
    ASSERT_EQ(b.world().panels.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& x = a.world().panels.span()[i];
        const auto& y = b.world().panels.span()[i];
        // Normalising may round differently for the two lengths, so the placements agree to a
        // tolerance and not bit for bit.
        EXPECT_NEAR(x.center.x, y.center.x, 1e-6f);
        EXPECT_NEAR(x.center.z, y.center.z, 1e-6f);
        EXPECT_NEAR(x.right.z, y.right.z, 1e-6f);
        EXPECT_TRUE(y.is_valid());
    }

    Frame c;
    s.rotation = {0.0f, 0.0f, 0.0f, 0.0f};
    // A rotation of zero length has no direction to normalise. Publish still reports success, so
    // one bad pose costs the frame its screens but is not treated as an error, and the readings
    // are kept.
    ASSERT_TRUE(doubled.publish(*c.draft, ui, s, ship, 0.016f, nullptr));
    EXPECT_EQ(c.world().panels.size(), 0u);
    EXPECT_TRUE(doubled.readings);
    // NaN takes the same path: success, with nothing thrown away.
    s.rotation = {NAN, 0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(doubled.publish(*c.draft, ui, s, ship, 0.016f, nullptr));
    // The documents are kept: the next good frame publishes without a new layout.
    const auto before = revisions(doubled);
    Frame d;
    s.rotation = {1.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(doubled.publish(*d.draft, ui, s, ship, 0.016f, nullptr));
    EXPECT_EQ(d.world().panels.size(), 3u);
    EXPECT_EQ(revisions(doubled), before);
    // A length of 1e-7 is not zero but is too short to normalise, so unit_rotation returns
    // nothing.
    EXPECT_FALSE(ck::unit_rotation({1e-7f, 0.0f, 0.0f, 0.0f}));
}

// The three screens go into one draft, because the budget is for the whole frame: at most 192
// paint commands and 32 texts.
TEST(CockpitInstruments, AWorstCaseFrameFitsTheWorldUiBudget) {
    // Every meter the screens carry, every line filled, a target and 23 contacts on the plot.
    ck::CockpitInstruments cockpit;
    const ck::ScreenReadings r = drav_game_product_test::worst_case_cockpit_readings();
    Frame f;
    std::size_t commands = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        auto update = cockpit.panels[i].update(i, r[i]);
        ASSERT_TRUE(update) << i << ": " << drav_ui::debug_string(update.error());
        const auto panel = ck::place_screen(i, cockpit_manifest().cockpitCell->instruments[i],
                                            {0, 0, 0}, {1, 0, 0, 0});
        ASSERT_TRUE(cockpit.panels[i].publish(**update, panel, *f.draft));
        // The paint list grows with each screen, so after the last pass this holds the frame's
        // total, not the last screen's share.
        commands = f.world().paint.commands().size();
    }
    EXPECT_LE(commands, 192u);
    EXPECT_LE(f.world().paint.texts().size(), 32u);
    // The lower bound and the exact count of 24 texts guard the test itself: readings that filled
    // too little would meet the budget without proving anything.
    EXPECT_GE(commands, 60u);
    EXPECT_EQ(f.world().paint.texts().size(), 24u);
}

// The placement of every screen, for faces of the game's ship and others, ship poses on and off
// unit length, against the binary32 oracle bit for bit (the identity pose included).
TEST(CockpitInstruments, PlacementAgreesWithTheBinary32Oracle) {
    std::ifstream in(DRAV_COCKPIT_PLACEMENT_ORACLE);
    ASSERT_TRUE(in);
    const auto bits = [](float v) { return drav_core::bit_cast<std::uint32_t>(v); };
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
        SCOPED_TRACE(line);
        std::istringstream fields(line);
        std::vector<std::string> t;
        for (std::string token; fields >> token;)
            t.push_back(token);
        ASSERT_EQ(t.size(), 31u);
        ASSERT_EQ(t[0], "place");
        ++rows;
        // The face is read as doubles, like the manifest's fields, and the pose as floats, like
        // the ship frame. Narrowing the face here would hide rounding that place_screen does
        // itself.
        const auto d = [&](std::size_t i) { return std::strtod(t[i].c_str(), nullptr); };
        const auto f = [&](std::size_t i) { return static_cast<float>(d(i)); };
        const std::size_t screen = std::stoul(t[1]);
        drav_ship_data::ShipCockpitInstrument instrument;
        instrument.frame.position = {d(2), d(3), d(4)};
        instrument.frame.forward = {d(5), d(6), d(7)};
        instrument.frame.up = {d(8), d(9), d(10)};
        instrument.widthMetres = d(11);
        instrument.heightMetres = d(12);
        // Normalised first, in the same way for every row, since place_screen is given a unit
        // rotation and the rows include poses off unit length.
        const auto rotation = ck::unit_rotation({f(16), f(17), f(18), f(19)});
        ASSERT_TRUE(rotation);
        const auto panel = ck::place_screen(screen, instrument, {f(13), f(14), f(15)}, *rotation);
        EXPECT_EQ(panel.id, 310000u + screen);
        EXPECT_EQ(panel.pixel_width, screen == 1 ? 640u : 320u);
        EXPECT_EQ(panel.pixel_height, 512u);
        // The order must match the oracle's columns: got[i] is compared with token 20 + i.
        const std::array<float, 11> got{panel.center.x,    panel.center.y,    panel.center.z,
                                        panel.right.x,     panel.right.y,     panel.right.z,
                                        panel.up.x,        panel.up.y,        panel.up.z,
                                        panel.world_width, panel.world_height};
        // Comparing bits also tells -0 from 0, which float equality would let pass.
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(bits(got[i]), bits(f(20 + i))) << i;
    }
    // Without the exact count, an empty or cut-off oracle file would pass with few comparisons or
    // none.
    EXPECT_EQ(rows, 50);
}

// Contact dots sit on the round plot by their slot: one exactly on the scope's edge is drawn,
// one a unit beyond it is not; the viewer's team is teal, the enemy red.
TEST(CockpitInstruments, AContactOnThePlotsEdgeIsDrawn) {
    ck::PanelReadings r;
    ck::ContactPlotReadings plot;
    plot.contacts[3] = {224, 112, 0};  // (nx - 0.5)^2 = 0.25 exactly
    plot.contacts[5] = {225, 112, 0};  // just outside
    plot.contacts[7] = {112, 0, 1};    // the top of the scope
    plot.contacts[9] = {0, 0, 1};      // the corner of the square, outside the circle
    r.plot = plot;
    auto panel = ck::InstrumentPanel::create(32);
    auto update = panel.update(1, r);
    ASSERT_TRUE(update) << drav_ui::debug_string(update.error());
    Frame f;
    const auto world = ck::place_screen(1, cockpit_manifest().cockpitCell->instruments[1],
                                        {0, 0, 0}, {1, 0, 0, 0});
    ASSERT_TRUE(panel.publish(**update, world, *f.draft));
    std::vector<std::pair<drav_presentation::PixelRect, std::uint32_t>> dots;
    // Dots are recognised by their size of 6 by 6; their order in the paint list follows the
    // slots, so slot 3 comes before slot 7.
    for (const auto& command : f.world().paint.commands())
        if (command.kind == drav_presentation::UiPaintKind::Rectangle &&
            command.base.rect.width == 6 && command.base.rect.height == 6)
            dots.emplace_back(command.base.rect, command.base.color);
    // The plot's box is at (32, 344); a point (px, py) on it has its dot at px - 3, py - 3.
    const std::vector<std::pair<drav_presentation::PixelRect, std::uint32_t>> want{
        {{32 + 160 - 3, 344 + 80 - 3, 6, 6}, drav_game_product::match_ui::palette::kRed},
        {{32 + 80 - 3, 344 + 0 - 3, 6, 6}, drav_game_product::match_ui::palette::kTeal},
    };
    EXPECT_EQ(dots, want);
}

// The cockpit motion check accepts a frame holding the hull, the cockpit camera and the three
// screens as the instruments publish them, for a ship turned off every world axis.
TEST(CockpitInstruments, TheMotionCheckAcceptsTheScreensAsPublished) {
    namespace wp = drav_game_product::world_presentation;
    auto ship = cockpit_manifest();
    // The camera finds its eye by this id among the anchors, so it must equal the id of the anchor
    // added below. That anchor, at (0, 1.5, 1), lies inside the head motion bounds.
    ship.cockpitCell->eyeAnchorID = "eye";
    ship.cockpitCell->headMotionBounds.minimum = {-0.4, 1.2, 0.6};
    ship.cockpitCell->headMotionBounds.maximum = {0.4, 1.8, 1.4};
    drav_ship_data::ShipAnchor eye;
    eye.id = "eye";
    eye.frame.position = {0.0, 1.5, 1.0};
    eye.frame.forward = {0.0, 0.0, 1.0};
    eye.frame.up = {0.0, 1.0, 0.0};
    ship.anchors = {eye};

    MatchUi ui;
    ui.viewer_known = true;
    ui.overlay_mode = 3;
    ui.lobby_state = hud_test::lobby({{1}, {1}, {2}, {2}}, drav_protocol::LobbyPhase::Playing);
    auto fields = hud_test::ship(0).fields();
    // The vector has length 500 and the check is expected to report a speed of 5, a hundredth of
    // it.
    fields.velocity = {300, 400, 0};
    ui.world_frame = hud_test::world({hud_test::ship(fields)});

    auto s = subject();
    s.position = {100.0f, 20.0f, -40.0f};
    // The squares 0.64 + 0.04 + 0.16 + 0.16 add up to 1, so this is a unit rotation with a part
    // about each axis, and a swapped component would show.
    s.rotation = {0.8f, 0.2f, 0.4f, 0.4f};
    drav_presentation::PresentationCapacities capacities;
    capacities.mesh_capacity = 4;
    auto store = PresentationStore::new_with_world_ui(capacities, 0);
    auto draft = store.begin(1280, 720, 1.0f);
    ASSERT_TRUE(draft);
    // The aspect ratio has to be that of the draft begun above, 1280 by 720.
    auto camera =
        wp::cockpit::cockpit_camera(s, ship, 70, 50, std::nullopt, 1280.0f / 720.0f, nullptr);
    ASSERT_TRUE(camera);
    draft->set_camera(*camera);
    // The mesh id is made from player 0, the player of the subject, and the hull below takes the
    // subject's own position and rotation. Hull, camera and screens thus share one pose.
    drav_presentation::MeshInstance hull(
        *drav_presentation::PresentationId::try_new(wp::motion_acceptance::ship_mesh_id(0)),
        *drav_presentation::AssetLocator::try_new("models/ship/vu-r2-zozerarari/ship.glb"));
    hull.position = {s.position[0], s.position[1], s.position[2]};
    hull.rotation = {s.rotation[0], s.rotation[1], s.rotation[2], s.rotation[3]};
    ASSERT_TRUE(draft->push_mesh(hull).is_accepted());

    ck::CockpitInstruments cockpit;
    ASSERT_TRUE(cockpit.publish(*draft, ui, s, ship, 0.016f, nullptr));
    ASSERT_TRUE(cockpit.facts_present);
    // Reads the draft's frame, so the camera, the hull and the screens must all be in it by now.
    const auto placed = wp::motion_acceptance::verify_placement(draft->frame(), s, ship);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(placed->speed, 5u);
    EXPECT_LT(placed->panel_deviation, 1e-5f);
}

// A text holds as many lines of size + 6 as its height fits, one to four: the heading and the
// single rows one, the narrow screens' last row two, the ship screen's last row three.
TEST(CockpitSurface, TextLinesFollowTheRowHeight) {
    struct Case {
        float height;
        float size;
        std::int32_t lines;
    };
    const Case cases[] = {{38, 32, 1}, {54, 32, 1}, {76, 32, 2}, {108, 30, 3},
                          {40, 32, 1}, {4, 32, 1},  {400, 30, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        ck::surface::Scope scope(96, 8);
        ASSERT_TRUE(ck::surface::text(scope, ck::surface::key("row-6"), {20, 432, 280, c.height},
                                      "SUPPLY\n+7.50/S", c.size, 0x97B0BCFFu));
        ASSERT_EQ(scope.children().size(), 1u);
        const auto& node = scope.children()[0];
        EXPECT_EQ(node.key.as_str(), "row-6");
        EXPECT_EQ(node.kind, drav_ui::UiNodeKind::Text);
        const auto* text = std::get_if<drav_ui::content::Text>(&node.content);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->options.max_lines, c.lines);
        EXPECT_EQ(text->options.style.size, c.size);
        EXPECT_EQ(text->options.style.line_height, c.size + 6.0f);
        EXPECT_EQ(text->options.style.color, 0x97B0BCFFu);
    }
}

// The target square is a box without content; a scope at the document's depth limit refuses it
// with the limit, and one below the limit takes it.
TEST(CockpitSurface, TheRectangleStopsAtTheDepthLimit) {
    ck::surface::Scope full(96, 0);
    const auto refused = ck::surface::rectangle(full, ck::surface::key("target"), {1, 2, 6, 6});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, drav_ui::UiBuildError::Kind::Depth);
    EXPECT_EQ(refused.error().maximum, 0u);
    EXPECT_TRUE(full.children().empty());

    ck::surface::Scope room(96, 1);
    ASSERT_TRUE(ck::surface::rectangle(room, ck::surface::key("target"), {1, 2, 6, 6}));
    ASSERT_EQ(room.children().size(), 1u);
    EXPECT_EQ(room.children()[0].key.as_str(), "target");
    EXPECT_EQ(room.children()[0].kind, drav_ui::UiNodeKind::Box);
    EXPECT_TRUE(std::holds_alternative<drav_ui::content::None>(room.children()[0].content));
    // An element is built apart from any scope, so no depth is involved; its key is optional and
    // is checked through the pointer.
    const auto element = ck::surface::element(ck::surface::key("grid"), {0, 0, 160, 160});
    ASSERT_TRUE(element);
    EXPECT_EQ(element->key->as_str(), "grid");
}

}  // namespace

}  // namespace cockpit_instruments_test
