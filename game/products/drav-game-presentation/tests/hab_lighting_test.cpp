/*
 * Tests hab lighting from cells to materials. A footprint turns its cells into centres, a scene
 * holds one entry per hab module, and the grid turns delivered socket states into a weight per
 * team. Each entry then derives a state, a target and a shown level that fades towards the target.
 * OneCell reduces this to a single cell whose weights can be worked out by hand. The state an
 * entry takes depends on the one it had, so the order of deliveries within a test matters.
 */
#include "drav_game_presentation/hab_lighting.h"

#include "arena_data/tables.h"
#include "strategic_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace drav_game_presentation::hab_lighting {
namespace hab_lighting_test {

namespace {

using arena_data::ArenaSocketKind;
using drav_protocol::StrategicSocketState;
using test::powered;

// The cells go in as (2, 1), (0, 0), yet the centres must come back by rising x in each row.
// Coordinates are doubled so that half-tile centres stay whole: cell (0, 0) gives 2 × 10 + 4 = 24,
// which is 12 in world units.
TEST(HabLightingFootprint, TurnsAndReflectionsPlaceCellCentres) {
    // A 3 × 2 footprint at origin (10, -4), tile 4, cells (0, 0) and (2, 1).
    struct Case {
        // Quarter turns. On a shape w wide and h high one turn takes (x, z) to (h − 1 − z, x), so
        // (2, 1) on the 3 × 2 footprint lands on (0, 2).
        std::uint32_t rotation;
        // The mirror along x comes before the turn: (2, 1) becomes (0, 1), which one turn then
        // brings to (0, 0), as noted beside the last row.
        bool reflected;
        std::vector<CellCentre> centres;
    };
    // Turned cell (X, Z) → centre (20 + 4 (2X + 1), −8 + 4 (2Z + 1)).
    const Case cases[] = {
        {0, false, {{24, -4}, {40, 4}}},   // (0,0) (2,1)
        {1, false, {{24, 12}, {32, -4}}},  // (1,0) (0,2)
        {2, false, {{24, -4}, {40, 4}}},   // (2,1) (0,0)
        {3, false, {{24, 12}, {32, -4}}},  // (0,2) (1,0)
        {0, true, {{24, 4}, {40, -4}}},    // (2,0) (0,1)
        {1, true, {{24, -4}, {32, 12}}},   // (1,2) (0,0)
    };
    const FootprintCell cells[] = {{2, 1}, {0, 0}};
    for (const Case& c : cases) {
        const FootprintShape shape{3, 2, 10, -4, 4, c.rotation, c.reflected};
        const auto footprint = HabLightingFootprint::try_new(shape, cells);
        ASSERT_TRUE(footprint) << c.rotation;
        const auto got = footprint->centres();
        EXPECT_EQ(std::vector<CellCentre>(got.begin(), got.end()), c.centres)
            << "rotation " << c.rotation << " reflected " << c.reflected;
    }
}

// The shape has to be judged before the cells: with a width of 0 the cell (0, 0) lies outside as
// well, yet the first row expects EmptyFootprint. A tile of 0 shares that error.
TEST(HabLightingFootprint, RefusesBadShapesAndCells) {
    const FootprintCell one[] = {{0, 0}};
    const FootprintCell outside[] = {{0, 0}, {3, 0}};
    // Another cell separates the equal pair, so comparing neighbours in input order would miss the
    // repeat.
    const FootprintCell repeated[] = {{1, 1}, {0, 0}, {1, 1}};
    struct Case {
        FootprintShape shape;
        std::span<const FootprintCell> cells;
        HabLightingError error;
    };
    const Case cases[] = {
        {{0, 2, 0, 0, 4, 0, false}, one, HabLightingError::EmptyFootprint},
        {{3, 2, 0, 0, 0, 0, false}, one, HabLightingError::EmptyFootprint},
        {{3, 2, 0, 0, 4, 4, false}, one, HabLightingError::Rotation},
        {{3, 2, 0, 0, 4, 0, false}, {}, HabLightingError::NoCells},
        {{3, 2, 0, 0, 4, 0, false}, outside, HabLightingError::CellOutside},
        {{3, 2, 0, 0, 4, 0, false}, repeated, HabLightingError::RepeatedCell},
    };
    for (const Case& c : cases) {
        const auto footprint = HabLightingFootprint::try_new(c.shape, c.cells);
        ASSERT_FALSE(footprint);
        EXPECT_EQ(footprint.error(), c.error);
    }
    std::vector<FootprintCell> many;
    // One cell past the limit of 4096. They run from (0, 0) to (96, 40), distinct and inside 100 ×
    // 100, so their number is the one thing to refuse.
    for (std::uint32_t i = 0; i < 4097; ++i)
        many.push_back({i % 100, i / 100});
    const auto too_many = HabLightingFootprint::try_new({100, 100, 0, 0, 4, 0, false}, many);
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error(), HabLightingError::TooManyCells);
}

TEST(HabLightingFootprint, CentresThatOverflowAreRefused) {
    // tile × (2X + 1) fits, but added to the doubled origin it passes 2^63.
    const FootprintCell cells[] = {{0, 0}, {1, 0}};
    const FootprintShape shape{0x80000000u, 1, 0x7FFFFFFF, 0, 0xFFFFFFFFu, 0, false};
    const auto footprint = HabLightingFootprint::try_new(shape, cells);
    ASSERT_TRUE(footprint);  // 2^32 × 3 is far from the limit
    // Column 2^31 − 1 is the last one in a width of 2^31, so the cell passes the bounds check and
    // the arithmetic is what fails.
    const FootprintCell far_cell[] = {{0x7FFFFFFFu, 0}};
    const FootprintShape wide{0x80000000u, 1, 0x7FFFFFFF, 0, 0xFFFFFFFFu, 0, false};
    // (2^31 − 1) × 2 + 1 cells of 2^32 − 1: about 2^64, beyond 64 signed bits.
    const auto overflow = HabLightingFootprint::try_new(wide, far_cell);
    ASSERT_FALSE(overflow);
    EXPECT_EQ(overflow.error(), HabLightingError::CentreOverflow);
}

arena_data::ArenaModule hab_module(std::uint32_t index, std::uint32_t w, std::uint32_t h) {
    arena_data::ArenaModule m;
    m.index = index;
    m.model = "models/modules/hab-block-c-8x7-l3.glb";
    m.footprint_width_cells = w;
    m.footprint_height_cells = h;
    // An occupancy left at its defaults stands for the full rectangle, so 64 × 64 gives 4096
    // centres below.
    m.footprint_occupancy = arena_data::ArenaModuleOccupancy{};
    return m;
}

// from_module can return an error, a footprint, or success without a footprint, so its result is
// tested at two levels. 65 × 64 = 4160 cells is over the limit, 64 × 64 = 4096 just meets it, and
// a module without occupancy gives an empty success.
TEST(HabLightingFootprint, RectangleOccupancyAboveTheCellLimitIsRefused) {
    const auto big = HabLightingFootprint::from_module(hab_module(0, 65, 64), 8);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), HabLightingError::TooManyCells);
    const auto fits = HabLightingFootprint::from_module(hab_module(0, 64, 64), 8);
    ASSERT_TRUE(fits && *fits);
    EXPECT_EQ((*fits)->centres().size(), 4096u);
    auto without = hab_module(0, 2, 2);
    without.footprint_occupancy.reset();
    const auto none = HabLightingFootprint::from_module(without, 8);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST(HabLightingScene, PrepareSortsEntriesSeedsThemAndRefusesRepeats) {
    arena_data::PreparedArenaData arena;
    arena.tile_size = 4;
    arena.metadata.presentation_seed = 0x123456789ABCDEF0ll;
    auto other = hab_module(1, 1, 1);
    other.model = "models/modules/cover-1x1.glb";
    // Stored as 9, 1, 3: the entries must come out as 3, 9, with the cover module passed over
    // because of its model.
    arena.modules = {hab_module(9, 1, 1), other, hab_module(3, 2, 1)};
    const auto scene = HabLightingScene::prepare(arena);
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->entries().size(), 2u);
    EXPECT_EQ(scene->entries()[0].module_index, 3u);
    EXPECT_EQ(scene->entries()[1].module_index, 9u);
    // The index times 31161, cut to 16 bits, is XORed with the low 16 bits of the presentation
    // seed. For module 3, 93483 mod 65536 = 0x6D2B, and 0x6D2B ^ 0xDEF0 = 0xB3DB.
    EXPECT_EQ(scene->entries()[0].variation_seed, ((3u * 31161u) % 65536u) ^ 0xDEF0u);
    EXPECT_EQ(scene->entries()[1].variation_seed, ((9u * 31161u) % 65536u) ^ 0xDEF0u);

    arena.modules.push_back(hab_module(9, 1, 1));
    const auto repeated = HabLightingScene::prepare(arena);
    ASSERT_FALSE(repeated);
    EXPECT_EQ(repeated.error(), HabLightingError::DuplicateModule);

    // One footprint that cannot be built fails the whole preparation, and the footprint's own
    // error is passed on.
    arena.modules = {hab_module(0, 65, 64)};
    const auto too_big = HabLightingScene::prepare(arena);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error(), HabLightingError::TooManyCells);
}

