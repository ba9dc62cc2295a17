// The underpass view suite as a scenario hook: the arming read from the arena's first relay
// underpass, the placements carried out on the hosted server, the rebase on the relay's latest
// authoritative frame, and the frame's observation gathered from the world presentation.
#include "drav_scenario_hooks/underpass_camera_hook.h"
#include "held_command.h"

#include "drav_game_product/arena_owner.h"
#include "drav_game_product/game_controls/game_controls.h"
#include "drav_game_product/live_controls.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/world_presentation/sampled_ship.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/snapshot.h"
#include "drav_scenario_hooks/ship_relocation.h"
#include "drav_server/rendered/authority.h"

#include <arena_data/collision_query.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace drav_scenario_hooks {
namespace {

namespace acceptance = drav_game_product::acceptance;
namespace sampled_ship = drav_game_product::world_presentation::sampled_ship;
using drav_game_product::CommandUse;
using drav_game_product::RuntimeView;
using drav_game_product::ScenarioActions;
using State = drav_game_product::UnderpassCameraState;

// Puts the local ship, and sometimes its locked target, at a series of poses and checks how the
// match camera behaves there. The command step waits for a lock, arms the suite from the arena,
// and then asks it for a placement on each later command. The relay step acts while the run is
// rebasing and the tick step while it is flying, so the state in run_ decides which callback does
// work. Each public callback wraps a private step and marks the run failed when that step returns
// an error. Report lines collect in suite.pending and leave through flush.
constexpr std::string_view kUnderpassTarget = "underpass-camera";

}  // namespace

// Arming is refused without a hosted server and on one that reports lan(). Bots are suspended on
// the server's own runtime, and this hook does not resume them.
bool UnderpassCameraHook::arm_hosted(const RuntimeView&, ScenarioActions& actions) {
    auto* server = actions.hosted_server();
    if (server == nullptr || server->lan()) return false;
    server->runtime.bots_suspended = true;
    return true;
}

// Sends the queued lines in order and stops at the first one that is not loggable or that the sink
// refuses. Lines after it are lost, because the queue was emptied before the loop began.
bool UnderpassCameraHook::flush(drav_host_api::LogSink& log) {
    auto& suite = run_.suite();
    // The queue is moved into a local and then cleared, since a moved-from vector is valid but not
    // guaranteed to be empty.
    auto lines = std::move(suite.pending);
    suite.pending.clear();
    for (const auto& line : lines) {
        // The severity comes from the text itself: a line holding " failure=" with its leading
        // space goes out at level 3, and any other line at level 1.
        const std::uint32_t level = line.find(" failure=") != std::string::npos ? 3 : 1;
        if (!acceptance::loggable_line(line) ||
            !drav_host_api::LogSinkExt::log(log, level, kUnderpassTarget, line))
            return false;
    }
    return true;
}

// The step only returns its error. Marking the run as failed happens here, and the same error
// still goes back to the caller.
std::expected<CommandUse, std::uint32_t> UnderpassCameraHook::shape_command(
    const RuntimeView& view, ScenarioActions& actions, drav_game_product::LiveCommand& command) {
    auto step = command_step(view, actions, command);
    if (!step) run_.fail(actions.host());
    return step;
}

std::expected<void, std::uint32_t> UnderpassCameraHook::on_relay(const RuntimeView& view,
                                                                 ScenarioActions& actions) {
    auto step = rebase_step(view, actions);
    if (!step) run_.fail(actions.host());
    return step;
}

std::expected<void, std::uint32_t> UnderpassCameraHook::on_tick(const RuntimeView& view,
                                                                ScenarioActions& actions) {
    auto step = observe_step(view, actions);
    if (!step) run_.fail(actions.host());
    return step;
}

