// The launch scenario's drivers: the machines of its phase line, its automatic ready, the
// local-gameplay control script and the rotation scenarios' team switch, and the hooks that feed
// them from the relay's lobby state and carry out their answers on the frame's command.
#include "drav_scenario_hooks/launch_drivers.h"

#include "drav_game_product/frontend_scenario.h"
#include "drav_game_product/live_command_shape.h"
#include "drav_game_product/live_controls.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/lobby.h"
#include "drav_scenarios/network_lobby_acceptance.h"
#include "drav_scenarios/state_line.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

namespace drav_scenario_hooks {

using drav_game_product::CommandUse;
using drav_game_product::LiveCommand;
using drav_game_product::acceptance::phase_name;
using drav_gameplay::ControlAxis;

// ---- Control script.

std::string_view control_stage_name(ControlStage stage) noexcept {
    switch (stage) {
        case ControlStage::Idle:
            return "idle";
        case ControlStage::Forward:
            return "forward";
        case ControlStage::Boost:
            return "boost";
        case ControlStage::ForwardReturned:
            return "forward-returned";
        case ControlStage::IdleReturned:
            return "idle-returned";
        case ControlStage::StrafeYawLift:
            return "strafe-yaw-lift";
        case ControlStage::Complete:
            return "complete";
    }
    // Reached for a value outside the enumerators, which is then named like the finished stage.
    return "complete";
}

// The ends are tested in ascending order and the first one later than t gives the stage, so a
// moment equal to an end belongs to the next stage. With the target table 1.4 is Idle, 1.5 is
// Forward and 13.25 is Complete. A NaN fails each comparison and ends as Complete.
ControlStage control_stage_at(float t, bool target_variant) noexcept {
    // The ends of the six timed stages, in seconds.
    static constexpr std::array<float, 6> kTarget{1.5f, 5.0f, 9.0f, 10.5f, 11.25f, 13.25f};
    static constexpr std::array<float, 6> kOther{0.75f, 2.25f, 3.75f, 5.25f, 6.0f, 8.0f};
    const auto& ends = target_variant ? kTarget : kOther;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        // The cast needs the enumerators from Idle to StrafeYawLift to have the values 0 to 5, in
        // the order of the tables. Moving an enumerator without moving its end would change which
        // input runs when.
        if (t < ends[i]) return static_cast<ControlStage>(i);
    }
    return ControlStage::Complete;
}

// Sets the inputs of one stage and leaves the other fields as they are. The caller therefore
// releases the command first, or the boost of one stage would stay on in the next.
void apply_control_stage(ControlStage stage, LiveCommand& command) noexcept {
    auto& flight = command.pilot.flight;
    switch (stage) {
        case ControlStage::Forward:
        case ControlStage::ForwardReturned:
            flight.forward = ControlAxis::Positive;
            break;
        case ControlStage::Boost:
            flight.forward = ControlAxis::Positive;
            flight.boost = true;
            break;
        case ControlStage::StrafeYawLift:
            flight.strafe = ControlAxis::Positive;
            flight.yaw = ControlAxis::Positive;
            flight.vertical_thrust = true;
            break;
        case ControlStage::Idle:
        case ControlStage::IdleReturned:
        case ControlStage::Complete:
            break;
    }
}

// Adds the frame to the script's clock, looks up the stage for the new time, replaces the
// command's input with that stage's and returns a line when the stage is a new one. The clock
// lives in the script, so a reset starts again at Idle.
ControlScript::Step ControlScript::advance(float frame_seconds, bool target_variant,
                                           std::string_view scenario, LiveCommand& command) {
    // One frame counts for at most 0.1 seconds, so a stall cannot jump over a stage: the shortest
    // lasts 0.75. A frame of 0.5 adds 0.1, a negative one adds 0. NaN is sorted out before the
    // clamp, which would let it through.
    const float step = std::isfinite(frame_seconds) ? std::clamp(frame_seconds, 0.0f, 0.1f) : 0.0f;
    // A clock that is not finite or lies below zero starts the script again from 0 instead of
    // ending it at once as Complete.
    if (!std::isfinite(seconds) || seconds < 0.0f) seconds = 0.0f;
    seconds += step;
    if (!std::isfinite(seconds) || seconds < 0.0f) seconds = 0.0f;
    Step out;
    out.stage = control_stage_at(seconds, target_variant);
    // The release comes before the stage's input; in the other order it would undo what the stage
    // has just set.
    drav_game_product::release_all(command);
    apply_control_stage(out.stage, command);
    // The line belongs to the change of stage, not to the frame, so a stage of 1.5 seconds gives
    // one line however many frames it spans.
    if (reported != out.stage) {
        reported = out.stage;
        out.line = fmt::format("[product-visual-scenario] scenario={} control={} owner=product",
                               scenario, control_stage_name(out.stage));
    }
    return out;
}