// One hab cell centred on world (1, 1) (tile 2 at the origin) and sockets placed so that a cell
// weight comes out exactly: weight = max(1, (230400 − D) × 1000 / 172800), D the squared world
// distance.
struct OneCell {
    arena_data::PreparedArenaData arena;
    HabLightingScene scene;

    OneCell() {
        arena.tile_size = 2;
        arena.modules = {hab_module(0, 1, 1)};
        arena.sockets = {arena_data::ArenaSocket{}, arena_data::ArenaSocket{}};
        arena.sockets[0].index = 0;
        arena.sockets[1].index = 1;
        // Both sockets start 10000 away, far past the reach of 480, so one that a test never
        // places adds nothing.
        place(0, 10000, 0);
        place(1, 10000, 0);
        scene = *HabLightingScene::prepare(arena);
    }
    // Puts the socket at (1 + dx, 1 + dz) from the cell.
    void place(std::size_t socket, std::int32_t dx, std::int32_t dz) {
        arena.sockets[socket].world_x = 1 + dx;
        arena.sockets[socket].world_z = 1 + dz;
    }
    // Sockets moved by place reach the scene when they are passed in here or to update. State a
    // goes with socket 0 and b with socket 1; an empty state leaves its socket unlit.
    void deliver(StrategicSocketState a, StrategicSocketState b) {
        const StrategicSocketState states[] = {a, b};
        scene.set_delivered(arena.sockets, states);
    }
    const HabLightingEntry& entry() const { return scene.entries()[0]; }
};

