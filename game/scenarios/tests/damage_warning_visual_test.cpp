// The damage-warning picture check over scripted observations; its lines against
// game/scenarios/oracles/acceptance_lines.py.

#include "drav_scenarios/damage_warning_visual.h"
#include "acceptance_oracle.h"
#include "drav_core/bits.h"
#include "recording_log.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <sstream>

#include <fmt/format.h>

namespace damage_warning_visual_test {

namespace {

using namespace drav_game_product::acceptance;
using drav_scenarios::structure_staging::DamageWarningProfile;
using drav_scenarios::structure_staging::DamageWarningStaging;
using drav_scenarios::structure_staging::DamageWarningStagingVariant;
using Structure = drav_simulation::power_grid::PowerGridStructureKind;
using Socket = DamageWarningSocketKind;

// Gives the bits of a float as eight hex digits, so 1.0f becomes "3f800000". The oracle then
// formats exactly the same value, with no decimal rounding on the way. The quotes are part of the
// result because the request templates leave these places unquoted.
std::string hex(float value) {
    return fmt::format("\"{:08x}\"", drav_core::bit_cast<std::uint32_t>(value));
}

// All three coordinates are exact in binary. Values that are hard to print are left to the armed
// line's test.
constexpr std::array<float, 3> kAnchor{412.5f, 37.25f, -1280.125f};
// Two lights, then the identity, intensity and colour of the first. Observations carry it and the
// expected lines print it, so both sides must use this one constant.
const DamageWarningLightEvidence kLight{2, 0xA000000000000011u, 3.5f, {1.0f, 0.42f, 0.1f}};

// In order: variant, support, expected health, maximum health, socket, structure, team and
// powered. 875 of 2500 is exactly 35 percent, the highest relay health that still counts as
// critical, so one point more leaves the critical range.
DamageWarningStaging critical_relay() {
    return DamageWarningStaging{
        DamageWarningStagingVariant::Staged, 0, 875, 2500, 7, Structure::Relay, 0, true};
}

using acceptance_test::RecordingLog;

// A run armed on `staging` (its armed line written to a log of its own).
DamageWarningVisualRun run_of(DamageWarningProfile profile, const DamageWarningStaging& staging) {
    // The armed line is checked in tests of its own. Keeping it in a separate log means the lines
    // gathered later begin with the first observation.
    DamageWarningVisualRun run(profile);
    RecordingLog log;
    EXPECT_TRUE(run.arm(log, "rift-crucible", staging, kAnchor));
    return run;
}

// One observation: the run's own lines it wrote and whether it asked for the destruction.
struct Observed {
    std::vector<std::string> lines;
    bool destroy_request = false;
};
Observed observe(DamageWarningVisualRun& run, const DamageWarningObservation& o) {
    // A new log for each observation makes the returned lines those of this frame alone. State
    // lines are recorded apart from them, so they never appear in this list. A failed step is
    // reported here, which saves the callers from checking.
    RecordingLog log;
    const auto step = run.observe(log, o);
    EXPECT_FALSE(step.failed);
    return {log.texts(), step.destroy_request};
}

// The staged tower as it shows, with `fields` warning fields.
DamageWarningObservation showing(const DamageWarningStaging& staging, std::uint64_t fields,
                                 std::uint64_t tick) {
    // Builds an observation that agrees with the staging on health, power and owner. The caller
    // chooses the number of warning fields, because one field is right for a critical tower and
    // none for a healthy one.
    DamageWarningObservation o;
    o.health = staging.expected_health;
    o.progress_permille = 1000;
    o.powered = staging.powered;
    // Owners are numbered one above teams: team 0 is owner 1. A row that sets owner 2 therefore
    // hands this tower to the other team.
    o.owner = static_cast<std::uint8_t>(staging.team + 1);
    o.structure_present = true;
    o.tick = tick;
    o.warning_fields = fields;
    o.light = kLight;
    return o;
}

DamageWarningObservation emptied(std::uint64_t fragments, std::uint64_t tick) {
    // Health, progress, power, structure and warning fields stay at their defaults, which is what
    // a cleared socket shows. Setting one of them again is how a later table makes such a frame
    // stop counting.
    DamageWarningObservation o;
    o.tick = tick;
    o.fragment_fields = fragments;
    o.light = kLight;
    return o;
}

std::string phase_request(std::string_view phase, std::string_view profile,
                          const DamageWarningStaging& staging, std::uint32_t health,
                          std::uint64_t tick, std::uint64_t active, std::uint64_t fragments,
                          std::uint32_t frame) {
    // Doubled braces come out as single ones, giving one JSON object. The maximum health comes
    // from the staging even when the health is 0 after the collapse. Light and anchor are the
    // shared constants, so a line with another light or place would differ from the oracle's.
    return fmt::format(
        R"({{"line": "damage-warning-phase", "phase": "{}", "profile": "{}", "socket": {}, )"
        R"("health": {}, "maximumHealth": {}, "tick": {}, "activeFields": {}, )"
        R"("fragmentFields": {}, "lightCount": {}, "lightId": {}, "intensity": {}, "r": {}, )"
        R"("g": {}, "b": {}, "x": {}, "y": {}, "z": {}, "frame": {}}})",
        phase, profile, staging.socket, health, staging.maximum_health, tick, active, fragments,
        kLight.count, kLight.first_id, hex(kLight.intensity), hex(kLight.color[0]),
        hex(kLight.color[1]), hex(kLight.color[2]), hex(kAnchor[0]), hex(kAnchor[1]),
        hex(kAnchor[2]), frame);
}

TEST(DamageWarningSeverity, TheTable) {
    struct Row {
        std::string_view name;
        Socket socket;
        std::uint32_t health;
        std::uint16_t progress;
        bool structure;
        std::uint8_t severity;
    };
    // The observation has no maximum health, so the limits follow from the socket kind. For a
    // relay 35 percent of 2500 is 875: at 875 the severity is 2, at 876 it is 1. For a power core
    // 35 percent of 3750 is 1312.5, so 1312 gives 2 and 1313 gives 1. A core at 2500 is still
    // damaged, while a relay at 2500 is full and gives 0.
    const std::vector<Row> rows{
        {"relay at 875 of 2500", Socket::Relay, 875, 1000, true, 2},
        {"relay at 876", Socket::Relay, 876, 1000, true, 1},
        {"relay at 2499", Socket::Relay, 2499, 1000, true, 1},
        {"relay at full health", Socket::Relay, 2500, 1000, true, 0},
        {"relay above full health", Socket::Relay, 3000, 1000, true, 0},
        {"dead relay", Socket::Relay, 0, 1000, true, 0},
        {"unfinished relay", Socket::Relay, 875, 999, true, 0},
        {"no structure", Socket::Relay, 875, 1000, false, 0},
        {"utility at 875", Socket::Utility, 875, 1000, true, 2},
        {"power core at 1312 of 3750", Socket::PowerCore, 1312, 1000, true, 2},
        {"power core at 1313", Socket::PowerCore, 1313, 1000, true, 1},
        {"power core at 2500", Socket::PowerCore, 2500, 1000, true, 1},
        {"hangar root", Socket::HangarRoot, 875, 1000, true, 0},
    };
    for (const Row& row : rows) {
        DamageWarningObservation o;
        o.socket_kind = row.socket;
        o.health = row.health;
        o.progress_permille = row.progress;
        o.structure_present = row.structure;
        EXPECT_EQ(damage_warning_severity(o), row.severity) << row.name;
    }
}

TEST(DamageWarningCamera, LooksAtTheAnchorFromTheCentreSide) {
    // A 10 x 10 grid of 100-unit tiles: the centre is (500, 500); the anchor lies west of it.
    const auto camera = damage_warning_camera({100.0f, 100.0f, 500.0f}, 25.0f, 10, 10, 100);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->target, (std::array<float, 3>{100.0f, 66.25f, 500.0f}));
    EXPECT_EQ(camera->eye, (std::array<float, 3>{260.0f, 128.25f, 564.0f}));
    EXPECT_EQ(camera->vertical_fov_degrees, 34.0f);
    EXPECT_EQ(camera->near_clip, 0.1f);
    EXPECT_EQ(camera->far_clip, 5000.0f);
    // A tall anchor widens the offsets by rise / 75; a large arena lengthens the far plane
    // (1.7320508 x 20000 + 160 in binary32).
    const auto tall = damage_warning_camera({10000.0f, 175.0f, 5000.0f}, 25.0f, 100, 100, 100);
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->target, (std::array<float, 3>{10000.0f, 107.5f, 5000.0f}));
    EXPECT_EQ(tall->eye, (std::array<float, 3>{9680.0f, 231.5f, 4872.0f}));
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(tall->far_clip), 0x4707F104u);
    // A low anchor still rises by one unit.
    const auto low = damage_warning_camera({100.0f, 10.0f, 500.0f}, 25.0f, 10, 10, 100);
    ASSERT_TRUE(low);
    EXPECT_EQ(low->target[1], 25.55f);
    // On the centre there is no direction.
    EXPECT_FALSE(damage_warning_camera({500.0f, 100.0f, 500.0f}, 25.0f, 10, 10, 100));
}

