// The camera rig suite's rules: the cockpit texts, the radar dots, the cannon sight paint, the
// clock and its stages, the residency cycles, the proof site and observer choices, the pass bits.

#include "drav_game_product/acceptance/camera_rig.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace drav_game_product::acceptance;
using drav_presentation::UiPaintCommand;
using drav_presentation::UiPaintKind;

// Sets the fields these tests vary and leaves the rest of the command at its defaults. The two
// floats stand side by side, radius before outline, so a swapped pair still compiles; an outline
// of 0 means a filled rectangle.
UiPaintCommand rectangle(std::uint64_t key, std::int32_t x, std::int32_t y, std::int32_t w,
                         std::int32_t h, float radius, float outline) {
    UiPaintCommand c;
    c.kind = UiPaintKind::Rectangle;
    c.corner_radius = radius;
    c.outline_width = outline;
    c.base.rect = {x, y, w, h};
    c.base.key = key;
    return c;
}

TEST(CameraRig, NoSignalFailsTheCockpitTextsButItsPrefixAloneDoesNot) {
    const std::vector<std::string_view> live{"SHIELD 100", "ARMOR 80", "CAP 55", "EMP RKT 2"};
    EXPECT_TRUE(cockpit_texts_live(live));
    auto with = live;
    with.push_back("NO SIGNAL");
    EXPECT_FALSE(cockpit_texts_live(with));
    with.back() = "NO SIGNAL - RELAY";
    EXPECT_FALSE(cockpit_texts_live(with));
    // One letter short of NO SIGNAL, so the cockpit counts as live again, while the longer text
    // above still fails: the whole phrase is needed, but words may follow it.
    with.back() = "NO SIGNA";
    EXPECT_TRUE(cockpit_texts_live(with));
    const std::vector<std::string_view> kinetic{"SHIELD 1", "ARMOR 2", "CAP 3", "KINETIC RKT 4"};
    EXPECT_TRUE(cockpit_texts_live(kinetic));
    // A bare RKT names neither EMP nor KINETIC, the two rocket kinds accepted above, and the other
    // three texts do not make up for it.
    const std::vector<std::string_view> no_rocket{"SHIELD 1", "ARMOR 2", "CAP 3", "RKT 4"};
    EXPECT_FALSE(cockpit_texts_live(no_rocket));
    const std::vector<std::string_view> no_shield{"SHIELDS 1", "ARMOR 2", "CAP 3", "EMP RKT"};
    EXPECT_FALSE(cockpit_texts_live(no_shield));
}

TEST(CameraRig, RadarDotsAreFilledSixPixelRoundRectangles) {
    // The first two differ in key and place alone, so both count. The other three each break one
    // condition: the outline is 1, the height is 7, the radius is 2.
    std::vector<UiPaintCommand> paints{
        rectangle(1, 0, 0, 6, 6, 3.0f, 0.0f), rectangle(2, 9, 9, 6, 6, 3.0f, 0.0f),
        rectangle(3, 0, 0, 6, 6, 3.0f, 1.0f),  // an outline
        rectangle(4, 0, 0, 6, 7, 3.0f, 0.0f), rectangle(5, 0, 0, 6, 6, 2.0f, 0.0f)};
    // Matches a dot in size, radius and outline, so the kind by itself must keep it out of the
    // count.
    UiPaintCommand line = rectangle(6, 0, 0, 6, 6, 3.0f, 0.0f);
    line.kind = UiPaintKind::Line;
    paints.push_back(line);
    EXPECT_EQ(cockpit_radar_dot_count(paints), 2u);
}

TEST(CameraRig, TheSightPaintMustSitAtThePixelExactly) {
    const std::int32_t px = 700;
    const std::int32_t py = 380;
    struct Row {
        const char* name;
        std::int32_t x;
        std::int32_t y;
        std::optional<std::string_view> reason;
    };
    // The paint is 104 wide, so its left edge lies 52 left of the pixel to centre it, and its top
    // lies 46 below. For (700, 380) that is (648, 426); one pixel off on either axis already
    // counts as lag.
    const std::vector<Row> rows{
        {"on the pixel", px - 52, py + 46, std::nullopt},
        {"one right", px - 51, py + 46, "published cannon sight lags the current hull/camera"},
        {"one up", px - 52, py + 45, "published cannon sight lags the current hull/camera"},
    };
    for (const Row& r : rows) {
        // Another paint comes first, so the sight has to be found by its key and not by its place
        // in the list.
        const std::vector<UiPaintCommand> paints{
            rectangle(400300, 0, 0, 3, 80, 0.0f, 0.0f),
            rectangle(kCannonSightKey, r.x, r.y, 104, 18, 0.0f, 0.0f)};
        EXPECT_EQ(check_cannon_sight(paints, px, py), r.reason) << r.name;
    }
    EXPECT_EQ(check_cannon_sight({}, px, py), "missing published cannon sight");
}

