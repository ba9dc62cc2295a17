// The deployable placement check over scripted observations; its lines against
// tools/oracles/acceptance_lines.py.

#include "drav_scenarios/deployable_visual.h"
#include "acceptance_oracle.h"

#include <gtest/gtest.h>

#include <sstream>

#include <fmt/format.h>

namespace deployable_visual_test {

namespace {

using namespace drav_game_product::acceptance;
using Stage = DeployableVisualStage;

drav_runtime::DeployableVisualStaging staging() {
    drav_runtime::DeployableVisualStaging s;
    s.relay.socket = 6;
    s.proposal = drav_runtime::DeployablePlacementProposal{-412500, 3250, 90125, -90000, 6, 0};
    s.player = 3;
    return s;
}

DeployableOperatorObservation placed(const drav_runtime::DeployableVisualStaging& s) {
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

constexpr DeployableMeshEvidence kFull{12, 3, 40};

TEST(DeployableVisual, FabricationProgress) {
    EXPECT_EQ(fabrication_progress_permille(90, 180), 500u);
    EXPECT_EQ(fabrication_progress_permille(4294967, 4294967), 1000u);
    EXPECT_EQ(fabrication_progress_permille(4294968, 180), 4294967295u);
    EXPECT_EQ(fabrication_progress_permille(4294968, 1), 4294967295u);
    EXPECT_EQ(fabrication_progress_permille(0, 180), 0u);
    EXPECT_EQ(fabrication_progress_permille(10, 0), std::nullopt);
}

TEST(DeployableVisual, CameraAndMeshEvidence) {
    const auto camera = deployable_visual_camera(staging().proposal);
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
    EXPECT_EQ(evidence.parts, 3u);
    EXPECT_EQ(evidence.service_fields, 1u);
    EXPECT_EQ(evidence.ui_paints, 7u);
}

TEST(DeployableVisual, TheWholeRunAndItsLines) {
    DeployableVisualRun run;
    run.staging = staging();
    std::vector<std::string> lines;
    std::vector<std::uint32_t> at;  // frame of each line, counting from the ready frame
    std::uint32_t frame = 1;
    const auto take = [&](const DeployableVisualRun::Step& step) {
        EXPECT_FALSE(step.failed);
        if (step.line) {
            lines.push_back(*step.line);
            at.push_back(frame);
        }
    };
    take(run.operator_ready(placed(run.staging)));
    ASSERT_EQ(run.stage, Stage::OperatorReady);
    for (;;) {
        ++frame;
        const auto step = run.operator_frame(kFull);
        take(step);
        if (step.confirm) {
            take(run.confirmed(true));
            break;
        }
        ASSERT_LT(frame, 100u);
    }
    EXPECT_EQ(run.stage, Stage::Submitted);
    // Nothing yet, then the request stands, then it is accepted before the list holds it.
    DeployableServerObservation server;
    take(run.server_frame(server, kFull));
    server.request_present = true;
    server.request_status = 1;
    take(run.server_frame(server, kFull));
    server.request_status = 2;
    server.accepted_id = 41;
    take(run.server_frame(server, kFull));
    EXPECT_EQ(run.stage, Stage::Submitted);
    server.deployable = DeployableServerObservation::Deployable{100, 180, 1};
    ++frame;
    take(run.server_frame(server, kFull));
    EXPECT_EQ(run.stage, Stage::Accepted);
    // Below 720 permille, then too few parts, then the capture.
    server.deployable->fabrication_elapsed = 129;  // 716
    take(run.server_frame(server, kFull));
    server.deployable->fabrication_elapsed = 130;  // 722
    take(run.server_frame(server, DeployableMeshEvidence{8, 3, 1}));
    EXPECT_EQ(run.stage, Stage::Accepted);
    ++frame;
    const std::uint32_t capture_frame = frame;
    take(run.server_frame(server, kFull));
    for (int i = 0; i < 25; ++i) {
        ++frame;
        take(run.server_frame(server, kFull));
    }
    EXPECT_EQ(run.stage, Stage::Passed);
    ASSERT_EQ(at.size(), 6u);
    EXPECT_EQ(at[0], 1u);
    EXPECT_EQ(at[1], 30u);
    EXPECT_EQ(at[2], 60u);
    EXPECT_EQ(at[5], capture_frame + 20);
    const auto& p = run.staging.proposal;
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
    lines.push_back(deployable_staged_line(run.staging));
    EXPECT_EQ(lines, expected);
}

TEST(DeployableVisual, FailuresDoNotWait) {
    // The operator not on the staged proposal.
    struct Row {
        std::string_view name;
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
        DeployableVisualRun run;
        run.staging = staging();
        DeployableOperatorObservation o = placed(run.staging);
        row.change(o);
        EXPECT_TRUE(run.operator_ready(o).failed) << row.name;
    }
    // Short evidence on the 30th frame fails there and then.
    DeployableVisualRun short_run;
    short_run.staging = staging();
    ASSERT_FALSE(short_run.operator_ready(placed(short_run.staging)).failed);
    for (int frame = 2; frame < 30; ++frame)
        EXPECT_FALSE(short_run.operator_frame(DeployableMeshEvidence{}).failed) << frame;
    EXPECT_TRUE(short_run.operator_frame(DeployableMeshEvidence{9, 2, 1}).failed);
    // A refused confirmation.
    DeployableVisualRun refused;
    refused.stage = Stage::OperatorReady;
    EXPECT_TRUE(refused.confirmed(false).failed);
    // Request statuses, refusals, a lost deployable and a total of zero.
    DeployableVisualRun server;
    server.stage = Stage::Submitted;
    DeployableServerObservation o;
    o.request_present = true;
    o.request_status = 3;
    EXPECT_TRUE(server.server_frame(o, kFull).failed);
    o.request_status = 1;
    o.request_refused = true;
    EXPECT_TRUE(server.server_frame(o, kFull).failed);
    server.stage = Stage::Accepted;
    server.accepted = 5;
    EXPECT_TRUE(server.server_frame(DeployableServerObservation{}, kFull).failed);
    DeployableServerObservation zero;
    zero.deployable = DeployableServerObservation::Deployable{10, 0, 1};
    EXPECT_TRUE(server.server_frame(zero, kFull).failed);
}

}  // namespace

}  // namespace deployable_visual_test