TEST(DamageWarningVisual, CriticalCapturesOnThe72ndAndPassesOnThe120thMatchingFrame) {
    const DamageWarningStaging staging = critical_relay();
    DamageWarningVisualRun run = run_of(DamageWarningProfile::Critical, staging);
    std::vector<std::pair<std::uint32_t, std::string>> lines;
    std::uint64_t tick = 100;
    // Runs ten matching frames past the pass, so the count of three lines also shows that nothing
    // is written after it.
    for (std::uint32_t frame = 1; frame <= 130; ++frame) {
        // Every fifth frame a second field shows up: those frames do not match.
        if (frame % 5 == 0) {
            // A frame that does not match adds nothing but takes nothing away either: the matching
            // frames add up and need not follow one another. The tick moves on all the same, so
            // tick and frame number drift apart and a mix-up between them would show.
            EXPECT_TRUE(observe(run, showing(staging, 2, ++tick)).lines.empty());
        }
        const auto step = observe(run, showing(staging, 1, ++tick));
        EXPECT_FALSE(step.destroy_request);
        for (const auto& line : step.lines)
            lines.emplace_back(frame, line);
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].first, 1u);
    EXPECT_EQ(lines[1].first, 72u);
    EXPECT_EQ(lines[2].first, 120u);
    EXPECT_EQ(run.state(), DamageWarningStage::Passed);
    EXPECT_TRUE(run.observed());
    // Frame 1 at tick 101; frame 72 at 101 + 71 + 14 skipped; frame 120 after 24 skipped.
    const auto expected = oracle_lines({
        phase_request("ready", "critical", staging, 875, 101, 1, 0, 1),
        phase_request("capture", "critical", staging, 875, 186, 1, 0, 72),
        phase_request("passed", "critical", staging, 875, 244, 1, 0, 120),
    });
    ASSERT_EQ(expected.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(lines[i].second, expected[i]);
}

