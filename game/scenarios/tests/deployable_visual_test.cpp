// The deployable placement check over scripted observations; its lines against
// game/scenarios/oracles/acceptance_lines.py.

#include "drav_scenarios/deployable_visual.h"
#include "acceptance_oracle.h"
#include "recording_log.h"

#include <gtest/gtest.h>

#include <sstream>

#include <fmt/format.h>

namespace deployable_visual_test {

namespace {

using namespace drav_game_product::acceptance;
using Stage = DeployableVisualStage;

// Tests the acceptance run that checks a deployable's placement and fabrication, by feeding it
// hand-written observations one frame at a time. staging() gives the arming data, placed() turns
// that into an operator observation that agrees with it, and armed() and submitted() bring a run
// to a known stage so a test can start there. A run goes through arming, the operator view, the
// confirmation and then the server frames, in that order. Its lines and state lines land in a
// RecordingLog, which the tests compare with the expected text or tell to refuse a line.
drav_scenarios::structure_staging::DeployableVisualStaging staging() {
    drav_scenarios::structure_staging::DeployableVisualStaging s;
    s.relay.socket = 6;
    s.proposal = drav_runtime::DeployablePlacementProposal{-412500, 3250, 90125, -90000, 6, 0};
    s.player = 3;
    return s;
}

// Copies the node, position and yaw out of the staging, so the observation agrees with the
// proposal whatever numbers staging() holds. The failure rows start from this value and spoil one
// field each, so a further field checked by operator_ready needs a good value here.
DeployableOperatorObservation placed(
    const drav_scenarios::structure_staging::DeployableVisualStaging& s) {
    DeployableOperatorObservation o;
    o.mode = 1;
    o.state = 10;
    o.proposal_valid = true;
    o.node = s.proposal.supporting_socket;
    o.position = {s.proposal.x, s.proposal.y, s.proposal.z};
    o.yaw = s.proposal.yaw;
    o.service_permille = 1000;
    o.team_capacity = 4;
    return o;
}

// Enough of each count for both captures. The three numbers differ, so a line that swapped parts,
// serviceFields and uiPaints would not match the oracle.
constexpr DeployableMeshEvidence kFull{12, 3, 40};

using acceptance_test::RecordingLog;

// A run armed on staging(), its staged line written to `log`.
DeployableVisualRun armed(RecordingLog& log) {
    DeployableVisualRun run;
    EXPECT_TRUE(run.arm(log, staging()));
    return run;
}

// A run brought to its submitted request: the operator on the proposal, 60 frames of the
// operator view and the confirmation.
DeployableVisualRun submitted(RecordingLog& log) {
    DeployableVisualRun run = armed(log);
    EXPECT_FALSE(run.operator_ready(log, placed(run.staging())).failed);
    // The count begins at 2 because operator_ready was frame 1. The request to confirm must come
    // on frame 60 and on no frame before it.
    for (int frame = 2; frame <= 60; ++frame) {
        const auto step = run.operator_frame(log, kFull);
        EXPECT_FALSE(step.failed);
        EXPECT_EQ(step.confirm, frame == 60) << frame;
    }
    // The run asks for the confirmation but does not make it: the caller reports the outcome, and
    // that report moves the run to Submitted.
    EXPECT_FALSE(run.confirmed(log, true).failed);
    EXPECT_EQ(run.state(), Stage::Submitted);
    return run;
}

TEST(DeployableVisual, FabricationProgress) {
    EXPECT_EQ(fabrication_progress_permille(90, 180), 500u);
    // The scaled value elapsed * 1000 is bounded by 32 bits: 4294967 * 1000 = 4294967000 still
    // fits, while 4294968 * 1000 = 4294968000 is above 4294967295. From there the result is the
    // 32-bit maximum itself, not that maximum divided by the total, so totals of 180 and 1 give
    // the same answer.
    EXPECT_EQ(fabrication_progress_permille(4294967, 4294967), 1000u);
    EXPECT_EQ(fabrication_progress_permille(4294968, 180), 4294967295u);
    EXPECT_EQ(fabrication_progress_permille(4294968, 1), 4294967295u);
    EXPECT_EQ(fabrication_progress_permille(0, 180), 0u);
    // A total of zero has no ratio and gives no value; how the run takes that is checked in
    // FailuresDoNotWait.
    EXPECT_EQ(fabrication_progress_permille(10, 0), std::nullopt);
}

TEST(DeployableVisual, CameraAndMeshEvidence) {
    const auto camera = deployable_visual_camera(staging().proposal);
    // The proposal holds thousandths, so x -412500 becomes -412.5. The eye stands 82, 48 and 82
    // off the deployable and the target 7 above it, 3.25 + 7 = 10.25. These sums are exact in
    // binary floating point, so plain equality holds.
    EXPECT_EQ(camera.eye, (std::array<float, 3>{-412.5f + 82.0f, 3.25f + 48.0f, 90.125f + 82.0f}));
    EXPECT_EQ(camera.target, (std::array<float, 3>{-412.5f, 10.25f, 90.125f}));
    EXPECT_EQ(camera.vertical_fov_degrees, 38.0f);
    EXPECT_EQ(camera.far_clip, 4000.0f);
    const std::array<std::string_view, 6> locators{
        "models/deployables/grid-turret-v1/base.glb",
        "models/deployables/grid-turret-v1/service-field.glb",
        "models/deployables/grid-turret-v1/barrel.glb",
        "models/deployables/grid-turret-v1/service-field.glbx",
        "models/deployables/grid-turret-v2/base.glb",
        "models/ordnance/guided-rocket-v1.glb"};
    const auto evidence = deployable_mesh_evidence(locators, 7);
    // Three of the six locators count: base, service-field and barrel. The .glbx name tests the
    // end of the match, the v2 folder and the rocket its beginning. The service field is in both
    // totals, and the paint count passes through unchanged.
    EXPECT_EQ(evidence.parts, 3u);
    EXPECT_EQ(evidence.service_fields, 1u);
    EXPECT_EQ(evidence.ui_paints, 7u);
}

TEST(DeployableVisual, TheWholeRunAndItsLines) {
    RecordingLog log;
    DeployableVisualRun run = armed(log);
    std::vector<std::string> lines;
    std::vector<std::uint32_t> at;  // frame of each line, counting from the ready frame
    std::uint32_t frame = 1;
    // Starts past the staged line that the arming wrote, so `lines` and `at` hold what the frames
    // themselves produce.
    std::size_t seen = log.lines.size();
    const auto take = [&](const DeployableVisualRun::Step& step) {
        EXPECT_FALSE(step.failed);
        // A step may write nothing; the loop drains whatever is new and stamps it with the current
        // frame, so a late or early line shows up as a wrong number in `at`.
        for (; seen < log.lines.size(); ++seen) {
            lines.push_back(log.lines[seen].text);
            at.push_back(frame);
        }
    };
    take(run.operator_ready(log, placed(run.staging())));
    ASSERT_EQ(run.state(), Stage::OperatorReady);
    for (;;) {
        ++frame;
        const auto step = run.operator_frame(log, kFull);
        take(step);
        // The submitted line is taken before the frame moves on, so it carries frame 60 like the
        // request that led to it.
        if (step.confirm) {
            take(run.confirmed(log, true));
            break;
        }
        ASSERT_LT(frame, 100u);
    }
    EXPECT_EQ(run.state(), Stage::Submitted);
    // Nothing yet, then the request stands, then it is accepted before the list holds it.
    DeployableServerObservation server;
    take(run.server_frame(log, server, kFull));
    server.request_present = true;
    server.request_status = 1;
    take(run.server_frame(log, server, kFull));
    server.request_status = 2;
    // An accepted id alone does not move the run: the observation has to carry the deployable as
    // well.
    server.accepted_id = 41;
    take(run.server_frame(log, server, kFull));
    EXPECT_EQ(run.state(), Stage::Submitted);
    // 100 of 180 is 555 permille, under the capture threshold, so this frame accepts without
    // capturing.
    server.deployable = DeployableServerObservation::Deployable{100, 180, 1};
    ++frame;
    take(run.server_frame(log, server, kFull));
    EXPECT_EQ(run.state(), Stage::Accepted);
    // Below 720 permille, then too few parts, then the capture.
    server.deployable->fabrication_elapsed = 129;  // 716
    take(run.server_frame(log, server, kFull));
    server.deployable->fabrication_elapsed = 130;  // 722
    // Progress is now high enough but 8 parts are not, and the run waits for a later frame. The
    // operator view is stricter: there, short evidence on frame 30 fails the step.
    take(run.server_frame(log, server, DeployableMeshEvidence{8, 3, 1}));
    EXPECT_EQ(run.state(), Stage::Accepted);
    ++frame;
    const std::uint32_t capture_frame = frame;
    take(run.server_frame(log, server, kFull));
    // The pass comes 20 frames after the capture. The five frames beyond it show that a passed run
    // writes nothing more, since `at` must still hold six entries.
    for (int i = 0; i < 25; ++i) {
        ++frame;
        take(run.server_frame(log, server, kFull));
    }
    EXPECT_EQ(run.state(), Stage::Passed);
    ASSERT_EQ(at.size(), 6u);
    EXPECT_EQ(at[0], 1u);
    EXPECT_EQ(at[1], 30u);
    EXPECT_EQ(at[2], 60u);
    EXPECT_EQ(at[5], capture_frame + 20);
    const auto& p = run.staging().proposal;
    const auto expected = oracle_lines({
        R"({"line": "deployable-operator-ready", "node": 6, "servicePermille": 1000, )"
        R"("teamCapacity": 4})",
        R"({"line": "deployable-operator-capture", "parts": 12, "serviceFields": 3, "uiPaints": 40})",
        R"({"line": "deployable-request-submitted"})",
        R"({"line": "deployable-request-accepted", "deployable": 41})",
        R"({"line": "deployable-fabrication-capture", "deployable": 41, "progress": 722, )"
        R"("lifecycle": 1, "parts": 12, "serviceFields": 3, "uiPaints": 40})",
        R"({"line": "deployable-passed"})",
        fmt::format(R"({{"line": "deployable-staged", "player": 3, "serviceNode": 6, "node": {}, )"
                    R"("configuration": {}, "x": {}, "y": {}, "z": {}, "yaw": {}}})",
                    p.supporting_socket, p.weapon_kind, p.x, p.y, p.z, p.yaw),
    });
    ASSERT_EQ(expected.size(), 7u);
    // The staged line came first, from the arming.
    lines.push_back(log.lines.front().text);
    // The oracle call lists the staged line last, hence the append above; the other six stand in
    // the order they were written.
    EXPECT_EQ(lines, expected);
    for (const auto& line : log.lines)
        EXPECT_EQ(line.target, "deployable-visual");
}

TEST(DeployableVisual, FailuresDoNotWait) {
    // The operator not on the staged proposal.
    struct Row {
        std::string_view name;
        // Edits a fresh copy of the agreeing observation, so each row has one thing wrong.
        void (*change)(DeployableOperatorObservation&);
    };
    const std::vector<Row> rows{
        {"another mode", [](DeployableOperatorObservation& o) { o.mode = 0; }},
        {"another state", [](DeployableOperatorObservation& o) { o.state = 9; }},
        {"no proposal", [](DeployableOperatorObservation& o) { o.proposal_valid = false; }},
        {"another node", [](DeployableOperatorObservation& o) { o.node = 7; }},
        {"moved", [](DeployableOperatorObservation& o) { o.position[2] += 1; }},
        {"turned", [](DeployableOperatorObservation& o) { o.yaw = 0; }},
    };
    for (const Row& row : rows) {
        RecordingLog log;
        DeployableVisualRun run = armed(log);
        DeployableOperatorObservation o = placed(run.staging());
        row.change(o);
        EXPECT_TRUE(run.operator_ready(log, o).failed) << row.name;
        EXPECT_EQ(run.state(), Stage::Waiting) << row.name;
    }
    // Short evidence on the 30th frame fails there and then.
    RecordingLog log;
    DeployableVisualRun short_run = armed(log);
    ASSERT_FALSE(short_run.operator_ready(log, placed(short_run.staging())).failed);
    // Evidence is not judged before frame 30, so these 28 frames with empty counts go through.
    for (int frame = 2; frame < 30; ++frame)
        EXPECT_FALSE(short_run.operator_frame(log, DeployableMeshEvidence{}).failed) << frame;
    EXPECT_TRUE(short_run.operator_frame(log, DeployableMeshEvidence{9, 2, 1}).failed);
    // A refused confirmation.
    DeployableVisualRun refused = armed(log);
    ASSERT_FALSE(refused.operator_ready(log, placed(refused.staging())).failed);
    // The outcome is reported without waiting for the request at frame 60; a refusal leaves the
    // run at OperatorReady.
    EXPECT_TRUE(refused.confirmed(log, false).failed);
    EXPECT_EQ(refused.state(), Stage::OperatorReady);
    // Request statuses, refusals, a lost deployable and a total of zero.
    DeployableVisualRun server = submitted(log);
    DeployableServerObservation o;
    o.request_present = true;
    o.request_status = 3;
    EXPECT_TRUE(server.server_frame(log, o, kFull).failed);
    o.request_status = 1;
    // Status 1 is waited on in the whole run above, so here the refusal flag alone causes the
    // failure.
    o.request_refused = true;
    EXPECT_TRUE(server.server_frame(log, o, kFull).failed);
    EXPECT_EQ(server.state(), Stage::Submitted);
    o.request_refused = false;
    o.accepted_id = 5;
    o.deployable = DeployableServerObservation::Deployable{0, 180, 1};
    ASSERT_FALSE(server.server_frame(log, o, kFull).failed);
    ASSERT_EQ(server.state(), Stage::Accepted);
    EXPECT_EQ(server.accepted(), std::optional<std::uint64_t>(5));
    // Before the acceptance an empty observation means keep waiting; after it, the same
    // observation means the deployable is lost.
    EXPECT_TRUE(server.server_frame(log, DeployableServerObservation{}, kFull).failed);
    DeployableServerObservation zero;
    zero.deployable = DeployableServerObservation::Deployable{10, 0, 1};
    EXPECT_TRUE(server.server_frame(log, zero, kFull).failed);
}

// The state lines' moves, "from>to".
std::vector<std::string> moves_of(const RecordingLog& log) {
    std::vector<std::string> out;
    for (const auto& text : log.states) {
        const std::string prefix = "[scenario-state] scenario=deployable-visual from=";
        // rfind with position 0 matches at the very start or not at all, so this is a prefix test.
        // A line ending in "from=staging to=waiting" then becomes "staging>waiting".
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        const auto to = text.find(" to=");
        out.push_back(text.substr(prefix.size(), to - prefix.size()) + ">" + text.substr(to + 4));
    }
    return out;
}

// Every move of the machine is one state line naming the state left and the state entered.
TEST(DeployableVisual, EveryMoveWritesTheOldAndNewStateByName) {
    RecordingLog log;
    DeployableVisualRun run = submitted(log);
    DeployableServerObservation o;
    o.request_present = true;
    o.request_status = 1;
    o.accepted_id = 41;
    // 150 of 180 is 833 permille, so one unchanging observation serves the acceptance, the capture
    // and the pass. The pass needs 20 frames after the capture, which the loop's bound of 30
    // leaves room for.
    o.deployable = DeployableServerObservation::Deployable{150, 180, 1};
    for (int frame = 0; frame < 30 && run.state() != Stage::Passed; ++frame)
        ASSERT_FALSE(run.server_frame(log, o, kFull).failed);
    ASSERT_EQ(run.state(), Stage::Passed);
    EXPECT_EQ(moves_of(log), (std::vector<std::string>{
                                 "staging>waiting", "waiting>operator-ready",
                                 "operator-ready>submitted", "submitted>accepted",
                                 "accepted>fabrication-captured", "fabrication-captured>passed"}));
    // Staged, operator-ready, operator-capture, submitted, accepted, fabrication and passed.
    EXPECT_EQ(log.lines.size(), 7u);
}

// A refused state line fails the step that made the move, after the run's own line; a refused
// staged line leaves the run in its staging.
TEST(DeployableVisual, ARefusedStateLineFailsTheStep) {
    {
        RecordingLog log;
        DeployableVisualRun run = armed(log);
        // The operator-ready line is accepted, its state line refused.
        log.refuse_from = log.attempts + 1;
        // refuse_from is the first refused attempt counted from zero, so attempts + 1 lets one
        // more write through. The step fails although its own line is already in the log.
        EXPECT_TRUE(run.operator_ready(log, placed(run.staging())).failed);
        EXPECT_TRUE(log.lines.back().text.starts_with("[deployable-visual] operator-ready "));
        // The one state line left is staging to waiting, written by the arming.
        EXPECT_EQ(log.states.size(), 1u);
    }
    {
        RecordingLog log;
        log.refuse_from = 0;
        DeployableVisualRun run;
        EXPECT_FALSE(run.arm(log, staging()));
        EXPECT_TRUE(log.lines.empty());
        EXPECT_EQ(run.state(), Stage::Staging);
        // Before its staging the run takes no step.
        RecordingLog open;
        // This second log refuses nothing, so its empty lines come from the run doing nothing. A
        // step taken too early is ignored, not failed.
        EXPECT_FALSE(run.operator_ready(open, placed(staging())).failed);
        EXPECT_TRUE(open.lines.empty());
        EXPECT_EQ(run.state(), Stage::Staging);
    }
}

}  // namespace

}  // namespace deployable_visual_test