// ---- Phase line.

std::optional<std::string> PhaseReport::observe(std::string_view scenario, std::uint8_t phase) {
    // A phase that repeats gives no line. The stored phase is overwritten before the return, so a
    // caller that wants the previous one has to read it before the call.
    if (reported == phase) return std::nullopt;
    reported = phase;
    return fmt::format("[product-visual-scenario] scenario={} phase={} owner=product", scenario,
                       phase_name(phase));
}

// ---- Automatic ready.

AutomaticReady::Step AutomaticReady::observe(std::string_view scenario,
                                             const ScenarioReadyObservation& o) {
    Step out;
    // Phase 0 alone is not enough, since phase_of also gives 0 when there is no lobby.
    const bool in_lobby = o.lobby_present && o.phase == 0;
    // Until the ready is submitted, a frame in the lobby ends inside this branch: with the player
    // known it submits, otherwise it asks to skip and the next frame tries again.
    if (!submitted && in_lobby) {
        if (o.local_player_known) {
            // Set together with the outcome, so the following lobby frames go past this branch and
            // come out as Idle rather than submitting twice.
            submitted = true;
            out.outcome = Outcome::Submitted;
            out.line = fmt::format(
                "[product-visual-scenario] scenario={} event=ready-submitted owner=product",
                scenario);
        } else {
            out.outcome = Outcome::SkipScenario;
        }
        return out;
    }
    // Reached after the ready or outside lobby phase 0. The flag itself is not asked for here: a
    // client that first sees the lobby in phase 1 with its player known gets RunScenario without a
    // ready from this driver.
    out.outcome = o.lobby_present && o.phase == 1 && o.local_player_known ? Outcome::RunScenario
                                                                          : Outcome::Idle;
    return out;
}

// ---- Team switch.

RoundTeamSwitch::Step RoundTeamSwitch::observe(const TeamSwitchObservation& o,
                                               LiveCommand& command) {
    // The switch goes through progress 0, 1 and 2, one step per call at most: it requests the
    // change from team-a, then waits for the lobby state to show the result.
    Step out;
    // Any missing condition returns without touching progress, so a switch half done resumes when
    // the lobby shows the swapped sides and the slot again.
    if (!o.lobby_present || o.phase != 0 || !o.swapped || !o.slot_found) return out;
    if (progress == 0 && o.slot_team == "team-a") {
        // A request that is not accepted leaves progress at 0, so the next frame asks again and no
        // submitted line is written.
        if (!drav_game_product::request_team_change(command, "team-b")) return out;
        progress = 1;
        out.taken = true;
        out.line = fmt::format(
            "[product-visual-scenario] scenario=local-deployment-round-reset-v1 "
            "event=post-round-team-switch-submitted sideAssignment=swapped logicalFaction=crown "
            "targetFaction=roots playerId={} ready=true owner=product",
            o.player);
        return out;
    }
    // Confirmation rests on the received lobby state, not on the request having been made. If the
    // slot is on team-b but not yet ready, progress stays at 1 and nothing is taken.
    if (progress == 1 && o.slot_team == "team-b" && o.slot_ready && o.slot_human) {
        progress = 2;
        out.taken = true;
        out.line = fmt::format(
            "[product-visual-scenario] scenario=local-deployment-round-reset-v1 "
            "event=post-round-team-switch-confirmed sideAssignment=swapped logicalFaction=roots "
            "physicalSlot=team-a playerId={} ready=true controller=human owner=product",
            o.player);
    }
    return out;
}

// ---- Teammate-label ready.