// 172800 is 480² − 240², so the weight falls linearly with the squared distance, from 1000 at 240
// to 0 at 480. Nearer than 240 it is capped: at distance 0 the quotient would be 1333.
TEST(HabLightingGrid, CellWeightsFallOffBetween240And480) {
    struct Case {
        std::int32_t dx, dz;
        std::uint32_t weight;
    };
    // Fractions are dropped: (461, 25) has D = 213146, and 17254 × 1000 / 172800 = 99.8 gives 99.
    // At (479, 29) the quotient is 0.68 and the minimum lifts it to 1. That minimum ends at D =
    // 230400, so (340, 340) with D = 231200 weighs 0.
    const Case cases[] = {
        {0, 0, 1000},   {240, 0, 1000}, {0, -240, 1000}, {241, 0, 997},
        {461, 21, 100}, {461, 25, 99},  {470, 27, 50},   {479, 0, 5},
        {479, 29, 1},   {480, 0, 0},    {340, 340, 0},
    };
    for (const Case& c : cases) {
        OneCell f;
        f.place(0, c.dx, c.dz);
        f.deliver(powered(2), {});
        EXPECT_EQ(f.scene.grid().influence(f.entry().footprint), (Influence{0, c.weight}))
            << c.dx << ", " << c.dz;
    }
}