std::expected<CommandUse, std::uint32_t> UnderpassCameraHook::command_step(
    const RuntimeView& view, ScenarioActions& actions, drav_game_product::LiveCommand& command) {
    auto& host = actions.host();
    auto& suite = run_.suite();
    const auto received = view.relay.received();
    (void)actions.acquire_target();
    const auto& controls = view.controls;
    // The command is rewritten before the state is looked at, so frames that return early while
    // waiting or after a pass also carry this command and not the player's own input.
    neutral_with_target(command, controls);
    // Both end states are sticky: a failed run answers every later command with the error again,
    // while a passed run keeps taking the command and moves no ship.
    if (run_.state() == State::Failed) return failed();
    if (run_.state() == State::Passed) return CommandUse::Taken;
    if (run_.state() == State::Waiting) {
        // Arming needs a lock, a known local player and both ships in the sampled world. Until all
        // of these hold the command is taken and the check repeats on the next one, so a slow
        // start is not a failure.
        if (!controls.lock_present || !received.local_player_known ||
            sampled_ship::find(view.world.sampled_world, received.local_player) == nullptr ||
            sampled_ship::find(view.world.sampled_world, controls.lock_target) == nullptr) {
            return CommandUse::Taken;
        }
        // From here on a gap in the arena data fails the run, because waiting longer is not
        // expected to supply it.
        if (view.arena == nullptr) return failed();
        const auto& arena = view.arena->arena;
        if (arena.data.relay_underpasses.empty()) return failed();
        const auto& underpass = arena.data.relay_underpasses.front();
        const auto& volumes = arena.data.camera_volumes;
        std::vector<acceptance::Point3> route;
        route.reserve(underpass.route_samples.size());
        for (const auto& sample : underpass.route_samples) {
            route.push_back({static_cast<float>(sample.world_x), static_cast<float>(sample.world_y),
                             static_cast<float>(sample.world_z)});
        }
        acceptance::UnderpassArming arming;
        arming.arena_id = arena.arena_id;
        arming.underpass_id = underpass.id;
        arming.route = route;
        arming.volume_index = underpass.camera_volume_index;
        arming.volume_count = volumes.size();
        // The index comes from arena data and may lie outside the list. The id and direction flag
        // are then left at their defaults, while the index and count still go to the suite for arm
        // to judge.
        if (arming.volume_index < volumes.size()) {
            const auto& volume = volumes[arming.volume_index];
            arming.volume_id = volume.id;
            // A volume that doesn't state its direction counts as not bidirectional.
            arming.bidirectional = volume.bidirectional.value_or(false);
        }
        // After a successful arm, control falls through to the advance below, so the first
        // placement is made on the same command that armed the suite.
        if (!suite.arm(arming) || !run_.follow(host)) return failed();
    }
    // Only waiting, passed and failed were handled above, so the suite is also advanced on
    // commands that arrive while the run is rebasing or flying.
    const auto placement = suite.advance();
    auto* server = actions.hosted_server();
    // Lines already queued are flushed before giving up so that what the suite wrote still reaches
    // the log. The flush result is ignored because the step fails either way.
    if (!placement || server == nullptr) {
        (void)flush(host);
        return failed();
    }
    const auto authority = drav_server::rendered::RenderedAuthorityHost::of(host);
    if (!relocate_local_acceptance_ship_heading(*server, authority,
                                                drav_gameplay::PlayerId{received.local_player},
                                                placement->ship, placement->heading)) {
        return failed();
    }
    // The target is moved only when the placement names a position for it, and it then takes the
    // same heading as the local ship.
    if (placement->target && !relocate_local_acceptance_ship_heading(
                                 *server, authority, drav_gameplay::PlayerId{controls.lock_target},
                                 *placement->target, placement->heading)) {
        return failed();
    }
    // The view index is capped at 3, so a suite view of 4 still reads entry 3. The override is
    // written after the ships have moved, so a failed relocation leaves the previous override in
    // place.
    actions.world_presentation().acceptance_view_override =
        acceptance::kUnderpassExpectedView[std::min<std::size_t>(suite.view, 3)];
    if (!flush(host)) return failed();
    return CommandUse::Taken;
}