// A step of 0.25 is cut to 0.1 and a negative one adds nothing. An infinite step also adds nothing
// instead of being cut to 0.1, so the finite check has to come before the limit.
TEST(CameraRig, TheClockAdvancesByAtMostATenthOfASecond) {
    EXPECT_EQ(camera_rig_clock(1.0f, 0.016f), 1.0f + 0.016f);
    EXPECT_EQ(camera_rig_clock(1.0f, 0.25f), 1.0f + 0.1f);
    EXPECT_EQ(camera_rig_clock(1.0f, -0.5f), 1.0f);
    EXPECT_EQ(camera_rig_clock(1.0f, std::numeric_limits<float>::infinity()), 1.0f);
}

TEST(CameraRig, TheStagesRequestTheirViewsByTheClock) {
    struct Row {
        float t;
        std::uint8_t view;
        std::uint16_t pitch;
    };
    // A stage includes its starting time: 0.39 is still view 2 and 0.4 is view 3. A time before
    // zero falls into the first stage.
    const std::vector<Row> rows{{0.0f, 2, 500}, {0.39f, 2, 500}, {0.4f, 3, 500},
                                {3.6f, 4, 500}, {5.2f, 0, 0},    {5.7f, 5, 500},
                                {6.2f, 6, 0},   {7.0f, 0, 0},    {-1.0f, 2, 500}};
    for (const Row& r : rows) {
        const auto stage = camera_rig_stage(r.t);
        ASSERT_TRUE(stage) << r.t;
        EXPECT_EQ(stage->view, r.view) << r.t;
        EXPECT_EQ(stage->cannon_pitch, r.pitch) << r.t;
    }
    EXPECT_TRUE(camera_rig_stage(1.0f)->relocate);
    EXPECT_TRUE(camera_rig_stage(6.5f)->cycle_observer);
    EXPECT_FALSE(camera_rig_stage(7.4f));
    // Comparisons with NaN are false, so a chain of them could fall through to the end of the
    // schedule; the first stage is expected instead.
    EXPECT_EQ(camera_rig_stage(std::numeric_limits<float>::quiet_NaN())->view, 2);
}

TEST(CameraRig, ResidencyNeedsTwelveConsecutiveFramesPerHalf) {
    // One cycle is a cockpit half followed by a chase half, each of twelve matching frames in a
    // row. The line comes on the twelfth, and cycles goes up when the chase half is done.
    CockpitResidency r;
    for (int i = 0; i < 11; ++i)
        EXPECT_FALSE(r.observe(true, false, 3));
    EXPECT_FALSE(r.observe(false, true, 3));  // not the expected view: restart
    EXPECT_EQ(r.held, 0);
    for (int i = 0; i < 11; ++i)
        EXPECT_FALSE(r.observe(true, false, 3));
    EXPECT_EQ(r.observe(true, false, 3),
              "[camera] cockpit residency cycle=1 view=cockpit panels=3 validatedFrames=12");
    EXPECT_TRUE(r.expects_chase);
    for (int i = 0; i < 11; ++i)
        EXPECT_FALSE(r.observe(false, true, 0));
    EXPECT_EQ(r.observe(false, true, 0),
              "[camera] cockpit residency cycle=1 view=chase panels=0 validatedFrames=12");
    EXPECT_EQ(r.cycles, 1);
    // With ten cycles done the watch is finished: even a matching frame leaves held at 0.
    r.cycles = 10;
    EXPECT_FALSE(r.observe(true, false, 3));
    EXPECT_EQ(r.held, 0);
}

TEST(CameraRig, EqualProofSitesTakeTheFirstInRowMajorOrder) {
    // Grid 10 × 8: centre (5, 4). (4, 4) and (5, 3) and (6, 4) are all at distance 1.
    const std::vector<ProofSite> sites{{0, 0}, {5, 3}, {4, 4}, {6, 4}, {9, 7}};
    // The result is an index into sites. (5, 3) lies in row 3, ahead of the two equally near sites
    // in row 4, and stands at index 1.
    EXPECT_EQ(choose_proof_site(sites, 10, 8), 1u);
    EXPECT_FALSE(choose_proof_site({}, 10, 8));
}

TEST(CameraRig, ObserverCyclingNeedsAnotherShip) {
    const std::vector<std::uint8_t> one{3};
    EXPECT_FALSE(next_observer_subject(one, 3));
    // From 3 the next ship is 7, and from 7 the choice wraps round to 1.
    const std::vector<std::uint8_t> three{1, 3, 7};
    EXPECT_EQ(next_observer_subject(three, 3), 7);
    EXPECT_EQ(next_observer_subject(three, 7), 1);
    EXPECT_FALSE(next_observer_subject({}, 0));
}

// 0xEFF is the low twelve bits without 0x100, the pass's own bit. 0xEFE lacks the lowest bit and
// 0x6FF lacks 0x800, so both are refused.
TEST(CameraRig, ThePassNeedsEveryBitButItsOwn) {
    EXPECT_TRUE(camera_rig_may_pass(0xEFF));
    EXPECT_FALSE(camera_rig_may_pass(0xFFF));  // already passed: the line comes once
    EXPECT_FALSE(camera_rig_may_pass(0xEFE));
    EXPECT_FALSE(camera_rig_may_pass(0x6FF));  // no cockpit exit
    EXPECT_TRUE(camera_rig_may_pass(0xFEFF));  // bits above the twelve are not read
}

}  // namespace
