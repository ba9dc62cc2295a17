// The relay deployment phases and camera check and the digest text; the lines against
// game/scenarios/oracles/acceptance_lines.py.

#include "drav_scenarios/relay_deployment.h"
#include "acceptance_oracle.h"
#include "drav_core/bits.h"
#include "recording_log.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace relay_deployment_test {

namespace {

using namespace drav_game_product::acceptance_relay_deployment;
using acceptance_test::RecordingLog;
using drav_presentation::Camera;
using drav_presentation::Vec3;
using State = RelayDeploymentState;

// Gives the float's bits as a quoted JSON string of eight hex digits, so the oracle formats
// precisely the value under test.
std::string hex(float value) {
    return fmt::format("\"{:08x}\"", drav_core::bit_cast<std::uint32_t>(value));
}

// Packs the three components as a JSON array of quoted bit patterns, the form the requests use for
// eye and target.
std::string hex3(const Vec3& v) {
    return fmt::format("[{},{},{}]", hex(v.x), hex(v.y), hex(v.z));
}

// Fills the digest with bytes that all differ, so a swapped or repeated byte would change the
// text. The cast wraps modulo 256: index 28 gives 255 and index 29 gives 264 - 256 = 8. Since 9 is
// odd, no value recurs within the 32 bytes.
std::array<std::uint8_t, 32> counting_digest() {
    std::array<std::uint8_t, 32> d{};
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<std::uint8_t>(i * 9 + 3);
    return d;
}

// Builds one observation with a valid digest. `authority` and `g` are separate inputs: the phase
// follows `g`, while `authority` is only carried into the phase line. Passing std::nullopt as
// `published` stands for a frame without a camera.
RelayDeploymentObservation frame(bool structure, std::uint16_t authority, float g,
                                 const std::optional<Camera>& published) {
    return {structure, authority, g, counting_digest(), published};
}

// A run of `view` armed on `socket` with `camera`, its state line written to `log`.
RelayDeploymentRun armed(RecordingLog& log, std::uint8_t view, std::uint32_t socket,
                         const Camera& camera) {
    // Arming makes one write, a state line, so a new log comes back with `attempts` at 1, one
    // entry in `states` and `lines` still empty. Tests that set `refuse_from` count on from there.
    // The checks are EXPECT because a function returning a value cannot use ASSERT.
    RelayDeploymentRun run(view);
    EXPECT_TRUE(run.arm(log, socket, camera));
    EXPECT_EQ(run.state(), State::Watching);
    return run;
}

// The lines a step wrote: those of `log` from `seen` on; `seen` moves past them.
std::vector<acceptance_test::LoggedLine> written(const RecordingLog& log, std::size_t& seen) {
    // `seen` must belong to the same log throughout and never exceed its line count, as it is used
    // as an offset from the start. State lines are not returned here.
    std::vector<acceptance_test::LoggedLine> out(
        log.lines.begin() + static_cast<std::ptrdiff_t>(seen), log.lines.end());
    seen = log.lines.size();
    return out;
}

TEST(RelayDeployment, PhasesFollowThePresentationProgress) {
    struct Row {
        bool structure;
        float g;
        std::uint8_t phase;
    };
    // Each bound belongs to the phase it opens, so 199.99 is still phase 1 and 200 is phase 2; the
    // same holds at 600, 840 and 1000. Without a structure the phase is 0 even at 1000, and
    // progress past 1000 stays in phase 5.
    const std::vector<Row> rows{{false, 1000.0f, 0}, {true, 0.0f, 1},   {true, 199.99f, 1},
                                {true, 200.0f, 2},   {true, 599.9f, 2}, {true, 600.0f, 3},
                                {true, 839.99f, 3},  {true, 840.0f, 4}, {true, 999.9f, 4},
                                {true, 1000.0f, 5},  {true, 1500.0f, 5}};
    for (const Row& r : rows)
        EXPECT_EQ(phase_of(r.structure, r.g), r.phase) << r.g;
}

TEST(RelayDeployment, TheCameraLooksAtTheSocketFromItsViewAndCoversTheArena) {
    const Camera close = relay_camera(0, {100.0f, 4.0f, -20.0f}, 64, 48, 16);
    // View 0 places the eye at the socket plus (-52, 30, -44): 100 - 52 = 48, 4 + 30 = 34 and -20
    // - 44 = -64. The target is the socket raised by 18.
    EXPECT_EQ(close.eye, (Vec3{48.0f, 34.0f, -64.0f}));
    EXPECT_EQ(close.target, (Vec3{100.0f, 22.0f, -20.0f}));
    EXPECT_EQ(close.vertical_fov_degrees, 56.0f);
    EXPECT_EQ(close.near_clip, 0.1f);
    EXPECT_FALSE(close.up.has_value());
    // A small grid: 2 × 1024 < 2400, so √3 × 2400 + 160 = 4316.92 and the floor of 5000 holds.
    EXPECT_EQ(close.far_clip, 5000.0f);
    // A large one: 2 × 3200 = 6400; √3 × 6400 + 160 in binary32.
    const Camera tactical = relay_camera(2, {0.0f, 0.0f, 0.0f}, 200, 100, 16);
    // The result is about 11245, above the floor of 5000, so the formula itself is under test. The
    // comparison is exact, so the expected value must be computed with the same float constants
    // and order of operations.
    EXPECT_EQ(tactical.far_clip, 1.7320508f * 6400.0f + 160.0f);
    EXPECT_EQ(tactical.eye, (Vec3{-0.25f, 156.0f, -0.25f}));
    // The view also selects the field of view: 60 degrees for view 1 against 56 for view 0.
    EXPECT_EQ(relay_camera(1, {}, 1, 1, 1).vertical_fov_degrees, 60.0f);
}

TEST(RelayDeployment, TheDigestTextIsLowerCaseHex) {
    // SHA-256("abc"), the FIPS 180-2 example.
    const std::array<std::uint8_t, 32> abc{0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea,
                                           0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
                                           0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c,
                                           0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    // The bytes 0x01, 0x03 and 0x00 in the example need a leading zero. Dropping it would shorten
    // the text below two digits per byte.
    EXPECT_EQ(encode_sha256(abc),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(encode_sha256({}), std::string(64, '0'));
}

TEST(RelayDeployment, EveryNewPhaseWritesItsLineAndPhaseFiveCompletesInTheSameFrame) {
    const Camera camera = relay_camera(0, {100.0f, 4.0f, -20.0f}, 64, 48, 16);
    Camera other = camera;
    // Only the field of view differs, 57 against 56; eye and target are the same.
    other.vertical_fov_degrees = 57.0f;
    RecordingLog log;
    RelayDeploymentRun run = armed(log, 0, 7, camera);
    std::size_t seen = 0;

    // Phase 0 with another camera: accepted as not published.
    ASSERT_FALSE(run.observe(log, frame(false, 0, 0.0f, other)).failed);
    auto lines = written(log, seen);
    ASSERT_EQ(lines.size(), 1u);
    const std::string empty = lines[0].text;
    // The camera matches now, but the phase has been logged already, so the change of camera alone
    // writes nothing.
    ASSERT_FALSE(run.observe(log, frame(false, 0, 0.0f, camera)).failed);
    EXPECT_TRUE(written(log, seen).empty());  // not above 0

    // Progress goes from phase 0 straight to 2. Only the phase reached gets a line, and phase 1 is
    // skipped without one.
    ASSERT_FALSE(run.observe(log, frame(true, 150, 200.0f, camera)).failed);
    lines = written(log, seen);
    ASSERT_EQ(lines.size(), 1u);
    const std::string lift = lines[0].text;
    // Back to a lower phase, or the same one: nothing.
    ASSERT_FALSE(run.observe(log, frame(true, 160, 100.0f, camera)).failed);
    ASSERT_FALSE(run.observe(log, frame(true, 170, 599.0f, camera)).failed);
    EXPECT_TRUE(written(log, seen).empty());
    EXPECT_EQ(run.state(), State::FrameLift);

    // 999.9 is still phase 4, so the run must not be complete however close the progress is.
    ASSERT_FALSE(run.observe(log, frame(true, 999, 999.9f, camera)).failed);
    lines = written(log, seen);
    ASSERT_EQ(lines.size(), 1u);
    const std::string commissioning = lines[0].text;
    EXPECT_FALSE(run.complete());

    // One frame writes both the phase 5 line and the complete line. The identical frame after it
    // writes nothing, as the run has ended.
    ASSERT_FALSE(run.observe(log, frame(true, 1000, 1000.0f, camera)).failed);
    lines = written(log, seen);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(run.complete());
    ASSERT_FALSE(run.observe(log, frame(true, 1000, 1000.0f, camera)).failed);
    EXPECT_TRUE(written(log, seen).empty());

    const std::string sha = fmt::format("\"{}\"", encode_sha256(counting_digest()));
    // Builds the oracle request for one phase line. Socket 7, view 0, the digest and the armed
    // camera's eye and target are fixed for the whole run, so only the values that vary by frame
    // are parameters.
    const auto request = [&](int phase, bool structure, int authority, float g, bool published) {
        return fmt::format(
            R"({{"line":"relay-deployment-phase","phase":{},"structure":{},"socket":7,)"
            R"("authority":{},"presentation":{},"sha256":{},"view":0,"published":{},)"
            R"("eye":{},"target":{}}})",
            phase, structure ? "true" : "false", authority, hex(g), sha,
            published ? "true" : "false", hex3(camera.eye), hex3(camera.target));
    };
    const auto expected = oracle_lines({
        request(0, false, 0, 0.0f, false),
        request(2, true, 150, 200.0f, true),
        request(4, true, 999, 999.9f, true),
        request(5, true, 1000, 1000.0f, true),
        R"({"line":"relay-deployment-complete","socket":7,"view":0})",
    });
    // The oracle's lines are taken in the order of the requests. `lines` still holds the two lines
    // of the completing frame, because the last call to written() did not assign to it.
    EXPECT_EQ(empty, expected[0]);
    EXPECT_EQ(lift, expected[1]);
    EXPECT_EQ(commissioning, expected[2]);
    EXPECT_EQ(lines[0].text, expected[3]);
    EXPECT_EQ(lines[1].text, expected[4]);
    for (const auto& line : log.lines) {
        EXPECT_EQ(line.target, "relay-deployment");
        EXPECT_EQ(line.level, 1u);
    }
}

TEST(RelayDeployment, AJumpFromOneToFiveLogsBothAndCompletes) {
    const Camera camera = relay_camera(1, {0.0f, 0.0f, 0.0f}, 10, 10, 16);
    RecordingLog log;
    RelayDeploymentRun run = armed(log, 1, 3, camera);
    ASSERT_FALSE(run.observe(log, frame(true, 10, 10.0f, camera)).failed);
    EXPECT_EQ(log.lines.size(), 1u);
    // The run goes from phase 1 to 5 in one step, and 1200 counts as 1000 does. The log then holds
    // three lines: phase 1, operational and complete.
    ASSERT_FALSE(run.observe(log, frame(true, 1000, 1200.0f, camera)).failed);
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_TRUE(log.lines[1].text.starts_with("[relay-deployment] phase=operational "));
    EXPECT_TRUE(log.lines[2].text.starts_with("[relay-deployment] complete socket=3 "));
    EXPECT_TRUE(run.complete());
}

TEST(RelayDeployment, AnotherCameraAfterPhaseZeroFailsWithTheMismatchLine) {
    const Camera camera = relay_camera(2, {32.5f, 2.0f, 8.0f}, 10, 10, 16);
    Camera other = camera;
    // Eye height and projection offset both change, so the mismatch line must carry the published
    // camera's own values and not the expected ones.
    other.eye.y += 0.5f;
    other.projection_offset = 0.125f;

    RecordingLog log;
    RelayDeploymentRun run = armed(log, 2, 4, camera);
    // 700 is phase 3, where a different camera is no longer accepted as it is in phase 0. The
    // frame writes the mismatch line at level 3 in place of a phase line.
    EXPECT_TRUE(run.observe(log, frame(true, 700, 700.0f, other)).failed);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, 3u);
    EXPECT_EQ(log.lines[0].target, "relay-deployment");
    const std::string mismatch = log.lines[0].text;
    // A failed frame makes no move.
    EXPECT_EQ(run.state(), State::Watching);

    RecordingLog missing_log;
    RelayDeploymentRun missing = armed(missing_log, 2, 4, camera);
    // A frame with no camera at all fails in the same way, but its line has no part for the actual
    // camera, so the second request leaves that field out.
    EXPECT_TRUE(missing.observe(missing_log, frame(true, 700, 700.0f, std::nullopt)).failed);
    ASSERT_EQ(missing_log.lines.size(), 1u);

    const std::string expected_camera =
        fmt::format(R"("phase":3,"view":2,"eye":{},"target":{},"fov":{})", hex3(camera.eye),
                    hex3(camera.target), hex(camera.vertical_fov_degrees));
    const auto expected = oracle_lines({
        fmt::format(R"({{"line":"relay-deployment-mismatch",{},"actual":{{"eye":{},"target":{},)"
                    R"("fov":{},"near":{},"far":{},"offset":{}}}}})",
                    expected_camera, hex3(other.eye), hex3(other.target),
                    hex(other.vertical_fov_degrees), hex(other.near_clip), hex(other.far_clip),
                    hex(other.projection_offset)),
        fmt::format(R"({{"line":"relay-deployment-mismatch",{}}})", expected_camera),
    });
    EXPECT_EQ(mismatch, expected[0]);
    EXPECT_EQ(missing_log.lines[0].text, expected[1]);
}

TEST(RelayDeployment, AMissingDigestOrANonFiniteProgressFails) {
    const Camera camera = relay_camera(0, {}, 10, 10, 16);
    RecordingLog log;
    RelayDeploymentRun run = armed(log, 0, 1, camera);
    auto o = frame(true, 10, 10.0f, camera);
    // Everything else in the observation is valid and the camera matches, so the missing digest is
    // the sole cause of the failure.
    o.transform_sha256.reset();
    EXPECT_TRUE(run.observe(log, o).failed);
    // A second run is needed to test the progress value on its own. It shares the log, which is
    // harmless to the last check because arming adds to `states` and not to `lines`.
    RelayDeploymentRun nan_run = armed(log, 0, 1, camera);
    EXPECT_TRUE(
        nan_run.observe(log, frame(true, 10, std::numeric_limits<float>::quiet_NaN(), camera))
            .failed);
    // Unlike a camera mismatch, these two failures write no line; the caller learns of them
    // through `failed` alone.
    EXPECT_TRUE(log.lines.empty());
}

// The state lines' moves, "from>to".
std::vector<std::string> moves_of(const RecordingLog& log) {
    // Cuts each state line down to its two names: the text between the prefix and " to=", then
    // what follows those four characters. "from=staging to=watching" becomes "staging>watching".
    // The prefix check also proves that the line belongs to this scenario.
    std::vector<std::string> out;
    for (const auto& text : log.states) {
        const std::string prefix = "[scenario-state] scenario=relay-deployment from=";
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        const auto to = text.find(" to=");
        out.push_back(text.substr(prefix.size(), to - prefix.size()) + ">" + text.substr(to + 4));
    }
    return out;
}

// Every move of the machine is one state line naming the state left and the state entered: the
// arming, each phase logged and the completion.
TEST(RelayDeployment, EveryMoveWritesTheOldAndNewStateByName) {
    const Camera camera = relay_camera(0, {100.0f, 4.0f, -20.0f}, 64, 48, 16);
    RecordingLog log;
    RelayDeploymentRun run(0);
    EXPECT_EQ(run.state(), State::Staging);
    // A run with no phase logged is kept apart from one in phase 0. Otherwise the first phase 0
    // frame would not count as new and its line would be lost.
    EXPECT_EQ(run.last_phase(), kNoPhase);
    ASSERT_TRUE(run.arm(log, 7, camera));
    EXPECT_EQ(run.last_phase(), kNoPhase);
    // The presentation's progress through every phase, with frames that repeat a phase.
    for (const auto& [structure, g] :
         {std::pair{false, 0.0f}, std::pair{false, 0.0f}, std::pair{true, 50.0f},
          std::pair{true, 300.0f}, std::pair{true, 310.0f}, std::pair{true, 700.0f},
          std::pair{true, 900.0f}, std::pair{true, 1000.0f}, std::pair{true, 1000.0f}}) {
        // `authority` stays 0 in all nine frames while the phases still advance, so the progress
        // value alone drives them once the structure is there.
        ASSERT_FALSE(run.observe(log, frame(structure, 0, g, camera)).failed) << g;
        if (!run.complete()) {
            EXPECT_EQ(run.last_phase(), phase_of(structure, g)) << g;
        }
    }
    ASSERT_TRUE(run.complete());
    EXPECT_EQ(run.last_phase(), 5u);
    // Eight moves: one for arming, six for the phases and one for completion. The last two come
    // from the same frame, the first to reach 1000.
    EXPECT_EQ(moves_of(log),
              (std::vector<std::string>{"staging>watching", "watching>empty", "empty>opening",
                                        "opening>frame-lift", "frame-lift>assembly",
                                        "assembly>commissioning", "commissioning>operational",
                                        "operational>complete"}));
    // Six phases and the complete line.
    EXPECT_EQ(log.lines.size(), 7u);
    // A jump skips the phases between: its move goes straight to the phase reached.
    RecordingLog jump_log;
    RelayDeploymentRun jump = armed(jump_log, 1, 3, camera);
    // 650 is phase 3, reached directly from watching, so the state line names watching as the
    // state left and not a phase that was passed over.
    ASSERT_FALSE(jump.observe(jump_log, frame(true, 10, 650.0f, camera)).failed);
    EXPECT_EQ(moves_of(jump_log),
              (std::vector<std::string>{"staging>watching", "watching>assembly"}));
}

// A refused state line fails the step that made the move, after the run's own line; a refused
// arming leaves no line of the run's own, and a run not armed takes no step.
TEST(RelayDeployment, ARefusedStateLineFailsTheStep) {
    const Camera camera = relay_camera(0, {}, 10, 10, 16);
    {
        RecordingLog log;
        RelayDeploymentRun run = armed(log, 0, 2, camera);
        // The phase line is accepted, its state line refused.
        log.refuse_from = log.attempts + 1;
        // Arming used attempt 1, so `refuse_from` is 2: the phase line is attempt 2 and passes,
        // its state line is attempt 3 and is refused. The single entry left in `states` is the one
        // from arming.
        EXPECT_TRUE(run.observe(log, frame(false, 0, 0.0f, camera)).failed);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_TRUE(log.lines.back().text.starts_with("[relay-deployment] phase=empty "));
        EXPECT_EQ(log.states.size(), 1u);
    }
    {
        // The operational line and its move accepted, the complete line refused.
        RecordingLog log;
        RelayDeploymentRun run = armed(log, 0, 2, camera);
        // Attempts 2 and 3, the operational line and its state line, pass and attempt 4 is
        // refused. The run has thus entered operational but must not report itself complete.
        log.refuse_from = log.attempts + 2;
        EXPECT_TRUE(run.observe(log, frame(true, 1000, 1000.0f, camera)).failed);
        EXPECT_FALSE(run.complete());
        EXPECT_EQ(run.state(), State::Operational);
    }
    {
        RecordingLog log;
        log.refuse_from = 0;
        RelayDeploymentRun run(0);
        // A refused state line makes arm() return false, so the caller can tell that the run did
        // not start properly.
        EXPECT_FALSE(run.arm(log, 2, camera));
        EXPECT_TRUE(log.lines.empty());
        // Armed once, the run is not armed again.
        RecordingLog open;
        RelayDeploymentRun twice = armed(open, 0, 2, camera);
        // The second call is turned down before it changes or writes anything: the socket stays 2
        // and no further state line appears.
        EXPECT_FALSE(twice.arm(open, 5, camera));
        EXPECT_EQ(twice.socket(), 2u);
        EXPECT_EQ(open.states.size(), 1u);
    }
    {
        // Before its arming the run observes nothing.
        RecordingLog log;
        RelayDeploymentRun run(0);
        // Being unarmed is not a failure. Even an observation that would complete an armed run is
        // ignored, with no line written and the state still staging.
        EXPECT_FALSE(run.observe(log, frame(true, 1000, 1000.0f, camera)).failed);
        EXPECT_TRUE(log.lines.empty());
        EXPECT_TRUE(log.states.empty());
        EXPECT_EQ(run.state(), State::Staging);
    }
}

}  // namespace

}  // namespace relay_deployment_test
