#include "drav_scenarios/deployable_visual.h"

#include <limits>

#include <fmt/format.h>

namespace drav_game_product::acceptance {

namespace {

using Stage = DeployableVisualStage;

constexpr std::uint8_t kPlacementView = 1;
constexpr std::uint8_t kPlacementState = 10;
constexpr std::uint32_t kOperatorCaptureFrame = 30;
constexpr std::uint32_t kConfirmAfter = 59;
constexpr std::uint32_t kFabricationCapturePermille = 720;
constexpr std::uint32_t kPassedFrames = 20;
constexpr std::uint64_t kMinimumParts = 9;
constexpr std::uint64_t kMinimumServiceFields = 3;

float millimetres(std::int32_t value) noexcept {
    return static_cast<float>(value) / 1000.0f;
}

DeployableVisualRun::Step failure() {
    DeployableVisualRun::Step step;
    step.failed = true;
    return step;
}

}  // namespace

DeployableVisualCamera deployable_visual_camera(
    const drav_runtime::DeployablePlacementProposal& proposal) noexcept {
    const float x = millimetres(proposal.x);
    const float y = millimetres(proposal.y);
    const float z = millimetres(proposal.z);
    DeployableVisualCamera camera;
    camera.eye = {x + 82.0f, y + 48.0f, z + 82.0f};
    camera.target = {x, y + 7.0f, z};
    return camera;
}

DeployableMeshEvidence deployable_mesh_evidence(std::span<const std::string_view> model_locators,
                                                std::uint64_t ui_paints) noexcept {
    DeployableMeshEvidence evidence;
    evidence.ui_paints = ui_paints;
    for (const std::string_view locator : model_locators) {
        if (locator == kDeployableServiceField) {
            ++evidence.service_fields;
        } else if (locator.starts_with(kDeployableTurretPrefix)) {
            ++evidence.parts;
        }
    }
    return evidence;
}

std::optional<std::uint32_t> fabrication_progress_permille(std::uint32_t elapsed,
                                                           std::uint32_t total) noexcept {
    if (total == 0) return std::nullopt;
    constexpr std::uint32_t kMaximum = std::numeric_limits<std::uint32_t>::max();
    if (elapsed > kMaximum / 1000) return kMaximum;
    return elapsed * 1000 / total;
}

std::string deployable_staged_line(const drav_runtime::DeployableVisualStaging& staging) {
    const auto& p = staging.proposal;
    return fmt::format(
        "[deployable-visual] staged scenario=operator-fabrication-v1 player={} serviceNode={} "
        "node={} configuration={} position={},{},{} yaw={} reserved=false",
        staging.player, staging.relay.socket, p.supporting_socket, p.weapon_kind, p.x, p.y, p.z,
        p.yaw);
}

DeployableVisualRun::Step DeployableVisualRun::operator_ready(
    const DeployableOperatorObservation& o) {
    if (stage != Stage::Waiting) return {};
    const auto& p = staging.proposal;
    if (o.mode != kPlacementView || o.state != kPlacementState || !o.proposal_valid ||
        o.node != p.supporting_socket || o.position != std::array<std::int32_t, 3>{p.x, p.y, p.z} ||
        o.yaw != p.yaw)
        return failure();
    Step step;
    step.line = fmt::format(
        "[deployable-visual] operator-ready node={} servicePermille={} preview=clear "
        "teamCapacity={} liveSimulation=true",
        o.node, o.service_permille, o.team_capacity);
    stage = Stage::OperatorReady;
    frames = 1;
    return step;
}

DeployableVisualRun::Step DeployableVisualRun::operator_frame(const DeployableMeshEvidence& e) {
    if (stage != Stage::OperatorReady) return {};
    if (frames < std::numeric_limits<std::uint32_t>::max()) ++frames;
    Step step;
    if (frames == kOperatorCaptureFrame) {
        if (e.parts < kMinimumParts || e.service_fields < kMinimumServiceFields || e.ui_paints == 0)
            return failure();
        step.line = fmt::format(
            "[deployable-visual] operator-capture frame={} parts={} serviceFields={} uiPaints={} "
            "desktopCapture=false",
            kOperatorCaptureFrame, e.parts, e.service_fields, e.ui_paints);
    }
    step.confirm = frames > kConfirmAfter;
    return step;
}

DeployableVisualRun::Step DeployableVisualRun::confirmed(bool confirmation) {
    if (stage != Stage::OperatorReady) return {};
    if (!confirmation) return failure();
    Step step;
    step.line = "[deployable-visual] request-submitted revision=1 path=ordinary-player-control";
    stage = Stage::Submitted;
    frames = 0;
    return step;
}

DeployableVisualRun::Step DeployableVisualRun::server_frame(const DeployableServerObservation& o,
                                                            const DeployableMeshEvidence& e) {
    Step step;
    switch (stage) {
        case Stage::Submitted: {
            if (!o.request_present) return step;
            if ((o.request_status != 1 && o.request_status != 2) || o.request_refused)
                return failure();
            if (!o.accepted_id || !o.deployable) return step;
            accepted = *o.accepted_id;
            step.line = fmt::format(
                "[deployable-visual] request-accepted revision=1 deployable={} replicated=true",
                *accepted);
            stage = Stage::Accepted;
            return step;
        }
        case Stage::Accepted: {
            if (!o.deployable) return failure();
            const auto progress = fabrication_progress_permille(o.deployable->fabrication_elapsed,
                                                                o.deployable->fabrication_total);
            if (!progress) return failure();
            if (*progress < kFabricationCapturePermille || e.parts < kMinimumParts) return step;
            step.line = fmt::format(
                "[deployable-visual] fabrication-capture deployable={} progressPermille={} "
                "lifecycle={} parts={} serviceFields={} uiPaints={} desktopCapture=false",
                *accepted, *progress, o.deployable->lifecycle, e.parts, e.service_fields,
                e.ui_paints);
            stage = Stage::FabricationCaptured;
            frames = 0;
            return step;
        }
        case Stage::FabricationCaptured: {
            ++frames;
            if (frames == kPassedFrames) {
                step.line =
                    "[deployable-visual] scenario-passed request=true operator=true heatmap=true "
                    "ghost=true fabrication=true compiledParts=true replicated=true";
                stage = Stage::Passed;
            }
            return step;
        }
        default:
            return step;
    }
}

}  // namespace drav_game_product::acceptance