TEST(HabLightingGrid, OnlyCompletePoweredLivingOwnedStructuresLight) {
    auto unpowered = powered(1);
    unpowered.powered = false;
    auto building = powered(1);
    building.construction = 999;
    auto dead = powered(1);
    dead.health = 0;
    auto bare = powered(1);
    bare.structure = 0;
    auto unowned = powered(1);
    unowned.owner = 0;
    for (const auto& state : {unpowered, building, dead, bare, unowned}) {
        OneCell f;
        f.place(0, 0, 0);
        f.deliver(state, {});
        EXPECT_EQ(f.scene.grid().slots()[0].state, kEmptySlot);
    }
    OneCell root;
    // The kind is changed after the scene was prepared, so it has to be read from the sockets
    // passed at delivery. The socket's state is a lit one, which leaves the kind as the reason for
    // the empty slot.
    root.arena.sockets[0].kind = ArenaSocketKind::HangarRoot;
    root.place(0, 0, 0);
    root.deliver(powered(1), {});
    EXPECT_EQ(root.scene.grid().slots()[0].state, kEmptySlot);

    OneCell lit;
    lit.place(0, 5, 6);
    lit.deliver(powered(2), {});
    EXPECT_EQ(lit.scene.grid().slots()[0], (GridSlot{0, 6, 7, 2}));
}

// Two thresholds keep a hab near the edge from flickering: a dark entry needs a weight of 100 to
// light, and a lit one goes dark below 50. Targets are scaled so that 600 is full: 100 × 600 /
// 1000 = 60.
TEST(HabLightingScene, DarkNeedsOneHundredAndLitStaysToFifty) {
    OneCell f;
    f.place(0, 461, 25);  // 99
    f.deliver(powered(1), {});
    EXPECT_EQ(f.entry().state, HabState::Dark);
    EXPECT_EQ(f.entry().target, (std::array<std::uint16_t, 2>{0, 0}));
    f.place(0, 461, 21);  // 100
    f.deliver(powered(1), {});
    EXPECT_EQ(f.entry().state, HabState::Team1);
    EXPECT_EQ(f.entry().target, (std::array<std::uint16_t, 2>{60, 0}));
    f.place(0, 470, 27);  // 50
    f.deliver(powered(1), {});
    EXPECT_EQ(f.entry().state, HabState::Team1);
    EXPECT_EQ(f.entry().target, (std::array<std::uint16_t, 2>{30, 0}));
    f.place(0, 470, 31);  // 49
    f.deliver(powered(1), {});
    EXPECT_EQ(f.entry().state, HabState::Dark);
}

TEST(HabLightingScene, BalanceOfTwoHundredKeepsTeamOneAndContestedStaysContested) {
    // Team 1 at 600 (D = 355² + 23²), team 2 at 400 (D = 401² + 18²): r = 200, h = 360.
    OneCell held;
    held.place(0, 355, 23);
    held.deliver(powered(1), {});
    ASSERT_EQ(held.entry().state, HabState::Team1);
    held.place(1, 401, 18);
    held.deliver(powered(1), powered(2));
    EXPECT_EQ(held.entry().state, HabState::Team1);
    // The level comes from the stronger weight, 600 × 600 / 1000 = 360, and goes whole to the team
    // that holds the entry.
    EXPECT_EQ(held.entry().target, (std::array<std::uint16_t, 2>{360, 0}));

    OneCell contested;
    contested.place(0, 355, 23);
    // (23, 355) has the same squared distance as (355, 23), so both teams weigh 600 and the tie is
    // contested.
    contested.place(1, 23, 355);
    contested.deliver(powered(1), powered(2));
    ASSERT_EQ(contested.entry().state, HabState::Contested);
    contested.place(1, 401, 18);
    contested.deliver(powered(1), powered(2));
    EXPECT_EQ(contested.entry().state, HabState::Contested);
    // The level is still 360 but is now shared by weight: 360 × 600 / 1000 = 216 and 360 × 400 /
    // 1000 = 144.
    EXPECT_EQ(contested.entry().target, (std::array<std::uint16_t, 2>{216, 144}));

    // Team 2 ahead by the same margin from contested stays contested; from team 2 it holds.
    OneCell other;
    other.place(1, 355, 23);
    other.deliver({}, powered(2));
    ASSERT_EQ(other.entry().state, HabState::Team2);
    other.place(0, 401, 18);
    other.deliver(powered(1), powered(2));
    EXPECT_EQ(other.entry().state, HabState::Team2);
    EXPECT_EQ(other.entry().target, (std::array<std::uint16_t, 2>{0, 360}));
}