std::expected<void, std::uint32_t> UnderpassCameraHook::rebase_step(const RuntimeView& view,
                                                                    ScenarioActions& actions) {
    if (run_.state() != State::Rebasing) return {};
    auto& host = actions.host();
    auto& suite = run_.suite();
    const auto received = view.relay.received();
    const auto& latest = view.relay.receiver().latest_world_frame();
    // An unknown player or an absent frame means the relay has not caught up yet. The step returns
    // success and tries again on the next relay call, as it does when the ship is not in the
    // frame.
    if (!received.local_player_known || !latest) return {};
    const drav_protocol::ReplicatedShip* ship = nullptr;
    for (const auto& candidate : latest->ships()) {
        if (candidate.player().value == received.local_player) ship = &candidate;
    }
    if (ship == nullptr) return {};
    const auto& p = ship->fields().position;
    // Replicated positions are scaled by 0.01 to match the suite's coordinates, so a stored 1250
    // becomes 12.5.
    const acceptance::Point3 authoritative{static_cast<float>(p[0]) * 0.01f,
                                           static_cast<float>(p[1]) * 0.01f,
                                           static_cast<float>(p[2]) * 0.01f};
    using Rebase = drav_game_product::UnderpassCameraAcceptance::Rebase;
    switch (suite.observe_authoritative_rebase_position(authoritative)) {
        case Rebase::Waiting:
            // The run keeps waiting, but lines the suite queued during the check are written now
            // and not held until the position is reached.
            if (!flush(host)) return failed();
            return {};
        case Rebase::Failure:
            (void)flush(host);
            return failed();
        case Rebase::Reached:
            break;
    }
    // The presentation is rebased first and the camera is restored after it. The success line is
    // queued only once both are done, so it can't appear for a rebase that was refused.
    if (!actions.rebase_presentation()) return failed();
    actions.world_presentation().restore_camera_after_imposed_pose();
    suite.pending.push_back(
        "[underpass-camera] presentation-rebased owner=authenticated-world camera=gameplay-rig");
    if (!run_.follow(host) || !flush(host)) return failed();
    return {};
}

std::expected<void, std::uint32_t> UnderpassCameraHook::observe_step(const RuntimeView& view,
                                                                     ScenarioActions& actions) {
    if (run_.state() != State::Flying) return {};
    auto& host = actions.host();
    auto& suite = run_.suite();
    if (view.arena == nullptr) return failed();
    const auto& data = view.arena->arena.data;
    // The index was recorded when the suite was armed, so it is checked again against the arena in
    // this view before it is used.
    if (suite.volume_index >= data.camera_volumes.size()) return failed();
    const auto& volume = data.camera_volumes[suite.volume_index];
    const auto received = view.relay.received();
    const auto& world = view.world;
    const auto* ship = received.local_player_known
                           ? sampled_ship::find(world.sampled_world, received.local_player)
                           : nullptr;
    acceptance::UnderpassObservation frame;
    frame.view = static_cast<std::uint8_t>(world.camera_view);
    // A missing ship or camera is reported as NaN. Any ordered comparison with NaN is false, so an
    // absent point can't pass for a real one, as a zero position could.
    const float nan = std::nanf("");
    frame.subject = ship != nullptr ? ship->position : acceptance::Point3{nan, nan, nan};
    frame.camera = world.match_camera
                       ? acceptance::Point3{world.match_camera->eye.x, world.match_camera->eye.y,
                                            world.match_camera->eye.z}
                       : acceptance::Point3{nan, nan, nan};
    // The named local keeps the boxes alive until observe has used the frame.
    const auto boxes = acceptance::underpass_collision_boxes(data);
    frame.boxes = boxes;
    // Ship and camera are weighed against the same volume, so the suite can compare how far each
    // is into it.
    frame.subject_weight = arena_data::collision_query::camera_volume_blend_weight(
        volume, frame.subject[0], frame.subject[1], frame.subject[2]);
    frame.camera_weight = arena_data::collision_query::camera_volume_blend_weight(
        volume, frame.camera[0], frame.camera[1], frame.camera[2]);
    if (!suite.observe(frame)) {
        (void)flush(host);
        return failed();
    }
    if (!run_.follow(host) || !flush(host)) return failed();
    return {};
}

}  // namespace drav_scenario_hooks
