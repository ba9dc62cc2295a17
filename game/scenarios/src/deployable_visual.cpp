/*
 * Walks a scripted deployable placement through a fixed chain of stages and logs evidence along
 * the way. The caller arms the run with a staging, feeds it operator observations, passes in the
 * confirmation, then feeds server observations until the last stage. The step methods do nothing
 * outside their own stages, so calling them early or late is harmless to the sequence. They share
 * the current stage and one frame counter, which is restarted wherever a new count begins. A
 * failure is carried only by the returned step and is not remembered, so the caller has to stop on
 * it.
 */
#include "drav_scenarios/deployable_visual.h"

#include "drav_scenarios/state_line.h"

#include <limits>

#include <fmt/format.h>

namespace drav_game_product::acceptance {

namespace {

using DeployableStage = DeployableVisualStage;

constexpr std::uint8_t kPlacementView = 1;
constexpr std::uint8_t kPlacementState = 10;
constexpr std::uint32_t kOperatorCaptureFrame = 30;
// Compared with a strict greater-than, so confirmation is requested from frame 60 onwards.
constexpr std::uint32_t kConfirmAfter = 59;
constexpr std::uint32_t kFabricationCapturePermille = 720;
constexpr std::uint32_t kDeployablePassedFrames = 20;
constexpr std::uint64_t kMinimumParts = 9;
constexpr std::uint64_t kMinimumServiceFields = 3;

// The conversion to float comes before the division, so fractions survive: 1500 becomes 1.5.
// Inputs larger than 16,777,216 in size may already be rounded by the conversion.
float millimetres(std::int32_t value) noexcept {
    return static_cast<float>(value) / 1000.0f;
}

DeployableVisualRun::Step failure() {
    DeployableVisualRun::Step step;
    step.failed = true;
    return step;
}

bool write_deployable_line(drav_host_api::LogSink& log, std::string_view line) {
    return drav_host_api::LogSinkExt::log(log, 1, kDeployableVisualTarget, line).has_value();
}

}  // namespace

// Looks at the proposal from a fixed diagonal offset, whatever its yaw. A proposal at 10000, 2000,
// -5000 gives an eye at 92, 50, 77 and a target at 10, 9, -5.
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
        // The exact match is tested before the prefix, so a service field is never counted as a
        // part as well. Repeated locators count each time, because the minimums are about
        // instances and not distinct models.
        if (locator == kDeployableServiceField) {
            ++evidence.service_fields;
        } else if (locator.starts_with(kDeployableTurretPrefix)) {
            ++evidence.parts;
        }
    }
    return evidence;
}

// Gives progress in thousandths, rounded down: 1 of 3 is 333. A zero total has no meaningful ratio
// and yields no value, which server_frame treats as a failure.
std::optional<std::uint32_t> fabrication_progress_permille(std::uint32_t elapsed,
                                                           std::uint32_t total) noexcept {
    if (total == 0) return std::nullopt;
    constexpr std::uint32_t kMaximum = std::numeric_limits<std::uint32_t>::max();
    // Above 4,294,967 the multiplication by 1000 would wrap and report a small progress. Returning
    // the maximum instead keeps such a value past the capture threshold, whatever the total is.
    if (elapsed > kMaximum / 1000) return kMaximum;
    return elapsed * 1000 / total;
}

std::string deployable_staged_line(
    const drav_scenarios::structure_staging::DeployableVisualStaging& staging) {
    const auto& p = staging.proposal;
    return fmt::format(
        "[deployable-visual] staged scenario=operator-fabrication-v1 player={} serviceNode={} "
        "node={} configuration={} position={},{},{} yaw={} reserved=false",
        staging.player, staging.relay.socket, p.supporting_socket, p.weapon_kind, p.x, p.y, p.z,
        p.yaw);
}

std::string_view state_name(DeployableVisualStage state) noexcept {
    switch (state) {
        case DeployableStage::Staging:
            return "staging";
        case DeployableStage::Waiting:
            return "waiting";
        case DeployableStage::OperatorReady:
            return "operator-ready";
        case DeployableStage::Submitted:
            return "submitted";
        case DeployableStage::Accepted:
            return "accepted";
        case DeployableStage::FabricationCaptured:
            return "fabrication-captured";
        case DeployableStage::Passed:
            return "passed";
    }
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new stage lacks a name.
    return "unknown";
}

bool DeployableVisualRun::set_state(drav_host_api::LogSink& log, DeployableVisualStage next) {
    const DeployableStage previous = state_;
    // The stage changes before the line is written, so a failed write returns false with the run
    // already in the new stage.
    state_ = next;
    return drav_scenarios::write_state_line(log, kDeployableVisualTarget, state_name(previous),
                                            state_name(next));
}

bool DeployableVisualRun::report(drav_host_api::LogSink& log, std::string_view line,
                                 DeployableVisualStage next) {
    // The evidence line goes first, and if it cannot be written the stage stays where it was. A
    // stage change in the log therefore follows its evidence.
    return write_deployable_line(log, line) && set_state(log, next);
}

bool DeployableVisualRun::arm(
    drav_host_api::LogSink& log,
    const drav_scenarios::structure_staging::DeployableVisualStaging& staging) {
    // Arming works only from the first stage, so a running scenario cannot have its staging
    // replaced underneath it.
    if (state_ != DeployableStage::Staging) return false;
    staging_ = staging;
    return report(log, deployable_staged_line(staging), DeployableStage::Waiting);
}