TEST(HabLightingScene, FadeTakesExactlyOneSecondWhateverTheFrames) {
    const auto state = [](std::uint64_t tick) {
        const StrategicSocketState sockets[] = {powered(1)};
        return test::strategic_state(tick, sockets);
    };
    OneCell f;
    f.place(0, 0, 0);
    const auto lit = state(5);
    // A frame of length 0 delivers the state and sets the target without moving the fade.
    f.scene.update(f.arena, &lit, false, 0.0f);
    ASSERT_EQ(f.entry().target, (std::array<std::uint16_t, 2>{600, 0}));
    EXPECT_EQ(f.entry().displayed[0], 0);
    f.scene.update(f.arena, &lit, false, 0.999f);
    EXPECT_EQ(f.entry().displayed[0], 599);
    f.scene.update(f.arena, &lit, false, 0.001f);
    EXPECT_EQ(f.entry().displayed[0], 600);
    EXPECT_EQ(f.entry().fade_age, 1000u);

    // Sixty frames of a sixtieth: the carried remainders add up to the full second.
    OneCell frames;
    frames.place(0, 0, 0);
    for (int i = 0; i < 59; ++i)
        frames.scene.update(frames.arena, &lit, false, 1.0f / 60.0f);
    // 59 × 16.67 ms = 983.3 ms. Cutting each frame to 16 ms would leave sixty frames at 960 and
    // the fade unfinished.
    EXPECT_EQ(frames.entry().fade_age, 983u);
    EXPECT_LT(frames.entry().displayed[0], 600);
    frames.scene.update(frames.arena, &lit, false, 1.0f / 60.0f);
    EXPECT_EQ(frames.entry().fade_age, 1000u);
    EXPECT_EQ(frames.entry().displayed[0], 600);

    // A two-second frame advances only one second: the fade completes and nothing more.
    OneCell slow;
    slow.place(0, 0, 0);
    slow.scene.update(slow.arena, &lit, false, 0.0f);
    slow.scene.update(slow.arena, &lit, false, 2.0f);
    EXPECT_EQ(slow.entry().fade_age, 1000u);
    EXPECT_EQ(slow.entry().displayed[0], 600);
    // Going dark fades from the shown level.
    const StrategicSocketState off[] = {StrategicSocketState{}};
    const auto unlit = test::strategic_state(6, off);
    slow.scene.update(slow.arena, &unlit, false, 0.25f);
    EXPECT_EQ(slow.entry().state, HabState::Dark);
    // The new target restarts the fade, and the quarter second counts in the same call: 600 − 600
    // × 250 / 1000 = 450.
    EXPECT_EQ(slow.entry().displayed[0], 450);
}

TEST(HabLightingScene, AnOlderRevisionOrLosingTheStateStartsOver) {
    const StrategicSocketState sockets[] = {powered(1)};
    const auto newer = test::strategic_state(10, sockets);
    const auto older = test::strategic_state(9, sockets);
    OneCell f;
    f.place(0, 0, 0);
    f.scene.update(f.arena, &newer, false, 1.0f);
    ASSERT_EQ(f.entry().displayed[0], 600);
    f.scene.update(f.arena, &older, false, 0.0f);
    // Reset, then the same lit grid is delivered again: the fade starts from dark.
    EXPECT_EQ(f.entry().displayed[0], 0);
    EXPECT_EQ(f.entry().target[0], 600);
    f.scene.update(f.arena, &older, false, 1.0f);
    ASSERT_EQ(f.entry().displayed[0], 600);
    // The comparison is with the revision last seen, not the highest so far: after 10 and then 9,
    // a return to 10 counts as newer.
    f.scene.update(f.arena, &newer, false, 0.0f);  // a newer revision keeps going
    EXPECT_EQ(f.entry().displayed[0], 600);
    f.scene.update(f.arena, nullptr, false, 0.0f);
    EXPECT_EQ(f.entry().displayed[0], 0);
    EXPECT_EQ(f.entry().state, HabState::Dark);
}

