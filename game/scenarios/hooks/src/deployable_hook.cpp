// The deployable placement run as a scenario hook: the staging run armed on the hosted server, the
// operator put on the proposal and its placement confirmed through the game's actions, and the
// frame's observations gathered from the received strategic state and the published frame.
#include "drav_scenario_hooks/deployable_hook.h"

#include "drav_game_product/arena_owner.h"
#include "drav_game_product/game_controls/deployable_operator.h"
#include "drav_game_product/live_command_shape.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/relay_view.h"
#include "drav_game_product/world_presentation/replay.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/strategic_state.h"
#include "drav_scenario_hooks/structure_authority_runs.h"
#include "drav_scenarios/deployable_visual.h"
#include "drav_server/rendered/authority.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace drav_scenario_hooks {
namespace {

namespace acceptance = drav_game_product::acceptance;
using drav_game_product::RuntimeView;
using drav_game_product::ScenarioActions;
using Stage = acceptance::DeployableVisualStage;

// Limits on how far the received lists are scanned. Entries beyond them are not looked at: with 24
// rows, positions 0 to 23 are searched, and a player listed at position 24 counts as absent.
constexpr std::size_t kMaxRosterRows = 24;
constexpr std::size_t kMaxDeployables = 36;

// The roster row whose actor names `player` ("player-", an optional "+", decimal digits).
const drav_protocol::StrategicShip* roster_row(const drav_protocol::StrategicState& state,
                                               std::uint8_t player) {
    const auto ships = state.ships();
    for (std::size_t i = 0; i < std::min(ships.size(), kMaxRosterRows); ++i) {
        if (drav_game_product::world_presentation::replay::strategic_actor_player(
                ships[i].fields().actor.as_str()) == player)
            return &ships[i];
    }
    // The callers treat a missing row differently: prepare_command fails the run, while on_tick
    // merely leaves the request fields of its observation unset.
    return nullptr;
}

// The locators are views into the frame's own asset names, so they must not outlive this call. The
// number of UI commands goes along with them as a second input to the evidence.
acceptance::DeployableMeshEvidence mesh_evidence(
    const drav_presentation::PresentationFrame& frame) {
    std::vector<std::string_view> locators;
    locators.reserve(frame.meshes.size());
    for (const auto& mesh : frame.meshes)
        locators.push_back(mesh.asset.as_str());
    return acceptance::deployable_mesh_evidence(locators, frame.ui.commands().size());
}

}  // namespace

// The run's stage decides which method acts on a frame; server_run and camera are empty until
// stage has filled them.
struct DeployableHook::State {
    acceptance::DeployableVisualRun run;
    // The hosted half, shared with its hook on the server: armed with the staging.
    std::shared_ptr<structure_staging::DeployableAuthorityRun> server_run;
    // Placed with the staging.
    std::optional<acceptance::DeployableVisualCamera> camera;
};

DeployableHook::DeployableHook() : RunHook(kHostedRun), state_(std::make_unique<State>()) {}

// Defined here because deleting State through the unique_ptr needs its complete type.
DeployableHook::~DeployableHook() = default;

const acceptance::DeployableVisualRun& DeployableHook::run() const noexcept {
    return state_->run;
}

// The server is armed first because its run supplies the staging, and the proposal in that staging
// places the camera. The camera is stored only after the run has been armed, so a failed staging
// never shows one.
std::expected<void, std::uint32_t> DeployableHook::stage(ScenarioActions& actions) {
    auto* server = actions.hosted_server();
    if (server == nullptr) return failed();
    auto armed = structure_staging::arm_deployable_visual(*server, actions.host());
    if (!armed) return failed();
    state_->server_run = std::move(*armed);
    const auto& staged = *state_->server_run->staging();
    const auto planned = acceptance::deployable_visual_camera(staged.proposal);
    // The plan is a plain value that cannot be empty, so this validity test is the only guard
    // against a proposal that gives no usable view.
    if (!planned_camera(planned).is_valid()) return failed();
    if (!state_->run.arm(actions.host(), staged)) return failed();
    state_->camera = planned;
    return {};
}

