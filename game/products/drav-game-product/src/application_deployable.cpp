// The deployable placement run inside the application: configured once the hosted server has
// staged a healthy relay and a placement proposal; then the player's operator is put on the
// proposal and its placement confirmed through the ordinary player control, and the server's
// answer, the replicated turret and its fabrication are watched on the published frame.
#include "application_log.h"
#include "drav_game_product/acceptance.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/world_presentation/replay.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/strategic_state.h"
#include "drav_server/rendered/authority.h"

#include <algorithm>
#include <vector>

namespace drav_game_product {

namespace {

constexpr std::uint32_t kDeployableScenarioFailed = 84;
// Only the first 24 roster rows and, with the next constant, the first 36 deployables are
// searched. A longer list is cut short without failing the run.
constexpr std::size_t kMaxRosterRows = 24;
constexpr std::size_t kMaxDeployables = 36;

// Used both for the validity test in configure and for the camera handed to the application, so
// the camera that was tested is the one that gets used.
drav_presentation::Camera camera_of(const acceptance::DeployableVisualCamera& planned) {
    drav_presentation::Camera camera;
    camera.eye = {planned.eye[0], planned.eye[1], planned.eye[2]};
    camera.target = {planned.target[0], planned.target[1], planned.target[2]};
    camera.vertical_fov_degrees = planned.vertical_fov_degrees;
    camera.near_clip = planned.near_clip;
    camera.far_clip = planned.far_clip;
    return camera;
}

// The roster row whose actor names `player` ("player-", an optional "+", decimal digits).
const drav_protocol::StrategicShip* roster_row(const drav_protocol::StrategicState& state,
                                               std::uint8_t player) {
    const auto ships = state.ships();
    // The smaller of the two sizes bounds the loop, so a player listed beyond the cap is reported
    // as having no row.
    for (std::size_t i = 0; i < std::min(ships.size(), kMaxRosterRows); ++i) {
        if (world_presentation::replay::strategic_actor_player(ships[i].fields().actor.as_str()) ==
            player)
            return &ships[i];
    }
    return nullptr;
}

// Reduces the published frame to its mesh asset names and the number of interface commands. The
// names are views into the frame and not copies, so they are used up within this call while the
// frame is still there.
acceptance::DeployableMeshEvidence mesh_evidence(
    const drav_presentation::PresentationFrame& frame) {
    std::vector<std::string_view> locators;
    locators.reserve(frame.meshes.size());
    for (const auto& mesh : frame.meshes)
        locators.push_back(mesh.asset.as_str());
    return acceptance::deployable_mesh_evidence(locators, frame.ui.commands().size());
}

}  // namespace

// Run and camera are set last, after the camera has proved valid and the staged line has been
// written. A false return leaves both unchanged, so the scenario still counts as not staged.
bool DeployableVisualAcceptance::configure(drav_host_api::LogSink& log,
                                           const drav_runtime::DeployableVisualStaging& staging) {
    const auto planned = acceptance::deployable_visual_camera(staging.proposal);
    if (!camera_of(planned).is_valid()) return false;
    if (!application_log::write(log, 1, acceptance::kDeployableVisualTarget,
                                acceptance::deployable_staged_line(staging)))
        return false;
    acceptance::DeployableVisualRun configured;
    configured.staging = staging;
    run = configured;
    camera = planned;
    return true;
}

// Gives no camera until configure has stored one.
std::optional<drav_presentation::Camera> GameApplication::deployable_camera() const {
    if (!scenarios_.deployable || !scenarios_.deployable->camera) return std::nullopt;
    return camera_of(*scenarios_.deployable->camera);
}

// The caller must have checked that the scenario is set, because it is dereferenced directly.
std::expected<void, std::uint32_t> GameApplication::stage_deployable_visual_acceptance(
    drav_host_api::ProductHost& host) {
    auto& scenario = *scenarios_.deployable;
    if (!hosted_) return std::unexpected(kDeployableScenarioFailed);
    const auto staged = hosted_->enable_deployable_visual_acceptance();
    // The order of the test matters: configure runs, and the staging is dereferenced, only when
    // the server really returned one.
    if (!staged || !scenario.configure(host, *staged))
        return std::unexpected(kDeployableScenarioFailed);
    return {};
}

// Covers the run up to the confirmed placement: it stages, puts the operator on the proposal and
// then confirms. Each call takes at most one of these steps, so published frames can come between
// them. The stages after submission belong to advance_deployable_visual_acceptance.
std::expected<void, std::uint32_t> GameApplication::prepare_deployable_visual_acceptance(
    drav_host_api::ProductHost& host) {
    if (!scenarios_.deployable) return {};
    if (!scenarios_.deployable->run) {
        // The proposal is made for the player's ship: the staging waits for the match to be
        // played with that ship in play.
        const auto& view = received_;
        const auto* ship = view.local_player_known ? view.ship_of(view.local_player) : nullptr;
        if (view.lobby_phase != 1 || ship == nullptr || !ship->present || ship->out_of_play)
            return {};
        if (auto staged = stage_deployable_visual_acceptance(host); !staged) return staged;
        return {};
    }
    auto& run = *scenarios_.deployable->run;
    using Stage = acceptance::DeployableVisualStage;
    // Any later stage is left alone here, so the operator is not moved and the placement is not
    // confirmed again.
    if (run.stage != Stage::Waiting && run.stage != Stage::OperatorReady) return {};
    const auto* strategic = relay_->receiver().latest_strategic_state()
                                ? &*relay_->receiver().latest_strategic_state()
                                : nullptr;
    const auto received = relay_->received();
    // A missing strategic state, or a local player other than the one the proposal was staged for,
    // makes the run wait without failing.
    if (strategic == nullptr || !received.local_player_known ||
        received.local_player != run.staging.player)
        return {};
    const auto* arena = owner_.current ? &owner_.current->arena.data : nullptr;
    const auto& proposal = run.staging.proposal;
    auto& control = controls_.deployable;
    auto& p = placement_;

    // A step without a line counts as written. The callers test the step's failed flag first, so a
    // failing step's line is not logged.
    const auto write = [&](const std::optional<std::string>& line) {
        return !line || application_log::write(host, 1, acceptance::kDeployableVisualTarget, *line);
    };

    if (run.stage == Stage::Waiting) {
        // The operator on the staged proposal, the relay at the player's roster row; the live
        // composition keeps the point, the yaw and the configuration from here on.
        const auto* row = roster_row(*strategic, run.staging.player);
        // By now the strategic state has arrived, so a missing roster row or arena is treated as a
        // failure and not as something to wait for.
        if (row == nullptr || arena == nullptr) return std::unexpected(kDeployableScenarioFailed);
        // The proposal is written to two places, the application's placement and the deployable
        // control. They must hold the same point, height, yaw and weapon kind, or the preview and
        // the request would differ.
        p.point = {proposal.x, proposal.z};
        p.y = proposal.y;
        p.yaw = proposal.yaw;
        p.kind = proposal.weapon_kind;
        control.preview_active = true;
        control.configuration = proposal.weapon_kind;
        control.x = proposal.x;
        control.y = proposal.y;
        control.z = proposal.z;
        control.yaw = proposal.yaw;
        // The roster row carries the ship's position in millimetres already.
        control.operator_position =
            game_controls::OperatorPosition{row->fields().x, row->fields().z};
        // These two calls come after the control's fields are filled and before the observation is
        // made, because the observation reads the surface that publishing leaves behind.
        control.update_support_height(arena);
        control.publish_surface(true, run.staging.player, strategic, arena);
        const auto& s = control.surface;
        // Filled from the published surface and not from the proposal, so the run judges what the
        // player control made of the staged values.
        acceptance::DeployableOperatorObservation o;
        o.mode = s.active;
        o.state = s.status;
        // A proposal counts as valid when the surface names a grid node for it.
        o.proposal_valid = s.grid_node_present != 0;
        o.node = s.grid_node;
        o.position = {s.x, s.y, s.z};
        o.yaw = s.yaw;
        o.service_permille = s.service;
        o.team_capacity = s.team_capacity;
        const auto step = run.operator_ready(o);
        if (step.failed || !write(step.line)) return std::unexpected(kDeployableScenarioFailed);
        return {};
    }

    // Reached only in the OperatorReady stage, because the Waiting branch above always returns.
    // The run sees the published frame's meshes and decides whether it is time to confirm.
    const auto step = run.operator_frame(mesh_evidence(presentation()));
    if (step.failed || !write(step.line)) return std::unexpected(kDeployableScenarioFailed);
    // Without a confirm the stage is tried again with the next frame's meshes.
    if (!step.confirm) return {};
    const bool confirmed = controls_.confirm_deployable_visual_acceptance();
    // The control's request is copied only after a successful confirmation. Record and state are
    // set together, so a pending place state always comes with the request it belongs to.
    if (confirmed) {
        // The confirmed request travels as the player's ordinary deployable request.
        const auto& r = control.request;
        p.pending =
            DeployableRequestRecord{r.sequence, r.x, r.z, r.yaw, r.grid_node, r.configuration};
        p.pending_state = kDeployablePlace;
    }
    // The run is told of the outcome either way, so a refused confirmation is also judged there
    // and can log its own line.
    const auto answered = run.confirmed(confirmed);
    if (answered.failed || !write(answered.line)) return std::unexpected(kDeployableScenarioFailed);
    return {};
}

// Follows the placement after it has been submitted: it reads the server's answer from the
// player's roster row, finds the deployable by its id and passes both to the run with the
// published meshes. Outside the three stages tested below it does nothing.
std::expected<void, std::uint32_t> GameApplication::advance_deployable_visual_acceptance(
    drav_host_api::ProductHost& host) {
    if (!scenarios_.deployable || !scenarios_.deployable->run) return {};
    auto& run = *scenarios_.deployable->run;
    using Stage = acceptance::DeployableVisualStage;
    if (run.stage != Stage::Submitted && run.stage != Stage::Accepted &&
        run.stage != Stage::FabricationCaptured)
        return {};
    const auto& latest = relay_->receiver().latest_strategic_state();
    if (!latest) return {};

    acceptance::DeployableServerObservation o;
    // Starts from the id accepted earlier, so the deployable can still be followed when the roster
    // row no longer carries the answer.
    std::optional<std::uint64_t> id = run.accepted;
    if (const auto* row = roster_row(*latest, run.staging.player)) {
        if (const auto& result = row->fields().deployable_control) {
            o.request_present = true;
            o.request_status = result->status;
            // A status of 1 with a deployable id counts as accepted, 3 and above as refused. A
            // status of 2 sets neither and is passed on only as the status itself.
            o.request_refused = result->status >= 3;
            if (result->status == 1 && result->first_deployable) {
                o.accepted_id = result->first_deployable;
                // An id that is already known is kept. When the answer has just arrived, its id is
                // used at once, so the deployable is looked for in the same call.
                if (!id) id = result->first_deployable;
            }
        }
    }
    if (id) {
        const auto deployables = latest->deployables();
        for (std::size_t i = 0; i < std::min(deployables.size(), kMaxDeployables); ++i) {
            const auto& f = deployables[i].fields();
            // Negative ids are dropped before the cast, since -1 would become the largest unsigned
            // 64-bit value and could be compared as a real id.
            if (f.id < 0 || static_cast<std::uint64_t>(f.id) != *id) continue;
            // Negative fabrication figures are raised to 0 before they become unsigned: -5 gives 0
            // and 120 stays 120. When no deployable matches, the field stays empty and the run
            // sees that there is none yet.
            o.deployable = acceptance::DeployableServerObservation::Deployable{
                static_cast<std::uint32_t>(std::max(f.fabrication, 0)),
                static_cast<std::uint32_t>(std::max(f.fabrication_required, 0)), f.lifecycle};
            break;
        }
    }
    // The run gets an observation on each call in these stages, even when the row or the
    // deployable was not found.
    const auto step = run.server_frame(o, mesh_evidence(presentation()));
    // Tested before the line is written, so a failing step ends the run without logging its line.
    if (step.failed) return std::unexpected(kDeployableScenarioFailed);
    if (step.line &&
        !application_log::write(host, 1, acceptance::kDeployableVisualTarget, *step.line))
        return std::unexpected(kDeployableScenarioFailed);
    return {};
}

}  // namespace drav_game_product