TEST(HabLightingScene, DemonstrationClockDrivesTheSyntheticGrid) {
    arena_data::PreparedArenaData arena;
    arena.tile_size = 2;
    arena.modules = {hab_module(0, 1, 1)};
    for (std::uint32_t i = 0; i < 4; ++i) {
        arena_data::ArenaSocket s;
        s.index = i;
        s.world_x = 1;
        s.world_z = 1;
        arena.sockets.push_back(s);
    }
    // Index 5 at list position 3: slots are looked up by socket index, not by position.
    arena.sockets[3].index = 5;
    auto scene = *HabLightingScene::prepare(arena);
    const auto team_of = [&](std::uint32_t slot) { return scene.grid().slots()[slot].state; };
    scene.update(arena, nullptr, true, 0.0f);
    // Phase 0, second 0: socket 0 lit for team 1; sockets 1, 2 and 5 are still early.
    EXPECT_EQ(team_of(0), 1);
    EXPECT_EQ(team_of(1), kEmptySlot);
    EXPECT_EQ(team_of(5), kEmptySlot);
    for (int i = 0; i < 2; ++i)
        scene.update(arena, nullptr, true, 1.0f);
    EXPECT_EQ(scene.demonstration_clock(), 2000u);
    EXPECT_EQ(team_of(1), 1);
    EXPECT_EQ(team_of(2), 1);
    EXPECT_EQ(team_of(5), kEmptySlot);
    // 2 + 11 = 13 s here, and the 35 frames further down reach 48 s.
    for (int i = 0; i < 11; ++i)
        scene.update(arena, nullptr, true, 1.0f);
    // Phase 1 at 13 s: team by index parity.
    EXPECT_EQ(team_of(0), 1);
    EXPECT_EQ(team_of(1), 2);
    EXPECT_EQ(team_of(5), 2);
    for (int i = 0; i < 35; ++i)
        scene.update(arena, nullptr, true, 1.0f);
    EXPECT_EQ(scene.demonstration_clock(), 0u);  // wrapped at 48 s
    scene.update(arena, nullptr, false, 0.0f);   // leaving the demonstration starts over
    EXPECT_EQ(scene.demonstration_clock(), 0u);
    EXPECT_EQ(scene.entries()[0].displayed, (std::array<std::uint16_t, 2>{0, 0}));
}

TEST(HabLightingScene, MaterialGroupsFollowTheShownLevels) {
    OneCell f;
    f.place(0, 355, 23);
    f.place(1, 401, 18);
    const StrategicSocketState sockets[] = {powered(1), powered(2)};
    const auto state = test::strategic_state(1, sockets);
    f.scene.update(f.arena, &state, false, 0.0f);
    f.scene.update(f.arena, &state, false, 1.0f);
    // Reached from dark, a lead of 200 is too small to give team 1 the entry, so the level of 360
    // is split between the teams.
    ASSERT_EQ(f.entry().displayed, (std::array<std::uint16_t, 2>{216, 144}));
    const auto groups = f.scene.material(0);
    ASSERT_TRUE(groups);
    // g = 360: round(k) = (k × 360 + 300) / 600.
    EXPECT_EQ(groups->primary, (drav_presentation::Color24{3, 153, 38}));
    // g is the sum of the shown levels, 216 + 144, and scales both colours: a channel of 255
    // becomes (255 × 360 + 300) / 600 = 153.
    EXPECT_EQ(groups->secondary, (drav_presentation::Color24{153, 2, 5}));
    EXPECT_EQ(groups->w0, 0.216f);
    EXPECT_EQ(groups->w1, 0.144f);
    EXPECT_EQ(groups->intensity, 0.28f);
    EXPECT_EQ(groups->group_mask, f.entry().variation_seed);
    // No entry answers to 1, so there is no result; a known but unlit hab still gets one, with
    // black colours.
    EXPECT_FALSE(f.scene.material(1));
    const OneCell dark;
    const auto unlit = dark.scene.material(0);
    ASSERT_TRUE(unlit);
    EXPECT_EQ(unlit->primary, (drav_presentation::Color24{0, 0, 0}));
}

}  // namespace
}  // namespace hab_lighting_test
}  // namespace drav_game_presentation::hab_lighting