TEST(DamageWarningVisual, NonCollapseFramesMatchOnlyTheirPicture) {
    // Full health instead of 875. The severed staging is the same tower with its power cut, so
    // power is the one thing in the picture that tells the two profiles apart.
    DamageWarningStaging healthy = critical_relay();
    healthy.expected_health = 2500;
    DamageWarningStaging severed = healthy;
    severed.variant = DamageWarningStagingVariant::Severed;
    severed.powered = false;
    struct Row {
        std::string_view name;
        DamageWarningProfile profile;
        DamageWarningStaging staging;
        void (*change)(DamageWarningObservation&);
        bool matches;
    };
    // A false row changes one field of an otherwise matching observation, so a failing row names
    // the field whose check has gone. The unchanged rows prove that the starting picture matches
    // in the first place.
    const std::vector<Row> rows{
        {"healthy as staged", DamageWarningProfile::Healthy, healthy,
         [](DamageWarningObservation&) {}, true},
        {"healthy with a warning field", DamageWarningProfile::Healthy, healthy,
         [](DamageWarningObservation& o) { o.warning_fields = 1; }, false},
        {"healthy with fragments", DamageWarningProfile::Healthy, healthy,
         [](DamageWarningObservation& o) { o.fragment_fields = 1; }, false},
        {"healthy but unpowered", DamageWarningProfile::Healthy, healthy,
         [](DamageWarningObservation& o) { o.powered = false; }, false},
        {"healthy of the other team", DamageWarningProfile::Healthy, healthy,
         [](DamageWarningObservation& o) { o.owner = 2; }, false},
        {"healthy unfinished", DamageWarningProfile::Healthy, healthy,
         [](DamageWarningObservation& o) { o.progress_permille = 990; }, false},
        {"disconnected and unpowered", DamageWarningProfile::Disconnected, severed,
         [](DamageWarningObservation&) {}, true},
        {"disconnected but powered", DamageWarningProfile::Disconnected, severed,
         [](DamageWarningObservation& o) { o.powered = true; }, false},
        {"critical without its field", DamageWarningProfile::Critical, critical_relay(),
         [](DamageWarningObservation& o) { o.warning_fields = 0; }, false},
        {"critical repaired a little", DamageWarningProfile::Critical, critical_relay(),
         [](DamageWarningObservation& o) { o.health = 900; }, false},
        {"healthy with models still loading", DamageWarningProfile::Healthy, healthy,
         [](DamageWarningObservation& o) { o.scene_resident = false; }, false},
        {"critical with models still loading", DamageWarningProfile::Critical, critical_relay(),
         [](DamageWarningObservation& o) { o.scene_resident = false; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DamageWarningVisualRun run = run_of(row.profile, row.staging);
        // The critical picture needs its one warning field; the healthy and disconnected ones must
        // have none.
        const std::uint64_t fields = row.profile == DamageWarningProfile::Critical ? 1 : 0;
        DamageWarningObservation o = showing(row.staging, fields, 5);
        row.change(o);
        const auto step = observe(run, o);
        // The first match writes the ready line and moves the run from Waiting to Ready in the
        // same step. Without a match all three signs must stay still: no line, no count and no
        // move.
        EXPECT_EQ(step.lines.size(), row.matches ? 1u : 0u);
        EXPECT_EQ(run.matching_frames(), row.matches ? 1u : 0u);
        EXPECT_EQ(run.state(),
                  row.matches ? DamageWarningStage::Ready : DamageWarningStage::Waiting);
    }
}

TEST(DamageWarningVisual, CollapseRequestsTheDestructionThenFollowsTheFragments) {
    DamageWarningStaging staging = critical_relay();
    DamageWarningVisualRun run = run_of(DamageWarningProfile::Collapse, staging);
    std::vector<std::string> lines;
    // Collects the lines of a step and passes its destruction request on, so the call can stand
    // inside an expectation.
    const auto take = [&](const Observed& step) {
        lines.insert(lines.end(), step.lines.begin(), step.lines.end());
        return step.destroy_request;
    };
    std::uint64_t tick = 10;
    for (int frame = 1; frame <= 29; ++frame)
        EXPECT_FALSE(take(observe(run, showing(staging, 1, ++tick))));
    // Two fields do not match under Collapse.
    EXPECT_FALSE(take(observe(run, showing(staging, 2, ++tick))));
    // This is the 30th matching frame: 29 came before, and the frame with two fields at tick 40
    // did not count. The request is raised here, with 10 + 31 = 41 as its tick.
    EXPECT_TRUE(take(observe(run, showing(staging, 1, ++tick))));  // tick 41
    EXPECT_EQ(run.state(), DamageWarningStage::DestroyRequested);
    // The structure still shows for a while: nothing counts.
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_FALSE(take(observe(run, showing(staging, 1, ++tick))));
    // After the request the tower may stand for some frames until the destruction shows. The five
    // frames at ticks 42 to 46 must neither count as collapse nor repeat the request.
    EXPECT_EQ(run.collapse_frames(), 0u);
    // Empty but no fragments yet: nothing.
    take(observe(run, emptied(0, ++tick)));  // tick 47
    // An empty socket is not enough to begin the collapse; fragments have to be seen. Otherwise
    // the run would take a tower that vanished without breaking up for a collapse.
    EXPECT_EQ(run.state(), DamageWarningStage::DestroyRequested);
    // 30 frames with fragments: collapse at the first (tick 48), capture at the 24th (tick 71).
    for (int frame = 1; frame <= 30; ++frame)
        take(observe(run, emptied(3, ++tick)));
    EXPECT_EQ(run.collapse_frames(), 30u);
    // The fragments are gone: retired (tick 78), then passed 119 frames later (tick 197).
    for (int frame = 1; frame <= 125; ++frame)
        take(observe(run, emptied(0, ++tick)));
    // The loop sends 125 empty frames, but the retired counter stops at 120: the run has passed
    // and counts no further.
    EXPECT_EQ(run.state(), DamageWarningStage::Passed);
    EXPECT_EQ(run.retired_frames(), 120u);
    // The frame number belongs to a different counter as the run goes on. It is the matching count
    // for ready and destroy-request, the collapse count for collapse, capture and retired, and the
    // retired count for passed. So retired still shows 30, although the retired counter is already
    // 1 on that frame.
    const auto expected = oracle_lines({
        phase_request("ready", "collapse", staging, 875, 11, 1, 0, 1),
        phase_request("destroy-request", "collapse", staging, 875, 41, 1, 0, 30),
        phase_request("collapse", "collapse", staging, 0, 48, 0, 3, 1),
        phase_request("capture", "collapse", staging, 0, 71, 0, 3, 24),
        phase_request("retired", "collapse", staging, 0, 78, 0, 0, 30),
        phase_request("passed", "collapse", staging, 0, 197, 0, 0, 120),
    });
    EXPECT_EQ(lines, expected);
}

// A collapse run brought to its destroy request (30 matching frames).
DamageWarningVisualRun destroy_requested(const DamageWarningStaging& staging) {
    // Uses 30 matching frames because the request comes on the last of them. The ticks run from 1
    // to 30, and the tests that start here give their own ticks afterwards.
    DamageWarningVisualRun run = run_of(DamageWarningProfile::Collapse, staging);
    for (int frame = 1; frame <= 30; ++frame)
        observe(run, showing(staging, 1, static_cast<std::uint64_t>(frame)));
    return run;
}

TEST(DamageWarningVisual, CollapseMatchesOnlyAPoweredCriticalTowerWithOneWarning) {
    struct Row {
        std::string_view name;
        // Takes the staging as well as the observation, because some cases need both to agree on a
        // value the profile must still refuse.
        void (*change)(DamageWarningStaging&, DamageWarningObservation&);
        bool matches;
    };
    const std::vector<Row> rows{
        {"as staged", [](DamageWarningStaging&, DamageWarningObservation&) {}, true},
        {"unpowered", [](DamageWarningStaging&, DamageWarningObservation& o) { o.powered = false; },
         false},
        // The staged flag does not matter: the collapsing tower must be powered.
        {"staged unpowered but powered",
         [](DamageWarningStaging& s, DamageWarningObservation&) { s.powered = false; }, true},
        {"two warning fields",
         [](DamageWarningStaging&, DamageWarningObservation& o) { o.warning_fields = 2; }, false},
        {"no warning field",
         [](DamageWarningStaging&, DamageWarningObservation& o) { o.warning_fields = 0; }, false},
        {"a fragment field already",
         [](DamageWarningStaging&, DamageWarningObservation& o) { o.fragment_fields = 1; }, false},
        {"of the other team",
         [](DamageWarningStaging&, DamageWarningObservation& o) { o.owner = 2; }, false},
        {"unfinished",
         [](DamageWarningStaging&, DamageWarningObservation& o) { o.progress_permille = 999; },
         false},
        {"no structure",
         [](DamageWarningStaging&, DamageWarningObservation& o) { o.structure_present = false; },
         false},
        {"models still loading",
         [](DamageWarningStaging&, DamageWarningObservation& o) { o.scene_resident = false; },
         false},
        {"another health than staged",
         [](DamageWarningStaging&, DamageWarningObservation& o) { o.health = 874; }, false},
        // 876 of 2500 is above the warning fraction, even when it is what was staged.
        {"staged above the warning fraction",
         [](DamageWarningStaging& s, DamageWarningObservation& o) {
             s.expected_health = 876;
             o.health = 876;
         },
         false},
        {"staged at full health",
         [](DamageWarningStaging& s, DamageWarningObservation& o) {
             s.expected_health = 2500;
             o.health = 2500;
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DamageWarningStaging staging = critical_relay();
        // The observation is built before the row changes the staging. In the row with the
        // unpowered staging it therefore keeps its own power, which is the difference that row
        // tests. The run is armed afterwards, so it gets the changed staging.
        DamageWarningObservation o = showing(staging, 1, 5);
        row.change(staging, o);
        DamageWarningVisualRun run = run_of(DamageWarningProfile::Collapse, staging);
        const auto step = observe(run, o);
        EXPECT_EQ(step.lines.size(), row.matches ? 1u : 0u);
        // Even a matching row must not ask for the destruction yet, as this is the first of the 30
        // frames it takes.
        EXPECT_FALSE(step.destroy_request);
        EXPECT_EQ(run.matching_frames(), row.matches ? 1u : 0u);
        EXPECT_EQ(run.state(),
                  row.matches ? DamageWarningStage::Ready : DamageWarningStage::Waiting);
    }
}

TEST(DamageWarningVisual, CollapseCountsOnlyFramesOfAnEmptySocketWithoutItsWarning) {
    struct Row {
        std::string_view name;
        void (*change)(DamageWarningObservation&);
        bool counts;
    };
    // A false row puts back one remainder of the tower, with fragments present in all of them.
    // Fragments next to a standing or still lit tower must not start the collapse count.
    const std::vector<Row> rows{
        {"empty with fragments", [](DamageWarningObservation&) {}, true},
        {"the warning still lit", [](DamageWarningObservation& o) { o.warning_fields = 1; }, false},
        {"the structure still there",
         [](DamageWarningObservation& o) { o.structure_present = true; }, false},
        {"still powered", [](DamageWarningObservation& o) { o.powered = true; }, false},
        {"health left", [](DamageWarningObservation& o) { o.health = 1; }, false},
        {"progress left", [](DamageWarningObservation& o) { o.progress_permille = 1; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new run for each row, since a counted frame moves the state on and would spoil the
        // next row.
        DamageWarningVisualRun run = destroy_requested(critical_relay());
        ASSERT_EQ(run.state(), DamageWarningStage::DestroyRequested);
        DamageWarningObservation o = emptied(2, 100);
        row.change(o);
        const auto step = observe(run, o);
        EXPECT_EQ(step.lines.size(), row.counts ? 1u : 0u);
        EXPECT_FALSE(step.destroy_request);
        EXPECT_EQ(run.collapse_frames(), row.counts ? 1u : 0u);
        // The first counted frame moves the run to Collapsing, and a refused one leaves it waiting
        // in DestroyRequested, ready for a later frame that does count.
        EXPECT_EQ(run.state(), row.counts ? DamageWarningStage::Collapsing
                                          : DamageWarningStage::DestroyRequested);
    }
}

TEST(DamageWarningVisual, FragmentsGoneBeforeTheCaptureRetireTheCollapseUncaptured) {
    DamageWarningVisualRun run = destroy_requested(critical_relay());
    std::vector<std::string> phases;
    const auto take = [&](const Observed& step) {
        // Keeps the part in front of " profile=", which is the tag and the phase. The numbers
        // behind it do not matter here, just the order of the phases.
        for (const auto& line : step.lines)
            phases.push_back(line.substr(0, line.find(" profile=")));
    };
    // Ten frames fall short of the 24 that the capture needs. The tick stays at 100 throughout and
    // the count still rises, so the run counts observations and not ticks.
    for (int frame = 0; frame < 10; ++frame)
        take(observe(run, emptied(1, 100)));
    take(observe(run, emptied(0, 100)));
    // The state goes from Collapsing straight to Retired. Short-lived fragments thus end without a
    // capture line, and the missing line is the sign of it.
    EXPECT_EQ(run.state(), DamageWarningStage::Retired);
    EXPECT_EQ(run.collapse_frames(), 10u);
    EXPECT_EQ(phases, (std::vector<std::string>{"[damage-warning-visual] collapse",
                                                "[damage-warning-visual] retired"}));
}

TEST(DamageWarningVisual, FragmentsAfterTheRetirementHoldThePassBack) {
    DamageWarningVisualRun run = destroy_requested(critical_relay());
    // With 24 fragment frames the capture has just been made, so the retirement below starts from
    // Captured.
    for (int frame = 0; frame < 24; ++frame)
        observe(run, emptied(1, 100));
    ASSERT_EQ(run.state(), DamageWarningStage::Captured);
    EXPECT_EQ(observe(run, emptied(0, 100)).lines.size(), 1u);  // retired, counter 1
    for (int frame = 2; frame <= 60; ++frame)
        EXPECT_TRUE(observe(run, emptied(0, 100)).lines.empty());
    // Fragments shown again add to the collapse counter, not to the retired one.
    for (int frame = 0; frame < 40; ++frame)
        EXPECT_TRUE(observe(run, emptied(1, 100)).lines.empty());
    // The 40 frames with fragments leave the retired count at 60, neither raised nor reset, while
    // the collapse count goes from 24 to 64. The pass comes later by those frames and still needs
    // 120 clear frames in total.
    EXPECT_EQ(run.retired_frames(), 60u);
    EXPECT_EQ(run.collapse_frames(), 64u);
    // Continues from the held 60: these are the clear frames 61 to 119, and the call after the
    // loop is the 120th.
    for (int frame = 61; frame < 120; ++frame)
        EXPECT_TRUE(observe(run, emptied(0, 100)).lines.empty());
    const auto passed = observe(run, emptied(0, 100));
    ASSERT_EQ(passed.lines.size(), 1u);
    EXPECT_TRUE(passed.lines[0].starts_with("[damage-warning-visual] passed profile=collapse "));
    EXPECT_TRUE(passed.lines[0].ends_with(" frame=120"));
    // After "passed" nothing more is written, whatever the socket shows.
    EXPECT_TRUE(observe(run, emptied(3, 101)).lines.empty());
    EXPECT_TRUE(observe(run, emptied(0, 102)).lines.empty());
    EXPECT_TRUE(observe(run, showing(critical_relay(), 1, 103)).lines.empty());
    EXPECT_EQ(run.state(), DamageWarningStage::Passed);
}

TEST(DamageWarningVisual, CollapseOnAHangarRootNeverMatches) {
    // The run is armed on a relay, so staging and observation agree on everything but the socket
    // kind. A hangar root has severity 0 at any health, and the collapse needs a critical tower;
    // 200 frames leave no doubt that no count builds up.
    DamageWarningVisualRun run = run_of(DamageWarningProfile::Collapse, critical_relay());
    for (int frame = 0; frame < 200; ++frame) {
        DamageWarningObservation o = showing(critical_relay(), 1, 1);
        o.socket_kind = Socket::HangarRoot;
        const auto step = observe(run, o);
        EXPECT_TRUE(step.lines.empty());
        EXPECT_FALSE(step.destroy_request);
    }
    EXPECT_EQ(run.state(), DamageWarningStage::Waiting);
}

TEST(DamageWarningLights, EveryTowerLightMustBePublishedAsCompiled) {
    // The two records differ in identity and kind alone. The row that sets kind 0 on the first
    // light therefore gives it the second one's kind, which must not be taken for a match.
    PracticalLightRecord first;
    first.id = 0x11;
    first.kind = 1;
    first.position = {1.0f, 2.0f, 3.0f};
    first.direction = {0.0f, -1.0f, 0.0f};
    first.color = {1.0f, 0.42f, 0.1f};
    first.intensity = 8.0f;
    first.range = 40.0f;
    first.cone = 0.5f;
    first.auxiliary = 3;
    PracticalLightRecord second = first;
    second.id = 0x12;
    second.kind = 0;
    const std::vector<PracticalLightRecord> compiled{first, second};
    // A published light has the compiled identity plus a fixed offset: 0x11 becomes
    // 0xA000000000000011. Its intensity may differ from the compiled one, and the other fields are
    // carried over as they are.
    const auto published_of = [](PracticalLightRecord light, float intensity) {
        light.id += 0xA000000000000000u;
        light.intensity = intensity;
        return light;
    };
    // The published order is the reverse of the compiled one, so the lights have to be found by
    // identity and not by position.
    std::vector<PracticalLightRecord> published{published_of(second, 2.0f),
                                                published_of(first, 3.5f)};
    const auto evidence = tower_practical_light_evidence(compiled, published);
    ASSERT_TRUE(evidence);
    // The evidence describes the first compiled light, with the published intensity of 3.5 and not
    // the compiled 8.0. The 2 is the number of lights the tower has.
    EXPECT_EQ(*evidence,
              (DamageWarningLightEvidence{2, 0xA000000000000011u, 3.5f, {1.0f, 0.42f, 0.1f}}));
    struct Row {
        std::string_view name;
        void (*change)(PracticalLightRecord&);
    };
    // Each change goes to the published copy of the first light, while the second stays right. One
    // wrong light is enough to lose the evidence for the whole tower. Intensity may vary but must
    // be finite and above zero.
    const std::vector<Row> rows{
        {"one colour component off", [](PracticalLightRecord& l) { l.color[1] = 0.43f; }},
        {"a non-finite colour", [](PracticalLightRecord& l) { l.color[2] = NAN; }},
        {"moved", [](PracticalLightRecord& l) { l.position[0] = 1.5f; }},
        {"turned", [](PracticalLightRecord& l) { l.direction[2] = 0.1f; }},
        {"another kind", [](PracticalLightRecord& l) { l.kind = 0; }},
        {"another range", [](PracticalLightRecord& l) { l.range = 41.0f; }},
        {"another cone", [](PracticalLightRecord& l) { l.cone = 0.6f; }},
        {"another auxiliary", [](PracticalLightRecord& l) { l.auxiliary = 4; }},
        {"dark", [](PracticalLightRecord& l) { l.intensity = 0.0f; }},
        {"infinite", [](PracticalLightRecord& l) { l.intensity = INFINITY; }},
        {"missing", [](PracticalLightRecord& l) { l.id = 7; }},
    };
    for (const Row& row : rows) {
        auto changed = published;
        row.change(changed[1]);
        EXPECT_FALSE(tower_practical_light_evidence(compiled, changed)) << row.name;
    }
    // A tower without lights has no evidence.
    EXPECT_FALSE(tower_practical_light_evidence({}, published));
}

TEST(DamageWarningVisual, TheArmedLine) {
    // A severed staging names the support it lost, so its line ends with a support of 3. The
    // staged one below has no such field, and its request leaves the key out.
    DamageWarningStaging severed{
        DamageWarningStagingVariant::Severed, 3, 3750, 3750, 11, Structure::PowerCore, 1, false};
    const std::string request = fmt::format(
        R"({{"line": "damage-warning-armed", "profile": "disconnected", "arena": "rift-crucible", )"
        R"("socket": 11, "health": 3750, "maximumHealth": 3750, "x": {}, "y": {}, "z": {}, )"
        R"("team": 1, "kind": 1, "powered": false, "support": 3}})",
        hex(kAnchor[0]), hex(kAnchor[1]), hex(kAnchor[2]));
    // These coordinates are hard to print: 0.1 is not exact in binary, -0.0 must keep its sign and
    // 1e-7 is very small. Sent as bits, they make the oracle start from the very same floats.
    const std::string staged_request = fmt::format(
        R"({{"line": "damage-warning-armed", "profile": "critical", "arena": "rift-crucible", )"
        R"("socket": 7, "health": 875, "maximumHealth": 2500, "x": {}, "y": {}, "z": {}, )"
        R"("team": 0, "kind": 0, "powered": true}})",
        hex(0.1f), hex(-0.0f), hex(1e-7f));
    const auto expected = oracle_lines({request, staged_request});
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(damage_warning_armed_line(DamageWarningProfile::Disconnected, "rift-crucible",
                                        severed, kAnchor),
              expected[0]);
    EXPECT_EQ(damage_warning_armed_line(DamageWarningProfile::Critical, "rift-crucible",
                                        critical_relay(), {0.1f, -0.0f, 1e-7f}),
              expected[1]);
}

// The state lines' moves, "from>to".
std::vector<std::string> moves_of(const RecordingLog& log) {
    // Turns "from=staging to=waiting" into "staging>waiting". A line with another prefix is
    // reported, but the loop goes on.
    std::vector<std::string> out;
    for (const auto& text : log.states) {
        const std::string prefix = "[scenario-state] scenario=damage-warning-visual from=";
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        const auto to = text.find(" to=");
        out.push_back(text.substr(prefix.size(), to - prefix.size()) + ">" + text.substr(to + 4));
    }
    return out;
}

// Every move of a picture profile's machine is one state line naming the state left and the
// state entered, after the run's own line of the step that made it.
TEST(DamageWarningVisual, EveryMoveOfAPictureWritesTheOldAndNewStateByName) {
    const DamageWarningStaging staging = critical_relay();
    DamageWarningVisualRun run(DamageWarningProfile::Critical);
    RecordingLog log;
    ASSERT_TRUE(run.arm(log, "rift-crucible", staging, kAnchor));
    // No gaps this time, so tick and matching frame are the same number. The run passes at 120 and
    // the last ten frames must add no move.
    for (std::uint64_t tick = 1; tick <= 130; ++tick)
        ASSERT_FALSE(run.observe(log, showing(staging, 1, tick)).failed);
    ASSERT_EQ(run.state(), DamageWarningStage::Passed);
    EXPECT_EQ(moves_of(log), (std::vector<std::string>{"staging>waiting", "waiting>ready",
                                                       "ready>captured", "captured>passed"}));
    const auto texts = log.texts();
    // Four own lines: armed, ready, capture and passed. The state lines are not among them, as the
    // log keeps the two kinds apart.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], damage_warning_armed_line(DamageWarningProfile::Critical, "rift-crucible",
                                                  staging, kAnchor));
    for (const auto& line : log.lines)
        EXPECT_EQ(line.target, "damage-warning-visual");
}

// The collapse walks every state: the destroy request, the fragments, their capture, their
// retirement and the pass.
TEST(DamageWarningVisual, EveryMoveOfACollapseWritesTheOldAndNewStateByName) {
    const DamageWarningStaging staging = critical_relay();
    DamageWarningVisualRun run(DamageWarningProfile::Collapse);
    RecordingLog log;
    ASSERT_TRUE(run.arm(log, "rift-crucible", staging, kAnchor));
    std::uint64_t tick = 0;
    int destroy_requests = 0;
    // The request must come exactly once, so it is counted over the 30 frames instead of being
    // checked on the last one alone.
    for (int frame = 0; frame < 30; ++frame) {
        const auto step = run.observe(log, showing(staging, 1, ++tick));
        ASSERT_FALSE(step.failed);
        destroy_requests += step.destroy_request ? 1 : 0;
    }
    EXPECT_EQ(destroy_requests, 1);
    // Thirty fragment frames exceed the 24 for the capture, and the 130 empty ones below exceed
    // the 120 for the pass, so both stages are reached.
    for (int frame = 0; frame < 30; ++frame)
        ASSERT_FALSE(run.observe(log, emptied(2, ++tick)).failed);
    for (int frame = 0; frame < 130; ++frame)
        ASSERT_FALSE(run.observe(log, emptied(0, ++tick)).failed);
    ASSERT_EQ(run.state(), DamageWarningStage::Passed);
    EXPECT_EQ(moves_of(log), (std::vector<std::string>{
                                 "staging>waiting", "waiting>ready", "ready>destroy-requested",
                                 "destroy-requested>collapsing", "collapsing>captured",
                                 "captured>retired", "retired>passed"}));
    // Seven own lines for seven moves: armed, ready, destroy-request, collapse, capture, retired
    // and passed.
    EXPECT_EQ(log.texts().size(), 7u);
}

// A refused state line fails the step that made the move, after the run's own line; a refused
// armed line leaves the run unarmed.
TEST(DamageWarningVisual, ARefusedStateLineFailsTheStep) {
    const DamageWarningStaging staging = critical_relay();
    {
        DamageWarningVisualRun run(DamageWarningProfile::Critical);
        RecordingLog log;
        ASSERT_TRUE(run.arm(log, "rift-crucible", staging, kAnchor));
        // The ready line is accepted, its state line refused.
        log.refuse_from = log.attempts + 1;
        // One more write is let through and the one after it is refused, which splits the step
        // between its own line and its state line. The caller learns of it through the failed
        // flag.
        const auto step = run.observe(log, showing(staging, 1, 1));
        EXPECT_TRUE(step.failed);
        EXPECT_TRUE(log.texts().back().starts_with("[damage-warning-visual] ready profile="));
        // The one state line is that of the arming, from staging to waiting. The refused move to
        // ready has left none.
        EXPECT_EQ(log.states.size(), 1u);
    }
    {
        DamageWarningVisualRun run(DamageWarningProfile::Healthy);
        RecordingLog log;
        log.refuse_from = 1;  // the armed line is accepted, the state line refused
        EXPECT_FALSE(run.arm(log, "rift-crucible", staging, kAnchor));
        EXPECT_EQ(log.texts().size(), 1u);
        EXPECT_TRUE(log.states.empty());
        // An armed run is armed once.
        RecordingLog again;
        // The first arming returned false, yet it still used up the run: a second attempt with a
        // willing log is turned down before it writes anything. A caller has to make a new run to
        // try again.
        EXPECT_FALSE(run.arm(again, "rift-crucible", staging, kAnchor));
        EXPECT_TRUE(again.lines.empty());
    }
    {
        // Before its staging the run observes nothing.
        DamageWarningVisualRun run(DamageWarningProfile::Critical);
        RecordingLog log;
        // This frame would match an armed run. Without a staging there is nothing to compare it
        // with, so it is passed over and is not treated as a failure.
        const auto step = run.observe(log, showing(staging, 1, 1));
        EXPECT_FALSE(step.failed);
        EXPECT_TRUE(log.lines.empty());
        EXPECT_EQ(run.state(), DamageWarningStage::Staging);
    }
}

}  // namespace

}  // namespace damage_warning_visual_test