// Handles the stages up to the confirmed placement: Staging, Waiting and OperatorReady. The
// Submitted, Accepted and FabricationCaptured stages belong to on_tick. Each call does the work of
// one stage and returns, so placing the operator and confirming fall on separate calls.
std::expected<void, std::uint32_t> DeployableHook::prepare_command(const RuntimeView& view,
                                                                   ScenarioActions& actions) {
    if (state_->run.state() == Stage::Staging) {
        // The proposal is made for the player's ship: the staging waits for the match to be
        // played with that ship in play.
        const auto& received = view.received;
        const auto* ship =
            received.local_player_known ? received.ship_of(received.local_player) : nullptr;
        if (received.lobby_phase != 1 || ship == nullptr || !ship->present || ship->out_of_play)
            return {};
        // Staging uses up the whole call; the operator is placed on a later one at the earliest.
        return stage(actions);
    }
    if (state_->run.state() != Stage::Waiting && state_->run.state() != Stage::OperatorReady)
        return {};
    const auto& latest = view.relay.receiver().latest_strategic_state();
    const auto received = view.relay.received();
    const std::uint8_t player = state_->run.staging().player;
    // Still a wait and not a failure: the state may not have arrived, or the local player may not
    // yet be known as the one the proposal was staged for.
    if (!latest || !received.local_player_known || received.local_player != player) return {};
    auto& log = actions.host();

    if (state_->run.state() == Stage::Waiting) {
        // The operator on the staged proposal, the relay at the player's roster row; the live
        // composition keeps the point, the yaw and the configuration from here on.
        const auto* row = roster_row(*latest, player);
        // With a state received and the player known, a missing roster row is no longer waited
        // for: it fails the run at once, as does a missing arena.
        if (row == nullptr || view.arena == nullptr) return failed();
        const auto& proposal = state_->run.staging().proposal;
        // The roster row carries the ship's position in millimetres already.
        const auto& s =
            actions.place_operator({proposal.x, proposal.y, proposal.z, proposal.yaw,
                                    proposal.weapon_kind, row->fields().x, row->fields().z},
                                   player);
        // Filled from the operator state that place_operator returned, not from the proposal, so
        // the run can compare what the game made of the request with what was staged.
        acceptance::DeployableOperatorObservation o;
        o.mode = s.active;
        o.state = s.status;
        o.proposal_valid = s.grid_node_present != 0;
        o.node = s.grid_node;
        o.position = {s.x, s.y, s.z};
        o.yaw = s.yaw;
        o.service_permille = s.service;
        o.team_capacity = s.team_capacity;
        if (state_->run.operator_ready(log, o).failed) return failed();
        return {};
    }

    // Called on each OperatorReady frame with the meshes and UI just published. The run answers
    // confirm when it wants the placement made; until then the frame ends without action.
    const auto step = state_->run.operator_frame(log, mesh_evidence(view.published));
    if (step.failed) return failed();
    if (!step.confirm) return {};
    // confirm_placement runs first, as the argument, and its result goes straight to the run. A
    // refusal by either the operator or the run therefore surfaces in this one check.
    if (state_->run.confirmed(log, actions.confirm_placement()).failed) return failed();
    return {};
}

// Answers Taken without touching the command, so whatever the command holds on entry stays in it.
std::expected<drav_game_product::CommandUse, std::uint32_t> DeployableHook::shape_command(
    const RuntimeView&, ScenarioActions&, drav_game_product::LiveCommand&) {
    return drav_game_product::CommandUse::Taken;
}

// Gathers what the server reports about the request and the deployable, and hands it to the run
// with the frame's meshes. Missing parts are left unset in the observation, for the run to judge.
std::expected<void, std::uint32_t> DeployableHook::on_tick(const RuntimeView& view,
                                                           ScenarioActions& actions) {
    if (state_->run.state() != Stage::Submitted && state_->run.state() != Stage::Accepted &&
        state_->run.state() != Stage::FabricationCaptured)
        return {};
    const auto& latest = view.relay.receiver().latest_strategic_state();
    if (!latest) return {};

    acceptance::DeployableServerObservation o;
    // The id the run has already accepted takes precedence. Without one, the id in the player's
    // row is used at once, so the deployable can be found in the same frame in which the
    // acceptance arrives.
    std::optional<std::uint64_t> id = state_->run.accepted();
    if (const auto* row = roster_row(*latest, state_->run.staging().player)) {
        if (const auto& result = row->fields().deployable_control) {
            o.request_present = true;
            o.request_status = result->status;
            // Status 1 with an id counts as accepted and 3 or above as refused. A status of 2 sets
            // neither: the run then sees only that a request is present, and its status.
            o.request_refused = result->status >= 3;
            if (result->status == 1 && result->first_deployable) {
                o.accepted_id = result->first_deployable;
                if (!id) id = result->first_deployable;
            }
        }
    }
    if (id) {
        const auto deployables = latest->deployables();
        for (std::size_t i = 0; i < std::min(deployables.size(), kMaxDeployables); ++i) {
            const auto& f = deployables[i].fields();
            // Negative ids are dropped before the conversion, since as an unsigned number one
            // would become a huge value that could equal a real id.
            if (f.id < 0 || static_cast<std::uint64_t>(f.id) != *id) continue;
            // Both counters are raised to at least 0 before the unsigned cast: a fabrication of -1
            // is reported as 0 and not as 4294967295.
            o.deployable = acceptance::DeployableServerObservation::Deployable{
                static_cast<std::uint32_t>(std::max(f.fabrication, 0)),
                static_cast<std::uint32_t>(std::max(f.fabrication_required, 0)), f.lifecycle};
            break;
        }
    }
    // Called even when no row or deployable was found, so the run also gets to see the frames in
    // which the server reports nothing.
    if (state_->run.server_frame(actions.host(), o, mesh_evidence(view.published)).failed)
        return failed();
    return {};
}

std::optional<drav_presentation::Camera> DeployableHook::camera() const {
    if (!state_->camera) return std::nullopt;
    return planned_camera(*state_->camera);
}

}  // namespace drav_scenario_hooks
