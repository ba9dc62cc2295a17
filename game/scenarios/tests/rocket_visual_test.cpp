// The rocket, flare and targeting smokes' value rules: their lines against
// game/scenarios/oracles/acceptance_lines.py, the per-mille cells, the camera presets and the flag
// tests.

#include "drav_scenarios/rocket_visual.h"
#include "acceptance_oracle.h"
#include "drav_core/bits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include <fmt/format.h>

namespace rocket_visual_test {

namespace {

using namespace drav_game_product::acceptance::rocket_visual;

// Quotes the float's 32 bits as eight hex digits, so the oracle receives the exact value rather
// than a decimal rounding of it: 1.0f becomes "3f800000", quotes included.
std::string hex(float value) {
    return fmt::format("\"{:08x}\"", drav_core::bit_cast<std::uint32_t>(value));
}

// Splices rest into the request as finished JSON members, so it must not bring a comma of its own;
// one is added when rest is not empty. rocket("orientation") gives
// {"line":"rocket","which":"orientation"}.
std::string rocket(std::string_view which, std::string_view rest = "") {
    return fmt::format(R"({{"line":"rocket","which":"{}"{}{}}})", which, rest.empty() ? "" : ",",
                       rest);
}

TEST(RocketSmokeLines, TargetingLinesOfTheDefaultStaging) {
    // Hostiles 12 to 15 around the anchor: 13, 14 and 15 measured, 12 behind.
    const std::vector<TargetEvidence> evidence{{13, 181024.0f}, {14, 201860.0f}, {15, 32400.0f}};
    struct Row {
        std::uint8_t hostiles;
        std::size_t measured;
    };
    std::vector<std::string> lines;
    std::vector<std::string> requests;
    for (const Row row : {Row{4, 3}, Row{2, 1}, Row{0, 0}}) {
        // Takes the last measured entries of evidence: 3 starts at index 0, 1 starts at index 2
        // and leaves player 15 alone, 0 is an empty span at the end. The subtraction is unsigned,
        // so measured must not exceed 3.
        const std::span<const TargetEvidence> eligible(evidence.data() + (3 - row.measured),
                                                       row.measured);
        // The lines are appended call by call and the requests below in the same order, so the
        // comparison needs three lines from each call: targeting, acquired, proof.
        const auto written = targeting_lines({0, 15, 32400.0f, eligible, 12, row.hostiles});
        lines.insert(lines.end(), written.begin(), written.end());
        // The eligible hostiles as a JSON list of player and distance bits. The comma goes before
        // each entry but the first, and the row with nothing measured sends [].
        std::string list = "[";
        for (std::size_t i = 0; i < eligible.size(); ++i)
            list += fmt::format("{}[{},{}]", i ? "," : "", eligible[i].player,
                                hex(eligible[i].distance_squared));
        list += "]";
        const std::string common = fmt::format(
            R"("local":0,"target":15,"distance":{},"hostiles":{},"rear":12,"eligible":{})",
            hex(32400.0f), row.hostiles, list);
        for (const char* which : {"targeting", "targeting-acquired", "targeting-proof"})
            requests.push_back(rocket(which, common));
    }
    EXPECT_EQ(lines, oracle_lines(requests));
    // Index 2 is the proof line of the first row, the one with three eligible hostiles. Its full
    // text is pinned here without the oracle; 15 is selected because 32400 is the smallest of the
    // three squared distances.
    EXPECT_EQ(lines[2],
              "[targeting-smoke] nearest-proof player=0 selected=15 selectedDistanceSquared=32400 "
              "eligibleCount=3 eligible=13:181024,14:201860,15:32400 rejectedBehind=12 "
              "exactMinimum=true policy=nearest-forward-hostile tieBreak=player-id");
}

TEST(RocketSmokeLines, EveryOtherLineAgainstTheOracle) {
    // 0.1f has no exact binary32 value, while -12.5 and 140.25 do, so the printed position covers
    // both kinds of number.
    const std::array<float, 3> detonation{-12.5f, 140.25f, 0.1f};
    // Paired with requests by index: a line added here needs its request at the same position
    // below.
    const std::vector<std::string> lines{
        reticle_line(15),
        reticle_timeout_line(true),
        reticle_timeout_line(false),
        offscreen_line(15, "behind"),
        std::string(kInitialPressLine),
        std::string(kPacedPressLine),
        std::string(kOrientationLine),
        std::string(kCountermeasureLine),
        std::string(kOrdnanceModelLine),
        launched_line(0, 15, 3),
        splash_line(37.5f, 0.1f, 120.0f),
        paced_commit_line(3, 2),
        paced_retire_count_line(2),
        cell_charge_start_line("relay-a-2", {1000, 1000, 0}, 8000),
        rearm_timeout_line({20000, 19999, 0}, 20000, "RocketVisualAuthorityDiagnostic { x: 1 }"),
        diverted_line(0, 9, 0.4f, 32.0f, 32.0f),
        intercepted_line(9, detonation),
        owner_damaged_line(40.0f, 39.5f, 100.0f, 100.0f),
        passed_line("rift-crucible", {1000, 1000, 0}, 36),
    };
    // The cell-charge-start and passed requests name a capacity of 1000 that the calls above do
    // not take. At that capacity a per-mille value equals the raw cell, so 1000, 1000, 0 reads the
    // same either way.
    const std::vector<std::string> requests{
        rocket("reticle", R"("launcher":15)"),
        rocket("reticle-timeout", R"("indicator":true)"),
        rocket("reticle-timeout", R"("indicator":false)"),
        rocket("offscreen", R"("launcher":15,"direction":"behind")"),
        rocket("initial-press"),
        rocket("paced-press"),
        rocket("orientation"),
        rocket("countermeasure"),
        rocket("ordnance-model"),
        rocket("launched", R"("local":0,"launcher":15,"rockets":3)"),
        rocket("splash", fmt::format(R"("enemy":{},"ally":{},"launcher":{})", hex(37.5f), hex(0.1f),
                                     hex(120.0f))),
        rocket("paced-commit", R"("before":3,"after":2)"),
        rocket("paced-retire-count", R"("count":2)"),
        rocket("cell-charge-start",
               R"("tower":"relay-a-2","cells":[1000,1000,0],"capacity":1000,"reserved":8000)"),
        rocket("rearm-timeout", R"("cells":[20000,19999,0],"capacity":20000,)"
                                R"("diagnostic":"RocketVisualAuthorityDiagnostic { x: 1 }")"),
        rocket("diverted",
               fmt::format(R"("local":0,"sequence":9,"rise":{},"hold":{},"clearance":{})",
                           hex(0.4f), hex(32.0f), hex(32.0f))),
        rocket("intercepted",
               fmt::format(R"("sequence":9,"position":[{},{},{}])", hex(detonation[0]),
                           hex(detonation[1]), hex(detonation[2]))),
        rocket("owner-damaged",
               fmt::format(R"("shieldBefore":{},"shieldAfter":{},"armorBefore":{},"armorAfter":{})",
                           hex(40.0f), hex(39.5f), hex(100.0f), hex(100.0f))),
        rocket("passed",
               R"("arena":"rift-crucible","cells":[1000,1000,0],"capacity":1000,"frames":36)"),
    };
    const auto expected = oracle_lines(requests);
    // Fatal on purpose, since the loop indexes expected and requests by the size of lines.
    // Comparing one line at a time lets a failure print the request it belongs to.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << requests[i];
}

TEST(RocketSmokeCells, PerMilleOfTheCapacity) {
    struct Row {
        std::uint32_t cell;
        std::uint32_t capacity;
        std::uint32_t start;
        std::uint32_t charge;
    };
    // The result is cell times 1000 over capacity, rounded down: 19999 of 20000 is 999.95 and
    // gives 999. For 4294967295 the product no longer fits 32 bits, so it must be formed in a
    // wider type before the limits apply.
    const std::vector<Row> rows{
        {1000, 1000, 1000, 1000},
        {0, 1000, 0, 0},
        {19999, 20000, 999, 999},
        {1, 3, 333, 333},
        // 65536 per mille or more: the start line writes 1000, the passed line the value.
        {65536, 1000, 1000, 65536},
        {65535, 1000, 65535, 65535},
        // 2^32 per mille or more: both write 1000.
        {4294967295u, 1, 1000, 1000},
        // A capacity of 0 counts as 1.
        {5, 0, 5000, 5000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.cell << " of " << row.capacity);
        EXPECT_EQ(start_permille(row.cell, row.capacity), row.start);
        EXPECT_EQ(charge_permille(row.cell, row.capacity), row.charge);
    }
    // Counts the cells that have reached the capacity: 1000, 1000, 0 against 1000 gives 2, and
    // 19999 against 20000 does not count although it is one short.
    EXPECT_EQ(cells_at_capacity({1000, 1000, 0}, 1000), 2u);
    EXPECT_EQ(cells_at_capacity({20000, 20000, 20000}, 20000), 3u);
    EXPECT_EQ(cells_at_capacity({19999, 0, 0}, 20000), 0u);
}

TEST(RocketSmokeFlags, DiversionAndImpact) {
    struct Row {
        std::uint8_t bits;
        bool diversion;
        bool impact;
    };
    // Diversion needs 0x80, 0x10, 0x08 and 0x04: 0x9a is 0x9e without 0x04 and fails, while
    // dropping 0x01 from 0x9f changes nothing. Impact needs 0x40 and 0x20 with 0x02 and 0x08
    // clear, so 0x61 passes and 0x63 fails.
    const std::vector<Row> rows{
        {0x9f, true, false},                         // every diversion bit and the refresh bit
        {0x9e, true, false},  {0x9a, false, false},  // the rocket not armed
        {0x96, false, false},                        // the flare not live
        {0x8e, false, false},                        // never seen consumed
        {0x1e, false, false},                        // never seen deployed
        {0xf1, false, true},                         // intercepted and detonated, nothing live
        {0x61, false, true},  {0x63, false, false},  // the rocket still live
        {0x69, false, false},                        // the flare still live
        {0x41, false, false},                        // no intercept
        {0x21, false, false},                        // no detonation
    };
    for (const Row& row : rows) {
        // The cast to int makes the stream print a number; a std::uint8_t would be written as a
        // character.
        SCOPED_TRACE(testing::Message() << "bits 0x" << std::hex << int(row.bits));
        EXPECT_EQ(diversion_flags(row.bits), row.diversion);
        EXPECT_EQ(impact_flags(row.bits), row.impact);
    }
}

TEST(RocketSmokeCameras, Presets) {
    const std::array<float, 3> a{100.0f, 40.0f, -20.0f};
    const PresetCamera targeting = targeting_camera(a);
    // The eye stands 10.5 above and 30 behind the anchor along z: 40 + 10.5 and -20 - 30. These
    // sums are exact in binary32, but the 3.2 added to the look-at height is not, hence the
    // tolerant comparison there.
    EXPECT_EQ(targeting.eye, (std::array<float, 3>{100.0f, 50.5f, -50.0f}));
    EXPECT_FLOAT_EQ(targeting.look_at[1], 43.2f);
    EXPECT_EQ(targeting.look_at[0], 100.0f);
    EXPECT_EQ(targeting.look_at[2], -20.0f);
    EXPECT_EQ(targeting.vertical_fov_degrees, 60.0f);
    EXPECT_EQ(targeting.near_plane, 0.1f);
    EXPECT_EQ(targeting.far_plane, 10000.0f);
    const PresetCamera model = ordnance_model_camera(a);
    // Offsets from the anchor are 3.6, 25.6 and -5.8, and the look-at point lies 24 above it.
    EXPECT_FLOAT_EQ(model.eye[0], 103.6f);
    EXPECT_FLOAT_EQ(model.eye[1], 65.6f);
    EXPECT_FLOAT_EQ(model.eye[2], -25.8f);
    EXPECT_EQ(model.look_at, (std::array<float, 3>{100.0f, 64.0f, -20.0f}));

    struct Row {
        const char* name;
        std::array<float, 3> incoming;
        std::array<float, 3> flare;
        // Held in double, so the expected heights with their factor 0.32 carry no binary32
        // rounding; the 1e-3 tolerance below takes up the difference.
        std::array<double, 3> eye;
    };
    // M is the midpoint; the eye stands h across the planar line, h clamped to 82 .. 170.
    const std::vector<Row> rows{
        {"far apart: h 170", {0, 10, 0}, {300, 30, 0}, {150, 20 + 170 * 0.32, -170}},
        {"close: h 82", {0, 0, 0}, {0, 0, 10}, {82, 82 * 0.32, 5}},
        {"between: h 0.72 f", {0, 0, 0}, {0, 0, 200}, {144, 144 * 0.32, 100}},
        {"on top of each other", {5, 1, 5}, {5, 3, 5}, {5 + 82, 2 + 82 * 0.32, 5}},
    };
    // For the 200 long line, h is 0.72 * 200 = 144 and the eye is M plus 144 along x and 46.08 up.
    // A length of 300 would give 216 and is cut to 170; 10 would give 7.2 and is raised to 82.
    // With no planar distance there is no line to stand across, and the eye goes along +x.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PresetCamera c = flare_camera(row.incoming, row.flare);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(c.eye[k], row.eye[k], 1e-3) << k;
            // Compared exactly, because the expected midpoint is formed in binary32 as well.
            EXPECT_EQ(c.look_at[k], (row.incoming[k] + row.flare[k]) / 2.0f) << k;
        }
        EXPECT_EQ(c.vertical_fov_degrees, 60.0f);
    }
}

}  // namespace

}  // namespace rocket_visual_test