TeammateLabelReady::Step TeammateLabelReady::observe(bool marked,
                                                     const TeammateReadyObservation& o) {
    Step out;
    // Either flag stops a second ready: submitted is this driver's own memory, marked is the
    // game's mark handed in by the hook.
    if (submitted || marked || !o.local_player_known || !o.lobby_present || o.phase != 0)
        return out;
    submitted = true;
    out.ready = true;
    out.line = "[teammate-labels] acceptance-ready submitted=true";
    return out;
}

// ---- Hooks.

namespace {

// The pointer leads into the relay receiver's state and is null without a lobby. The hooks use it
// within one call and do not keep it.
const drav_protocol::LobbyState* lobby_of(const drav_game_product::RuntimeView& view) noexcept {
    const auto& lobby = view.relay.receiver().latest_lobby_state();
    return lobby ? &*lobby : nullptr;
}

// Without a lobby the result is 0, the same number as the lobby phase, so callers check the
// pointer as well.
std::uint8_t phase_of(const drav_protocol::LobbyState* lobby) noexcept {
    return lobby ? static_cast<std::uint8_t>(lobby->phase()) : 0;
}

// Having no line to write counts as success; false means that the sink refused a line.
bool write_line(drav_host_api::LogSink& log, const std::optional<std::string>& line) {
    return !line || drav_host_api::LogSinkExt::log(log, 1, "visual-scenario", *line).has_value();
}

}  // namespace

std::expected<void, std::uint32_t> LaunchPhaseHook::on_tick(
    const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions) {
    const auto* lobby = lobby_of(view);
    // Without a lobby the phase is not observed at all, as the substitute 0 would otherwise be
    // reported as a real phase.
    if (view.launch_scenario == nullptr || lobby == nullptr) return {};
    // Read before observe, which overwrites it; the state line below needs both ends of the move,
    // with \"none\" standing before the first phase.
    const auto before = report_.reported;
    const auto line = report_.observe(view.launch_scenario->wire_value(), phase_of(lobby));
    if (!line) return {};
    auto& host = actions.host();
    if (!write_line(host, line) ||
        !drav_scenarios::write_state_line(host, kLaunchPhaseRunName,
                                          before ? phase_name(*before) : "none",
                                          phase_name(*report_.reported))) {
        return failed();
    }
    return {};
}

// Staying in the same state writes nothing, so the hooks can call this each frame and get one
// state line per move.
bool LaunchReadyHook::set_state(drav_host_api::LogSink& log, std::string_view next) {
    if (next == state_) return true;
    const auto previous = state_;
    state_ = next;
    return drav_scenarios::write_state_line(log, kLaunchReadyRunName, previous, next);
}

// The control script has its own state and run name, so its moves are logged apart from those of
// the ready.
bool LaunchReadyHook::set_control_state(drav_host_api::LogSink& log, std::string_view next) {
    if (next == control_state_) return true;
    const auto previous = control_state_;
    control_state_ = next;
    return drav_scenarios::write_state_line(log, kGameplayControlRunName, previous, next);
}

// The frame goes through the ready driver first. While it is not running the scenario the command
// is Taken; once it runs, the control script may fill the command and the answer is Passed.
std::expected<CommandUse, std::uint32_t> LaunchReadyHook::shape_command(
    const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
    LiveCommand& command) {
    if (view.launch_scenario == nullptr) return CommandUse::Passed;
    const auto scenario = view.launch_scenario->wire_value();
    const auto* lobby = lobby_of(view);
    const auto received = view.relay.received();
    auto& host = actions.host();
    // The mark is the game's: a ready another of its scripted steps submitted counts.
    ready_.submitted = actions.lobby_ready_marked();
    const auto step =
        ready_.observe(scenario, {lobby != nullptr, phase_of(lobby), received.local_player_known});
    using Outcome = AutomaticReady::Outcome;
    if (step.outcome == Outcome::Submitted) {
        drav_game_product::request_ready(command);
        // Marked in the same call as the request, so that the next call reads the mark and does
        // not ask again.
        actions.mark_lobby_ready();
    }
    if (!write_line(host, step.line)) return failed();
    const std::string_view next = step.outcome == Outcome::SkipScenario  ? "waiting"
                                  : step.outcome == Outcome::Submitted   ? "ready-submitted"
                                  : step.outcome == Outcome::RunScenario ? "running"
                                                                         : "held";
    if (!set_state(host, next)) return failed();
    // Any outcome other than running sets the script back to its start, so the next run begins at
    // time 0 and not at the stage where the last one stopped.
    if (step.outcome != Outcome::RunScenario) {
        script_.reset();
        if (!set_control_state(host, "waiting")) return failed();
        return CommandUse::Taken;
    }
    if (!control_) return CommandUse::Passed;

    // The local-gameplay control script of the four views.
    const auto control = script_.advance(view.frame_seconds, target_, scenario, command);
    if (target_) {
        // The acceptance ship keeps its lock, or else takes the best enemy ahead, without a
        // press.
        const auto lock = actions.acquire_target();
        // Without a lock the flag is cleared and the target is 0. The pilot's target player is
        // written only when there is a lock to name.
        command.has_target = lock.has_value();
        command.target = lock.value_or(0);
        if (lock) command.pilot.target_player = drav_gameplay::PlayerId{*lock};
    }
    if (!write_line(host, control.line) ||
        !set_control_state(host, control_stage_name(control.stage))) {
        return failed();
    }
    return CommandUse::Passed;
}