DeployableVisualRun::Step DeployableVisualRun::operator_ready(
    drav_host_api::LogSink& log, const DeployableOperatorObservation& o) {
    if (state_ != DeployableStage::Waiting) return {};
    const auto& p = staging_.proposal;
    // The operator's proposal has to equal the staged one exactly. The coordinates are integers,
    // so no tolerance is needed, and a difference of one unit fails the run.
    if (o.mode != kPlacementView || o.state != kPlacementState || !o.proposal_valid ||
        o.node != p.supporting_socket || o.position != std::array<std::int32_t, 3>{p.x, p.y, p.z} ||
        o.yaw != p.yaw)
        return failure();
    // The ready observation counts as frame 1, so frame 30 is reached on the 29th call of
    // operator_frame.
    frames_ = 1;
    if (!report(log,
                fmt::format("[deployable-visual] operator-ready node={} servicePermille={} "
                            "preview=clear teamCapacity={} liveSimulation=true",
                            o.node, o.service_permille, o.team_capacity),
                DeployableStage::OperatorReady))
        return failure();
    return {};
}

DeployableVisualRun::Step DeployableVisualRun::operator_frame(drav_host_api::LogSink& log,
                                                              const DeployableMeshEvidence& e) {
    if (state_ != DeployableStage::OperatorReady) return {};
    // The counter stops at its maximum. If it wrapped, confirmation would be withdrawn and the
    // capture at frame 30 would run a second time.
    if (frames_ < std::numeric_limits<std::uint32_t>::max()) ++frames_;
    Step step;
    if (frames_ == kOperatorCaptureFrame) {
        // Evidence is judged on this one frame only; meshes that appear later do not rescue the
        // run.
        if (e.parts < kMinimumParts || e.service_fields < kMinimumServiceFields || e.ui_paints == 0)
            return failure();
        if (!write_deployable_line(
                log, fmt::format("[deployable-visual] operator-capture frame={} parts={} "
                                 "serviceFields={} uiPaints={} desktopCapture=false",
                                 kOperatorCaptureFrame, e.parts, e.service_fields, e.ui_paints)))
            return failure();
    }
    // Stays set on later frames until confirmed() moves the run on, so the caller may see the
    // request more than once.
    step.confirm = frames_ > kConfirmAfter;
    return step;
}

DeployableVisualRun::Step DeployableVisualRun::confirmed(drav_host_api::LogSink& log,
                                                         bool confirmation) {
    if (state_ != DeployableStage::OperatorReady) return {};
    if (!confirmation) return failure();
    frames_ = 0;
    if (!report(log,
                "[deployable-visual] request-submitted revision=1 path=ordinary-player-control",
                DeployableStage::Submitted))
        return failure();
    return {};
}

DeployableVisualRun::Step DeployableVisualRun::server_frame(drav_host_api::LogSink& log,
                                                            const DeployableServerObservation& o,
                                                            const DeployableMeshEvidence& e) {
    switch (state_) {
        case DeployableStage::Submitted: {
            if (!o.request_present) return {};
            // Statuses 1 and 2 let the request go on; another status or a refusal ends the run at
            // once, without waiting for an id.
            if ((o.request_status != 1 && o.request_status != 2) || o.request_refused)
                return failure();
            // The id and the deployable may arrive on different frames, so either one missing
            // means wait, not fail.
            if (!o.accepted_id || !o.deployable) return {};
            accepted_ = *o.accepted_id;
            if (!report(log,
                        fmt::format("[deployable-visual] request-accepted revision=1 "
                                    "deployable={} replicated=true",
                                    *accepted_),
                        DeployableStage::Accepted))
                return failure();
            return {};
        }
        case DeployableStage::Accepted: {
            // Once accepted, the deployable has to stay present; the same absence was tolerated
            // one stage earlier.
            if (!o.deployable) return failure();
            const auto progress = fabrication_progress_permille(o.deployable->fabrication_elapsed,
                                                                o.deployable->fabrication_total);
            if (!progress) return failure();
            // Both conditions must hold on the same frame. Service fields and paints are logged
            // here but not required, unlike in the operator capture.
            if (*progress < kFabricationCapturePermille || e.parts < kMinimumParts) return {};
            frames_ = 0;
            if (!report(log,
                        fmt::format("[deployable-visual] fabrication-capture deployable={} "
                                    "progressPermille={} lifecycle={} parts={} serviceFields={} "
                                    "uiPaints={} desktopCapture=false",
                                    *accepted_, *progress, o.deployable->lifecycle, e.parts,
                                    e.service_fields, e.ui_paints),
                        DeployableStage::FabricationCaptured))
                return failure();
            return {};
        }
        case DeployableStage::FabricationCaptured: {
            ++frames_;
            // The counter was zeroed at the capture, so the pass is reported on the 20th call
            // after it. Equality makes that a single attempt.
            if (frames_ == kDeployablePassedFrames &&
                !report(log,
                        "[deployable-visual] scenario-passed request=true operator=true "
                        "heatmap=true ghost=true fabrication=true compiledParts=true "
                        "replicated=true",
                        DeployableStage::Passed))
                return failure();
            return {};
        }
        default:
            return {};
    }
}

}  // namespace drav_game_product::acceptance