std::expected<CommandUse, std::uint32_t> RoundTeamSwitchHook::shape_command(
    const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
    LiveCommand& command) {
    const auto* lobby = lobby_of(view);
    const auto received = view.relay.received();
    const drav_protocol::LobbySlot* slot = nullptr;
    // The search waits until the local player is known. Otherwise the slot stays null and observe
    // returns at its slot_found check, without reading the team fields.
    if (lobby && received.local_player_known) {
        for (const auto& candidate : lobby->slots()) {
            if (candidate.player_id == received.local_player) {
                slot = &candidate;
                break;
            }
        }
    }
    TeamSwitchObservation o;
    o.lobby_present = lobby != nullptr;
    o.phase = phase_of(lobby);
    o.swapped = lobby && lobby->sides_swapped();
    o.slot_found = slot != nullptr;
    if (slot) {
        // The wire form is what observe compares with \"team-a\" and \"team-b\", so the two
        // spellings must agree.
        o.slot_team = drav_protocol::lobby::to_wire(slot->team);
        o.slot_ready = slot->ready;
        o.slot_human = slot->controller == drav_protocol::LobbyController::Human;
    }
    o.player = received.local_player;
    // Kept from before observe, since the state line names both ends. A move from 0 to 1 is
    // written as waiting to submitted.
    const auto before = switch_.progress;
    const auto step = switch_.observe(o, command);
    auto& host = actions.host();
    if (!write_line(host, step.line)) return failed();
    if (switch_.progress != before) {
        static constexpr std::array<std::string_view, 3> kStates{"waiting", "submitted",
                                                                 "confirmed"};
        if (!drav_scenarios::write_state_line(host, kTeamSwitchRunName, kStates[before],
                                              kStates[switch_.progress])) {
            return failed();
        }
    }
    return step.taken ? CommandUse::Taken : CommandUse::Passed;
}

bool TeammateLabelReadyHook::set_state(drav_host_api::LogSink& log, std::string_view next) {
    if (next == state_) return true;
    const auto previous = state_;
    state_ = next;
    return drav_scenarios::write_state_line(log, kTeammateLabelReadyRunName, previous, next);
}

std::expected<CommandUse, std::uint32_t> TeammateLabelReadyHook::shape_command(
    const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
    LiveCommand& command) {
    const auto* lobby = lobby_of(view);
    // The mark is shared with LaunchReadyHook, which reads it too; whichever hook submits first
    // keeps the other from submitting again.
    const auto step = ready_.observe(
        actions.lobby_ready_marked(),
        {view.relay.received().local_player_known, lobby != nullptr, phase_of(lobby)});
    if (!step.ready) return CommandUse::Passed;
    drav_game_product::request_ready(command);
    actions.mark_lobby_ready();
    auto& host = actions.host();
    // The line can be read without a check, as observe fills it whenever it sets ready.
    if (!drav_host_api::LogSinkExt::log(host, 1, "teammate-labels", *step.line).has_value() ||
        !set_state(host, "ready-submitted")) {
        return failed();
    }
    return CommandUse::Passed;
}

}  // namespace drav_scenario_hooks
